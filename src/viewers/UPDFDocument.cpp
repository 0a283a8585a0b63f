/*
 * Opens a PDF from a path, unlocking it when needed, and keeps it with its path, password and page
 * count. The constructor and changeFileURL both skip files at or over the size limit and open
 * through openPdfDocument. A failed open leaves a new object without a document, while
 * changeFileURL keeps the earlier one.
 */
#include "viewers/UPDFDocument.hpp"

#include "common/FileUtil.hpp"

#include <stdexcept>

namespace vx {

namespace {

void requireURL(const std::string& fileURL) {
    if (fileURL.empty())
        throw std::invalid_argument("fileURL == nil");
}

} // namespace

PDFDocumentRef openPdfDocument(const std::string& path, const std::optional<std::string>& password) {
    if (path.empty())
        return nullptr;
    PDFDocumentRef document = platform::graphics::PDFDocument::open(path);
    if (!document)
        return nullptr;
    if (!document->isEncrypted() && !document->isLocked())
        return document;
    // The given password is tried only when the empty one fails, and only when it fits the buffer:
    // 125 bytes is tried, 126 is not.
    if (!document->unlock(std::string()) && password && !password->empty() &&
        password->size() < UPDFDocument::PasswordBufferSize)
        document->unlock(*password);
    if (document->isLocked())
        return nullptr;
    return document;
}

UPDFDocument::UPDFDocument(const std::string& fileURL, const std::optional<std::string>& password) {
    requireURL(fileURL);
    fileURL_ = fileURL;
    const std::uint64_t size = FileUtil::getFileSize(fileURL_);
    // Kept even when the open below fails.
    password_ = password;
    if (size < MaximumFileSize)
        PDFDocRef_ = openPdfDocument(fileURL_, password_);
    if (PDFDocRef_)
        pageCount_ = PDFDocRef_->pageCount();
}

UPDFDocument::~UPDFDocument() = default;

PDFDocumentRef UPDFDocument::getPDFDoc() const {
    return PDFDocRef_;
}

bool UPDFDocument::changeFileURL(const std::string& fileURL, const std::optional<std::string>& password) {
    requireURL(fileURL);
    if (FileUtil::getFileSize(fileURL) >= MaximumFileSize)
        return false;
    PDFDocumentRef document = openPdfDocument(fileURL, password);
    if (!document)
        return false;
    // Nothing is replaced until the new document has opened, so a failure leaves every field as it
    // was.
    fileURL_ = fileURL;
    password_ = password;
    PDFDocRef_ = std::move(document);
    pageCount_ = PDFDocRef_->pageCount();
    return true;
}

} // namespace vx
