/* Binds an entry point of a library loaded on first use (see make_stubs.py): loads the library the
 * first time one of its functions is called and fills that function's slot. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

extern void* vx_lazy_slots[];
extern const uint32_t vx_lazy_count;
extern const uint32_t vx_lazy_library_count;
extern const uint32_t vx_lazy_name_offsets[];
extern const uint32_t vx_lazy_soname_offsets[];
extern const uint16_t vx_lazy_library_of[];
extern const char vx_lazy_text[];

void* vx_lazy_bind(uint32_t index) __attribute__((visibility("hidden")));

/* Enough for the libraries one program names; checked below. */
enum { vx_lazy_max_libraries = 64 };
static void* vx_lazy_handles[vx_lazy_max_libraries];
static pthread_mutex_t vx_lazy_lock = PTHREAD_MUTEX_INITIALIZER;

/* A child forked while another thread binds would find the lock taken for good, and hang at its
 * first call into a library not bound yet (the ad script's child, forked while the window's
 * libraries still load on other threads). So no fork happens in the middle of a binding. */
static void vx_lazy_before_fork(void) {
    pthread_mutex_lock(&vx_lazy_lock);
}
static void vx_lazy_after_fork(void) {
    pthread_mutex_unlock(&vx_lazy_lock);
}
__attribute__((constructor)) static void vx_lazy_guard_forks(void) {
    pthread_atfork(vx_lazy_before_fork, vx_lazy_after_fork, vx_lazy_after_fork);
}

/* A library whose start-up opens a module (libsoup's does) takes GLib's module lock while it holds
 * the loader's; a thread opening a module (an image library's plug-ins) takes them the other way
 * round, and the two wait on each other for good. Where GLib's module loader is in the program,
 * the library is opened through it, so that both locks are taken in its order; the dlopen after
 * it then only finds it loaded. */
static void vx_lazy_open_as_modules_are(const char* soname) {
    void* gmodule = dlopen("libgmodule-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!gmodule)
        return;
    typedef void* (*module_open)(const char*, int);
    const module_open open_module = (module_open)dlsym(gmodule, "g_module_open");
    if (open_module)
        (void)open_module(soname, 1 /* G_MODULE_BIND_LAZY: lazy and global, as below */);
    dlclose(gmodule);
}

void* vx_lazy_bind(uint32_t index) {
    const uint32_t library = index < vx_lazy_count ? vx_lazy_library_of[index] : UINT32_MAX;
    if (library >= vx_lazy_max_libraries || library >= vx_lazy_library_count) {
        fprintf(stderr, "vantorilex: library table out of range\n");
        abort();
    }
    const char* soname = vx_lazy_text + vx_lazy_soname_offsets[library];
    const char* name = vx_lazy_text + vx_lazy_name_offsets[index];
    pthread_mutex_lock(&vx_lazy_lock);
    if (!vx_lazy_handles[library]) {
        vx_lazy_open_as_modules_are(soname);
        /* Global, as if it had been linked: modules the library loads later find its symbols. */
        vx_lazy_handles[library] = dlopen(soname, RTLD_LAZY | RTLD_GLOBAL);
        if (!vx_lazy_handles[library]) {
            /* The loader would have refused to start the program; we can only stop here. */
            fprintf(stderr, "vantorilex: cannot load %s: %s\n", soname, dlerror());
            abort();
        }
    }
    void* function = dlsym(vx_lazy_handles[library], name);
    if (!function) {
        fprintf(stderr, "vantorilex: %s has no %s\n", soname, name);
        abort();
    }
    __atomic_store_n(&vx_lazy_slots[index], function, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&vx_lazy_lock);
    return function;
}
