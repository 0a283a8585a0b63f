/*
 * Gives istream and ostream classes whose buffer is a libstdc++ stdio_filebuf over a descriptor
 * opened here with O_CLOEXEC. FileStreamBuffer::open turns the iostream mode into open(2) flags,
 * refuses modes that have no row, and retries on EINTR. Only then does it hand the descriptor to a
 * fresh buffer that replaces the idle one. Because that replacement changes the buffer's address,
 * InputFile and OutputFile point rdbuf at it after each successful open and set failbit whenever
 * open or close fails.
 */
#include "platform/foundation/FileStream.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace vx::platform::foundation {
namespace {

// The flags std::filebuf gives each mode it accepts (binary and ate aside); none for the others.
std::optional<int> openFlags(std::ios::openmode mode) {
    using std::ios;
    // Any mode without a row fails to open. For example, in|trunc and trunc alone have no row.
    static constexpr std::pair<ios::openmode, int> kModes[] = {
        {ios::in, O_RDONLY},
        {ios::out, O_WRONLY | O_CREAT | O_TRUNC},
        {ios::out | ios::trunc, O_WRONLY | O_CREAT | O_TRUNC},
        {ios::app, O_WRONLY | O_CREAT | O_APPEND},
        {ios::out | ios::app, O_WRONLY | O_CREAT | O_APPEND},
        {ios::in | ios::out, O_RDWR},
        {ios::in | ios::out | ios::trunc, O_RDWR | O_CREAT | O_TRUNC},
        {ios::in | ios::app, O_RDWR | O_CREAT | O_APPEND},
        {ios::in | ios::out | ios::app, O_RDWR | O_CREAT | O_APPEND},
    };
    // binary has no POSIX meaning, and ate is applied after opening by seeking to the end, so both
    // are masked off before the lookup.
    mode &= ~(ios::binary | ios::ate);
    for (const auto& [accepted, flags] : kModes)
        if (accepted == mode)
            return flags;
    return std::nullopt;
}

} // namespace

FileStreamBuffer::FileStreamBuffer() : buffer_(std::make_unique<__gnu_cxx::stdio_filebuf<char>>()) {}

FileStreamBuffer::~FileStreamBuffer() = default;

bool FileStreamBuffer::open(const std::filesystem::path& path, std::ios::openmode mode) {
    const std::optional<int> flags = openFlags(mode);
    // A second open on an already open buffer fails, instead of replacing or leaking the current
    // file.
    if (isOpen() || !flags)
        return false;
    int fd;
    // Created files get 0666 narrowed by the process umask.
    do
        fd = ::open(path.c_str(), *flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // The buffer owns the descriptor from here and closes it with itself.
    auto opened = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode);
    // If the new buffer did not take the descriptor, it is closed here so it does not leak.
    if (!opened->is_open()) {
        ::close(fd);
        return false;
    }
    // When the seek for ate fails, `opened` is destroyed on return, which closes the file; the
    // previous buffer stays in place.
    if ((mode & std::ios::ate) &&
        opened->pubseekoff(0, std::ios::end, mode) == std::streampos(std::streamoff(-1)))
        return false;
    // The new buffer has a different address from the idle one, which is why the stream classes
    // call rdbuf again after a successful open.
    buffer_ = std::move(opened);
    return true;
}

bool FileStreamBuffer::close() {
    return buffer_->close() != nullptr;
}

InputFile::InputFile() : std::istream(nullptr) {
    // The base stream is built with no buffer, because buffer_ is a member constructed after the
    // base; rdbuf attaches it here.
    rdbuf(buffer_.get());
}

InputFile::InputFile(const std::filesystem::path& path, std::ios::openmode mode) : InputFile() {
    open(path, mode);
}

void InputFile::open(const std::filesystem::path& path, std::ios::openmode mode) {
    // in is always added, so a mode such as ios::binary alone still opens for reading.
    if (buffer_.open(path, mode | std::ios::in))
        rdbuf(buffer_.get()); // which clears the state, as a good open does
    else
        setstate(std::ios::failbit);
}

void InputFile::close() {
    // Closing a stream with nothing open also sets failbit, because the buffer's close answers
    // false.
    if (!buffer_.close())
        setstate(std::ios::failbit);
}

OutputFile::OutputFile() : std::ostream(nullptr) {
    rdbuf(buffer_.get());
}

OutputFile::OutputFile(const std::filesystem::path& path, std::ios::openmode mode) : OutputFile() {
    open(path, mode);
}

void OutputFile::open(const std::filesystem::path& path, std::ios::openmode mode) {
    // out is always added, so ios::binary alone opens for writing with truncation, and ios::in
    // becomes read-write.
    if (buffer_.open(path, mode | std::ios::out))
        rdbuf(buffer_.get()); // which clears the state, as a good open does
    else
        setstate(std::ios::failbit);
}

void OutputFile::close() {
    if (!buffer_.close())
        setstate(std::ios::failbit);
}

} // namespace vx::platform::foundation
