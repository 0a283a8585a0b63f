/*
 * Drives the folder and file picker as a user would. Each test presents a PickFileDirectory (or
 * PickFilesController) modally inside a navigation controller, taps rows by item name, answers
 * password alerts, and checks what reached the Chooser delegate. Opening a folder pushes a new
 * picker, so the number of view controllers on nav shows how deep the user is. Choosing hands the
 * delegate a relative folder path or a list of full paths and closes the picker. Locked items,
 * whose passwords FileManagerUtil saves, are taken only after the right password.
 */
#include "BrowserTestSupport.hpp"

#include "browser/PickFileDirectory.hpp"
#include "common/FileManagerUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextField.hpp"

using vx::FileManagerUtil;
using vx::browser::PickDirectoryDelegate;
using vx::browser::PickFileDirectory;
using vx::browser::PickFilesController;
using vx::platform::foundation::localizedString;
using vx::platform::ui::AlertView;
using vx::platform::ui::IndexPath;
using vx::platform::ui::NavigationController;
using vx::platform::ui::TableViewCellAccessoryType;
using vx::platform::ui::ViewController;
using Names = std::vector<std::string>;

namespace {

// Delegate double: rows is the live selection the picker reads and edits, while folders and lists
// record each hand-over in order.
struct Chooser : PickDirectoryDelegate {
    // Returned by reference, so the picker changes the test's own vector and a test can seed it
    // before a reload.
    Names& selectedRows() override { return rows; }
    void selectDirectory(const std::string& relativePath) override { folders.push_back(relativePath); }
    void saveMusicListFile(const Names& paths) override { lists.push_back(paths); }
    Names rows;
    Names folders;
    std::vector<Names> lists;
};

class PickerTest : public vx::tests::BrowserTest {
protected:
    template <class Picker = PickFileDirectory>
    std::shared_ptr<Picker> present(int type, const std::string& folder = {},
                                    const std::string& parent = {}) {
        // A fresh root on each call, so presenting again within one test starts from a clean
        // stack.
        root = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(root);
        auto picker = std::make_shared<Picker>();
        picker->setPicktype(type);
        // The delegate is the fixture's chooser, which lives as long as the test.
        picker->setDelegate(&chooser);
        picker->setFolderpath(folder);
        picker->setParentpath(parent);
        nav = std::make_shared<NavigationController>(picker);
        root->presentModalViewController(nav, true);
        // Asking for the view loads it, so the table's sections exist before the first tap.
        picker->view();
        return picker;
    }
    // Used only after a push, where the top controller is a picker.
    PickFileDirectory& top() const { return *dynamic_cast<PickFileDirectory*>(nav->topViewController()); }
    // Sections hold full paths, so the name is turned into doc(name) before comparing. A miss
    // records a failure and returns a default index.
    IndexPath rowOf(PickFileDirectory& picker, const std::string& name) const {
        const auto& sections = picker.sectionsArray();
        for (std::size_t s = 0; s < sections.size(); ++s)
            for (std::size_t r = 0; r < sections[s].size(); ++r)
                if (sections[s][r] == doc(name))
                    return {static_cast<int>(s), static_cast<int>(r)};
        ADD_FAILURE() << "no row for " << name;
        return {};
    }
    void tap(PickFileDirectory& picker, const std::string& name) {
        picker.defaultTable()->tapRow(rowOf(picker, name));
    }
    // Fills the alert's first text field and taps button 1. The asserts end only this helper, not
    // the test, when no alert or field is there.
    static void answerPassword(const std::string& text) {
        const auto alert = AlertView::frontAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->textFieldAtIndex(0));
        alert->textFieldAtIndex(0)->setText(text);
        alert->tapButton(1);
    }
    // The expected alert message: the item as shown, in single quotes, then the localized error.
    static std::string wrongPasswordText(const std::string& shown) {
        return "'" + shown + "' " + localizedString("PasswordIsError");
    }

    Chooser chooser;
    std::shared_ptr<NavigationController> root;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(PickerTest, FolderPickOpensFoldersAndHandsBackTheRelativeFolder) {
    folder("a/b");
    file("a/note.txt");
    auto picker = present(PickFileDirectory::PickFolder);
    // In folder pick the choose button exists before anything is selected, unlike the mixed pick
    // below.
    EXPECT_TRUE(picker->navigationItem().rightBarButtonItem());
    tap(*picker, "a");
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    tap(top(), "a/note.txt"); // files do nothing here
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    tap(top(), "a/b");
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    // The pushed picker keeps its folder relative to its parent path; fullFolderPath joins both
    // under the documents folder.
    EXPECT_EQ(top().folderpath(), "b");
    EXPECT_EQ(top().parentpath(), "a");
    EXPECT_EQ(top().fullFolderPath(), doc("a/b"));

    top().navigationItem().rightBarButtonItem()->tap();
    // The delegate gets the path relative to the documents folder, with parent and folder joined.
    EXPECT_EQ(chooser.folders, (Names{"a/b"}));
    EXPECT_FALSE(root->modalViewController()) << "the picker closes";
}

TEST_F(PickerTest, ChoosingAFolderAsksForEveryLockedItemInsideIt) {
    file("sub/in.txt");
    // Both the folder and a file inside it are locked, with different passwords.
    FileManagerUtil::saveFilePassword(doc("sub"), std::string("one"));
    FileManagerUtil::saveFilePassword(doc("sub/in.txt"), std::string("two"));
    auto picker = present(PickFileDirectory::PickFolder, "sub");
    picker->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(AlertView::frontAlert());
    EXPECT_EQ(AlertView::frontAlert()->tag(), PickFileDirectory::kChoosePasswordTag);
    // Alerts come one per locked item, the folder first, each titled with its relative path.
    EXPECT_EQ(AlertView::frontAlert()->title(), "sub");
    answerPassword("one");
    ASSERT_TRUE(AlertView::frontAlert());
    EXPECT_EQ(AlertView::frontAlert()->title(), "sub/in.txt");
    answerPassword("two");
    EXPECT_EQ(chooser.folders, (Names{"sub"}));

    // A wrong answer names the item and chooses nothing.
    chooser.folders.clear();
    // Presented again so the second run starts with a fresh picker and no pending alert.
    picker = present(PickFileDirectory::PickFolder, "sub");
    picker->navigationItem().rightBarButtonItem()->tap();
    answerPassword("nope");
    ASSERT_TRUE(AlertView::frontAlert());
    // The choose alert names the item as 'sub', without a leading slash, unlike the open alert
    // below.
    EXPECT_EQ(AlertView::frontAlert()->message(), wrongPasswordText("sub"));
    // The list of items still to ask is emptied, so 'sub/in.txt' is never asked.
    EXPECT_TRUE(picker->passwordRows().empty());
    EXPECT_TRUE(chooser.folders.empty());
}

TEST_F(PickerTest, LockedFolderOfTheSameNameElsewhereIsNotAsked) {
    folder("sub");
    folder("other/sub");
    // Only 'other/sub' is locked; the chosen 'sub' shares its name but not its path.
    FileManagerUtil::saveFilePassword(doc("other/sub"), std::string("three"));
    auto picker = present(PickFileDirectory::PickFolder, "sub");
    picker->navigationItem().rightBarButtonItem()->tap();
    EXPECT_FALSE(AlertView::frontAlert());
    EXPECT_EQ(chooser.folders, (Names{"sub"}));
}

TEST_F(PickerTest, LockedFolderOpensOnlyAfterItsPassword) {
    folder("box/inner");
    FileManagerUtil::saveFilePassword(doc("box"), std::string("pw"));
    // Both pick types open folders on a row tap, so the lock must hold in each.
    for (int type : {PickFileDirectory::PickFolder, PickFileDirectory::PickFiles}) {
        // Clears any alert left by the previous pass before presenting.
        AlertView::dismissAll();
        auto picker = present(type);
        tap(*picker, "box");
        ASSERT_TRUE(AlertView::frontAlert()) << type;
        EXPECT_EQ(AlertView::frontAlert()->tag(), PickFileDirectory::kOpenPasswordTag);
        answerPassword("wrong");
        ASSERT_TRUE(AlertView::frontAlert()) << type;
        // The open alert names the folder as '/box'.
        EXPECT_EQ(AlertView::frontAlert()->message(), wrongPasswordText("/box")) << type;
        // Still only the first picker: the wrong password pushed nothing.
        EXPECT_EQ(nav->viewControllers().size(), 1u) << type;
        // The error alert is closed before the second tap, so the next alert found is the new
        // password prompt.
        AlertView::dismissAll();

        tap(*picker, "box");
        answerPassword("pw");
        ASSERT_EQ(nav->viewControllers().size(), 2u) << type;
        EXPECT_EQ(top().fullFolderPath(), doc("box"));
    }
}

TEST_F(PickerTest, FileAndFolderPickKeepsOnlyTheFolderOverItsContents) {
    folder("box/deep");
    file("box/a.txt");
    file("box/deep/b.txt");
    file("loose.txt");
    auto picker = present(PickFileDirectory::PickFilesAndFolders);
    // In the mixed pick the choose button appears only once something is selected.
    EXPECT_FALSE(picker->navigationItem().rightBarButtonItem()) << "nothing chosen yet";
    // Seeds a selection with two items inside 'box' and one outside it; reloadData lets the table
    // show it.
    chooser.rows = {doc("box/a.txt"), doc("loose.txt"), doc("box/deep/b.txt")};
    picker->defaultTable()->reloadData();

    tap(*picker, "box");
    // Choosing 'box' drops the selected items under it and adds 'box' at the end, so 'loose.txt'
    // stays first.
    EXPECT_EQ(chooser.rows, (Names{doc("loose.txt"), doc("box")}));
    const auto boxRow = rowOf(*picker, "box");
    EXPECT_EQ(picker->defaultTable()->cellForRow(boxRow)->accessoryType(),
              TableViewCellAccessoryType::Checkmark);
    EXPECT_TRUE(picker->navigationItem().rightBarButtonItem());

    // A second tap deselects the folder and brings back its disclosure accessory. The items
    // dropped earlier do not come back.
    tap(*picker, "box");
    EXPECT_EQ(chooser.rows, (Names{doc("loose.txt")}));
    EXPECT_EQ(picker->defaultTable()->cellForRow(boxRow)->accessoryType(),
              TableViewCellAccessoryType::DetailDisclosureButton);

    // Folders open through the accessory button.
    picker->defaultTable()->tapAccessoryButton(boxRow);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    // The pushed picker keeps the mixed pick type.
    EXPECT_EQ(top().picktype(), PickFileDirectory::PickFilesAndFolders);
}

TEST_F(PickerTest, FilePickHandsOverTheSelectionAndClears) {
    file("a.txt");
    file("b.txt");
    folder("dir");
    auto picker = present<PickFilesController>(PickFileDirectory::PickFiles);
    tap(*picker, "b.txt");
    tap(*picker, "a.txt");
    // A folder row opens the folder instead of being selected, and the pushed controller is of the
    // same subclass.
    tap(*picker, "dir");
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(dynamic_cast<PickFilesController*>(nav->topViewController()));
    nav->popViewControllerAnimated(false);

    ASSERT_TRUE(picker->navigationItem().rightBarButtonItem());
    picker->navigationItem().rightBarButtonItem()->tap();
    ASSERT_EQ(chooser.lists.size(), 1u);
    // The list keeps tap order, 'b.txt' before 'a.txt', and holds no folder.
    EXPECT_EQ(chooser.lists[0], (Names{doc("b.txt"), doc("a.txt")}));
    // The hand-over also clears the shared selection.
    EXPECT_TRUE(chooser.rows.empty());
    EXPECT_FALSE(root->modalViewController());
}

TEST_F(PickerTest, LockedFileIsPickedOnlyWithItsPassword) {
    file("secret.txt");
    FileManagerUtil::saveFilePassword(doc("secret.txt"), std::string("pw"));
    auto picker = present(PickFileDirectory::PickFiles);
    // The tap only asks for the password; nothing is selected yet.
    tap(*picker, "secret.txt");
    EXPECT_TRUE(chooser.rows.empty());
    answerPassword("wrong");
    EXPECT_TRUE(chooser.rows.empty());
    // Closes the error alert so the next tap raises a new prompt.
    AlertView::dismissAll();
    tap(*picker, "secret.txt");
    answerPassword("pw");
    EXPECT_EQ(chooser.rows, (Names{doc("secret.txt")}));
}

} // namespace
