/*
 * Opens minizip archives through the standard fopen callbacks with the close-on-exec mode letter
 * "e" added. It does this by giving unzOpen2_64 and zipOpen2_64 a callback table that differs from
 * minizip's default only in its open function.
 */
#include "framework/archive/ZipOpen.hpp"

#include <cstdio>

namespace vx {
namespace {

// minizip's own opener with "e" added to each mode.
voidpf ZCALLBACK openCloseOnExec(voidpf, const void* filename, int mode) {
    const char* how = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        how = "rbe";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        how = "r+be";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        how = "wbe";
    // An unrecognised mode or a null name yields null, which the open call reports as failure.
    if (!filename || !how)
        return nullptr;
    return std::fopen(static_cast<const char*>(filename), how);
}

zlib_filefunc64_def* closeOnExecFiles() {
    static zlib_filefunc64_def files = [] {
        zlib_filefunc64_def def{};
        fill_fopen64_filefunc(&def);
        def.zopen64_file = openCloseOnExec;
        return def;
    }();
    return &files;
}

} // namespace

unzFile unzOpenCloseOnExec(const std::string& path) {
    return unzOpen2_64(path.c_str(), closeOnExecFiles());
}

zipFile zipOpenCloseOnExec(const std::string& path, int append) {
    return zipOpen2_64(path.c_str(), append, nullptr, closeOnExecFiles());
}

} // namespace vx
