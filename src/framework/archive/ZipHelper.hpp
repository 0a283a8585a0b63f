#pragma once

#include "framework/archive/ZipDate.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vx {

// The questions and reports of a ZipHelper; an empty function is an operation the delegate does not answer.
struct ZipHelperDelegate {
    std::function<void(const std::string& message)> ErrorMessage;
    // YES to replace the existing file at the path.
    std::function<bool(const std::string& path)> OverWriteOperation;
};

// The older zip class: creates an archive of whole files (optionally with a password), or unpacks one
// into a folder, asking its delegate before it replaces a file and telling it of errors.
class ZipHelper {
public:
    static constexpr std::string_view FailedMessage = "Failed";
    static constexpr std::string_view EntryOpenMessage = "Error occurs";
    static constexpr std::string_view EntryInfoMessage = "Error occurs while getting file info";
    static constexpr std::string_view ReadMessage = "Failed to reading zip file";

    ZipHelper() = default;
    ZipHelper(const ZipHelper&) = delete;
    ZipHelper& operator=(const ZipHelper&) = delete;
    ~ZipHelper();

    bool CreateZipFile2(const std::string& zipFile);
    bool CreateZipFile2(const std::string& zipFile, const std::string& password);
    bool addFileToZip(const std::string& file, const std::string& newname);
    bool CloseZipFile2();

    bool UnzipOpenFile(const std::string& zipFile);
    bool UnzipOpenFile(const std::string& zipFile, const std::string& password);
    // False when the archive has no first entry, an entry cannot be opened or read, or an entry
    // could not be unpacked (its partial file is removed).
    bool UnzipFileTo(const std::string& path, bool overwrite);
    bool UnzipCloseFile();

    void OutputErrorMessage(const std::string& message);
    bool OverWrite(const std::string& file);
    static ZipClock::time_point Date1980() { return ZipDate::date1980(); }

    std::shared_ptr<ZipHelperDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ZipHelperDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    void* zipFile_ = nullptr;
    void* unzFile_ = nullptr;
    std::string password_;
    std::shared_ptr<ZipHelperDelegate> delegate_;
};

// Front for unpacking with a ZipHelper.
class UZipUtil {
public:
    static bool UnZipFile(const std::string& path, const std::string& desPath);
    // False also when the archive cannot be opened.
    static bool UnZipFile(const std::string& path, const std::string& desPath, const std::string& password);
};

} // namespace vx
