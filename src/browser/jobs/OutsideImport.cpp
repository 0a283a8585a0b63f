#include "browser/jobs/OutsideImport.hpp"

#include "common/FileUtil.hpp"

#include <system_error>

namespace vx::browser {
namespace fs = std::filesystem;

namespace {
// Copies one entry (not following links); false when a file or folder of it was not copied. Links and
// special files inside a tree are left out without complaint.
bool copyEntry(const fs::path& source, const fs::path& target, const std::function<bool()>& cancelled) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(source, ec);
    if (ec)
        return false;
    if (fs::is_regular_file(status))
        return FileUtil::copyFile(source.string(), target.string(), false, false, nullptr);
    if (!fs::is_directory(status))
        return true;
    if (!fs::create_directory(target, ec))
        return false;
    bool whole = true;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        if (cancelled && cancelled())
            return false;
        whole = copyEntry(it->path(), target / it->path().filename(), cancelled) && whole;
    }
    return whole && !ec;
}
} // namespace

OutsideImport::Result OutsideImport::copyInto(const std::vector<fs::path>& items, const fs::path& folder,
                                              const std::function<bool()>& cancelled) {
    Result result;
    for (const fs::path& item : items) {
        if (cancelled && cancelled())
            break;
        const fs::path source = item.lexically_normal();
        const std::string name = source.filename().string();
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(source, ec);
        // An item never lands inside itself (a folder dropped into its own subfolder).
        const fs::path relative = folder.lexically_normal().lexically_relative(source);
        const bool inside = !relative.empty() && *relative.begin() != "..";
        if (name.empty() || ec || (!fs::is_regular_file(status) && !fs::is_directory(status)) || inside) {
            result.failed.push_back(name.empty() ? source.string() : name);
            continue;
        }
        const fs::path target = FileUtil::getCreateName(folder.string(), name);
        if (copyEntry(source, target, cancelled))
            result.added.push_back(target.string());
        else {
            result.failed.push_back(name);
            if (fs::exists(fs::symlink_status(target, ec)))
                result.added.push_back(target.string()); // what was copied stays and is shown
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
