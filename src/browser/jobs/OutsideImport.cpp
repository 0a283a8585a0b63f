#include "browser/jobs/OutsideImport.hpp"

#include "common/FileUtil.hpp"
#include "common/PathPrimitives.hpp"
#include "common/StagingFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace vx::browser {
namespace fs = std::filesystem;

namespace {
// Copies one entry (not following links); false when a file or folder of it was not copied. Links and
// special files inside a tree are left out without complaint, and clear `whole`.
bool copyEntry(const fs::path& source, const fs::path& target, const std::function<bool()>& cancelled,
               bool& whole) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec)
        return false;
    if (fs::is_regular_file(status))
        return FileUtil::copyFile(source.string(), target.string(), false, false, nullptr);
    if (!fs::is_directory(status)) {
        whole = false;
        return true;
    }
    if (!fs::create_directory(target, ec))
        return false;
    bool copied = true;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        if (cancelled && cancelled())
            return false;
        copied = copyEntry(it->path(), target / it->path().filename(), cancelled, whole) && copied;
    }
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
    if (name.empty() || ec || (!fs::is_regular_file(status) && !fs::is_directory(status)) || inside) {
        result.failed.push_back(name.empty() ? source.string() : name);
        return std::nullopt;
    }
    return source;
}

// Copies a folder tree into a hidden staging folder beside `wanted` and renames it into place, under
// `wanted` or the next free name, only when the walk ran to its end: a cancelled or killed import
// never shows half a folder under its name. The path it took, or "".
std::string copyFolderStaged(const fs::path& source, const fs::path& wanted, const std::function<bool()>& cancelled,
                             bool& whole, bool& copied) {
    const std::string staging = StagingFile::pathBeside(wanted.string());
    std::error_code ec;
    if (!fs::create_directory(staging, ec)) {
        copied = false;
        return {};
    }
    bool walked = false;
    {
        const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const StagingFile::Hold hold(fd);
        if (fd >= 0)
            ::close(fd);
        copied = hold.held();
        if (copied) {
            for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
                if (cancelled && cancelled())
                    break;
                copied = copyEntry(it->path(), fs::path(staging) / it->path().filename(), cancelled, whole) && copied;
            }
            walked = !ec && !(cancelled && cancelled());
            copied = copied && !ec;
        }
        std::string placed = wanted.string();
        while (walked) {
            if (moveNoReplace(staging, placed))
                return placed;
            if (errno != EEXIST)
                break;
            placed = FileUtil::getCreateFolderName(wanted.parent_path().string(), wanted.filename().string());
        }
    }
    copied = false;
    fs::remove_all(staging, ec);
    return {};
}

// Copies a taken item under a free name in the folder; `whole` tells whether every part of it came.
void copyItem(const fs::path& source, const fs::path& folder, const std::function<bool()>& cancelled,
              OutsideImport::Result& result, bool& whole) {
    const std::string name = source.filename().string();
    std::error_code ec;
    std::string placed;
    bool copied = false;
    if (fs::is_directory(fs::symlink_status(source, ec))) {
        placed = copyFolderStaged(source, folder / name, cancelled, whole, copied);
    } else {
        placed = FileUtil::copyItemAsNew(source.string(), (folder / name).string(), nullptr);
        copied = !placed.empty();
    }
    if (!placed.empty())
        result.added.push_back(placed); // what was copied is shown, a part that failed named
    if (!copied) {
        whole = false;
        result.failed.push_back(name);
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
            result.failed.push_back(source->filename().string());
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

std::string OutsideImport::failureNotice(const std::vector<std::string>& failed) {
    std::string text = "Not imported:";
    for (std::size_t i = 0; i < failed.size(); ++i)
        text += (i ? ", \"" : " \"") + failed[i] + "\"";
    return text;
}

} // namespace vx::browser
