# Libraries the program loads when it first calls them rather than at its start: the web engine, the
# window toolkit, the media stack, the ad script engine, image, PDF, mail and print libraries. Their
# entry points are linked in as small stubs (cmake/lazy/make_stubs.py), so the loader neither maps
# them nor resolves their symbols at start; `--version` or the share alone never load them.
# Not under AddressSanitizer: its leak check at exit reads the thread-local storage of libraries
# loaded later through a table that glibc moves as they come, and crashes on the old one (clang 14).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64"
   AND NOT VX_SANITIZE MATCHES "address")
    set(vx_lazy_default ON)
else()
    set(vx_lazy_default OFF)
endif()
option(VX_LAZY_LIBRARIES "Load the heavy libraries on first use" ${vx_lazy_default})

set(VX_LAZY_LIBRARY_NAMES
    webkitgtk-6.0 javascriptcoregtk-6.0 gtk-4
    gstpbutils-1.0 gstapp-1.0 gstvideo-1.0 gstbase-1.0 gstreamer-1.0 avformat avcodec swscale avutil
    duktape vips-cpp vips poppler-cpp poppler-glib rsvg-2 pangocairo-1.0 pango-1.0 cairo exif
    gmime-3.0 cups sqlite3 archive minizip curl dns_sd
    # Loaded at start by every run but `--version` and `--help`, which need nothing of them.
    graphene-1.0 xml2 plist-2.0 icui18n icuuc ssl crypto gio-2.0 gobject-2.0 glib-2.0 z)
# Linked as before; a lazy library's name that one of these also exports is left to it.
set(VX_KEPT_LIBRARY_SONAMES libstdc++.so.6 libm.so.6 libgcc_s.so.1 libc.so.6)

# vx_lazy_link(TARGET): TARGET (an executable) loads the libraries above on first use. Where it does,
# the target's property VX_LAZY is ON and its sources see VX_LAZY_LIBRARIES=1.
function(vx_lazy_link target)
    if(NOT VX_LAZY_LIBRARIES)
        return()
    endif()
    find_package(Python3 COMPONENTS Interpreter)
    if(NOT Python3_Interpreter_FOUND)
        message(WARNING "No python3: ${target} links every library at start")
        return()
    endif()
    if(NOT TARGET vx_lazy_stubs)
        set(lazy "")
        foreach(name IN LISTS VX_LAZY_LIBRARY_NAMES)
            find_library(VX_LAZY_LIBRARY_${name} NAMES ${name} REQUIRED)
            list(APPEND lazy ${VX_LAZY_LIBRARY_${name}})
        endforeach()
        set(stubs ${PROJECT_BINARY_DIR}/lazy_stubs.s)
        set(stubs_object ${PROJECT_BINARY_DIR}/lazy_stubs.o)
        add_custom_command(
            OUTPUT ${stubs}
            COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/lazy/make_stubs.py --output ${stubs}
                    --kept ${VX_KEPT_LIBRARY_SONAMES} -- ${lazy}
            DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lazy/make_stubs.py ${lazy}
            COMMENT "Entry points of the libraries loaded on first use"
            VERBATIM)
        # Assembled by the compiler's driver, so no assembler language has to be enabled for the project.
        add_custom_command(
            OUTPUT ${stubs_object}
            COMMAND ${CMAKE_C_COMPILER} -c ${stubs} -o ${stubs_object}
            DEPENDS ${stubs}
            VERBATIM)
        set_source_files_properties(${stubs_object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
        add_library(vx_lazy_stubs STATIC ${PROJECT_SOURCE_DIR}/cmake/lazy/LazyBind.c)
        # The binder runs before the library it loads; it takes no part in the sanitizers' checks.
        target_compile_options(vx_lazy_stubs PRIVATE -fno-sanitize=all)
        set_target_properties(vx_lazy_stubs PROPERTIES UNITY_BUILD OFF)
        add_custom_target(vx_lazy_stubs_object DEPENDS ${stubs_object})
        add_dependencies(vx_lazy_stubs vx_lazy_stubs_object)
        set_property(GLOBAL PROPERTY VX_LAZY_STUBS_OBJECT ${stubs_object})
    endif()
    get_property(stubs_object GLOBAL PROPERTY VX_LAZY_STUBS_OBJECT)
    # The stubs come first, so that they, not the libraries, answer for the names the program calls.
    target_sources(${target} PRIVATE ${stubs_object})
    target_link_libraries(${target} PRIVATE vx_lazy_stubs ${CMAKE_DL_LIBS} Threads::Threads)
    # Libraries nothing calls any more (the stubs answer for the lazy ones) are not recorded as needed.
    target_link_options(${target} PRIVATE -Wl,--as-needed)
    # The web engine's link flags export every function of the program (for GtkBuilder's handler
    # lookup, which nothing here uses): its own calls then go through the loader's symbol lookup at
    # start. Among the libraries, so that it comes after those flags.
    target_link_libraries(${target} PRIVATE -Wl,--no-export-dynamic)
    target_compile_definitions(${target} PRIVATE VX_LAZY_LIBRARIES=1)
    set_property(TARGET ${target} PROPERTY VX_LAZY ON)
endfunction()
