/*
 * Tests the two settings pickers, sort order and text encoding. Each is pushed onto a fresh
 * navigation stack as the settings screen does, or presented modally for a single file. The
 * fixture observes both change notifications for the whole test and counts posts, so a test can
 * reset a counter and check what one step announces. documentFile creates real files in the test
 * home's documents, so per-file encodings have a path to be stored under. Choices are read back
 * through UserDefaults and the CommonUtil and EncodingUtil helpers, and checkmarks are read only
 * from visible cells.
 */
#include "ShellTestSupport.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/NavigationController.hpp"
#include "shell/PickFileOrderType.hpp"
#include "shell/PickSystemLanguage.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace vx::platform::ui;
using vx::platform::foundation::NotificationCenter;
using vx::platform::foundation::ScopedObserver;
using vx::platform::foundation::UserDefaults;
using vx::shell::PickFileOrderType;
using vx::shell::PickSystemLanguage;

namespace {

class PickerTest : public vx::tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        encodingPosts = ScopedObserver(std::string(vx::keys::USEncodingChangeNotication), nullptr,
                                       [this](const auto&) { ++encodingChanges; });
        orderPosts = ScopedObserver(std::string(vx::keys::USFileOrderTypeChangeNotication), nullptr,
                                    [this](const auto&) { ++orderChanges; });
    }

    // Pushed onto a navigation stack, as the settings screen pushes the pickers.
    template <class Screen> std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen = nullptr) {
        // Each push makes a new navigation controller with a plain root and sets it as the window
        // root. screen->view() loads the view, so the table exists before the test reads it.
        if (!screen)
            screen = std::make_shared<Screen>();
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(nav);
        nav->pushViewController(screen, false);
        screen->view();
        return screen;
    }

    static void storeOrder(const std::string& text) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString(text, std::string(vx::keys::SYSTEM_FILE_TYPE_ORDER_KEY));
        // The value is written, then the shared defaults are reset, so the picker reads it back
        // after resetStandardUserDefaults rather than from the instance that wrote it.
        UserDefaults::resetStandardUserDefaults();
    }
    static std::optional<std::string> storedOrder() {
        return UserDefaults::standardUserDefaults().stringForKey(
            std::string(vx::keys::SYSTEM_FILE_TYPE_ORDER_KEY));
    }

    // Rows carrying the checkmark, among the cells on screen.
    static std::vector<int> checkedRows(TableView& table) {
        std::vector<int> rows;
        // Only visible rows are looked at; a checkmark on an off-screen row is not seen.
        for (const auto& path : table.indexPathsForVisibleRows())
            if (table.cellForRow(path)->accessoryType() == TableViewCellAccessoryType::Checkmark)
                rows.push_back(path.row);
        return rows;
    }

    static int rowOf(const PickSystemLanguage& picker, const std::string& name) {
        const auto& names = picker.languagesArray();
        const auto it = std::find(names.begin(), names.end(), name);
        // Gives -1 when the name is not in the list. Tests compare it with iSel or use it as a
        // row.
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }

    std::string documentFile(const std::string& name) {
        auto path = home.documents() / name;
        // Writes a little text, so the path names an existing file.
        std::ofstream(path) << "text";
        return path.string();
    }

    std::shared_ptr<NavigationController> nav;
    int encodingChanges = 0;
    int orderChanges = 0;
    // Declared after the counters, the observers are destroyed first, so no post can reach a
    // counter that is already gone.
    ScopedObserver encodingPosts;
    ScopedObserver orderPosts;
};

// ---- Sort order ----

TEST_F(PickerTest, TheStoredSortOrderCarriesTheCheckmark) {
    struct Case {
        std::optional<std::string> stored;
        int checked;
    } cases[] = {{std::nullopt, 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"7", 0}, {"-1", 0}, {"size", 0}};
    // The no-value case runs first, before any storeOrder, so nothing is stored for it. Stored "1"
    // to "3" check their own row; "7", "-1", "size" and no value all check row 0, "Name".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored)
            storeOrder(*c.stored);
        auto picker = push<PickFileOrderType>();
        auto& table = *picker->settingTableView();
        EXPECT_EQ(picker->navigationItem().title(), "Sort Order");
        ASSERT_EQ(table.numberOfSections(), 1);
        ASSERT_EQ(table.numberOfRows(0), 4);
        const char* texts[] = {"Name", "Date", "Type", "Size"};
        for (int row = 0; row < 4; ++row) {
            auto cell = table.cellForRow({0, row});
            EXPECT_EQ(cell->textLabel()->text(), texts[row]);
            EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::None);
        }
        EXPECT_EQ(checkedRows(table), std::vector<int>{c.checked});
        EXPECT_EQ(storedOrder(), c.stored) << "opening the picker stores nothing";
    }
}

TEST_F(PickerTest, ChoosingAnOrderStoresItAnnouncesItAndMovesTheCheckmarkWhileThePickerStays) {
    auto picker = push<PickFileOrderType>();
    auto& table = *picker->settingTableView();
    // Tapping row 3 stores it as the text "3" and getFileDisplayType reads it back as 3. One order
    // notification is posted and the picker stays on top.
    table.tapRow({0, 3});
    EXPECT_EQ(storedOrder(), "3");
    EXPECT_EQ(vx::CommonUtil::getFileDisplayType(), 3);
    EXPECT_EQ(orderChanges, 1);
    EXPECT_EQ(checkedRows(table), std::vector<int>{3});
    EXPECT_EQ(nav->topViewController(), picker.get());

    table.tapRow({0, 1});
    EXPECT_EQ(storedOrder(), "1");
    EXPECT_EQ(checkedRows(table), std::vector<int>{1});
}

TEST_F(PickerTest, TheOrderPickerFollowsChangesAnnouncedByOthersUntilItGoes) {
    std::weak_ptr<PickFileOrderType> weak;
    {
        auto picker = push<PickFileOrderType>();
        weak = picker;
        // The order is saved without touching the picker. Only the posted notification makes it
        // move the checkmark to row 2.
        vx::CommonUtil::saveFileDisplayType(2);
        NotificationCenter::defaultCenter().postNotification(
            std::string(vx::keys::USFileOrderTypeChangeNotication));
        EXPECT_EQ(checkedRows(*picker->settingTableView()), std::vector<int>{2});
        // Popping drops the stack's reference, and the scope then drops the test's, so the weak
        // pointer expires.
        nav->popViewControllerAnimated(false);
    }
    ASSERT_TRUE(weak.expired());
    // Nothing is left observing: this post reaches no released picker.
    NotificationCenter::defaultCenter().postNotification(
        std::string(vx::keys::USFileOrderTypeChangeNotication));
}

// ---- Encodings ----

TEST_F(PickerTest, TheEncodingListIsTheShippedTableSortedByWhatItsRowsRead) {
    auto picker = push<PickSystemLanguage>();
    const auto& names = picker->languagesArray();
    ASSERT_FALSE(names.empty());
    std::vector<std::string> rows;
    for (const auto& name : names)
        rows.push_back(vx::platform::foundation::lowerAscii(vx::CommonUtil::getDefaultEncodingDescription(name)));
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& row) { return row.starts_with("unicode (utf-8)"); }), 1);
    for (const char* name : {"UTF-8", "GBK", "Big5", "Shift_JIS", "windows-1252"})
        EXPECT_GE(rowOf(*picker, name), 0) << name;

    auto& table = *picker->settingTableView();
    EXPECT_EQ(picker->navigationItem().title(), "Encoding");
    ASSERT_EQ(table.numberOfRows(0), static_cast<int>(names.size()));
    for (const auto& path : table.indexPathsForVisibleRows())
        EXPECT_EQ(table.cellForRow(path)->textLabel()->text(),
                  vx::CommonUtil::getDefaultEncodingDescription(names[static_cast<std::size_t>(path.row)]));
    auto cell = table.cellForRow({0, rowOf(*picker, "UTF-8")});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "Unicode (UTF-8)");
    // Pushed without setIsCancel, the picker shows no cancel button.
    EXPECT_EQ(picker->navigationItem().leftBarButtonItem(), nullptr) << "no cancel button from the settings";
}

TEST_F(PickerTest, TheCurrentEncodingIsCheckedIgnoringCaseAndScrolledToOnAppearing) {
    struct Case {
        std::optional<std::string> stored;
        std::string checked; // empty: no row
    } cases[] = {
        {std::nullopt, "UTF-8"},    {"utf-8", "UTF-8"},         {"gbk", "GBK"},
        {"Shift_JIS", "Shift_JIS"}, {"x-no-such-encoding", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored)
            vx::CommonUtil::saveSystemDefaultEncoding(*c.stored);
        encodingChanges = 0;
        auto picker = push<PickSystemLanguage>();
        // Each push announces the current encoding once, so the counter is reset before it.
        EXPECT_EQ(encodingChanges, 1) << "opening announces the current encoding once";
        auto& table = *picker->settingTableView();
        const int row = c.checked.empty() ? -1 : rowOf(*picker, c.checked);
        EXPECT_EQ(picker->iSel(), row);
        if (row < 0) {
            EXPECT_TRUE(checkedRows(table).empty());
            EXPECT_FALSE(table.indexPathForSelectedRow());
        } else {
            EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, row}));
            ASSERT_NE(table.cellForRow({0, row}), nullptr) << "the current row is scrolled into sight";
            EXPECT_EQ(checkedRows(table), std::vector<int>{row});
        }
    }
}

TEST_F(PickerTest, ChoosingFromTheSettingsStoresTheDefaultAndKeepsThePickerOpen) {
    const std::string file = documentFile("notes.txt");
    const std::string pinned = documentFile("pinned.txt");
    // The pinned file has its own Big5 encoding; the other file has none and follows the default.
    vx::EncodingUtil::saveFileEncoding(pinned, "Big5");
    auto picker = push<PickSystemLanguage>();
    auto& table = *picker->settingTableView();
    const int gbk = rowOf(*picker, "GBK");
    encodingChanges = 0;
    // Choosing from the settings changes only the default: the plain file follows it, the pinned
    // one keeps Big5, and one change is announced.
    table.tapRow({0, gbk});
    EXPECT_EQ(vx::CommonUtil::getSystemDefaultEncoding(), "GBK");
    EXPECT_EQ(vx::EncodingUtil::getFileEncoding(file), "GBK") << "files without their own follow the default";
    EXPECT_EQ(vx::EncodingUtil::getFileEncoding(pinned), "Big5");
    EXPECT_EQ(encodingChanges, 1);
    EXPECT_EQ(picker->systemLanguage(), "GBK");
    EXPECT_EQ(checkedRows(table), std::vector<int>{gbk});
    EXPECT_EQ(nav->topViewController(), picker.get());
}

TEST_F(PickerTest, ChoosingForOneFileStoresItForThatFileOnlyAndClosesThePicker) {
    const std::string file = documentFile("story.txt");
    const std::string other = documentFile("other.txt");
    vx::EncodingUtil::saveFileEncoding(file, "Big5");

    auto presenter = std::make_shared<ViewController>();
    window->setRootViewController(presenter);
    presenter->view();
    auto picker = std::make_shared<PickSystemLanguage>();
    // setFullpath makes the picker choose for this file only, and setIsCancel adds the cancel
    // button.
    picker->setFullpath(file);
    picker->setIsCancel(true);
    auto modal = std::make_shared<NavigationController>(picker);
    encodingChanges = 0;
    presenter->presentModalViewController(modal, true);
    ASSERT_EQ(encodingChanges, 1);
    ASSERT_NE(picker->navigationItem().leftBarButtonItem(), nullptr) << "a cancel button";
    auto& table = *picker->settingTableView();
    EXPECT_EQ(picker->iSel(), rowOf(*picker, "Big5")) << "the file's own encoding is current";

    table.tapRow({0, rowOf(*picker, "EUC-KR")});
    // The choice lands on this file alone. The other file and the default stay UTF-8, and the
    // modal closes.
    EXPECT_EQ(vx::EncodingUtil::getFileEncoding(file), "EUC-KR");
    EXPECT_EQ(vx::EncodingUtil::getFileEncoding(other), "UTF-8");
    EXPECT_EQ(vx::CommonUtil::getSystemDefaultEncoding(), "UTF-8");
    EXPECT_EQ(presenter->modalViewController(), nullptr) << "the picker closes after the choice";
    EXPECT_EQ(encodingChanges, 2) << "the choice is announced, also while closing";
}

TEST_F(PickerTest, APickerForAFileStillPicksForItAfterItsViewWasUnloaded) {
    const std::string file = documentFile("story.txt");
    auto picker = std::make_shared<PickSystemLanguage>();
    picker->setFullpath(file);
    picker->view();
    picker->didReceiveMemoryWarning(); // off screen: the view goes
    ASSERT_FALSE(picker->isViewLoaded());
    ASSERT_EQ(picker->settingTableView(), nullptr);
    // Pushing reloads the view. The file path set before the unload still applies, so the tap
    // stores for the file and leaves the default alone.
    push(picker);
    picker->settingTableView()->tapRow({0, rowOf(*picker, "GBK")});
    EXPECT_EQ(vx::EncodingUtil::getFileEncoding(file), "GBK");
    EXPECT_EQ(vx::CommonUtil::getSystemDefaultEncoding(), "UTF-8");
}

TEST_F(PickerTest, TheCancelButtonClosesAPickerPresentedForAFileWithoutStoring) {
    const std::string file = documentFile("story.txt");
    auto presenter = std::make_shared<ViewController>();
    window->setRootViewController(presenter);
    presenter->view();
    auto picker = std::make_shared<PickSystemLanguage>();
    picker->setFullpath(file);
    picker->setIsCancel(true);
    presenter->presentModalViewController(std::make_shared<NavigationController>(picker), true);
    // The cancel button closes the modal. No encoding history key is written.
    picker->navigationItem().leftBarButtonItem()->tap();
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    EXPECT_FALSE(
        UserDefaults::standardUserDefaults().objectForKey(std::string(vx::keys::SYSTEM_ENCODING_HISTORY)));
}

TEST_F(PickerTest, SetCurrentSelectedMovesTheCheckmarkAndAnnouncesIt) {
    auto picker = push<PickSystemLanguage>();
    auto& table = *picker->settingTableView();
    const int utf8 = rowOf(*picker, "UTF-8");
    // Targets the row beside UTF-8, above it unless UTF-8 is row 0, so the checkmark has to move.
    const IndexPath target{0, utf8 > 0 ? utf8 - 1 : utf8 + 1};
    encodingChanges = 0;
    // setCurrentSelected moves the checkmark and posts one change, but stores no encoding.
    picker->setCurrentSelected(table, target);
    EXPECT_EQ(checkedRows(table), std::vector<int>{target.row});
    EXPECT_EQ(encodingChanges, 1);
    EXPECT_EQ(vx::CommonUtil::getSystemDefaultEncoding(), "UTF-8") << "it stores nothing";
}

// Points the resources at another folder for one test.
class ResourcesAt {
public:
    // Saves the current resource folder and points the resources at dir; the destructor restores
    // it. The string table cache is cleared both ways, so strings loaded from one folder are never
    // served while the other is set.
    explicit ResourcesAt(const std::filesystem::path& dir)
        : saved_(vx::platform::foundation::ApplicationHome::resources()) {
        vx::platform::foundation::ApplicationHome::setResources(dir);
        vx::platform::foundation::StringTable::clearCache();
    }
    ~ResourcesAt() {
        vx::platform::foundation::ApplicationHome::setResources(saved_);
        vx::platform::foundation::StringTable::clearCache();
    }

private:
    std::filesystem::path saved_;
};

TEST_F(PickerTest, AMissingEncodingTableGivesAnEmptyPicker) {
    const auto empty = home.root() / "no-resources";
    // The folder has an en.lproj but no encoding table in it.
    std::filesystem::create_directories(empty / "en.lproj");
    ResourcesAt resources(empty);
    EXPECT_TRUE(PickSystemLanguage::loadEncodingNames().empty());
    encodingChanges = 0;
    // With no names the picker has no rows and iSel is -1, yet it still announces once.
    // viewDidAppear then finds no row to select.
    auto picker = push<PickSystemLanguage>();
    EXPECT_EQ(picker->settingTableView()->numberOfRows(0), 0);
    EXPECT_EQ(picker->iSel(), -1);
    EXPECT_EQ(encodingChanges, 1);
    picker->viewDidAppear(false); // nothing to select
    EXPECT_FALSE(picker->settingTableView()->indexPathForSelectedRow());
}

} // namespace
