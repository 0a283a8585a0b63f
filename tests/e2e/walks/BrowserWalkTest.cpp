#include "common/FileManagerUtil.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "support/AutomationClient.hpp"
#include "support/PdfFixtures.hpp"
#include "support/TempHome.hpp"
#include "support/TextFiles.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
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

    // The rows of the front-most table, top to bottom, and which of them are selected.
    struct Rows {
        Names names, selected;
    };
    Rows rows() {
        const Value shot = client->snapshot();
        const Value* root = shot.find("root");
        if (!root)
            return {};
        const Value* table = nullptr;
        for (const Value* node : AutomationClient::shownNodes(*root))
            if (AutomationClient::field(*node, "class") == "UITableView")
                table = node;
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
    // The text field showing `text` (the field a person sees it in).
    bool tapFieldShowing(const std::string& text) {
        const auto shot = client->snapshot();
        const Value* root = shot.find("root");
        std::optional<std::pair<double, double>> at;
        if (root)
            for (const Value* node : AutomationClient::shownNodes(*root))
                if (AutomationClient::field(*node, "role") == "text field" &&
                    AutomationClient::field(*node, "text") == text)
                    at = pointIn(*node, 0.5, 0.5);
        return at && client->tapAt(*at);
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

TEST_F(BrowserWalk, PhoneOpensAFolderChoosesTwoFilesAndChangesTheOrder) {
    fixtureForOrder(docs);
    ASSERT_NO_FATAL_FAILURE(start("phone"));
    ASSERT_TRUE(client->waitForScreen("BluetoothController")) << app->err();

    ASSERT_TRUE(client->tap("Files"));
    ASSERT_TRUE(client->waitForScreen("FileManagerController"));
    ASSERT_TRUE(waitRow("Work"));
    EXPECT_EQ(rows().names, (Names{"Other", "Work"}));

    // Open the folder by a tap on its row.
    ASSERT_TRUE(client->tap("Work"));
    ASSERT_TRUE(client->waitFor("Work(4)", true)) << "the folder's screen, titled with its count";
    EXPECT_EQ(screen(), "FileManagerController");
    EXPECT_EQ(rows().names, (Names{"alpha.txt", "beta.txt", "gamma.txt", "report.pdf"}));
    EXPECT_TRUE(rows().selected.empty());

    // Edit mode; two files chosen.
    ASSERT_TRUE(client->tap("Edit"));
    ASSERT_TRUE(client->tap("alpha.txt"));
    ASSERT_TRUE(client->tap("gamma.txt"));
    EXPECT_EQ(rows().selected, (Names{"alpha.txt", "gamma.txt"}));
    ASSERT_TRUE(client->waitFor("bar-trash", true)) << "the edit toolbar, for a selection";
    EXPECT_EQ(screen(), "FileManagerController");

    // The order control above the rows: a finger on its last segment ("Size", largest first).
    const auto order = nodeWhere("class", "UISegmentedControl");
    ASSERT_TRUE(order);
    EXPECT_EQ(AutomationClient::field(*order, "text"), "Name");
    ASSERT_TRUE(client->tapAt(pointIn(*order, 0.9, 0.5)));
    ASSERT_TRUE(client->waitFor("Size", true));
    EXPECT_EQ(rows().names, (Names{"report.pdf", "beta.txt", "gamma.txt", "alpha.txt"}));
    EXPECT_EQ(rows().selected, (Names{"gamma.txt", "alpha.txt"})) << "the chosen files stay chosen";
    EXPECT_EQ(screen(), "FileManagerController");
    // And back to names with its first segment.
    ASSERT_TRUE(client->tapAt(pointIn(*nodeWhere("class", "UISegmentedControl"), 0.1, 0.5)));
    ASSERT_TRUE(client->waitFor("Name", true));
    EXPECT_EQ(rows().names, (Names{"alpha.txt", "beta.txt", "gamma.txt", "report.pdf"}));
    EXPECT_EQ(rows().selected, (Names{"alpha.txt", "gamma.txt"}));
}

} // namespace
