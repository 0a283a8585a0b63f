#pragma once

#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>

namespace vx::platform::foundation {

// The buffer under InputFile and OutputFile: a file opened close-on-exec, so that no process started
// while it is open (the page engine, a print helper, a media pipeline) inherits it. The file
// streams of the standard library open theirs without that flag.
class FileStreamBuffer {
public:
    FileStreamBuffer();
    ~FileStreamBuffer();
    FileStreamBuffer(const FileStreamBuffer&) = delete;
    FileStreamBuffer& operator=(const FileStreamBuffer&) = delete;

    // Opens `path` as std::filebuf::open would with `mode` (binary changes nothing here; ate
    // starts at the end); false when it cannot, or when a file is open already.
    bool open(const std::filesystem::path& path, std::ios::openmode mode);
    // Flushes and closes; false when nothing was open or the flush or close failed.
    bool close();
    bool isOpen() const { return buffer_->is_open(); }
    std::streambuf* get() { return buffer_.get(); }

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
};

// std::ifstream on a close-on-exec descriptor: fails as it does when the file cannot be opened.
class InputFile : public std::istream {
public:
    InputFile();
    explicit InputFile(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in);

    void open(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in);
    bool is_open() const { return buffer_.isOpen(); }
    void close();

private:
    FileStreamBuffer buffer_;
};

// std::ofstream on a close-on-exec descriptor: truncates unless told to append, as it does.
class OutputFile : public std::ostream {
public:
    OutputFile();
    explicit OutputFile(const std::filesystem::path& path, std::ios::openmode mode = std::ios::out);

    void open(const std::filesystem::path& path, std::ios::openmode mode = std::ios::out);
    bool is_open() const { return buffer_.isOpen(); }
    void close();

private:
    FileStreamBuffer buffer_;
};

} // namespace vx::platform::foundation
