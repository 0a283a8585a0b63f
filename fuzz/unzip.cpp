// Unpacks a mutated archive into a private folder and stops the run when anything appears outside
// that folder.
#include "framework/archive/ZipUnpacker.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // There is one sandbox per process, so parallel jobs do not share files; the path is computed
    // once and reused across runs.
    static const fs::path sandbox = fs::temp_directory_path() / ("vx-fuzz-unzip-" + std::to_string(getpid()));
    const fs::path archive = sandbox / "in.zip";
    const fs::path out = sandbox / "out";
    std::error_code ec;
    fs::create_directories(sandbox, ec);
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    vx::ZipUnpacker::unzipFileAtPath(archive.string(), out.string(), true, std::string("pw"), nullptr,
                                     nullptr);
    // After unpacking, the sandbox may hold only the archive and the output folder; any other
    // entry was written outside the output.
    for (const auto& entry : fs::directory_iterator(sandbox, ec))
        if (entry.path() != archive && entry.path() != out)
            std::abort();
    // A symbolic link anywhere in the output also fails the run; iterator errors are reported
    // through ec instead of being thrown.
    for (auto it = fs::recursive_directory_iterator(out, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_symlink())
            std::abort();
    // Only the output is cleared between runs; the archive is truncated by the next write.
    fs::remove_all(out, ec);
    return 0;
}
