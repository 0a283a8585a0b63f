// Two programs on one desktop, each on a home of its own, share the desktop's clipboard: what one
// copies stays offered as files while the other runs, pastes as files in its own window, and pastes
// as files in the other's, where a cut moves them. Driven by the X server's own pointer and keys.
#include "DesktopTestSupport.hpp"
#include "support/VantorilexProcess.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace {
namespace fs = std::filesystem;
using vx::tests::AutomationClient;
using vx::tests::Process;
using Names = std::vector<std::string>;
constexpr auto output = vx::tests::commandOutput;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Names listed(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "System") // the program's own
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ClipboardOnDesktopTest : vx::tests::DesktopTest {
    ClipboardOnDesktopTest() : DesktopTest("clipboard") {}

    // The program not being driven: `swapWindows` makes it the driven one (the fixture's own members).
    struct Other {
        fs::path home, docs;
        std::unique_ptr<Process> app;
        std::unique_ptr<AutomationClient> automation;
        unsigned long window = 0;
        int sharePort = 0;
        std::string instance = "other-";
    } other;

    void SetUp() override {
        DesktopTest::SetUp();
        other.home = scratch / "other-home";
        other.docs = other.home / "Documents";
        fs::create_directories(other.docs);
    }
    void TearDown() override {
        quit();
        swapWindows();
        quit();
        DesktopTest::TearDown();
    }
    void swapWindows() {
        std::swap(home, other.home);
        std::swap(docs, other.docs);
        std::swap(app, other.app);
        std::swap(automation, other.automation);
        std::swap(window, other.window);
        std::swap(sharePort, other.sharePort);
        std::swap(instance, other.instance);
    }

    // The windows overlap, and keys go to the window with the input focus, which with no window
    // manager is the one mapped last: the driven window comes to the front and takes the focus, with
    // the pointer over its title, away from anything else.
    bool focus() {
        const std::string id = std::to_string(window);
        return output("xdotool windowraise " + id + " windowfocus --sync " + id + " mousemove --window " +
                      id + " 200 5")
            .has_value();
    }
    bool keys(const std::string& names) { return output("xdotool key --delay 30 " + names).has_value(); }
    // The row whose name starts so, focused by typing its start.
    bool focusRow(const std::string& name) {
        if (!focus() || !output("xdotool type --delay 50 '" + name.substr(0, 2) + "'"))
            return false;
        return until([&] { return rows().focused == name; });
    }

    // How often the driven program took text another program put on the clipboard.
    std::size_t textsTaken() {
        const std::string said = app->err();
        std::size_t count = 0;
        for (auto at = said.find(kTaken); at != std::string::npos; at = said.find(kTaken, at + 1))
            ++count;
        return count;
    }
    // Does what changes the driven program's clipboard and waits until the other program took its
    // text (once a change), then for it to finish what it does on that: a request answered on its main
    // loop after whatever it queued meanwhile.
    bool otherTakes(const std::function<bool()>& change) {
        swapWindows();
        const std::size_t before = textsTaken();
        swapWindows();
        if (!change())
            return false;
        swapWindows();
        const bool took = until([&] { return textsTaken() > before; });
        const bool answered = automation->snapshot().isDictionary();
        swapWindows();
        return took && answered;
    }
    // The formats the desktop's clipboard offers now, whoever holds it.
    static std::string offeredFormats() {
        return output("xclip -o -selection clipboard -t TARGETS").value_or("(nothing)");
    }

    static constexpr const char* kTaken = "clipboard: took the text another program copied";
};

// With a second program on the desktop, a Copy stays offered as files: the other program takes it
// as text for its own pasteboard and never the clipboard itself. The copy pastes as files in the
// other program's window and in its own; a cut pasted in the other program moves the file there;
// and the toolbar's copy to a folder still finds its list after the other program saw it.
TEST_F(ClipboardOnDesktopTest, FilesCopiedInOneProgramPasteAsFilesInBothWhileTheOtherRuns) {
    for (const char* name : {"alpha.txt", "beta.txt", "notes.txt"})
        std::ofstream(docs / name) << name << " from the first home";
    std::ofstream(other.docs / "other.txt") << "other";
    ASSERT_NO_FATAL_FAILURE(start({"--device", "tablet"}));
    ASSERT_TRUE(automation->waitForLabel("alpha.txt"));
    swapWindows();
    ASSERT_NO_FATAL_FAILURE(start({"--device", "tablet"}));
    ASSERT_TRUE(automation->waitForLabel("other.txt"));
    // Side by side, the second one's left edge beside the first one's files pane.
    ASSERT_TRUE(output("xdotool windowmove " + std::to_string(window) + " 800 0"));
    swapWindows();
    const fs::path firstDocs = docs, otherDocs = other.docs;

    // Copy in the first program: the other one sees it and leaves it offered as files.
    ASSERT_TRUE(focusRow("alpha.txt"));
    ASSERT_TRUE(otherTakes([&] { return keys("ctrl+c"); })) << other.app->err();
    std::string formats = offeredFormats();
    EXPECT_NE(formats.find("text/uri-list"), std::string::npos) << "still the copy's files:\n" << formats;
    EXPECT_NE(formats.find("x-special/gnome-copied-files"), std::string::npos) << formats;
    picture("copied-in-the-first");

    // Pasted in the other program's window: the file itself, as a file.
    swapWindows();
    ASSERT_TRUE(focus());
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(automation->waitFor("Documents(2)", true)) << listed(otherDocs).size();
    EXPECT_EQ(listed(otherDocs), (Names{"alpha.txt", "other.txt"}));
    EXPECT_EQ(contentOf(otherDocs / "alpha.txt"), "alpha.txt from the first home");
    EXPECT_TRUE(fs::exists(firstDocs / "alpha.txt")) << "a copy leaves the original";
    picture("copy-pasted-in-the-other");
    swapWindows();

    // A cut in the first program pasted in the other moves the file.
    ASSERT_TRUE(focusRow("beta.txt"));
    ASSERT_TRUE(otherTakes([&] { return keys("ctrl+x"); })) << other.app->err();
    formats = offeredFormats();
    EXPECT_NE(formats.find("text/uri-list"), std::string::npos) << formats;
    swapWindows();
    ASSERT_TRUE(focus());
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(automation->waitFor("Documents(3)", true)) << listed(otherDocs).size();
    EXPECT_EQ(listed(otherDocs), (Names{"alpha.txt", "beta.txt", "other.txt"}));
    EXPECT_EQ(contentOf(otherDocs / "beta.txt"), "beta.txt from the first home");
    swapWindows();
    EXPECT_TRUE(automation->waitFor("beta.txt", false)) << "moved away, and the first window follows";
    EXPECT_EQ(listed(firstDocs), (Names{"alpha.txt", "notes.txt"}));
    picture("cut-pasted-in-the-other");

    // Copied and pasted in the first program: a copy beside it, not a text file of its name.
    ASSERT_TRUE(focusRow("alpha.txt"));
    ASSERT_TRUE(otherTakes([&] { return keys("ctrl+c"); })) << other.app->err();
    // The paste takes the list from the pasteboard, which the other program sees too.
    ASSERT_TRUE(otherTakes([&] { return keys("ctrl+v") && automation->waitFor("Documents(3)", true); }))
        << listed(firstDocs).size();
    EXPECT_EQ(listed(firstDocs), (Names{"alpha 2.txt", "alpha.txt", "notes.txt"}));
    EXPECT_EQ(contentOf(firstDocs / "alpha 2.txt"), "alpha.txt from the first home");

    // The toolbar's copy to a folder: its list is still there when the folder is chosen.
    ASSERT_TRUE(focus());
    ASSERT_TRUE(clickOn("Edit"));
    ASSERT_TRUE(clickOn("notes.txt"));
    ASSERT_TRUE(otherTakes([&] { return clickOn("Copy"); })) << other.app->err();
    ASSERT_TRUE(until([&] {
        const auto done = automation->frameWhere("label", "Done");
        return done && (*done)[0] > 330;
    }));
    ASSERT_TRUE(clickOn("Done"));
    ASSERT_TRUE(until([&] {
        return fs::exists(firstDocs / "notes 2.txt") ||
               shownTexts().find("Nothing was pasted") != std::string::npos;
    })) << listed(firstDocs).size();
    EXPECT_TRUE(fs::exists(firstDocs / "notes 2.txt")) << shownTexts();
    picture("copied-to-a-folder");

    for (const fs::path& folder : {firstDocs, otherDocs})
        for (const std::string& name : listed(folder))
            EXPECT_FALSE(name.starts_with("Paste")) << "the names pasted as text: " << name;
}

} // namespace
