/*
 * Writes hub messages to a terminal descriptor. logMessage escapes the text, picks a colour from
 * the message's flag, assembles the line as iovec pieces and hands them to writeAll as one gather
 * write. The setup needed only for decorated lines (date formatter, program name, process id) is
 * done only for terminals, and a logger on a non-terminal drops every message.
 */
#include "webserver/logging/HSTTYLogger.hpp"

#include "webserver/logging/HSLog.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace vx {

namespace {

constexpr std::string_view red = "\x1b[31m", yellow = "\x1b[33m", reset = "\x1b[0m";

// Calls writev until every piece is out. After a partial write, whole pieces are skipped and the
// first unfinished one is advanced: with lengths 5, 3 and 10 and 6 bytes written, the second piece
// is left with 2 bytes. An interrupted call is retried; any other error drops the rest.
void writeAll(int fd, std::vector<iovec> pieces) {
    std::size_t at = 0;
    while (at < pieces.size()) {
        const ssize_t n = ::writev(fd, pieces.data() + at, static_cast<int>(pieces.size() - at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto left = static_cast<std::size_t>(n);
        while (at < pieces.size() && left >= pieces[at].iov_len)
            left -= pieces[at++].iov_len;
        if (at < pieces.size()) {
            pieces[at].iov_base = static_cast<char*>(pieces[at].iov_base) + left;
            pieces[at].iov_len -= left;
        }
    }
}

iovec piece(std::string_view text) {
    // iovec takes a non-const pointer, but writev only reads through it.
    return {const_cast<char*>(text.data()), text.size()};
}

} // namespace

std::shared_ptr<HSTTYLogger> HSTTYLogger::sharedInstance() {
    static const std::shared_ptr<HSTTYLogger> instance(new HSTTYLogger(STDERR_FILENO));
    return instance;
}

std::shared_ptr<HSTTYLogger> HSTTYLogger::createWritingTo(int fd) {
    return std::shared_ptr<HSTTYLogger>(new HSTTYLogger(fd));
}

HSTTYLogger::HSTTYLogger(int fd)
    : HSAbstractLogger("app.loghub.ttyLogger"), fd_(fd), isaTTY_(::isatty(fd) == 1) {
    if (!isaTTY_)
        return;
    dateFormatter_.emplace("yyyy-MM-dd HH:mm:ss:SSS");
    app_ = program_invocation_short_name ? program_invocation_short_name : "";
    pid_ = std::to_string(::getpid());
}

void HSTTYLogger::setColorsEnabled(bool enabled) {
    // The change goes through changeSetting; keep holds a strong reference to the logger, when one
    // can be had, for as long as the closure lives.
    changeSetting([this, keep = weak_from_this().lock(), enabled] { colors_ = enabled; });
}

std::string HSTTYLogger::escapeControlCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char hex[8];
        // Byte 0x07, for example, becomes the four characters \x07.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // The C1 controls (a single-byte CSI among them), as UTF-8.
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out += hex;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void HSTTYLogger::logMessage(const HSLogMessage& logMessage) {
    if (!isaTTY_)
        return;
    const auto text = HSTextForMessage(formatter_, logMessage);
    if (!text)
        return;
    // Formatted text that equals the raw message counts as unformatted and gets the date and
    // process decoration.
    const bool formatted = formatter_ && *text != logMessage.logMsg;
    const std::string safe = escapeControlCharacters(*text);
    const std::string_view lineBreak = !safe.empty() && safe.back() == '\n' ? "" : "\n";
    std::string_view colour;
    if (colors_)
        colour = logMessage.logFlag == HS_LOG_FLAG_ERROR  ? red
                 : logMessage.logFlag == HS_LOG_FLAG_WARN ? yellow
                                                          : "";

    std::vector<iovec> pieces;
    if (!colour.empty())
        pieces.push_back(piece(colour));
    // date and thread are declared outside the branch because the pieces point into them until
    // writeAll has run.
    std::string date, thread;
    if (formatted) {
        pieces.push_back(piece(safe));
    } else {
        date = dateFormatter_->stringFromDate(logMessage.timestamp);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", logMessage.machThreadID);
        thread = hex;
        for (std::string_view part :
             {std::string_view(date), std::string_view(" "), std::string_view(app_), std::string_view("["),
              std::string_view(pid_), std::string_view(":"), std::string_view(thread), std::string_view("] "),
              std::string_view(safe)})
            pieces.push_back(piece(part));
    }
    if (!colour.empty())
        pieces.push_back(piece(reset));
    // The line break comes after the reset sequence, so the colour never runs into the next line.
    if (!lineBreak.empty())
        pieces.push_back(piece(lineBreak));
    writeAll(fd_, std::move(pieces));
}

} // namespace vx
