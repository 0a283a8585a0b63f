#include "common/FileManagerUtil.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "support/AutomationClient.hpp"
#include "support/PdfFixtures.hpp"
#include "support/TempHome.hpp"
#include "support/TextFiles.hpp"
#include "support/VantorilexProcess.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A person's walks through the running program: `vantorilex --headless --automation S` on a
// fixture home, driven over the socket by taps on what the snapshot shows (by label or by point)
// and by typing, with the snapshot and the files on disk checked after each step. One program start
// per walk; every wait is for a condition the program reports, with a generous deadline.

namespace {
namespace fs = std::filesystem;
using vx::platform::foundation::MainLoop;
using vx::platform::foundation::Value;
using vx::tests::AutomationClient;
using vx::tests::readText;
using vx::tests::writeText;
using Names = std::vector<std::string>;

// Instrumented start-up on a loaded machine is slow; nothing here waits this long when all is well.
constexpr auto kStart = std::chrono::seconds(120);

class BrowserWalk : public ::testing::Test {
protected:
    vx::tests::TempHome home;
    fs::path docs = home.documents();
    std::unique_ptr<vx::tests::Process> app;
    std::unique_ptr<AutomationClient> client;

    void TearDown() override {
        client.reset();
        if (app) {
            app->signal(SIGTERM);
            const auto status = app->wait();
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->err();
        }
    }

    // Starts the program on the fixture home and connects once the socket is there.
    void start(const std::string& device) {
        vx::platform::foundation::UserDefaults::standardUserDefaults().synchronize();
        const fs::path socket = home.root() / "automation.sock";
        app = std::make_unique<vx::tests::Process>(
            home.root(), std::vector<std::string>{"--headless", "--automation", socket.string(), "--home",
                                                  home.root().string(), "--port",
                                                  std::to_string(vx::tests::freePort()), "--device", device});
        ASSERT_TRUE(app->started());
        // The socket file appears before the program listens on it: connect until it answers.
        ASSERT_TRUE(MainLoop::main().runUntil(
            [&] {
                client = std::make_unique<AutomationClient>(socket);
                return client->connected();
            },
            kStart))
            << app->err();
    }

    // ---- What the snapshot shows ---------------------------------------------------------------
    std::string screen() { return AutomationClient::field(client->snapshot(), "screen"); }

    // The rows of the browser's table (the front-most one at the window's left edge: the phone's
    // only one, the tablet's left pane), top to bottom, and which of them are selected.
    struct Rows {
        Names names, selected;
    };
    Rows rows() {
        const Value shot = client->snapshot();
        const Value* root = shot.find("root");
        if (!root)
            return {};
        const Value* table = browserTable(*root);
        if (!table)
            return {};
        std::vector<std::pair<double, const Value*>> cells;
        for (const Value* node : AutomationClient::shownNodes(*table))
            if (AutomationClient::field(*node, "role") == "row")
                cells.emplace_back(AutomationClient::frameOf(*node).y, node);
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Rows out;
        for (const auto& [y, node] : cells) {
            out.names.push_back(AutomationClient::field(*node, "label"));
            if (AutomationClient::flag(*node, "selected"))
                out.selected.push_back(out.names.back());
        }
        return out;
    }
    static const Value* browserTable(const Value& root) {
        const Value* table = nullptr;
        for (const Value* node : AutomationClient::shownNodes(root))
            if (AutomationClient::field(*node, "class") == "UITableView" &&
                AutomationClient::frameOf(*node).x < 1)
                table = node;
        return table;
    }

    // The front-most shown node whose field has the value.
    std::optional<Value> nodeWhere(const std::string& field, const std::string& value) {
        const Value shot = client->snapshot();
        const Value* root = shot.find("root");
        std::optional<Value> found;
        if (root)
            for (const Value* node : AutomationClient::shownNodes(*root))
                if (AutomationClient::field(*node, field) == value)
                    found = *node;
        return found;
    }
    // A point inside a node's frame, as fractions of its width and height.
    static std::pair<double, double> pointIn(const Value& node, double fx, double fy) {
        const auto r = AutomationClient::frameOf(node);
        return {r.x + r.w * fx, r.y + r.h * fy};
    }
    // A tap near the top of the text field showing `text` (a tall field may reach under the keyboard).
    // Waits for the field to show the text (an edited file's text is read on a worker), then taps it.
    bool tapFieldShowing(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const auto shot = client->snapshot();
            const Value* root = shot.find("root");
            std::optional<std::pair<double, double>> at;
            if (root)
                for (const Value* node : AutomationClient::shownNodes(*root))
                    if (AutomationClient::field(*node, "role") == "text field" &&
                        AutomationClient::field(*node, "text") == text)
                        at = std::make_pair(AutomationClient::frameOf(*node).x +
                                                AutomationClient::frameOf(*node).w / 2,
                                            AutomationClient::frameOf(*node).y +
                                                std::min(15.0, AutomationClient::frameOf(*node).h / 2));
            if (at)
                return client->tapAt(*at);
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
    }

    bool waitRow(const std::string& name, bool shown = true) { return client->waitFor(name, shown); }
};

// ---- Issue 11: open a folder, choose two files, change the order ---------------------------------

void fixtureForOrder(const fs::path& docs) {
    writeText(docs / "Work/alpha.txt", "a");
    writeText(docs / "Work/beta.txt", std::string(14, 'b'));
    writeText(docs / "Work/gamma.txt", "ccc");
    vx::tests::writeCairoPdf((docs / "Work/report.pdf").string(), {{300, 400}, {300, 400}});
    fs::create_directories(docs / "Other");
}

// The phone reaches the browser by its "Files" button; the tablet turned to landscape shows it in
// the split view's left pane, the transfer screen staying the top screen on the right.
struct Device {
    std::string name;
    std::string firstScreen;   // the top screen at start
    std::string browserScreen; // the top screen while the browser is used
    bool split;
};

void PrintTo(const Device& device, std::ostream* out) {
    *out << device.name;
}

class OrderWalk : public BrowserWalk, public ::testing::WithParamInterface<Device> {};

TEST_P(OrderWalk, OpensAFolderChoosesTwoFilesAndChangesTheOrder) {
    const Device& device = GetParam();
    fixtureForOrder(docs);
    ASSERT_NO_FATAL_FAILURE(start(device.name));
    ASSERT_TRUE(client->waitForScreen(device.firstScreen)) << app->err();

    if (device.split) {
        ASSERT_TRUE(client->rotate("landscape_left"));
        ASSERT_TRUE(client->waitFor("Files", false)) << "landscape shows the files beside the transfers";
        ASSERT_TRUE(waitRow("Work"));
        const Value shot = client->snapshot();
        const Value* root = shot.find("root");
        ASSERT_TRUE(root);
        const Value* browser = browserTable(*root);
        const auto transfers = nodeWhere("label", "Devices");
        ASSERT_TRUE(browser && transfers);
        EXPECT_LE(AutomationClient::frameOf(*browser).w, AutomationClient::frameOf(*transfers).x)
            << "the files' pane lies left of the transfer screen";
    } else {
        ASSERT_TRUE(client->tap("Files"));
        ASSERT_TRUE(waitRow("Work"));
    }
    EXPECT_EQ(screen(), device.browserScreen);
    EXPECT_EQ(rows().names, (Names{"Other", "Work"}));

    // Open the folder by a tap on its row.
    ASSERT_TRUE(client->tap("Work"));
    ASSERT_TRUE(client->waitFor("Work(4)", true)) << "the folder's screen, titled with its count";
    EXPECT_EQ(screen(), device.browserScreen);
    EXPECT_EQ(rows().names, (Names{"alpha.txt", "beta.txt", "gamma.txt", "report.pdf"}));
    EXPECT_TRUE(rows().selected.empty());

    // Edit mode; two files chosen.
    ASSERT_TRUE(client->tap("Edit"));
    ASSERT_TRUE(client->tap("alpha.txt"));
    ASSERT_TRUE(client->tap("gamma.txt"));
    EXPECT_EQ(rows().selected, (Names{"alpha.txt", "gamma.txt"}));
    ASSERT_TRUE(client->waitFor("Delete", true)) << "the edit toolbar, for a selection";
    EXPECT_EQ(screen(), device.browserScreen);

    // The order control above the rows: a finger on its last segment ("Size", largest first).
    const auto order = nodeWhere("class", "UISegmentedControl");
    ASSERT_TRUE(order);
    EXPECT_EQ(AutomationClient::field(*order, "text"), "Name");
    ASSERT_TRUE(client->tapAt(pointIn(*order, 0.9, 0.5)));
    ASSERT_TRUE(client->waitFor("Size", true));
    EXPECT_EQ(rows().names, (Names{"report.pdf", "beta.txt", "gamma.txt", "alpha.txt"}));
    EXPECT_EQ(rows().selected, (Names{"gamma.txt", "alpha.txt"})) << "the chosen files stay chosen";
    EXPECT_EQ(screen(), device.browserScreen);
    // And back to names with its first segment.
    ASSERT_TRUE(client->tapAt(pointIn(*nodeWhere("class", "UISegmentedControl"), 0.1, 0.5)));
    ASSERT_TRUE(client->waitFor("Name", true));
    EXPECT_EQ(rows().names, (Names{"alpha.txt", "beta.txt", "gamma.txt", "report.pdf"}));
    EXPECT_EQ(rows().selected, (Names{"alpha.txt", "gamma.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    BrowserWalk, OrderWalk,
    ::testing::Values(Device{"phone", "BluetoothController", "FileManagerController", false},
                      Device{"tablet", "BluetoothController_ipad", "BluetoothController_ipad", true}),
    [](const auto& info) { return info.param.name; });

// ---- Issue 14: the browser's operations, each from a tap --------------------------------------------

TEST_F(BrowserWalk, PhoneMakesEditsRenamesZipsUnzipsDeletesMovesAndViews) {
    writeText(docs / "Work/locked.txt", "L");
    vx::tests::writeCairoPdf((docs / "Work/manual.pdf").string(), {{300, 400}});
    fs::create_directories(docs / "Other");
    // A lock password as the program stores it (salted, never in clear).
    ASSERT_TRUE(vx::FileManagerUtil::saveFilePassword((docs / "Work/locked.txt").string(), "secret"));
    ASSERT_NO_FATAL_FAILURE(start("phone"));
    ASSERT_TRUE(client->waitForScreen("BluetoothController")) << app->err();
    ASSERT_TRUE(client->tap("Files"));
    ASSERT_TRUE(waitRow("Work"));

    // Open a folder by tap.
    ASSERT_TRUE(client->tap("Work"));
    ASSERT_TRUE(client->waitFor("Work(2)", true));
    EXPECT_EQ(rows().names, (Names{"locked.txt", "manual.pdf"}));

    // Make a folder, typing its name.
    ASSERT_TRUE(client->tap("Create Folder"));
    ASSERT_TRUE(client->waitForScreen("RenameMutipleController"));
    ASSERT_TRUE(client->type("Archive"));
    ASSERT_TRUE(client->tap("Done"));
    ASSERT_TRUE(waitRow("Archive"));
    EXPECT_EQ(screen(), "FileManagerController");
    EXPECT_TRUE(fs::is_directory(docs / "Work/Archive"));

    // Make a text file: its name over the proposed one, then its text.
    ASSERT_TRUE(client->tap("Create Text File"));
    ASSERT_TRUE(client->waitForScreen("AddFile"));
    ASSERT_TRUE(tapFieldShowing("Untitle"));
    ASSERT_TRUE(client->key("a", {"control"}));
    ASSERT_TRUE(client->type("todo"));
    ASSERT_TRUE(tapFieldShowing(""));
    ASSERT_TRUE(client->type("buy milk"));
    ASSERT_TRUE(client->tap("Done"));
    ASSERT_TRUE(waitRow("todo.txt"));
    EXPECT_EQ(readText(docs / "Work/todo.txt"), "buy milk");

    // Edit it: chosen in edit mode, the toolbar's edit item, the editor's action sheet.
    ASSERT_TRUE(client->tap("Edit"));
    ASSERT_TRUE(client->tap("todo.txt"));
    ASSERT_TRUE(client->tap("Compose"));
    ASSERT_TRUE(client->waitForScreen("AddFile"));
    ASSERT_TRUE(tapFieldShowing("buy milk"));
    ASSERT_TRUE(client->key("End"));
    ASSERT_TRUE(client->type(" and bread"));
    ASSERT_TRUE(client->tap("Actions"));
    ASSERT_TRUE(client->tap("Done"));
    ASSERT_TRUE(client->tap("Confirm"));
    ASSERT_TRUE(client->waitForScreen("FileManagerController"));
    ASSERT_TRUE(waitRow("todo.txt"));
    EXPECT_EQ(readText(docs / "Work/todo.txt"), "buy milk and bread");
    EXPECT_EQ(rows().selected, (Names{"todo.txt"}));
    ASSERT_TRUE(client->waitFor("Edit", true)) << "edit mode ended with the saved file shown chosen";

    // Rename it from the item sheet.
    ASSERT_TRUE(client->tap("Edit"));
    ASSERT_TRUE(client->tap("todo.txt"));
    ASSERT_TRUE(client->tap("Actions"));
    ASSERT_TRUE(client->tap("Rename"));
    ASSERT_TRUE(client->waitForScreen("RenameMutipleController"));
    ASSERT_TRUE(client->key("a", {"control"}));
    ASSERT_TRUE(client->type("shopping"));
    ASSERT_TRUE(client->tap("Done"));
    ASSERT_TRUE(waitRow("shopping.txt"));
    EXPECT_FALSE(fs::exists(docs / "Work/todo.txt"));
    EXPECT_EQ(readText(docs / "Work/shopping.txt"), "buy milk and bread");

    // Zip two items.
    ASSERT_TRUE(client->waitFor("Edit", true)) << "the rename ended edit mode";
    ASSERT_TRUE(client->tap("Edit"));
    ASSERT_TRUE(client->tap("shopping.txt"));
    ASSERT_TRUE(client->tap("Archive"));
    EXPECT_EQ(rows().selected, (Names{"Archive", "shopping.txt"}));
    ASSERT_TRUE(client->tap("Compress"));
    ASSERT_TRUE(waitRow("shopping.zip"));
    EXPECT_TRUE(fs::is_regular_file(docs / "Work/shopping.zip"));

    // Unzip the archive: a tap on it offers the ways.
    ASSERT_TRUE(client->waitFor("Edit", true));
    ASSERT_TRUE(client->tap("shopping.zip"));
    ASSERT_TRUE(client->tap("Unzip to New Folder"));
    ASSERT_TRUE(waitRow("shopping"));
    EXPECT_EQ(readText(docs / "Work/shopping/shopping.txt"), "buy milk and bread");
    EXPECT_TRUE(fs::is_directory(docs / "Work/shopping/Archive"));

    // Delete the archive with the locked file: a wrong password deletes nothing, the right one both.
    for (const std::string typed : {"guess", "secret"}) {
        const bool right = typed == "secret";
        ASSERT_TRUE(client->waitFor("Edit", true));
        ASSERT_TRUE(client->tap("Edit"));
        ASSERT_TRUE(client->tap("shopping.zip"));
        ASSERT_TRUE(client->tap("locked.txt"));
        ASSERT_TRUE(client->tap("Delete"));
        // The sheet's own Delete lies in front of the toolbar's once the sheet is up.
        ASSERT_TRUE(client->waitFor("Cancel", true));
        ASSERT_TRUE(client->tap("Delete")) << "the confirmation sheet";
        ASSERT_TRUE(client->waitFor("Work/locked.txt", true)) << "the lock prompt names the item";
        ASSERT_TRUE(client->type(typed));
        ASSERT_TRUE(client->tap("OK"));
        if (right) {
            ASSERT_TRUE(waitRow("locked.txt", false));
            ASSERT_TRUE(waitRow("shopping.zip", false));
        } else {
            ASSERT_TRUE(client->waitFor("'Work/locked.txt' The password is not correct.", true));
            ASSERT_TRUE(client->tap("OK"));
            ASSERT_TRUE(client->waitFor("'Work/locked.txt' The password is not correct.", false));
            ASSERT_TRUE(client->tap("Done")) << "leave edit mode, the selection kept for nothing";
        }
        EXPECT_EQ(fs::exists(docs / "Work/locked.txt"), !right) << typed;
        EXPECT_EQ(fs::exists(docs / "Work/shopping.zip"), !right) << typed;
    }

    // Move the text file to another folder through the destination picker.
    ASSERT_TRUE(client->waitFor("Edit", true));
    ASSERT_TRUE(client->tap("Edit"));
    ASSERT_TRUE(client->tap("shopping.txt"));
    ASSERT_TRUE(client->tap("Cut"));
    ASSERT_TRUE(client->waitForScreen("FileTransferController"));
    EXPECT_EQ(rows().names, (Names{"Other", "Work"}));
    ASSERT_TRUE(client->tap("Other"));
    ASSERT_TRUE(client->waitFor("Other(0)", true));
    ASSERT_TRUE(client->tap("Done"));
    ASSERT_TRUE(client->waitForScreen("FileManagerController"));
    ASSERT_TRUE(waitRow("shopping.txt", false));
    EXPECT_EQ(readText(docs / "Other/shopping.txt"), "buy milk and bread");
    EXPECT_FALSE(fs::exists(docs / "Work/shopping.txt"));
    EXPECT_EQ(rows().names, (Names{"Archive", "manual.pdf", "shopping"}));

    // Open the PDF and come back: a finger on the page brings the bars, whose back button leaves.
    ASSERT_TRUE(client->tap("manual.pdf"));
    ASSERT_TRUE(client->waitForScreen("PDFViewScrollController"));
    bool left = false;
    // The reader opens with its bars, which hide after a few seconds; a tap on the page brings them
    // back. Tapping while they show would hide them, so a tap comes only when they are gone.
    for (int attempt = 0; attempt < 5 && !left; ++attempt) {
        if (!client->waitFor("Back", true, 2000)) {
            ASSERT_TRUE(client->ok(R"({"id":1,"op":"tap"})"));
        }
        left = client->waitFor("Back", true, 5000) && client->tap("Back");
    }
    ASSERT_TRUE(left);
    ASSERT_TRUE(client->waitForScreen("FileManagerController"));
    EXPECT_EQ(rows().names, (Names{"Archive", "manual.pdf", "shopping"}));
}

// ---- Quitting while a PDF is shown, just after leaving it, or while its pages are being drawn -------

// Pages are drawn on a worker from the document the reader opened. Asked to end while a page is
// shown, being drawn, or just after the reader was left, the program must close that document before
// exit tears the PDF library down (or end without tearing it down when a drawing outlasts the wait at
// exit), and end with status 0.
struct PdfQuit {
    std::string name;
    // How slow each page is to draw (see writeSlowPdf); none: one plain red page.
    std::vector<int> forms;
    bool leave; // the reader is left before the end
};

void PrintTo(const PdfQuit& quit, std::ostream* out) {
    *out << quit.name;
}

class PdfQuitWalk : public BrowserWalk, public ::testing::WithParamInterface<PdfQuit> {
protected:
    // Whether a quarter of the window or more shows the colour now (within rounding): a page of it
    // has arrived, wherever the reader places it.
    bool windowShows(std::array<int, 3> colour) {
        const fs::path shot = home.root() / "shot.png";
        if (!client->ok(Value::Dictionary{{"op", "screenshot"}, {"path", shot.string()}}))
            return false;
        cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
        long matching = 0, all = 0;
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
            const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
            all = static_cast<long>(w) * h;
            for (int y = 0; y < h; ++y) {
                const unsigned char* row =
                    cairo_image_surface_get_data(image) +
                    static_cast<std::size_t>(y) * cairo_image_surface_get_stride(image);
                for (int x = 0; x < w; ++x) {
                    std::uint32_t pixel;
                    std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, 4);
                    matching += std::abs(static_cast<int>(pixel >> 16 & 255) - colour[0]) <= 2 &&
                                std::abs(static_cast<int>(pixel >> 8 & 255) - colour[1]) <= 2 &&
                                std::abs(static_cast<int>(pixel & 255) - colour[2]) <= 2;
                }
            }
        }
        cairo_surface_destroy(image);
        return all > 0 && matching * 4 >= all;
    }
};

TEST_P(PdfQuitWalk, TheProgramEndsCleanly) {
    const PdfQuit& quit = GetParam();
    if (quit.forms.empty())
        vx::tests::writeCairoPdf((docs / "manual.pdf").string(), {{300, 400}});
    else
        vx::tests::writeSlowPdf((docs / "manual.pdf").string(), quit.forms);
    ASSERT_NO_FATAL_FAILURE(start("phone"));
    ASSERT_TRUE(client->waitForScreen("BluetoothController")) << app->err();
    ASSERT_TRUE(client->tap("Files"));
    ASSERT_TRUE(waitRow("manual.pdf"));
    ASSERT_TRUE(client->tap("manual.pdf"));
    ASSERT_TRUE(client->waitForScreen("PDFViewScrollController"));

    // The first page has arrived on screen: the plain page is all drawn; of a slow document the
    // reader is drawing the pages beside it now.
    const std::array<int, 3> ground =
        quit.forms.empty() ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{204, 230, 255};
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return windowShows(ground); }, kStart))
        << "the first page never showed";
    if (quit.leave) {
        bool left = false;
        for (int attempt = 0; attempt < 5 && !left; ++attempt) {
            if (!client->waitFor("Back", true, 2000)) {
                ASSERT_TRUE(client->ok(R"({"id":1,"op":"tap"})"));
            }
            left = client->waitFor("Back", true, 5000) && client->tap("Back");
        }
        ASSERT_TRUE(left);
        ASSERT_TRUE(client->waitForScreen("FileManagerController"));
    }

    client.reset();
    app->signal(SIGTERM);
    const auto status = app->wait();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << quit.name << ": " << (status && WIFSIGNALED(*status) ? strsignal(WTERMSIG(*status)) : "") << "\n"
        << app->err();
    app.reset();
}

// The reader lays out three pages at once and draws them in order. Half a second each: when the end
// comes, one beside the first is being drawn and the last may wait. Several seconds: the second is
// still being drawn when the wait at exit gives up.
INSTANTIATE_TEST_SUITE_P(BrowserWalk, PdfQuitWalk,
                         ::testing::Values(PdfQuit{"PageShown", {}, false},
                                           PdfQuit{"PagesBeingDrawn", {25, 25, 25}, false},
                                           PdfQuit{"JustLeft", {25, 25, 25}, true},
                                           PdfQuit{"APageLongerThanTheWaitAtExit", {25, 200, 200}, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
