/*
 * Checks that the PDF document opens a file only when it is a PDF below the size limit. The file
 * must also unlock with no password, the empty one, or the given user or owner password. Each case
 * compares the object with openPdfDocument, which applies the password rules but not the size
 * limit. Changing the file keeps the old state when the new file fails. A shared pointer taken
 * earlier keeps the old document usable after a successful change.
 */
#include "viewers/UPDFDocument.hpp"

#include "support/PdfFixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vx {
namespace {

class UPDFDocumentTest : public ::testing::Test {
protected:
    // Named with the process id, so parallel test processes use separate folders.
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("vx-updf-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(UPDFDocumentTest, OpensWhatUnlocksWithTheEmptyOrTheGivenPasswordOnly) {
    const std::string plain = file("plain.pdf");
    const std::string emptyUser = file("empty-user.pdf");
    const std::string secret = file("secret.pdf");
    const std::string longSecret = file("long.pdf");
    const std::string text = file("notes.pdf");
    tests::writeCairoPdf(plain, {{200, 100}, {100, 200}});
    tests::writeHandPdf(emptyUser, {{100, 100, 0}}, true, "", "boss");
    tests::writeHandPdf(secret, {{100, 100, 0}, {100, 100, 0}, {100, 100, 0}}, true, "secret", "boss");
    // The file format only uses a password's first 32 bytes, so any longer text starting the same
    // way is the right password; only our buffer limit can refuse it.
    tests::writeHandPdf(longSecret, {{100, 100, 0}}, true, std::string(32, 'k'), "boss");
    std::ofstream(text) << "not a PDF at all\n";

    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> password;
        int pages;
    };
    // A page count of 0 stands for any failed open, so each case also checks that no document is
    // held. The 126-byte case fails even though its first 32 bytes are right.
    const Case cases[] = {
        {"plain, no password", plain, std::nullopt, 2},
        {"plain, a password is ignored", plain, "anything", 2},
        {"empty user password, none given", emptyUser, std::nullopt, 1},
        {"needs a password, none given", secret, std::nullopt, 0},
        {"needs a password, empty given", secret, "", 0},
        {"needs a password, wrong one", secret, "Secret", 0},
        {"needs a password, right one", secret, "secret", 3},
        {"owner password also unlocks", secret, "boss", 3},
        {"125 bytes fit the buffer", longSecret, std::string(125, 'k'), 1},
        {"126 bytes do not", longSecret, std::string(126, 'k'), 0},
        {"not a PDF", text, std::nullopt, 0},
        {"missing file", file("missing.pdf"), "secret", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UPDFDocument document(c.path, c.password);
        EXPECT_EQ(document.pageCount(), c.pages);
        EXPECT_EQ(document.getPDFDoc() != nullptr, c.pages > 0);
        EXPECT_EQ(openPdfDocument(c.path, c.password) != nullptr, c.pages > 0);
        // Path and password are kept as given, whether or not the open succeeded.
        EXPECT_EQ(document.fileURL(), c.path);
        EXPECT_EQ(document.password(), c.password);
    }
    EXPECT_FALSE(openPdfDocument("", std::nullopt));
}

TEST_F(UPDFDocumentTest, OnlyFilesBelow300MiBAreOpened) {
    struct Case {
        std::uint64_t size;
        int pages;
    };
    // The limit is exclusive: one byte below, the file opens with its single page, and exactly at
    // the limit the object refuses it.
    for (const Case& c :
         {Case{UPDFDocument::MaximumFileSize - 1, 1}, Case{UPDFDocument::MaximumFileSize, 0}}) {
        SCOPED_TRACE(c.size);
        const std::string path = file("big.pdf");
        // The last argument sets the file's total size, which the assert below confirms before
        // anything is opened.
        tests::writeHandPdf(path, {{100, 100, 0}}, false, {}, {}, c.size);
        ASSERT_EQ(std::filesystem::file_size(path), c.size);
        // The same file is a good PDF: only its size keeps it closed.
        EXPECT_TRUE(openPdfDocument(path, std::nullopt));
        UPDFDocument document(path, std::nullopt);
        EXPECT_EQ(document.pageCount(), c.pages);
        std::filesystem::remove(path);
    }
}

// An empty path throws, in both the constructor and changeFileURL, instead of giving a document
// with no pages.
TEST_F(UPDFDocumentTest, AnEmptyPathIsTheCallersFault) {
    EXPECT_THROW(UPDFDocument("", std::nullopt), std::invalid_argument);
    const std::string plain = file("plain.pdf");
    tests::writeCairoPdf(plain, {{100, 100}});
    UPDFDocument document(plain, std::nullopt);
    EXPECT_THROW(document.changeFileURL("", std::nullopt), std::invalid_argument);
}

TEST_F(UPDFDocumentTest, ChangingTheFileKeepsTheOldDocumentWhenTheNewOneFails) {
    const std::string one = file("one.pdf");
    const std::string three = file("three.pdf");
    tests::writeCairoPdf(one, {{100, 100}});
    tests::writeHandPdf(three, {{10, 10, 0}, {10, 10, 0}, {10, 10, 0}}, true, "pw", "boss");
    UPDFDocument document(one, std::nullopt);
    ASSERT_EQ(document.pageCount(), 1);
    auto held = document.getPDFDoc();

    // The three-page file needs "pw", so a change without a password fails and nothing moves: the
    // page count, path and document pointer stay the same.
    EXPECT_FALSE(document.changeFileURL(three, std::nullopt));
    EXPECT_EQ(document.pageCount(), 1);
    EXPECT_EQ(document.fileURL(), one);
    EXPECT_EQ(document.getPDFDoc(), held);

    EXPECT_TRUE(document.changeFileURL(three, "pw"));
    EXPECT_EQ(document.pageCount(), 3);
    EXPECT_EQ(document.fileURL(), three);
    // A page view that kept the old document can still draw from it.
    EXPECT_TRUE(held->renderPage(1, 0.1));
}

} // namespace
} // namespace vx
