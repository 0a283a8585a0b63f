/*
 * Picks a workbook reader by file extension. It unpacks an xlsx workbook into a folder of its own
 * under the app's system folder, and refuses names that would place it anywhere else.
 */
#include "viewers/UExcel.hpp"

#include "common/FileUtil.hpp"
#include "common/PathSafety.hpp"
#include "framework/archive/ZipUnpacker.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vx {

std::unique_ptr<UExcel> UExcelFactory::createExcel(const std::string& path) {
    // An empty path gives no reader.
    if (path.empty())
        return nullptr;
    std::string extension = FileUtil::getFileExtension(path);
    // The match ignores case, so BOOK.XLSX is accepted; any other extension gives no reader.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != "xlsx")
        return nullptr;
    return std::make_unique<UExcel2007>(path);
}

bool UExcel2007::readData() {
    const std::string system = FileUtil::systemPath();
    if (system.empty())
        return false;
    FileUtil::createFolder(system);
    const std::string xlsx = system + "/Xlsx";
    FileUtil::createFolder(xlsx);
    // The folder is named after the workbook, so it must stay one plain name inside Xlsx.
    const std::optional<std::string> name = sanitizeOutsideName(FileUtil::getFileName(filepath_));
    if (!name)
        return false;
    // The helper's folder name is checked again, so unpacking happens only inside Xlsx.
    const std::string folder = FileUtil::getCreateFolderName(xlsx, *name);
    if (!liesInside(xlsx, folder))
        return false;
    desFolder_ = folder;
    FileUtil::createFolder(desFolder_);
    // The workbook archive is unpacked into that folder, and the unpacker's result is this
    // method's result.
    return ZipUnpacker::unzipFileAtPath(filepath_, desFolder_, true, std::nullopt, nullptr, nullptr);
}

} // namespace vx
