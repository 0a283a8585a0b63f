/*
 * Maps file extensions to media types, read from mime.types-style tables into one process-wide map
 * guarded by a mutex. The map is built on the first lookup, and again on the next lookup after
 * useTables clears the loaded flag. typeOfFile first checks that the path opens and is not a
 * directory, then looks up the last extension of its name.
 */
#include "platform/mime/MediaTypes.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/FileStream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace vx::platform::mime {
namespace {

// `files` empty means the default tables; `byExtension` keys are lower-case; `loaded` is cleared
// to force a rebuild.
struct Tables {
    std::mutex mutex;
    bool loaded = false;
    std::vector<std::string> files;
    std::unordered_map<std::string, std::string> byExtension;
};

Tables& tables() {
    static Tables t;
    return t;
}

using foundation::lowerAscii;

std::vector<std::string> defaultFiles() {
    std::vector<std::string> files{"/etc/mime.types"};
    // With HOME unset or empty only the system table is read.
    if (const char* home = std::getenv("HOME"); home && *home) {
        files.push_back(std::string(home) + "/.mime.types");
    }
    return files;
}

// Later files win, as the user's table overrides the system's.
void load(Tables& t) {
    // Clearing first keeps a reload after useTables from mixing in entries of the previous tables.
    t.byExtension.clear();
    for (const auto& file : t.files.empty() ? defaultFiles() : t.files) {
        foundation::InputFile in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream words(line);
            std::string type, extension;
            // A line's first word is its type; a line whose first word has no slash is skipped.
            if (!(words >> type) || type.find('/') == std::string::npos) {
                continue;
            }
            while (words >> extension) {
                // A trailing comment ends the list: "text/html html htm # pages" maps only html
                // and htm.
                if (extension[0] == '#') {
                    break;
                }
                // An extension listed again, in the same or a later file, keeps the type read
                // last.
                t.byExtension[lowerAscii(extension)] = type;
            }
        }
    }
    t.loaded = true;
}

} // namespace

std::optional<std::string> MediaTypes::typeForExtension(std::string_view extension) {
    if (extension.empty()) {
        return std::nullopt;
    }
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    // Loading runs under the lock, so concurrent first lookups build the map once.
    if (!t.loaded) {
        load(t);
    }
    const auto found = t.byExtension.find(lowerAscii(extension));
    if (found == t.byExtension.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> MediaTypes::typeOfFile(const std::string& path) {
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st;
    const bool readable = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    if (!readable) {
        return std::nullopt;
    }
    const auto slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.rfind('.');
    // `dot > 0` keeps a name like ".profile" from having an extension; "a.tar.gz" looks up "gz".
    if (dot != std::string_view::npos && dot > 0) {
        if (auto type = typeForExtension(name.substr(dot + 1))) {
            return type;
        }
    }
    return std::string("application/octet-stream");
}

void MediaTypes::useTables(std::initializer_list<std::string> files) {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    t.files.assign(files.begin(), files.end());
    // Only marks the map stale; the next lookup reads the new files.
    t.loaded = false;
}

} // namespace vx::platform::mime
