/*
 * Gives one test a scratch folder, made with mkdtemp under the system temporary directory and
 * removed recursively when the object is destroyed. The helpers create files, folders and symbolic
 * links at paths relative to it, making parent folders as needed, and two static helpers read a
 * file or count a folder's entries.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vx::tests {

// A scratch folder for one test, removed with its content (links removed, never followed).
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the trailing XXXXXX in the buffer in place, so the string becomes the
        // name of the created folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-files-XXXXXX").string();
        // On failure the constructor throws, so no object exists without its folder.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Copying is deleted so that two objects never remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& relative = {}) const {
        // An empty relative path gives the root itself.
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }
    std::string write(const std::string& relative, const std::string& content = {}) const {
        const auto full = root_ / relative;
        std::filesystem::create_directories(full.parent_path());
        // Binary mode writes the content byte for byte, with no newline translation.
        std::ofstream(full, std::ios::binary) << content;
        return full.string();
    }
    std::string folder(const std::string& relative) const {
        const auto full = root_ / relative;
        std::filesystem::create_directories(full);
        return full.string();
    }
    std::string link(const std::string& relative, const std::string& target) const {
        const auto full = root_ / relative;
        std::filesystem::create_directories(full.parent_path());
        // The target is stored as given, so a relative target resolves from the link's folder.
        std::filesystem::create_symlink(target, full);
        return full.string();
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file; a missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every entry name in `folder`, one level.
    static std::size_t entryCount(const std::string& folder) {
        std::size_t n = 0;
        // Counts entries one level deep; the entry itself is unused, hence [[maybe_unused]].
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
            ++n;
        return n;
    }

private:
    std::filesystem::path root_;
};

} // namespace vx::tests
