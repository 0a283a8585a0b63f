/*
 * Tests FileManagerBaseController directly. The areas covered are its title count, row cells,
 * search results, order segments, search bar, folder creation, paste checks, copy, move and remove
 * together with lock passwords, alerts, link handling, background reloads and the thumbnail timer.
 * BaseScreenTest places the screen as the root of a navigation controller in the window, then
 * reads it back through sectionsArray and through cellForRow, called as the table would call it.
 * ScreenReloadTest waits on the main loop for watcher-driven and job-driven reloads.
 * ThumbnailTimerTest switches the loop to a test clock so that each tick fires exactly one poll,
 * and it can hold the picture maker to watch a single job while it runs.
 */
#include "BrowserTestSupport.hpp"
#include "ThumbnailTestSupport.hpp"

#include "browser/FileManagerBaseController.hpp"
#include "common/CommonUtil.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/NavigationController.hpp"

#include <sys/stat.h>

#include <atomic>
#include <chrono>

using vx::FileManagerUtil;
using vx::browser::FileListCell;
using vx::browser::FileManagerBaseController;
using vx::platform::foundation::localizedString;
using vx::platform::ui::AlertView;
using vx::platform::ui::IndexPath;
using vx::platform::ui::NavigationController;
using vx::platform::ui::TableViewCellAccessoryType;
using Names = std::vector<std::string>;

namespace {

class BaseScreenTest : public vx::tests::BrowserTest {
protected:
    void SetUp() override {
        // The time zone and locale are fixed for the process, because cell details carry formatted
        // sizes and dates.
        BrowserTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
    }

    std::shared_ptr<FileManagerBaseController> open(const std::string& parent = {},
                                                    const std::string& name = {}) {
        // Unlike the browser fixture, this open has no settle step. The rows are read as soon as
        // view() returns.
        screen = std::make_shared<FileManagerBaseController>();
        screen->setParentpath(parent);
        screen->setFolderpath(name);
        nav = std::make_shared<NavigationController>(screen);
        window->setRootViewController(nav);
        screen->view();
        return screen;
    }

    Names rowNames() const {
        Names names;
        for (const auto& section : screen->sectionsArray())
            for (const auto& path : section)
                names.push_back(vx::CommonUtil::getFileName(path));
        return names;
    }

    std::shared_ptr<FileListCell> cellOf(const std::string& name) {
        // Finds the first row whose last path component equals the name and asks the screen for
        // that row's cell, as the table would. The result is null when no row has that name or
        // when the cell is not a FileListCell.
        const auto& sections = screen->sectionsArray();
        for (std::size_t s = 0; s < sections.size(); ++s)
            for (std::size_t r = 0; r < sections[s].size(); ++r)
                if (vx::CommonUtil::getFileName(sections[s][r]) == name)
                    return std::dynamic_pointer_cast<FileListCell>(screen->cellForRow(
                        *screen->defaultTable(), IndexPath{static_cast<int>(s), static_cast<int>(r)}));
        return nullptr;
    }

    std::shared_ptr<FileManagerBaseController> screen;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(BaseScreenTest, TitleCountsTheListedItems) {
    // Three entries are made, but the top-level System folder is neither listed nor counted, so
    // the title shows (2). kNoCount removes the count from the title.
    folder("empty");
    file("a.txt");
    folder("System");
    open();
    EXPECT_EQ(screen->navigationItem().title(), localizedString("FileExplorer") + "(2)");
    EXPECT_EQ(rowNames(), (Names{"a.txt", "empty"}));
    open("", "empty");
    EXPECT_EQ(screen->navigationItem().title(), "empty(0)");
    EXPECT_TRUE(screen->sectionsArray().empty());
    screen->setCurrentTitle(FileManagerBaseController::kNoCount);
    EXPECT_EQ(screen->navigationItem().title(), "empty");
}

TEST_F(BaseScreenTest, RowsShowNameDetailIconAndAccessoryByKind) {
    folder("Box");
    file("zero.txt");
    file("kilo.zip", std::string(1024, 'k'));
    file("pic.JPG", "img");
    open();

    struct Case {
        std::string name;
        std::string image;
        TableViewCellAccessoryType accessory;
        std::string sizePrefix; // before the date; empty: the date alone
    };
    // A folder gets no accessory and no size, while files get the detail disclosure button. A
    // 0-byte file shows no size, 1024 bytes shows "1.0K-" and 3 bytes shows "3B-". The JPG starts
    // with Placeholder.png instead of its type image.
    const std::vector<Case> cases = {
        {"Box", "Folder.png", TableViewCellAccessoryType::None, ""},
        {"zero.txt", vx::CommonUtil::getFileTypeImageByExtension("txt"),
         TableViewCellAccessoryType::DetailDisclosureButton, ""},
        {"kilo.zip", vx::CommonUtil::getFileTypeImageByExtension("zip"),
         TableViewCellAccessoryType::DetailDisclosureButton, "1.0K-"},
        {"pic.JPG", "Placeholder.png", TableViewCellAccessoryType::DetailDisclosureButton, "3B-"},
    };
    for (const auto& c : cases) {
        const auto cell = cellOf(c.name);
        ASSERT_TRUE(cell) << c.name;
        EXPECT_EQ(cell->textLabel()->text(), c.name);
        EXPECT_EQ(cell->imageName(), c.image) << c.name;
        EXPECT_EQ(cell->accessoryType(), c.accessory) << c.name;
        const std::string detail = cell->detailTextLabel()->text();
        // The detail must be longer than the size prefix, so a date follows it, and no further "-"
        // may appear after the prefix.
        ASSERT_GT(detail.size(), c.sizePrefix.size()) << c.name;
        EXPECT_EQ(detail.substr(0, c.sizePrefix.size()), c.sizePrefix) << c.name;
        // The date follows: it holds the current year either way.
        EXPECT_NE(detail.find("20"), std::string::npos) << detail;
        EXPECT_EQ(detail.find("-", c.sizePrefix.size()), std::string::npos) << detail;
    }
}

TEST_F(BaseScreenTest, RowOfAVanishedItemShowsOnlyItsName) {
    // The row is listed before the file is removed. The cell built afterwards falls back to the
    // name alone, with no detail, no image and no accessory.
    const auto gone = file("gone.txt", "abc");
    open();
    std::filesystem::remove(gone);
    const auto cell = cellOf("gone.txt");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "gone.txt");
    EXPECT_EQ(cell->detailTextLabel()->text(), "");
    EXPECT_EQ(cell->imageName(), "");
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::None);
}

TEST_F(BaseScreenTest, GetItemAnswersNothingPastTheEnd) {
    file("a.txt");
    open();
    EXPECT_EQ(screen->getItem({0, 0}), doc("a.txt"));
    // Only {0,0} holds an item. A negative or out-of-range section or row gives an empty result.
    for (const IndexPath& outside : {IndexPath{0, 1}, IndexPath{1, 0}, IndexPath{-1, 0}, IndexPath{0, -1}})
        EXPECT_FALSE(screen->getItem(outside)) << outside.section << "," << outside.row;
}

// A result shows its name alone; one found in a folder further down says below it where it lies, as
// the path from the searched folder. One in the searched folder itself shows its size and date.
TEST_F(BaseScreenTest, SearchResultRowsNameTheirFolderBelowTheName) {
    struct Case {
        std::string relative, name, location;
    };
    // The second case uses non-ASCII UTF-8 names in both the folders and the file, and the
    // location text is compared byte for byte.
    const std::vector<Case> cases = {
        {"deep/er/hit.txt", "hit.txt", "deep/er"},
        {"Projets \xC3\xA9t\xC3\xA9/R\xC3\xA9unions/R\xC3\xA9sum\xC3\xA9 berry.txt",
         "R\xC3\xA9sum\xC3\xA9 berry.txt", "Projets \xC3\xA9t\xC3\xA9/R\xC3\xA9unions"},
        {"top.txt", "top.txt", ""},
    };
    Names results;
    for (const auto& c : cases)
        results.push_back(file(c.relative, "abc"));
    open();
    // Search mode is switched on and the result paths are handed over before reloadData, and the
    // listing then shows exactly those paths.
    screen->setIsSearchResult(true);
    screen->setSearchArray(results);
    screen->reloadData();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const auto cell = cellOf(c.name);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), c.name);
        const std::string detail = cell->detailTextLabel()->text();
        if (c.location.empty()) {
            EXPECT_EQ(detail.substr(0, 3), "3B-") << "size and date, no path: " << detail;
        } else {
            EXPECT_EQ(detail, c.location);
        }
    }
    // A search result listing has no section index.
    EXPECT_TRUE(screen->sectionIndexTitles(*screen->defaultTable()).empty());
}

TEST_F(BaseScreenTest, OrderSegmentReloadsInTheChosenKind) {
    file("b.txt", "1");
    file("a.txt", "22");
    open();
    // In order 0 there is a collation, and the index titles are A and B.
    ASSERT_TRUE(screen->collation());
    EXPECT_EQ(screen->sectionIndexTitles(*screen->defaultTable()), (Names{"A", "B"}));

    const auto& segment = screen->searchSegmentView()->segment();
    EXPECT_EQ(segment->selectedSegmentIndex(), 0);
    // Choosing segment 3 switches to an order with no collation and no index, and the rows come
    // out as b.txt then a.txt.
    segment->tapSegment(3);
    EXPECT_EQ(screen->displayType(), 3);
    EXPECT_FALSE(screen->collation());
    EXPECT_TRUE(screen->sectionIndexTitles(*screen->defaultTable()).empty());
    EXPECT_EQ(rowNames(), (Names{"b.txt", "a.txt"}));
    // Changing the order on a screen never writes the setting.
    EXPECT_EQ(vx::CommonUtil::getFileDisplayType(), 0);
}

// A person's finger on a segment chooses it; one just beside the segments, or on the chosen one,
// changes nothing.
TEST_F(BaseScreenTest, OrderSegmentAnswersAFinger) {
    file("b.txt", "1");
    file("a.txt", "22");
    open();
    const auto& segment = screen->searchSegmentView()->segment();
    window->layoutIfNeeded();
    // Converting with nullptr gives the centre of a segment in window coordinates, which is what
    // sendTap takes.
    const auto centreOf = [&](int index) {
        const auto r = segment->convertRect(segment->segmentRect(index), nullptr);
        return vx::platform::ui::Point{r.midX(), r.midY()};
    };
    // The bounds of the whole segment control, in window coordinates. The edge case taps 2 points
    // to the right of its left edge, at mid height.
    const auto edge = segment->convertRect(segment->bounds(), nullptr);
    struct Case {
        vx::platform::ui::Point at;
        int kind;
        Names rows;
    };
    // Each case carries on from the one before it. The second tap on 3 repeats the current choice,
    // and the edge tap leaves 3 chosen. Segments 0 and 2 both give a.txt before b.txt.
    for (const Case& c : std::vector<Case>{
             {centreOf(3), 3, {"b.txt", "a.txt"}},
             {centreOf(3), 3, {"b.txt", "a.txt"}},
             {{edge.x() + 2, edge.midY()}, 3, {"b.txt", "a.txt"}},
             {centreOf(0), 0, {"a.txt", "b.txt"}},
             {centreOf(2), 2, {"a.txt", "b.txt"}},
         }) {
        window->sendTap(c.at);
        EXPECT_EQ(screen->displayType(), c.kind) << c.at.x;
        EXPECT_EQ(segment->selectedSegmentIndex(), c.kind);
        // The text shown must equal the title at the chosen index.
        EXPECT_EQ(segment->displayedText(), segment->titles()[static_cast<std::size_t>(c.kind)]);
        EXPECT_EQ(rowNames(), c.rows) << c.at.x;
    }
}

// Turns search on and records each text passed to searchBarTextDidChange, instead of doing any
// searching.
struct SearchingScreen : FileManagerBaseController {
    bool isSupportSearch() const override { return true; }
    void searchBarTextDidChange(const std::string& text) override { typed.push_back(text); }
    Names typed;
};

TEST_F(BaseScreenTest, SearchBarHidesTheIndexWhileItIsEdited) {
    file("a.txt");
    file("b.txt");
    auto searching = std::make_shared<SearchingScreen>();
    nav = std::make_shared<NavigationController>(searching);
    window->setRootViewController(nav);
    searching->view();
    const auto& header = searching->searchSegmentView();
    ASSERT_TRUE(header->searchBar());
    // With a search bar, the header height is 40 plus kSearchBarHeight. The plain listing further
    // down expects 40.
    EXPECT_EQ(header->frame().size.height, 40 + vx::browser::SearchSegmentView::kSearchBarHeight);
    auto& table = *searching->defaultTable();
    EXPECT_EQ(searching->sectionIndexTitles(table), (Names{"A", "B"}));

    // Typing shows the cancel button and hides the index. Pressing return then gives up focus,
    // hides the cancel button and brings the index back.
    ASSERT_TRUE(header->searchBar()->typeText("b"));
    EXPECT_TRUE(header->showsCancelButton());
    EXPECT_EQ(searching->typed, (Names{"b"}));
    EXPECT_TRUE(searching->sectionIndexTitles(table).empty());

    header->searchBar()->pressReturn();
    EXPECT_FALSE(header->searchBar()->isFirstResponder());
    EXPECT_FALSE(header->showsCancelButton());
    EXPECT_EQ(searching->sectionIndexTitles(table), (Names{"A", "B"}));

    // The plain listing has no search bar.
    open();
    EXPECT_FALSE(screen->searchSegmentView()->searchBar());
    EXPECT_EQ(screen->searchSegmentView()->frame().size.height, 40);
}

TEST_F(BaseScreenTest, NewScreenStartsWithTheStoredOrder) {
    // The stored order 2 selects segment 2 on a new screen, and the collation becomes two sections
    // named by the Dir and Docs strings.
    vx::CommonUtil::saveFileDisplayType(2);
    folder("d");
    file("x.pdf");
    open();
    EXPECT_EQ(screen->displayType(), 2);
    EXPECT_EQ(screen->searchSegmentView()->segment()->selectedSegmentIndex(), 2);
    EXPECT_EQ(screen->collation(), (Names{localizedString("Dir"), localizedString("Docs")}));
}

TEST_F(BaseScreenTest, CreateFolderRefusesTakenAndUnsafeNames) {
    file("taken");
    folder("sub");
    open();
    // The refused names are: a name already taken by a file, an empty name, the dot names, names
    // containing a slash, and System at the top level. Each call returns false and creates
    // nothing, whether inside the documents folder or outside it.
    const std::vector<std::string> refused = {"taken", "", ".", "..", "../escape", "a/b", "System"};
    for (const auto& name : refused) {
        EXPECT_FALSE(screen->createFolder(name, std::nullopt, nullptr)) << name;
    }
    EXPECT_FALSE(exists(doc("../escape")));
    EXPECT_FALSE(exists(doc("a")));
    EXPECT_FALSE(std::filesystem::is_directory(doc("taken")));
    // "System" is only private at the top level.
    open("", "sub");
    EXPECT_TRUE(screen->createFolder("System", std::nullopt, nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(doc("sub/System")));
    EXPECT_EQ(rowNames(), (Names{"System"}));
}

TEST_F(BaseScreenTest, CreateFolderListsSelectsAndLocksTheNewFolder) {
    file("a.txt");
    open();
    // The password "pw" locks the new folder. The folder is also listed and selected in the table,
    // scrollToValue is left empty, and the document watcher is running again afterwards.
    ASSERT_TRUE(screen->createFolder("Fresh", std::string("pw"), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(doc("Fresh")));
    EXPECT_EQ(rowNames(), (Names{"a.txt", "Fresh"}));
    const auto selected = screen->defaultTable()->indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(screen->getItem(*selected), doc("Fresh"));
    EXPECT_TRUE(screen->scrollToValue().empty());
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("Fresh"), "pw"));
    EXPECT_TRUE(screen->docWatcher()) << "watching resumes";

    // An empty password leaves the new folder unlocked.
    ASSERT_TRUE(screen->createFolder("Open", std::string(), nullptr));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("Open")));

    // Making the folder fails (its parent is a file): no lock is left behind for the name.
    open("", "a.txt");
    // Here the call returns true, yet no folder is made and no lock entry exists for its path.
    EXPECT_TRUE(screen->createFolder("x", std::string("pw"), nullptr));
    EXPECT_FALSE(exists(doc("a.txt/x")));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("a.txt/x")));
}

TEST_F(BaseScreenTest, PastingAFolderIntoItselfIsRefusedWithAnAlert) {
    folder("A/B");
    folder("A2");
    file("f.txt");
    open();
    struct Case {
        std::string source;
        std::string destination;
        bool allowed;
    };
    // A folder may not go onto itself, into its own subtree, or, for a subfolder, onto its parent.
    // Other targets pass, including a file onto itself. Every refused case shows an alert, and
    // every allowed case shows none.
    const std::vector<Case> cases = {
        {"A", "A", false},    {"A", "A/B/A", false},    {"A/B", "A", false},        {"A", "A2/A", true},
        {"A2", "A/A2", true}, {"f.txt", "f.txt", true}, {"f.txt", "A/f.txt", true},
    };
    for (const auto& c : cases) {
        // Alerts are dismissed before each case, so the front alert can only come from this call.
        AlertView::dismissAll();
        EXPECT_EQ(screen->isCanReplae(doc(c.source), doc(c.destination)), c.allowed)
            << c.source << " -> " << c.destination;
        EXPECT_EQ(AlertView::frontAlert() != nullptr, !c.allowed) << c.source << " -> " << c.destination;
    }
}

TEST_F(BaseScreenTest, CopyAndMoveCarryLockPasswords) {
    file("src/inner.txt", "data");
    FileManagerUtil::saveFilePassword(doc("src"), std::string("outer"));
    FileManagerUtil::saveFilePassword(doc("src/inner.txt"), std::string("inner"));
    folder("dest");
    open();

    // Mode 0 copies. The source stays in place, and both the folder's lock and the inner file's
    // lock are repeated at the new paths.
    ASSERT_TRUE(screen->copyOrCutFile(doc("src"), doc("dest/copy"), 0));
    EXPECT_TRUE(exists(doc("src/inner.txt")));
    EXPECT_TRUE(exists(doc("dest/copy/inner.txt")));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("dest/copy"), "outer"));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("dest/copy/inner.txt"), "inner"));
    EXPECT_TRUE(FileManagerUtil::isPasswordFile(doc("src")));

    // A move replaces what is at the destination and takes the passwords along.
    file("dest/moved/old.txt");
    // The next call passes no mode, and after setTransferType(1) the test expects a move.
    screen->setTransferType(1);
    ASSERT_TRUE(screen->copyOrCutFile(doc("src"), doc("dest/moved")));
    EXPECT_FALSE(exists(doc("src")));
    EXPECT_FALSE(exists(doc("dest/moved/old.txt")));
    EXPECT_TRUE(exists(doc("dest/moved/inner.txt")));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("dest/moved/inner.txt"), "inner"));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("src")));
}

TEST_F(BaseScreenTest, MoveKeepsLocksWhereTheItemEndsUp) {
    file("locked.txt", "data");
    FileManagerUtil::saveFilePassword(doc("locked.txt"), std::string("pw"));
    file("target.txt", "old");
    FileManagerUtil::saveFilePassword(doc("target.txt"), std::string("old-lock"));
    file("plain.txt", "new");
    open();

    // A move that cannot happen leaves the item and its lock where they are.
    EXPECT_FALSE(screen->copyOrCutFile(doc("locked.txt"), doc("missing-folder/locked.txt"), 1));
    EXPECT_TRUE(exists(doc("locked.txt")));
    EXPECT_TRUE(FileManagerUtil::checkFilePassword(doc("locked.txt"), "pw"));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("missing-folder/locked.txt")));

    // The replaced item's lock does not pass to what moves in.
    ASSERT_TRUE(screen->copyOrCutFile(doc("plain.txt"), doc("target.txt"), 1));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("target.txt")));
}

TEST_F(BaseScreenTest, CopyAndMoveRefuseTargetsThatWouldDestroyOrEscape) {
    file("keep/a.txt", "a");
    folder("keep/sub");
    // This file sits in the temp home but outside the documents folder.
    const std::string outside = (home.root() / "outside.txt").string();
    std::ofstream(outside) << "o";
    open();
    struct Case {
        std::string source;
        std::string destination;
        int mode;
    };
    // The refused cases are: a move onto itself, a move into its own subtree, a move of a
    // subfolder onto its parent, a copy into its own subtree, a source outside the documents
    // folder, a target outside it given as an absolute path or through "..", and an empty source
    // or target. All of them return false, and nothing is written or lost.
    const std::vector<Case> cases = {
        {doc("keep"), doc("keep"), 1},
        {doc("keep"), doc("keep/sub/keep"), 1},
        {doc("keep/sub"), doc("keep"), 1},
        {doc("keep"), doc("keep/sub/copy"), 0},
        {outside, doc("stolen.txt"), 0},
        {doc("keep/a.txt"), (home.root() / "out.txt").string(), 1},
        {doc("keep/a.txt"), doc("../x.txt"), 1},
        {"", doc("x"), 0},
        {doc("keep/a.txt"), "", 1},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(screen->copyOrCutFile(c.source, c.destination, c.mode))
            << c.source << " -> " << c.destination;
    EXPECT_TRUE(exists(doc("keep/a.txt")));
    EXPECT_TRUE(exists(doc("keep/sub")));
    EXPECT_FALSE(exists(doc("stolen.txt")));
    EXPECT_FALSE(exists((home.root() / "out.txt").string()));
}

TEST_F(BaseScreenTest, RemovingALinkLeavesItsTargetAndRemovalStaysInside) {
    const std::string target = (home.root() / "precious").string();
    std::filesystem::create_directories(target);
    std::ofstream(target + "/file.txt") << "keep me";
    // A directory link inside the documents folder points at a folder outside it.
    std::filesystem::create_directory_symlink(target, doc("link"));
    file("locked/in.txt");
    FileManagerUtil::saveFilePassword(doc("locked/in.txt"), std::string("pw"));
    open();

    // Removing the link deletes only the link itself; the file behind it stays.
    EXPECT_TRUE(screen->removePath(doc("link")));
    EXPECT_FALSE(exists(doc("link")));
    EXPECT_TRUE(exists(target + "/file.txt"));

    // A path outside the documents folder, and the documents folder itself, are both refused.
    EXPECT_FALSE(screen->removePath(target));
    EXPECT_FALSE(screen->removePath(docs()));
    EXPECT_TRUE(exists(target));

    // Removing a locked folder also clears the lock of the file inside it.
    EXPECT_TRUE(screen->removePath(doc("locked")));
    EXPECT_FALSE(exists(doc("locked")));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("locked/in.txt")));
    // Nothing there: the lock entries still go.
    FileManagerUtil::saveFilePassword(doc("ghost"), std::string("pw"));
    EXPECT_TRUE(screen->removePath(doc("ghost")));
    EXPECT_FALSE(FileManagerUtil::isPasswordFile(doc("ghost")));
}

TEST_F(BaseScreenTest, PasswordAlertShowsTheShortenedRelativePath) {
    struct Case {
        std::string relative;
        std::string shown;
    };
    // A relative path of up to 23 characters is shown whole. A longer one shows ".." followed by
    // its last 23 characters. For example, "abcdefghij/klmnopqrst/uvwxyz.txt" has 32 characters
    // and keeps "j/klmnopqrst/uvwxyz.txt".
    const std::vector<Case> cases = {
        {"short/name.txt", "short/name.txt"},
        {"abcdefghij/klmnopqrst/uvwxyz.txt", "..j/klmnopqrst/uvwxyz.txt"},
        {"12345678901234567890123", "12345678901234567890123"},
        {"123456789012345678901234", "..23456789012345678901234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileManagerBaseController::getAlertRelativePath(doc(c.relative)), c.shown) << c.relative;

    open();
    // The tag 42 is passed through to the alert. The alert carries a secure password field, which
    // the screen exposes as passwordTxt.
    screen->openCheckPasswordAlert(42, doc("short/name.txt"));
    const auto alert = AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "short/name.txt");
    EXPECT_EQ(alert->tag(), 42);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), localizedString("Cancel"));
    EXPECT_EQ(alert->buttonTitleAtIndex(1), localizedString("OK"));
    ASSERT_TRUE(screen->passwordTxt());
    EXPECT_TRUE(screen->passwordTxt()->isSecureTextEntry());
    EXPECT_EQ(screen->passwordTxt()->placeholder(), localizedString("Password"));
}

TEST_F(BaseScreenTest, LockedItemsOfASelectionAreGatheredForPasswords) {
    file("box/in.txt");
    file("plain.txt");
    FileManagerUtil::saveFilePassword(doc("box"), std::string("a"));
    FileManagerUtil::saveFilePassword(doc("box/in.txt"), std::string("b"));
    open();
    // Locked items inside selected folders are counted too: box and box/in.txt give 2, and
    // plain.txt adds nothing. passwordRows holds their full paths and is replaced on each call, so
    // it is empty after a selection that has no locks.
    EXPECT_EQ(screen->getAllPasswordFilesBySelect({doc("box"), doc("plain.txt")}), 2);
    Names rows = screen->passwordRows();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Names{doc("box"), doc("box/in.txt")}));
    EXPECT_EQ(screen->getAllPasswordFilesBySelect({doc("plain.txt")}), 0);
    EXPECT_TRUE(screen->passwordRows().empty());
}

TEST_F(BaseScreenTest, DuplicateAlertOffersApplyToAllOnlyForSeveralItems) {
    open();
    // The title cuts the name to its first 10 characters followed by "..". Button 0 is compared to
    // the literal "Cancel".
    screen->alertDuplite(1, doc("a-very-long-name.txt"));
    auto alert = AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), FileManagerBaseController::kDuplicateAlertTag);
    EXPECT_NE(alert->title().find("a-very-lon.."), std::string::npos) << alert->title();
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    // With a single item there is no All/No All control. With two items one is made, starting on
    // No All.
    EXPECT_FALSE(screen->segmentAllControl());
    screen->alertDuplite(2, doc("x"), 7);
    ASSERT_TRUE(screen->segmentAllControl());
    EXPECT_EQ(screen->segmentAllControl()->titles(), (Names{"No All", "All"}));
    EXPECT_EQ(screen->segmentAllControl()->selectedSegmentIndex(), 0);
}

TEST_F(BaseScreenTest, ExistenceChecksUseTheLinkItself) {
    folder("real");
    std::filesystem::create_directory_symlink(doc("real"), doc("link"));
    std::filesystem::create_symlink(doc("nowhere"), doc("dangling"));
    open();
    // isDirectory does not follow links, so a link to a folder is not a directory. isExists is
    // given a bare name and counts a dangling link as present.
    EXPECT_TRUE(FileManagerBaseController::isDirectory(doc("real")));
    EXPECT_FALSE(FileManagerBaseController::isDirectory(doc("link")));
    EXPECT_TRUE(screen->isExists("dangling", true));
    EXPECT_FALSE(screen->isExists("nowhere", true));
    Names paths = {doc("real"), doc("nowhere"), doc("dangling"), doc("also-gone")};
    // Paths with nothing at them, not even a link, are removed in place, and the rest keep their
    // order.
    FileManagerBaseController::checkFilesExistsAndRemove(paths);
    EXPECT_EQ(paths, (Names{doc("real"), doc("dangling")}));
}

class ScreenReloadTest : public BaseScreenTest {};

// Work on a worker gets the screen reloaded through its job's answer, on the main thread; the
// worker does not wait for it.
TEST_F(ScreenReloadTest, AReloadAskedByAJobRunsOnTheMainThreadThroughItsAnswer) {
    open();
    // Unwatched and read: only the answer's reload can show the file.
    screen->clearWatcher();
    // Any background read started by open is allowed to finish first, so it cannot be the one that
    // lists late.txt.
    ASSERT_TRUE(loop().runUntil([&] { return !screen->hasBackgroundReads(); }, std::chrono::seconds(30)));
    ASSERT_EQ(rowNames(), Names{});
    bool answered = false;
    // The job holds the screen weakly. Its body writes the file, and its reply reloads the screen
    // and sets answered.
    auto job = vx::platform::dispatch::startJob(
        std::weak_ptr<FileManagerBaseController>(screen), "late file",
        [&](vx::platform::dispatch::JobContext<>&) { file("late.txt"); }, {.reply = [&] {
            screen->reloadData();
            answered = true;
        }});
    ASSERT_TRUE(loop().runUntil([&] { return answered; }, std::chrono::seconds(30)));
    EXPECT_EQ(rowNames(), (Names{"late.txt"}));
}

TEST_F(ScreenReloadTest, FolderChangeReloadsInTheBackground) {
    open();
    ASSERT_TRUE(screen->docWatcher());
    file("arrived.txt");
    // The watcher notices the new file and the reload arrives in the background, and the title
    // count follows it.
    ASSERT_TRUE(
        loop().runUntil([&] { return rowNames() == Names{"arrived.txt"}; }, std::chrono::seconds(30)));
    EXPECT_EQ(screen->navigationItem().title(), localizedString("FileExplorer") + "(1)");

    // Paused watching: changes go unnoticed until the screen reloads itself.
    screen->clearWatcher();
    EXPECT_FALSE(screen->docWatcher());
    screen->loadWatcher();
    EXPECT_TRUE(screen->docWatcher());
}

TEST_F(ScreenReloadTest, AnOlderBackgroundReadNeverOverwritesANewerReload) {
    file("one.txt");
    open();
    // A background read is started, then a new file is written and a reload is run directly. The
    // older read must not later replace the two-file listing with its own result.
    screen->reloadDataInBackground();
    file("two.txt");
    screen->reloadData();
    EXPECT_EQ(rowNames(), (Names{"one.txt", "two.txt"}));
    EXPECT_FALSE(screen->isReloadingInBackground());
    // Let the cancelled read finish and anything it posted run: the listing stays the newer one.
    ASSERT_TRUE(loop().runUntil([&] { return !screen->hasBackgroundReads(); }, std::chrono::seconds(30)));
    loop().poll();
    EXPECT_EQ(rowNames(), (Names{"one.txt", "two.txt"}));
}

class ThumbnailTimerTest : public BaseScreenTest {
protected:
    // On the test clock, timers fire only when advance is called. Each tick moves the clock
    // forward by one thumbnail poll interval.
    void SetUp() override {
        BaseScreenTest::SetUp();
        loop().useTestClock(true);
    }
    void TearDown() override {
        // The maker is released first so that a held job can finish. Then the timer is stopped and
        // jobs are drained before the screen is dropped, and the real clock is restored last.
        maker.release();
        if (screen) {
            screen->stopTimer();
            jobsDone();
        }
        screen.reset();
        nav.reset();
        loop().useTestClock(false);
        BaseScreenTest::TearDown();
    }
    static void tick() {
        loop().advance(vx::platform::foundation::Seconds(FileManagerBaseController::kThumbnailPollSeconds));
    }
    bool jobsDone() {
        // Waits until the screen's count of active jobs is zero.
        return loop().runUntil([&] { return screen->currentActiveThread() == 0; }, std::chrono::seconds(30));
    }

    vx::tests::TestPictureMaker maker;
};

TEST_F(ThumbnailTimerTest, ImageRowsGetThumbnailsOneJobAtATime) {
    folder("album.png");
    file("a.png", "x");
    file("b.JPG", "x");
    file("notes.txt", "x");
    open();
    screen->startTimer();
    ASSERT_TRUE(screen->hasThumbnailTimer());

    // hold makes the next picture job block. That keeps one job running, so the tick during it can
    // be seen to start no second job.
    maker.hold();
    tick();
    EXPECT_EQ(screen->currentActiveThread(), 1);
    maker.waitForHeldRun();
    tick(); // a job runs: the tick starts nothing
    EXPECT_EQ(screen->currentActiveThread(), 1);
    maker.release();
    ASSERT_TRUE(jobsDone());
    tick();
    ASSERT_TRUE(jobsDone());
    // The two image files give two jobs, and neither the folder named album.png nor notes.txt gets
    // one. The timer stops on the tick that finds nothing left to do.
    tick(); // nothing left: the timer stops
    EXPECT_FALSE(screen->hasThumbnailTimer());
    EXPECT_EQ(maker.calls.load(), 2) << "folders and other files get no job";

    // A finished thumbnail replaces the named image: imageName becomes empty and the image is the
    // download's icon.
    for (const auto* name : {"a.png", "b.JPG"}) {
        const auto cell = cellOf(name);
        ASSERT_TRUE(cell) << name;
        EXPECT_TRUE(cell->imageView()->image()) << name;
        EXPECT_EQ(cell->imageName(), "") << name;
        EXPECT_EQ(cell->imageView()->image(), screen->downloadFor(doc(name))->icon()) << name;
    }
    EXPECT_EQ(cellOf("album.png")->imageName(), "Folder.png");
}

TEST_F(ThumbnailTimerTest, FolderChangeDuringAJobIsFoldedIntoOneReloadAfterTheLastJob) {
    file("a.png", "x");
    open();
    screen->startTimer();
    maker.hold();
    tick();
    maker.waitForHeldRun();

    file("new.txt");
    // The change is recorded through isDirectoryChange, but no reload runs while the job is
    // active. After the last job, the next tick stops the timer and makes a single reload that
    // lists new.txt.
    ASSERT_TRUE(loop().runUntil([&] { return screen->isDirectoryChange(); }, std::chrono::seconds(30)));
    EXPECT_EQ(rowNames(), (Names{"a.png"})) << "no reload while the job runs";
    EXPECT_FALSE(screen->isReloadingInBackground());

    maker.release();
    ASSERT_TRUE(jobsDone());
    tick();
    EXPECT_FALSE(screen->hasThumbnailTimer());
    EXPECT_FALSE(screen->isDirectoryChange());
    EXPECT_EQ(rowNames(), (Names{"a.png", "new.txt"}));
}

TEST_F(ThumbnailTimerTest, DroppingTheJobsRemovesTheirCachedPictures) {
    file("a.png", "x");
    file("b.png", "x");
    open();
    screen->startTimer();
    // Two ticks, each followed by draining, produce both thumbnails.
    for (int i = 0; i < 2; ++i) {
        tick();
        ASSERT_TRUE(jobsDone());
    }
    const auto cacheA = FileManagerUtil::localThumbnailPath(doc("a.png"), false);
    ASSERT_TRUE(exists(cacheA));
    ASSERT_TRUE(screen->downloadFor(doc("b.png")));

    // Dropping one download leaves the other in place. Dropping all of them also deletes the
    // cached picture file.
    screen->removeDownloadIcon(doc("b.png"));
    EXPECT_FALSE(screen->downloadFor(doc("b.png")));
    EXPECT_TRUE(screen->downloadFor(doc("a.png")));

    screen->removeAllDownloadIcons();
    EXPECT_FALSE(screen->downloadFor(doc("a.png")));
    EXPECT_FALSE(exists(cacheA));
}

TEST_F(ThumbnailTimerTest, StoppingCancelsJobsAndABusyScreenStartsNone) {
    file("a.png", "x");
    open();
    screen->startTimer();
    maker.hold();
    tick();
    maker.waitForHeldRun();
    // Stopping while a job is held ends the timer at once, and the job is let go and drained
    // afterwards.
    screen->stopTimer();
    EXPECT_FALSE(screen->hasThumbnailTimer());
    maker.release();
    ASSERT_TRUE(jobsDone());

    // While the screen is animating, startTimer leaves the timer off.
    screen->startAnimating();
    screen->startTimer();
    EXPECT_FALSE(screen->hasThumbnailTimer());
    screen->stopAnimating();
}

} // namespace
