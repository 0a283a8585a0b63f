/*
 * Exercises the FTP same-file prompt and the cloud-drive history screens over records written
 * through HistoryUtil into a temporary home. The list screen reads the cloud-drive history folder,
 * orders its files, pushes a detail screen for a tapped row, and deletes single rows or
 * everything. The detail screen reads one record and builds one row per item from the header's
 * action type and client path. Each test resets the shared application before and after it runs
 * and registers the screens again, so navigation state does not carry over from one test to the
 * next.
 */
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "support/TempHome.hpp"
#include "transfer/CloudDriveHistoryController.hpp"
#include "transfer/FTPPromptSameFileController.hpp"
#include "transfer/HistoryUtil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

using namespace vx;
namespace ui = vx::platform::ui;
namespace fs = std::filesystem;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::Value;
using namespace std::chrono_literals;

class ServerHistoryScreensTest : public ::testing::Test {
protected:
    // Set to UTC so that the record names derived from a time match the file stems expected below.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void SetUp() override {
        ui::Application::sharedApplication().reset();
        CloudDriveHistoryController::registerScreens();
    }
    void TearDown() override { ui::Application::sharedApplication().reset(); }
    vx::tests::TempHome home;
};

// Texts of every row in one section, in row order.
std::vector<std::string> rowTexts(ui::TableView& table, int section) {
    std::vector<std::string> texts;
    for (int row = 0; row < table.numberOfRows(section); ++row)
        texts.push_back(table.cellForRow({section, row})->textLabel()->text());
    return texts;
}

TEST_F(ServerHistoryScreensTest, ThePromptOffersResumeOnlyWhenAllChoicesAreAllowed) {
    struct Case {
        bool isAll;
        std::vector<std::int32_t> values;
    };
    // When isAll is false, value 5 is dropped from the offered choices; Skip stays last either
    // way.
    const Case cases[] = {{true, {1, 2, 3, 4, 5, 6, 7}}, {false, {1, 2, 3, 4, 6, 7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isAll);
        auto screen = std::make_shared<FTPPromptSameFileController>();
        EXPECT_TRUE(screen->isAll());
        screen->setIsAll(c.isAll);
        // This prompt replaces a title set before loading with its own localized title.
        screen->navigationItem().setTitle("stale");
        auto navigation = std::make_shared<ui::NavigationController>(screen);
        screen->view();
        EXPECT_EQ(screen->valuesArray(), c.values);
        EXPECT_EQ(screen->navigationItem().title(), localizedString("FTPTransferSameFile"));
        const auto rows = rowTexts(*screen->tableView(), 1);
        ASSERT_EQ(rows.size(), c.values.size());
        EXPECT_EQ(rows.back(), localizedString("FTPSkipFile"));
    }
}

TEST_F(ServerHistoryScreensTest, TheListPutsUndatedFilesFirstThenNewestAndOpensTheDetail) {
    const Value::Dictionary header{{std::string(HistoryUtil::kServerPath), Value("/remote/docs")}};
    const auto written = HistoryUtil::Date{} + 1'796'708'522s; // 2026-12-08 05:42:02
    HistoryUtil::saveHistory(header, {}, HistoryUtil::kCloudDrive, written - 1h);
    HistoryUtil::saveHistory(header, {}, HistoryUtil::kCloudDrive, written);
    // A plist whose name is not a date and whose content is not a property list still appears in
    // the list.
    std::ofstream(fs::path(HistoryUtil::HistoryDirectory(HistoryUtil::kCloudDrive)) / "imported.plist")
        << "x";

    auto list = std::make_shared<CloudDriveHistoryController>();
    auto navigation = std::make_shared<ui::NavigationController>(list);
    list->view();
    auto& table = *list->tableView();
    EXPECT_EQ(list->title(), localizedString("History"));
    std::vector<std::string> names;
    for (const auto& file : list->files())
        names.push_back(fs::path(file).stem().string());
    // The undated file sorts first, then the dated records newest first; the second record is an
    // hour older.
    EXPECT_EQ(names, (std::vector<std::string>{"imported", "2026-12-08 05:42:02", "2026-12-08 04:42:02"}));

    // Row 1 opens a detail screen for the file at the same index of files().
    list->didSelectRow(table, {0, 1});
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto detail =
        std::dynamic_pointer_cast<CloudDriveHistoryDetailController>(navigation->viewControllers().back());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->fullpath(), list->files()[1]);

    // Deleting row 0 removes the undated file and leaves the two records. Clear then removes every
    // row and every cloud-drive history file.
    list->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {0, 0});
    EXPECT_EQ(table.numberOfRows(0), 2);
    list->navigationItem().rightBarButtonItem()->tap(); // Clear
    EXPECT_EQ(table.numberOfRows(0), 0);
    EXPECT_TRUE(HistoryUtil::getCloudDriveHistoryFiles().empty());
}

TEST_F(ServerHistoryScreensTest, DetailRowsTellPathActionAndTheFailure) {
    const auto item = [](const char* path, bool success, const char* message) {
        Value::Dictionary record{{std::string(HistoryUtil::kRelativePath), Value(path)},
                                 {std::string(HistoryUtil::kIsSuccess), Value(success)}};
        if (message)
            record[std::string(HistoryUtil::kMessage)] = Value(message);
        return Value(record);
    };
    const auto to = [](const char* action, const char* direction, const char* path) {
        return localizedString(action) + " " + localizedString(direction) + " '" + path + "'";
    };
    struct Case {
        Value type;
        const char* clientPath;
        std::string action;
    };
    // Types 5 and 4 give fixed action texts; 3 gives Download to the client path and 1 gives
    // Upload from it. An empty or absent client path reads as /, and an absent type reads as
    // Upload.
    const Case cases[] = {
        {Value(5), "/local", localizedString("Delete")},
        {Value(4), "/local", localizedString("CreateDir")},
        {Value(3), "/local", to("Download", "To", "/local")},
        {Value(3), "", to("Download", "To", "/")},
        {Value(1), "/local", to("Upload", "From", "/local")},
        {Value(), nullptr, to("Upload", "From", "/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        HistoryUtil::removeCloudDriveHistoryAll();
        Value::Dictionary header{{std::string(HistoryUtil::kServerPath), Value("/remote/docs")}};
        if (!c.type.isNull())
            header[std::string(HistoryUtil::kActionType)] = c.type;
        if (c.clientPath)
            header[std::string(HistoryUtil::kClientPath)] = Value(c.clientPath);
        // Slashes are trimmed from both ends of each path, and the failure message follows the
        // action only for failed items, so the first item's message is not shown.
        HistoryUtil::saveCloudDriveHistory(header,
                                           {item("/a/b.txt/", true, "ignored"),
                                            item("c.txt", false, "Timed out"), item("/d", false, nullptr)});

        auto detail = std::make_shared<CloudDriveHistoryDetailController>();
        detail->setFullpath(HistoryUtil::getCloudDriveHistoryFiles().at(0));
        detail->view();
        auto& table = *detail->tableView();
        EXPECT_EQ(detail->fromPathToPath(), c.action);
        EXPECT_EQ(detail->titleForHeader(table, 0), "/remote/docs");
        EXPECT_EQ(rowTexts(table, 0), (std::vector<std::string>{"a/b.txt -- " + c.action + " ",
                                                                "c.txt -- " + c.action + " Timed out",
                                                                "d -- " + c.action + " "}));
        EXPECT_EQ(detail->successTotal(), 1u);
        // Segment 2 keeps only the failed items: two of the three.
        detail->segmentAction(2); // failed only
        EXPECT_EQ(table.numberOfRows(0), 2);
    }
}

} // namespace
