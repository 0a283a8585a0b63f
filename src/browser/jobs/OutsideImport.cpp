#include "browser/jobs/OutsideImport.hpp"

#include "common/FileUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StagingFile.hpp"
#include "platform/foundation/StringTable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace vx::browser {
namespace fs = std::filesystem;

namespace {
// Why an item could not be taken, in words.
std::string becauseOf(std::string_view key) {
    return platform::foundation::localizedString(key);
}

// The system's words for an error number, as a reason ("no space left on device").
std::string becauseOfError(int error) {
    std::string words = std::generic_category().message(error != 0 ? error : EIO);
    if (!words.empty() && words.front() >= 'A' && words.front() <= 'Z')
        words.front() = static_cast<char>(words.front() - 'A' + 'a');
    return words;
}

// Copies one entry (not following links); false (with why) when a file or folder of it was not
// copied. Links and special files inside a tree are left out without complaint, and clear `whole`.
bool copyEntry(const fs::path& source, const fs::path& target, const std::function<bool()>& cancelled,
               bool& whole, std::string& why) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec) {
        why = ec == std::errc::no_such_file_or_directory ? becauseOf("ImportGone") : ec.message();
        return false;
    }
    if (fs::is_regular_file(status)) {
        errno = 0;
        if (FileUtil::copyFile(source.string(), target.string(), false, false, nullptr))
            return true;
        why = errno == ENOENT && !fs::exists(fs::symlink_status(source, ec)) ? becauseOf("ImportGone")
                                                                             : becauseOfError(errno);
        return false;
    }
    if (!fs::is_directory(status)) {
        whole = false;
        return true;
    }
    if (!fs::create_directory(target, ec)) {
        why = becauseOfError(ec.value());
        return false;
    }
    bool copied = true;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        if (cancelled && cancelled()) {
            why = becauseOf("ImportStopped");
            return false;
        }
        std::string inner;
        if (!copyEntry(it->path(), target / it->path().filename(), cancelled, whole, inner)) {
            copied = false;
            if (why.empty())
                why = inner;
        }
    }
    // The folder keeps its time too, set once what it holds is in.
    std::error_code timeError;
    if (const auto time = fs::last_write_time(source, timeError); !timeError)
        fs::last_write_time(target, time, timeError);
    if (ec && why.empty())
        why = becauseOfError(ec.value());
    return copied && !ec;
}

// The item as it will be taken, or nullopt (and its name among the failures) when it cannot be: a
// link, a special file, something gone, or a folder that would land inside itself.
std::optional<fs::path> takeable(const fs::path& item, const fs::path& folder,
                                 OutsideImport::Result& result) {
    const fs::path source = item.lexically_normal();
    const std::string name = source.filename().string();
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    const fs::path relative = folder.lexically_normal().lexically_relative(source);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    std::string why;
    if (ec || !fs::exists(status))
        why = becauseOf("ImportGone");
    else if (fs::is_symlink(status))
        why = becauseOf("ImportLink");
    else if (!fs::is_regular_file(status) && !fs::is_directory(status))
        why = becauseOf("ImportSpecial");
    else if (inside)
        why = becauseOf("ImportIntoItself");
    else if (name.empty())
        why = becauseOf("ImportSpecial");
    if (!why.empty()) {
        result.failed.push_back({name.empty() ? source.string() : name, why});
        return std::nullopt;
    }
    return source;
}

// Copies a folder tree into a hidden staging folder beside `wanted` and renames it into place, under
// `wanted` or the next free name, only when the walk ran to its end: a cancelled or killed import
// never shows half a folder under its name. The path it took, or "".
std::string copyFolderStaged(const fs::path& source, const fs::path& wanted,
                             const std::function<bool()>& cancelled, bool& whole, bool& copied,
                             std::string& why) {
    StagedEntry staged(wanted.string(), StagedEntry::Kind::Folder);
    staged.closeWriter();
    copied = staged.made();
    if (!copied) {
        why = becauseOfError(errno);
        return {};
    }
    const std::string& staging = staged.path();
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        if (cancelled && cancelled()) {
            why = becauseOf("ImportStopped");
            break;
        }
        std::string inner;
        if (!copyEntry(it->path(), fs::path(staging) / it->path().filename(), cancelled, whole, inner)) {
            copied = false;
            if (why.empty())
                why = inner;
        }
    }
    const bool walked = !ec && !(cancelled && cancelled());
    if (ec && why.empty())
        why = becauseOfError(ec.value());
    copied = copied && !ec;
    // The folder keeps its time too, set once what it holds is in.
    std::error_code timeError;
    if (const auto time = fs::last_write_time(source, timeError); walked && !timeError)
        fs::last_write_time(staging, time, timeError);
    std::string placed;
    if (walked && staged.keep(wanted.string(), Place::NextFree, &placed))
        return placed;
    copied = false;
    return {};
}

// Copies a taken item under a free name in the folder; `whole` tells whether every part of it came.
void copyItem(const fs::path& source, const fs::path& folder, const std::function<bool()>& cancelled,
              OutsideImport::Result& result, bool& whole) {
    const std::string name = source.filename().string();
    std::error_code ec;
    std::string placed;
    std::string why;
    bool copied = false;
    if (fs::is_directory(fs::symlink_status(source, ec))) {
        placed = copyFolderStaged(source, folder / name, cancelled, whole, copied, why);
    } else {
        errno = 0;
        placed = FileUtil::copyItemAsNew(source.string(), (folder / name).string(), nullptr);
        copied = !placed.empty();
        if (!copied)
            why = errno == ENOENT && !fs::exists(fs::symlink_status(source, ec)) ? becauseOf("ImportGone")
                                                                                 : becauseOfError(errno);
    }
    if (!placed.empty())
        result.added.push_back(placed); // what was copied is shown, a part that failed named
    if (!copied) {
        whole = false;
        result.failed.push_back({name, why.empty() ? becauseOfError(EIO) : why});
    }
}
} // namespace

OutsideImport::Result OutsideImport::copyInto(const std::vector<fs::path>& items, const fs::path& folder,
                                              const std::function<bool()>& cancelled) {
    StagingFile::removeLeftovers(folder.string());
    Result result;
    for (const fs::path& item : items) {
        if (cancelled && cancelled())
            break;
        bool whole = true;
        if (const auto source = takeable(item, folder, result))
            copyItem(*source, folder, cancelled, result, whole);
    }
    return result;
}

OutsideImport::Result OutsideImport::moveInto(const std::vector<fs::path>& items, const fs::path& folder,
                                              const std::function<bool()>& cancelled) {
    StagingFile::removeLeftovers(folder.string());
    Result result;
    for (const fs::path& item : items) {
        if (cancelled && cancelled())
            break;
        std::error_code ec;
        if (fs::equivalent(item.lexically_normal().parent_path(), folder, ec))
            continue;
        const auto source = takeable(item, folder, result);
        if (!source)
            continue;
        const fs::path target = FileUtil::getCreateName(folder.string(), source->filename().string());
        if (moveNoReplace(source->string(), target.string())) {
            result.added.push_back(target.string());
            result.removed.push_back(source->string());
            continue;
        }
        if (errno != EXDEV) {
            const int error = errno;
            result.failed.push_back({source->filename().string(),
                                     error == ENOENT ? becauseOf("ImportGone") : becauseOfError(error)});
            continue;
        }
        bool whole = true;
        copyItem(*source, folder, cancelled, result, whole);
        if (whole) {
            fs::remove_all(*source, ec);
            if (!ec)
                result.removed.push_back(source->string());
        }
    }
    return result;
}

std::string OutsideImport::failureNotice(const std::vector<Failure>& failed) {
    std::string text = "Not imported:";
    for (std::size_t i = 0; i < failed.size(); ++i)
        text += (i ? ", \"" : " \"") + failed[i].name + "\" (" + failed[i].reason + ")";
    return text;
}

} // namespace vx::browser
