// Zips a tree or unpacks an archive with Vantorilex's own archive code, for bench/archive.sh.
//   bench_archive zip <folder> <archive.zip>
//   bench_archive unzip <archive.zip> <destination>
#include "framework/archive/UZipFileArchive.hpp"
#include "framework/archive/ZipUnpacker.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s zip FOLDER ARCHIVE | unzip ARCHIVE DESTINATION\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "zip") {
        const std::filesystem::path folder = std::filesystem::absolute(argv[2]);
        return vx::UZipFileArchive::zipFiles({folder.string()}, nullptr, argv[3],
                                             folder.parent_path().string())
                   ? 0
                   : 1;
    }
    if (mode == "unzip")
        return vx::ZipUnpacker::unzipFileAtPath(argv[2], argv[3]) ? 0 : 1;
    return 2;
}
