#pragma once

#include "platform/graphics/PDFDocument.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vx {

using PDFDocumentRef = std::shared_ptr<platform::graphics::PDFDocument>;

// Opens `path` and unlocks it: first with the empty password, then with `password` when one is given
// (a password longer than 125 bytes of UTF-8 never unlocks). Null when the file cannot be read as a
// PDF or stays locked.
PDFDocumentRef openPdfDocument(const std::string& path, const std::optional<std::string>& password);

// The PDF file the reader shows. A file that is missing, not a PDF, 300 MiB or larger, or locked by a
// password it was not given, leaves the object without a document and with no pages. Main thread
// only: tiles are drawn from the page views' own references to the handle, never through this.
class UPDFDocument {
public:
    static constexpr std::uint64_t MaximumFileSize = 314572800; // 300 MiB, not included
    static constexpr std::size_t PasswordBufferSize = 126;      // bytes, the terminating zero included

    // `fileURL` is the file's path; an empty one is a caller's fault and throws std::invalid_argument.
    UPDFDocument(const std::string& fileURL, const std::optional<std::string>& password);
    ~UPDFDocument();
    UPDFDocument(const UPDFDocument&) = delete;
    UPDFDocument& operator=(const UPDFDocument&) = delete;

    // Page views keep their own reference while they draw from it.
    PDFDocumentRef getPDFDoc() const;
    std::int32_t pageCount() const { return pageCount_; }
    const std::string& fileURL() const { return fileURL_; }
    const std::optional<std::string>& password() const { return password_; }

    // Opens another file in place of this one; the old document stays when the new one cannot be
    // opened. Throws std::invalid_argument for an empty path.
    bool changeFileURL(const std::string& fileURL, const std::optional<std::string>& password);

private:
    std::string fileURL_;
    std::optional<std::string> password_;
    PDFDocumentRef PDFDocRef_;
    std::int32_t pageCount_ = 0;
};

} // namespace vx
