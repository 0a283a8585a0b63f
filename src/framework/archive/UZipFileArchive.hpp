#pragma once

#include "common/IActionProgress.hpp"
#include "framework/archive/ZipFile.hpp"
#include "framework/archive/ZipStreamWriter.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vx {

// Zips files and folders of the documents folder into one archive: file entries at level 9 dated one
// day before the moment of zipping, folders as empty entries ending in "/", names below a base folder.
class UZipFileArchive {
public:
    // Zips every path of the list into the archive at `desPath`, entry names relative to
    // `relative_const` (the documents folder when empty). True when the archive is complete. A
    // cancelled job answers false; a failed one raises ZipException. Either way no partial archive
    // is left behind.
    static bool zipFiles(const std::vector<std::string>& paths, IActionProgress* delegate,
                         const std::string& desPath, const std::string& relative_const);

    // The same archive written front to back into `sink` as it is made, never held whole; level 6,
    // which keeps pace with a network. The sink refusing bytes ends the job with ZipException.
    static bool zipFilesToStream(const std::vector<std::string>& paths, IActionProgress* delegate,
                                 ZipStreamWriter::Sink sink, const std::string& relative_const);

    // Creates (or empties) the archive at the path; raises ZipException when it cannot.
    explicit UZipFileArchive(const std::string& zipPath);
    // Writes into the sink instead of a file.
    UZipFileArchive(ZipStreamWriter::Sink sink, int level);
    UZipFileArchive(const UZipFileArchive&) = delete;
    UZipFileArchive& operator=(const UZipFileArchive&) = delete;
    ~UZipFileArchive();

    void zipFileOrFolders(const std::string& path);
    void zipFolders(const std::vector<std::string>& paths);
    void zipFolder(const std::string& folder);
    void zipOnlyFolder(const std::string& folder);
    void zipFileToDesFile(const std::string& path);
    std::string getRelativePath(const std::string& path) const;

    // Finishes the archive (central directory written, file closed); raises ZipException on failure.
    void close();
    // True once a chunk loop stopped because the thread was cancelled.
    bool wasCancelled() const { return cancelled_; }

    const std::string& relative_const() const { return relative_const_; }
    void setRelative_const(const std::string& base) { relative_const_ = base; }
    const std::string& zipMsg() const { return zipMsg_; }
    void setZipMsg(const std::string& message) { zipMsg_ = message; }
    IActionProgress* delegate() const { return delegate_; }
    void setDelegate(IActionProgress* delegate) { delegate_ = delegate; }

private:
    static bool zipAll(UZipFileArchive& archive, const std::vector<std::string>& paths,
                       const std::string& relative_const);

    std::unique_ptr<ZipFile> zipFile_;
    std::unique_ptr<ZipStreamWriter> stream_;
    int level_ = 9;
    std::string relative_const_;
    std::string zipMsg_;
    IActionProgress* delegate_ = nullptr;
    std::vector<std::uint8_t> chunk_;
    bool cancelled_ = false;
};

} // namespace vx
