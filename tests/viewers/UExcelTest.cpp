/*
 * Checks that the spreadsheet factory gives a reader only for paths ending in .xlsx, in any letter
 * case. Reading must unpack the workbook's zip entries into a folder under the temporary home's
 * Documents/System/Xlsx. Each read of the same workbook gets a new folder named after the file,
 * with " 2" and " 3" added for later reads. Entries whose names would land outside that folder are
 * refused, and damaged or missing archives unpack nothing.
 */
#include "viewers/UExcel.hpp"

#include "common/TempFolder.hpp"
#include "framework/archive/ZipFile.hpp"
#include "framework/archive/ZipWriteStream.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vx {
namespace {

namespace fs = std::filesystem;
using tests::TempFolder;

// Writes one zip entry per pair, using the names exactly as given, so tests can include names that
// climb out of the destination or are absolute.
void writeWorkbookZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipFile zip(path, ZipFile::ZipFileModeCreate);
    for (const auto& [name, content] : entries) {
        auto stream = zip.writeFileInZipWithName(name, 6);
        stream->writeData(content.data(), content.size());
        stream->finishedWriting();
    }
    zip.close();
}

// Only the exact ending .xlsx counts: .xlsm, .xlsx.zip, a bare name xlsx and an empty path get no
// reader. A new reader has version type 0 and no destination path yet.
TEST(UExcelTest, OnlyXlsxFilesGetAReader) {
    struct Case {
        std::string path;
        bool reader;
    };
    const Case cases[] = {
        {"/d/book.xlsx", true},
        {"/d/BOOK.XLSX", true},
        {"/d/book.XlSx", true},
        {"/d/book.xls", false},
        {"/d/book.xlsm", false},
        {"/d/xlsx", false},
        {"", false},
        {"/d/book.xlsx.zip", false},
    };
    for (const Case& c : cases) {
        auto excel = UExcelFactory::createExcel(c.path);
        EXPECT_EQ(excel != nullptr, c.reader) << c.path;
        if (excel) {
            EXPECT_EQ(excel->filepath(), c.path);
            EXPECT_EQ(excel->VersionType(), 0);
            EXPECT_TRUE(excel->desFullPath().empty());
        }
    }
}

TEST(UExcelTest, UnpacksEachWorkbookIntoItsOwnFolderAndNothingOutsideIt) {
    tests::TempHome home;
    TempFolder temp;
    const std::string workbook = temp.path("Sales.xlsx");
    writeWorkbookZip(workbook, {{"[Content_Types].xml", "<Types/>"},
                        {"xl/workbook.xml", "<workbook/>"},
                        {"xl/worksheets/sheet1.xml", "<worksheet/>"},
                        {"../../escaped.txt", "outside"},
                        {"/tmp/absolute-escape.txt", "outside"}});
    const fs::path xlsx = home.documents() / "System/Xlsx";

    std::vector<std::string> folders;
    // Three readers of the same file, one after another, must get three distinct folders.
    for (int round = 0; round < 3; ++round) {
        auto excel = UExcelFactory::createExcel(workbook);
        ASSERT_TRUE(excel);
        // The escaping entries are refused, the rest is written.
        EXPECT_FALSE(excel->readData());
        folders.push_back(excel->desFolder());
        EXPECT_EQ(TempFolder::read(excel->desFolder() + "/xl/worksheets/sheet1.xml"), "<worksheet/>");
        EXPECT_EQ(TempFolder::read(excel->desFolder() + "/[Content_Types].xml"), "<Types/>");
    }
    EXPECT_EQ(folders,
              (std::vector<std::string>{(xlsx / "Sales.xlsx").string(), (xlsx / "Sales.xlsx 2").string(),
                                        (xlsx / "Sales.xlsx 3").string()}));
    // The relative escape is checked at each level it could reach, and the absolute one at its own
    // path.
    EXPECT_FALSE(fs::exists(home.documents() / "System/escaped.txt"));
    EXPECT_FALSE(fs::exists(home.documents() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(xlsx / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-escape.txt"));
}

TEST(UExcelTest, ADamagedWorkbookIsAFailureWithNothingUnpacked) {
    tests::TempHome home;
    TempFolder temp;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not a zip", "PK but not really a zip archive"},
        {"missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp.path(std::string(c.name) + ".xlsx");
        // The missing case writes no file, so the reader gets a path that does not exist.
        if (std::string(c.name) != "missing")
            temp.write(std::string(c.name) + ".xlsx", c.content);
        auto excel = UExcelFactory::createExcel(path);
        ASSERT_TRUE(excel);
        EXPECT_FALSE(excel->readData());
        EXPECT_EQ(TempFolder::entryCount(excel->desFolder()), 0u);
    }
}

} // namespace
} // namespace vx
