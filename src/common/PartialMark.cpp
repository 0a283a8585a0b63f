/*
 * Stores the partial-copy mark as one space-separated text in an extended attribute of the open
 * file, and derives from it what the browser shows. parse() reads back what text() writes, and
 * also accepts the older "1r" form. identity() makes the item digest that goes into the mark.
 * partialStateAt opens a candidate, reads its mark and compares the file's size with the sender's
 * total. partialWords, sizeInWords and fillPlaces turn that state into text for the user.
 */
#include "common/PartialMark.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <charconv>

namespace vx {

namespace {

constexpr const char* kPartialAttribute = "user.vantorilex.partial";
constexpr std::string_view kVersion = "1";
// The same fields, of a copy that replaces the file of its name when whole, with the size and time of
// the file it was chosen to replace before the name (a program that knows only the first reads no
// mark, and takes the copy for nobody's). A copy marked by an older program ("1r") says no file, and
// so replaces none.
constexpr std::string_view kReplacingVersion = "2r";
constexpr std::string_view kOldReplacingVersion = "1r";

template <typename Int> bool number(std::string_view text, Int& value) {
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    return done.ec == std::errc() && done.ptr == text.data() + text.size();
}

} // namespace

std::string PartialMark::identity(std::string_view sender, std::string_view folder, std::string_view path,
                                  std::string_view target) {
    // NUL cannot occur in any of them: the fields cannot run into each other.
    std::string key;
    // Each field is followed by a NUL, so ("ab","c") and ("a","bc") give different keys; the
    // SHA-256 digest is written as 64 lowercase hex digits.
    for (const auto field : {sender, folder, path, target}) {
        key.append(field);
        key.push_back('\0');
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

std::string PartialMark::text() const {
    // Layout: version, item, total and modified, then the replaced size and time for a replacing
    // copy, and the target last, e.g. "1 ab12 3000 17 song.mp3".
    std::string text = std::string(replaces ? kReplacingVersion : kVersion) + " " + item + " " +
                       std::to_string(total) + " " + std::to_string(modified) + " ";
    if (replaces)
        text += std::to_string(replacedSize) + " " + std::to_string(replacedModified) + " ";
    return text + target;
}

std::optional<PartialMark> PartialMark::parse(std::string_view text) {
    const auto next = [&text](std::string_view& field) {
        const auto space = text.find(' ');
        if (space == std::string_view::npos)
            return false;
        field = text.substr(0, space);
        text.remove_prefix(space + 1);
        return true;
    };
    // The target is whatever follows the last fixed field, so it may contain spaces; the item and
    // the numbers cannot.
    std::string_view fields[6];
    for (int i = 0; i < 4; ++i)
        if (!next(fields[i]))
            return std::nullopt;
    PartialMark mark;
    // A "1r" mark parses with replaces false and no replaced fields, so that copy never replaces a
    // file.
    mark.replaces = fields[0] == kReplacingVersion;
    if ((fields[0] != kVersion && fields[0] != kOldReplacingVersion && !mark.replaces) || fields[1].empty() ||
        !number(fields[2], mark.total) || !number(fields[3], mark.modified))
        return std::nullopt;
    if (mark.replaces && (!next(fields[4]) || !next(fields[5]) || !number(fields[4], mark.replacedSize) ||
                          !number(fields[5], mark.replacedModified)))
        return std::nullopt;
    // An empty target (the text ended right after the last space) is refused.
    if (text.empty())
        return std::nullopt;
    mark.item = fields[1];
    mark.target = text;
    return mark;
}

std::optional<PartialMark> readPartialMark(int fd) {
    char value[1024];
    // A value longer than the 1024-byte buffer makes fgetxattr fail, so such a mark reads as none.
    const ssize_t size = ::fgetxattr(fd, kPartialAttribute, value, sizeof value);
    if (size <= 0)
        return std::nullopt;
    return PartialMark::parse(std::string_view(value, static_cast<std::size_t>(size)));
}

bool writePartialMark(int fd, const PartialMark& mark) {
    const std::string text = mark.text();
    return ::fsetxattr(fd, kPartialAttribute, text.data(), text.size(), 0) == 0;
}

void removePartialMark(int fd) {
    ::fremovexattr(fd, kPartialAttribute);
}

std::optional<PartialState> partialStateAt(int folder, const std::string& name) {
    if (!name.ends_with(".part"))
        return std::nullopt;
    // O_NOFOLLOW makes a link fail to open rather than be followed, and O_NONBLOCK keeps the open
    // of a FIFO from waiting for a writer.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<PartialState> state;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        if (const auto mark = readPartialMark(fd); mark && static_cast<std::uint64_t>(info.st_size) < mark->total)
            state = PartialState{static_cast<std::uint64_t>(info.st_size), mark->total};
    ::close(fd);
    return state;
}

std::optional<PartialState> partialStateOf(const std::string& path) {
    return partialStateAt(AT_FDCWD, path);
}

std::string partialWords(const PartialState& state) {
    return fillPlaces(platform::foundation::localizedString("PartialFileIncomplete"),
                      {sizeInWords(state.arrived), sizeInWords(state.total)});
}

std::string sizeInWords(std::uint64_t size) {
    // The browser leaves an empty file's size out; said in words, no size is "0B".
    return size == 0 ? std::string("0B") : CommonUtil::formattedFileSizeAll(size);
}

std::string fillPlaces(std::string format, std::initializer_list<std::string_view> values) {
    std::size_t at = 0;
    for (const auto value : values) {
        at = format.find("%@", at);
        if (at == std::string::npos)
            break;
        format.replace(at, 2, value);
        // Moving past the inserted value keeps a value that itself contains "%@" from being
        // filled; values beyond the placeholders are dropped, and unfilled placeholders stay.
        at += value.size();
    }
    return format;
}

} // namespace vx
