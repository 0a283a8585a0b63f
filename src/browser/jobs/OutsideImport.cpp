#include "browser/jobs/OutsideImport.hpp"

#include "common/FileUtil.hpp"
#include "common/PathPrimitives.hpp"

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

// Copies a taken item under a free name in the folder; `whole` tells whether every part of it came.
void copyItem(const fs::path& source, const fs::path& folder, const std::function<bool()>& cancelled,
              OutsideImport::Result& result, bool& whole) {
    const std::string name = source.filename().string();
    const fs::path target = FileUtil::getCreateName(folder.string(), name);
    if (copyEntry(source, target, cancelled, whole))
        result.added.push_back(target.string());
    else {
        whole = false;
        result.failed.push_back(name);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec)))
            result.added.push_back(target.string()); // what was copied stays and is shown
    }
}
} // namespace

OutsideImport::Result OutsideImport::copyInto(const std::vector<fs::path>& items, const fs::path& folder,
                                              const std::function<bool()>& cancelled) {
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
