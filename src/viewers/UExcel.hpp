#pragma once

#include <memory>
#include <string>

namespace vx {

// A spreadsheet reader chosen by file type. Nothing reads the sheets yet: the 2007 workbook is only
// unpacked into its working folder.
class UExcel {
public:
    explicit UExcel(const std::string& filepath) : filepath_(filepath) {}
    virtual ~UExcel() = default;

    // False when nothing was unpacked.
    virtual bool readData() { return false; }
    virtual int VersionType() const { return 0; }

    const std::string& filepath() const { return filepath_; }
    const std::string& desFolder() const { return desFolder_; }
    const std::string& desFullPath() const { return desFullPath_; }

protected:
    std::string filepath_;
    std::string desFolder_;
    std::string desFullPath_; // never set
};

// An "xlsx" workbook, unpacked into a fresh folder under Documents/System/Xlsx named after it.
class UExcel2007 : public UExcel {
public:
    using UExcel::UExcel;
    // Entries that would land outside that folder are never written; true when every entry was.
    bool readData() override;
};

class UExcelFactory {
public:
    // A reader for an "xlsx" file (extension in any letter case); null for any other path.
    static std::unique_ptr<UExcel> createExcel(const std::string& path);
};

} // namespace vx
