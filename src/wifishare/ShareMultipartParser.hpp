#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A streaming reader of a multipart/form-data body that takes the body in pieces of any size and
// hands out the bytes of its first file part as they arrive. A part is a file part when its
// Content-Disposition carries a file name, whatever its Content-Type says. Boundaries and head lines
// may be split anywhere between pieces; only the head lines and a boundary's length of body bytes
// are ever held.
class ShareMultipartParser {
public:
    struct Events {
        // A file part begins; the name as the browser sent it (a Windows path is cut to its last
        // component). Answer false to skip the part.
        std::function<bool(const std::string& name)> beginFile;
        // Bytes of the file part, in order; answer false to stop (a write failed).
        std::function<bool(std::span<const std::uint8_t> bytes)> fileData;
        // The file part's closing boundary was seen.
        std::function<void()> endFile;
    };

    // `boundary` is the boundary parameter of the Content-Type, without the leading "--".
    ShareMultipartParser(std::string boundary, Events events);

    // False once the body is malformed or a handler gave up; later pieces are then ignored.
    bool append(std::span<const std::uint8_t> piece);
    bool failed() const { return state_ == State::Failed; }
    bool fileComplete() const { return fileComplete_; }

    // The boundary of a Content-Type field, or nullopt when it is not multipart/form-data with one.
    static std::optional<std::string> boundaryOf(std::string_view contentType);
    // The file name of a Content-Disposition value (filename*=UTF-8''… preferred over filename=),
    // or nullopt when it names none.
    static std::optional<std::string> fileNameOf(std::string_view contentDisposition);

    static constexpr std::size_t kMaxHeadBytes = 16384;

private:
    enum class State { Preamble, Head, Body, Done, Failed };

    bool headLine(std::string_view line);
    bool endOfHead();
    bool emit(std::span<const std::uint8_t> bytes);

    std::string delimiter_; // "\r\n--" + boundary
    Events events_;
    State state_ = State::Preamble;
    std::vector<std::uint8_t> pending_; // bytes not yet decided on
    std::string headBytes_;
    std::optional<std::string> partFileName_;
    bool inFilePart_ = false;
    bool fileSeen_ = false;
    bool fileComplete_ = false;
};

} // namespace vx
