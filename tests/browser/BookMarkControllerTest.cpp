/*
 * Tests the bookmarks screen as the browser shows it, presented modally over a navigation root.
 * They cover the empty state, rows built from saved bookmarks (including files that no longer
 * exist), the edit toggle and swipe-delete, and opening a bookmark. They also check the bar style
 * chosen for the controller being shown. The Opener delegate records each opened path and whether
 * the screen was still presented at that moment.
 */
#include "BrowserTestSupport.hpp"

#include "browser/BookMarkController.hpp"
#include "common/CommonUtil.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/NavigationController.hpp"

using vx::CommonUtil;
using vx::browser::BookMarkController;
using vx::browser::IBookMarkControllerDelegate;
using vx::platform::foundation::localizedString;
using vx::platform::foundation::Value;
using vx::platform::ui::IndexPath;
using vx::platform::ui::NavigationController;
using vx::platform::ui::TableViewCellAccessoryType;
using vx::platform::ui::ViewController;
using Names = std::vector<std::string>;

namespace {

struct Opener : IBookMarkControllerDelegate {
    void openBookMarkPath(const std::string& relativePath) override {
        opened.push_back(relativePath);
        // This is false when no presenter is set. presentedWhenOpened starts true, so a test
        // expecting false also fails if the delegate is never called.
        presentedWhenOpened = presenter && presenter->modalViewController() != nullptr;
    }
    Names opened;
    ViewController* presenter = nullptr;
    bool presentedWhenOpened = true;
};

class BookMarkControllerTest : public vx::tests::BrowserTest {
protected:
    // Presented modally over a root screen, as the browser presents it.
    void present() {
        // The root is a navigation controller around a plain screen; the bookmarks screen is
        // wrapped in its own navigation controller when presented.
        root = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(root);
        screen = std::make_shared<BookMarkController>();
        screen->setDelegate(&opener);
        opener.presenter = root.get();
        root->presentModalViewController(std::make_shared<NavigationController>(screen), true);
        // Asking for the view loads it, so the table and bar items exist before the tests query
        // them.
        screen->view();
    }
    // The tests only check the saved key, so the other stored values are fixed.
    static void mark(const std::string& relative) {
        CommonUtil::saveBookMarkPath(relative, 12, 40, Value(1.0));
    }
    // Rows are read through the screen's own data-source calls for section 0, not from the table's
    // visible cells.
    Names rows() {
        Names texts;
        auto& table = *screen->defaultTableView();
        for (int row = 0; row < screen->numberOfRows(table, 0); ++row)
            texts.push_back(screen->cellForRow(table, {0, row})->textLabel()->text());
        return texts;
    }

    std::shared_ptr<NavigationController> root;
    std::shared_ptr<BookMarkController> screen;
    Opener opener;
};

TEST_F(BookMarkControllerTest, WithoutBookmarksTheTableIsEmpty) {
    present();
    EXPECT_TRUE(screen->sectionsArray().empty());
    EXPECT_EQ(screen->numberOfRows(*screen->defaultTableView(), 0), 0);
    EXPECT_EQ(screen->navigationItem().title(), localizedString("Bookmarks"));
    EXPECT_TRUE(screen->navigationItem().leftBarButtonItem()) << "the close button";
}

TEST_F(BookMarkControllerTest, RowsShowNameAndRelativePathAlsoForVanishedDocuments) {
    file("books/a.pdf");
    mark(doc("books/a.pdf"));
    mark(doc("gone/b.txt"));
    present();
    // sectionsArray holds one key per bookmark. gone/b.txt has no file, yet it still gets a row.
    ASSERT_EQ(screen->sectionsArray().size(), 2u);
    EXPECT_EQ(rows(), (Names{"a.pdf", "b.txt"}));
    const auto cell = screen->cellForRow(*screen->defaultTableView(), {0, 1});
    // The detail line shows the bookmark's key as stored.
    EXPECT_EQ(cell->detailTextLabel()->text(), screen->sectionsArray()[1]);
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
}

TEST_F(BookMarkControllerTest, DeletingARowRemovesOnlyThatKeyFromTheSetting) {
    mark(doc("a.pdf"));
    mark(doc("b.pdf"));
    present();
    screen->editButtonItem()->tap();
    EXPECT_TRUE(screen->isEditing());
    EXPECT_TRUE(screen->defaultTableView()->isEditing());
    EXPECT_EQ(screen->editButtonItem()->title(), localizedString("Done"));
    screen->editButtonItem()->tap();
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(screen->editButtonItem()->title(), localizedString("Edit"));

    auto& table = *screen->defaultTableView();
    // Swipe-to-delete works after editing has been toggled off again. Only the first bookmark's
    // key leaves the stored setting, and the remaining key matches the remaining row.
    ASSERT_TRUE(table.swipeToDelete({0, 0}));
    ASSERT_TRUE(table.confirmDelete());
    EXPECT_EQ(rows(), (Names{"b.pdf"}));
    const auto stored = CommonUtil::getBookMark();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->begin()->first, screen->sectionsArray()[0]);
}

TEST_F(BookMarkControllerTest, TappingARowClosesTheScreenBeforeTheDocumentOpens) {
    mark(doc("gone/b.txt"));
    present();
    const std::string key = screen->sectionsArray().at(0);
    // The modal must be gone before the delegate runs: presentedWhenOpened records false, and the
    // root no longer has a modal.
    screen->defaultTableView()->tapRow({0, 0});
    EXPECT_EQ(opener.opened, (Names{key}));
    EXPECT_FALSE(opener.presentedWhenOpened);
    EXPECT_FALSE(root->modalViewController());
}

TEST_F(BookMarkControllerTest, BarTurnsBlackAndTranslucentOnlyOverThePdfViewer) {
    present();
    auto* nav = screen->navigationController();
    ASSERT_TRUE(nav);
    // The controllers differ only by their name string. The PDF viewer's name gives bar style 1
    // and translucency, and another name sets both back.
    ViewController pdf("PDFViewScrollController~ipad");
    ViewController other("WebViewPreviewController");
    screen->navigationControllerWillShow(pdf);
    EXPECT_EQ(nav->barStyle(), 1);
    EXPECT_TRUE(nav->isBarTranslucent());
    screen->navigationControllerWillShow(other);
    EXPECT_EQ(nav->barStyle(), 0);
    EXPECT_FALSE(nav->isBarTranslucent());
}

} // namespace
