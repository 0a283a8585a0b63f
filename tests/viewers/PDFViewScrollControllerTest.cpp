/*
 * Tests the paged PDF reader. Each test writes PDF files into the temporary home and opens them
 * with open(), which makes a navigation controller holding the reader the root of the shell's
 * window. Paging is driven by setting the scroll view's content offset to a page's frame. The
 * reader reuses three slot views as pages come into reach, and slotPages reports which page each
 * slot shows. Other tests cover bookmarks saved through CommonUtil, the action sheet, bar timing,
 * rotation, resizing, tile drawing and memory warnings. FrameHost holds work queued for the next
 * frame until the test calls frameSent.
 */
#include "viewers/PDFViewScrollController.hpp"

#include "common/CommonUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/graphics/Screen.hpp"
#include "platform/print/PrintInteractionController.hpp"
#include "platform/print/PrintTestSupport.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/PdfFixtures.hpp"

#include <fstream>
#include <map>

namespace vx {
namespace {

using platform::foundation::localizedString;
using platform::foundation::Value;
using platform::ui::NavigationController;

class PDFViewScrollControllerTest : public tests::ShellTest {
protected:
    // Writes a PDF with the given page count, every page 100 by 150 points, into the home's
    // documents folder and returns its path. Later layout checks rely on this page shape.
    std::string pdf(const std::string& name, int pages) {
        const std::string path = (home.documents() / name).string();
        std::vector<std::pair<double, double>> sizes(static_cast<std::size_t>(pages), {100, 150});
        tests::writeCairoPdf(path, sizes);
        return path;
    }

    // Builds a fresh reader for the path and roots it in the window through a new navigation
    // controller, replacing what the previous call set up, so a test may call it again in a loop.
    // The bookmark flag decides whether a saved bookmark positions the reader; a plain open starts
    // at page 0.
    std::shared_ptr<PDFViewScrollController> open(const std::string& path, bool fromBookmark = false) {
        auto screen = std::make_shared<PDFViewScrollController>();
        screen->setFilepath(path);
        screen->setIsCancel(true);
        screen->setIsLoadFromBookMark(fromBookmark);
        navigation = std::make_shared<NavigationController>(screen);
        window->setRootViewController(navigation);
        return screen;
    }

    // Reports each slot's page in slot order, with -1 where a slot holds no view, as happens for
    // documents with fewer than three pages.
    static std::vector<int> slotPages(const PDFViewScrollController& screen) {
        std::vector<int> pages;
        for (int j = 0; j < 3; ++j)
            pages.push_back(screen.slot(j) ? screen.slot(j)->currentIndex() : -1);
        return pages;
    }

    // Pages by moving the scroll offset to the origin of the page's frame, where a finished swipe
    // would leave it. The reader reacts to the offset change on its own, as currentIndex shows
    // afterwards.
    static void pageTo(PDFViewScrollController& screen, int index) {
        screen.scrollView()->setContentOffset(screen.frameForPage(index).origin);
    }

    // Stores a bookmark record for the path. The index is a Value so tests can store non-numbers
    // and out-of-range numbers.
    static void saveBookmark(const std::string& path, Value index, bool portrait, double scale) {
        Value::Dictionary record;
        record[std::string(keys::SYSTEM_BOOKMARK_PAGEINDEX)] = std::move(index);
        record[std::string(keys::SYSTEM_BOOKMARK_ISPORTRAIT)] = Value(portrait);
        record[std::string(keys::SYSTEM_BOOKMARK_SCALE)] = Value(scale);
        CommonUtil::saveBookMark(record, path);
    }

    // Shows the window as a desktop does, holding what waits for its next frame until the test says
    // the frame went out.
    struct FrameHost : platform::ui::Host {
        // These two do nothing, so no frame is ever produced by itself; only frameSent runs what
        // was queued.
        void invalidate(platform::ui::Rect) override {}
        void scheduleFrame() override {}
        void afterNextFrame(std::function<void()> task) override { waiting.push_back(std::move(task)); }
        // Runs every task queued for the next frame. The queue is swapped out first, so a task
        // that queues more work adds it to the following frame instead of running it now.
        void frameSent() {
            for (auto& task : std::exchange(waiting, {}))
                task();
        }
        std::vector<std::function<void()>> waiting;
    };

    std::shared_ptr<NavigationController> navigation;
    FrameHost frames; // outlives the window, which the fixture lets go first
};

TEST_F(PDFViewScrollControllerTest, OpensWithItsBarsAndThreeSlotsAroundTheStartPage) {
    auto screen = open(pdf("Guide.pdf", 12));
    EXPECT_TRUE(screen->areBarsShown()) << "the reader opens showing where it is and how to move";
    EXPECT_FALSE(screen->pageScrollView()->isHidden());
    EXPECT_FALSE(screen->hasBarsTimer()) << "they stay until the reader hides them";
    // The title is the page number over the page count, a dash, then the file name without its
    // extension.
    EXPECT_EQ(screen->title(), "1/12-Guide");
    EXPECT_EQ(slotPages(*screen), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(screen->slot(1)->tag(), 101);
    // Pages sit one pitch of 340 points apart, so page 1 starts at 340.
    EXPECT_EQ(screen->slot(1)->frame().x(), 340);
    // 12 buttons at a pitch of 54 need 648 points: three strip widths.
    EXPECT_EQ(screen->stripContentSize().width, 960);
    // Strip buttons are tagged 20000 plus the page index, so 20011 is the button for page 11,
    // placed at 11 × 54 = 594.
    auto* button = screen->pageScrollView()->viewWithTag(20011);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame().x(), 594);
}

TEST_F(PDFViewScrollControllerTest, PagingMovesOnlyTheViewsThatMustMove) {
    auto screen = open(pdf("Long.pdf", 10));
    // Kept to prove that the move to page 1 leaves this image view in place instead of rebuilding
    // it.
    PDFViewTiled* page1 = screen->slot(1)->imageView();
    pageTo(*screen, 1);
    EXPECT_EQ(screen->currentIndex(), 1u);
    EXPECT_EQ(screen->slot(1)->imageView(), page1) << "the view showing page 1 is left alone";
    EXPECT_EQ(slotPages(*screen), (std::vector<int>{0, 1, 2}));

    // After two more turns the slots hold 2, 3 and 4 in some order, because views are recycled
    // rather than reordered, so the pages are sorted before comparing.
    pageTo(*screen, 2);
    pageTo(*screen, 3);
    EXPECT_EQ(screen->title(), "4/10-Long");
    auto pages = slotPages(*screen);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{2, 3, 4}));

    // A jump to the last page fills the slots with 7, 8 and 9 rather than centring on 9, and every
    // slot's frame must match the frame of the page it shows.
    pageTo(*screen, 9);
    pages = slotPages(*screen);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{7, 8, 9}));
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(screen->slot(j)->frame(), screen->frameForPage(screen->slot(j)->currentIndex()));
}

// A turn keeps what is drawn of the pages still in reach, in the views that show them, and draws only
// the page that comes into reach: one page a turn, forwards and back.
TEST_F(PDFViewScrollControllerTest, ATurnDrawsOnlyThePageThatComesIntoReach) {
    auto screen = open(pdf("Turns.pdf", 10));
    // Waits up to 30 seconds until no slot has tiles still pending, so each turn starts fully
    // drawn.
    const auto settled = [&] {
        return loop().runUntil(
            [&] {
                for (int j = 0; j < 3; ++j)
                    if (screen->slot(j)->imageView()->layer().pendingCount() != 0)
                        return false;
                return true;
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(settled());
    struct Turn {
        int to;
        std::vector<int> drawn; // the pages that come into reach
    };
    // Forward from 0 to 4, back to 0, a jump to 9 that brings three new pages into reach, then two
    // steps back. Moving to 1 draws nothing because 0, 1 and 2 are already in reach; moving to 2
    // brings in 3.
    const Turn turns[] = {{1, {}},  {2, {3}}, {3, {4}},       {4, {5}}, {3, {2}}, {2, {1}},
                          {1, {0}}, {0, {}},  {9, {7, 8, 9}}, {8, {}},  {7, {6}}};
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.to);
        std::map<int, PDFViewTiled*> before;
        for (int j = 0; j < 3; ++j)
            before[screen->slot(j)->currentIndex()] = screen->slot(j)->imageView();
        // Drawing is held so pending tiles stay pending while the slots are inspected; releasing
        // it lets settled() finish.
        PDFTiledLayer::holdDrawing(true);
        pageTo(*screen, turn.to);
        std::vector<int> drawing;
        for (int j = 0; j < 3; ++j) {
            PDFViewTiled* tiled = screen->slot(j)->imageView();
            const int page = screen->slot(j)->currentIndex();
            // A slot with pending tiles is drawing a page new to reach. Every other slot must
            // still hold the tiles it had.
            if (tiled->layer().pendingCount() != 0) {
                drawing.push_back(page);
            } else {
                EXPECT_FALSE(tiled->layer().tiles().empty()) << "page " << page << " lost its drawing";
            }
            // A page that was in reach before the turn must still be in the same image view.
            if (before.count(page)) {
                EXPECT_EQ(tiled, before[page]) << "page " << page << " moved to another view";
            }
        }
        PDFTiledLayer::holdDrawing(false);
        std::sort(drawing.begin(), drawing.end());
        EXPECT_EQ(drawing, turn.drawn);
        ASSERT_TRUE(settled());
    }
}

// The page in sight is drawn at once; those out of sight, brought into reach beside it, only once the
// frame in hand has gone to the display, so that their drawing leaves the processor to that frame.
TEST_F(PDFViewScrollControllerTest, PagesOutOfSightAreDrawnAfterTheFrameThatShowsTheTurn) {
    // With FrameHost as the host, work deferred until after the next frame stays queued until
    // frameSent.
    window->setHost(&frames);
    auto screen = open(pdf("Sight.pdf", 10));
    const auto view = [&](int page) -> PDFViewTiled* {
        for (int j = 0; j < 3; ++j)
            if (screen->slot(j) && screen->slot(j)->currentIndex() == page)
                return screen->slot(j)->imageView();
        return nullptr;
    };
    struct Step {
        int to;
        std::vector<int> waiting; // the pages out of sight that come into reach
    };
    // Opening queues pages 1 and 2 behind the first frame. The jump to 9 queues 7 and 8 while 9 is
    // drawn at once. Stepping to 8 queues nothing, since 7, 8 and 9 are already in reach.
    const Step steps[] = {{0, {1, 2}}, {2, {3}}, {3, {4}}, {9, {7, 8}}, {8, {}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to);
        // Step 0 checks the state just after opening, so no paging is done.
        if (step.to != 0)
            pageTo(*screen, step.to);
        ASSERT_TRUE(view(step.to));
        ASSERT_TRUE(loop().runUntil([&] { return !view(step.to)->layer().tiles().empty(); },
                                    std::chrono::seconds(30)))
            << "the page in sight waits for no frame";
        // There must be one queued task per waiting page, and each of those pages must have
        // exactly one tile asked for.
        EXPECT_EQ(frames.waiting.size(), step.waiting.size());
        for (const int page : step.waiting) {
            ASSERT_TRUE(view(page));
            EXPECT_EQ(view(page)->layer().pendingCount(), 1u) << "page " << page << " is asked for";
        }
        frames.frameSent();
        ASSERT_TRUE(loop().runUntil(
            [&] {
                for (const int page : step.waiting)
                    if (view(page)->layer().tiles().empty())
                        return false;
                return true;
            },
            std::chrono::seconds(30)))
            << "the pages beside it are drawn once the frame went out";
    }
    // Detaches the fixture's host from the window before the test ends.
    window->setHost(nullptr);
}

// The page is drawn at the size it is shown: fitted, pixel for pixel on the screen (twice as many on
// a screen of scale 2), in one tile no larger than the page; zoomed in, at the next level up.
TEST_F(PDFViewScrollControllerTest, APageIsDrawnAtTheSizeItIsShown) {
    for (const double screenScale : {1.0, 2.0}) {
        SCOPED_TRACE(screenScale);
        // The screen scale is process-wide and is set back to 1 at the end, so later tests draw at
        // scale 1.
        platform::graphics::Screen::setMainScale(screenScale);
        auto screen = open(pdf("Shown.pdf", 3));
        PDFScrollView& page = *screen->slot(0);
        PDFViewTiled* tiled = page.imageView();
        ASSERT_TRUE(
            loop().runUntil([&] { return tiled->layer().pendingCount() == 0; }, std::chrono::seconds(30)));
        ASSERT_LT(page.zoomScale(), 1) << "the page is fitted, smaller than its view";
        const auto& tiles = tiled->layer().tiles();
        ASSERT_EQ(tiles.size(), 1u);
        const auto& [key, tile] = *tiles.begin();
        // When fitted, the tile's level is the zoom times the screen scale, and the single tile
        // covers the shown size in device pixels, rounded to the nearest pixel.
        EXPECT_DOUBLE_EQ(key.levelScale, page.zoomScale() * screenScale);
        const platform::ui::Size shown = tiled->frame().size;
        EXPECT_EQ(tile.image->pixelWidth(), static_cast<int>(shown.width * screenScale + 0.5));
        EXPECT_EQ(tile.image->pixelHeight(), static_cast<int>(shown.height * screenScale + 0.5));

        // Zooming by 1.5 lands between levels, so tiles are drawn at the next level up: twice the
        // minimum zoom, times the screen scale.
        page.setZoomScale(page.zoomScale() * 1.5);
        page.layoutSubviews();
        ASSERT_TRUE(
            loop().runUntil([&] { return tiled->layer().pendingCount() == 0; }, std::chrono::seconds(30)));
        ASSERT_FALSE(tiles.empty());
        EXPECT_DOUBLE_EQ(tiles.begin()->first.levelScale, page.minimumZoomScale() * 2 * screenScale);
    }
    platform::graphics::Screen::setMainScale(1);
}

TEST_F(PDFViewScrollControllerTest, SmallDocumentsAndBrokenFilesUseFewerSlots) {
    // Writes text with no PDF structure, which must open as one blank page.
    std::ofstream(home.documents() / "broken.pdf") << "no PDF here";
    // The reader has no password entry: a locked file is one blank page, never its content.
    tests::writeHandPdf((home.documents() / "locked.pdf").string(), {{100, 100, 0}, {100, 100, 0}}, true,
                        "secret", "boss");
    struct Case {
        std::string path;
        std::vector<int> slots;
        const char* title;
        bool drawsAPage;
    };
    const Case cases[] = {
        {pdf("one.pdf", 1), {0, -1, -1}, "1/1-one", true},
        {pdf("two.pdf", 2), {0, 1, -1}, "1/2-two", true},
        {(home.documents() / "broken.pdf").string(), {0, -1, -1}, "1/1-broken", false},
        {(home.documents() / "missing.pdf").string(), {0, -1, -1}, "1/1-missing", false},
        {(home.documents() / "locked.pdf").string(), {0, -1, -1}, "1/1-locked", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto screen = open(c.path);
        EXPECT_EQ(slotPages(*screen), c.slots);
        EXPECT_EQ(screen->title(), c.title);
        // Every one-slot case, including the files that fail to open, counts one page; the
        // two-page file counts two.
        EXPECT_EQ(screen->pageCount(), c.slots[1] < 0 ? 1u : 2u);
        EXPECT_EQ(screen->slot(0)->imageView()->hasPage(), c.drawsAPage);
    }
    // Two pages swap their two views.
    auto screen = open(pdf("pair.pdf", 2));
    pageTo(*screen, 1);
    EXPECT_EQ(screen->title(), "2/2-pair");
    pageTo(*screen, 0);
    auto pages = slotPages(*screen);
    // Going back to 0 must leave each page in exactly one slot, with no page shown twice.
    EXPECT_EQ(std::count(pages.begin(), pages.end(), 0), 1);
    EXPECT_EQ(std::count(pages.begin(), pages.end(), 1), 1);
}

TEST_F(PDFViewScrollControllerTest, BookmarkPagesAreClampedAndTheScaleOnlyKeptForItsOrientation) {
    const std::string path = pdf("Book.pdf", 10);
    struct Case {
        const char* name;
        Value index;
        bool portrait;
        double scale;
        std::vector<int> slots;
        std::uint32_t current;
        float displayScale;
    };
    // Index 9 keeps 9 current but fills the slots with 7, 8 and 9. Indexes outside 0..9 and
    // non-numbers fall back to page 0. A bookmark saved in the other orientation keeps its page
    // but not its scale.
    const Case cases[] = {
        {"middle page", Value(6), true, 1.5, {6, 7, 8}, 6, 1.5f},
        {"last page", Value(9), true, 1.5, {7, 8, 9}, 9, 1.5f},
        {"past the end", Value(10), true, 1.5, {0, 1, 2}, 0, 1.5f},
        {"huge", Value(std::int64_t{1} << 40), true, 1.5, {0, 1, 2}, 0, 1.5f},
        {"negative", Value(-3), true, 1.5, {0, 1, 2}, 0, 1.5f},
        {"not a number", Value("four"), true, 1.5, {0, 1, 2}, 0, 1.5f},
        {"other orientation keeps the page only", Value(4), false, 1.5, {4, 5, 6}, 4, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveBookmark(path, c.index, c.portrait, c.scale);
        auto screen = open(path, true);
        EXPECT_EQ(slotPages(*screen), c.slots);
        EXPECT_EQ(screen->currentIndex(), c.current);
        // A displayScale of 0 means the scale goes unchecked. Otherwise both the shared scale and
        // the first slot's zoom take the saved 1.5.
        if (c.displayScale > 0) {
            EXPECT_FLOAT_EQ(screen->displayScale(), c.displayScale);
            EXPECT_DOUBLE_EQ(screen->slot(0)->zoomScale(), 1.5);
        }
    }
    // Opened from the browser, the bookmark is not used.
    auto plain = open(path);
    EXPECT_EQ(plain->currentIndex(), 0u);
}

TEST_F(PDFViewScrollControllerTest, AddBookMarkStoresThePageOrientationAndSharedZoom) {
    const std::string path = pdf("Saved.pdf", 10);
    auto screen = open(path);
    pageTo(*screen, 4);
    // This shared zoom is what the bookmark stores as its scale.
    screen->setDisplayScale(1.5f);
    screen->actionMethod();
    auto sheet = screen->actionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    // 2002 tags the action sheet. Go to page is its first button, which the go-to-page test taps
    // as index 0.
    EXPECT_EQ(sheet->tag(), 2002);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), localizedString("GoToPage"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), localizedString("Cancel"));
    // The Add bookmark button is found by its title rather than by a fixed position.
    int bookmark = -1;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == localizedString("AddBookMark"))
            bookmark = i;
    ASSERT_GE(bookmark, 0);
    sheet->tapButton(bookmark);
    const auto record = CommonUtil::getBookMarkByPath(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->at(std::string(keys::SYSTEM_BOOKMARK_PAGEINDEX)).asInteger(), 4);
    // The stored orientation is portrait because this test never rotates the window.
    EXPECT_TRUE(record->at(std::string(keys::SYSTEM_BOOKMARK_ISPORTRAIT)).asBool());
    EXPECT_DOUBLE_EQ(record->at(std::string(keys::SYSTEM_BOOKMARK_SCALE)).asReal(), 1.5);

    // With bookmarks unsupported, the sheet must leave out its Add bookmark button.
    screen->setIsSupportBookMark(false);
    screen->actionMethod();
    for (int i = 0; i < screen->actionSheet()->numberOfButtons(); ++i)
        EXPECT_NE(screen->actionSheet()->buttonTitleAtIndex(i), localizedString("AddBookMark"));
}

TEST_F(PDFViewScrollControllerTest, PrintHandsOverTheFileEvenWithAPercentInItsName) {
    auto& printer = *platform::print::PrintInteractionController::sharedPrintController();
    printer.reset();
    printer.setBackend(std::make_shared<tests::RecordingPrintBackend>());
    // A percent sign in the file name must reach the print job's name unchanged.
    auto screen = open(pdf("Price%41.pdf", 2));
    screen->actionMethod();
    auto sheet = screen->actionSheet();
    int print = -1;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == localizedString("Print"))
            print = i;
    ASSERT_GE(print, 0);
    sheet->tapButton(print);
    ASSERT_TRUE(printer.printInfo());
    EXPECT_EQ(printer.printInfo()->jobName, "Price%41.pdf");
    EXPECT_TRUE(printer.isPresented());
    // The shared print controller is reset again so its recording backend and state do not carry
    // into other tests.
    printer.reset();
}

TEST_F(PDFViewScrollControllerTest, GoToPageReadsTheNumberAndStaysInRange) {
    auto screen = open(pdf("Jump.pdf", 10));
    struct Case {
        const char* text;
        std::uint32_t current;
    };
    // Text is read as a 1-based page number: 5 goes to index 4, and 0 and 1 both give the first
    // page. 11, -2 and a number too large for a 64-bit integer give the last page, and 3rd is read
    // by its leading 3. The case 1 comes last to bring the reader back to page 0 before the
    // empty-text check.
    for (const Case c : {Case{"5", 4}, Case{"0", 0}, Case{"11", 9}, Case{"-2", 9}, Case{"3rd", 2},
                         Case{"99999999999999999999", 9}, Case{"1", 0}}) {
        SCOPED_TRACE(c.text);
        screen->actionMethod();
        screen->actionSheet()->tapButton(0);
        auto alert = platform::ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        // 2100 tags the go-to-page alert, and button 1 confirms it.
        EXPECT_EQ(alert->tag(), 2100);
        alert->textFieldAtIndex(0)->setText(c.text);
        alert->tapButton(1);
        EXPECT_EQ(screen->currentIndex(), c.current);
        // The jump moves the scroll offset to the page's frame as well as changing the index.
        EXPECT_EQ(screen->scrollView()->contentOffset(), screen->frameForPage(c.current).origin);
    }
    // Empty text does nothing.
    screen->actionMethod();
    screen->actionSheet()->tapButton(0);
    auto alert = platform::ui::AlertView::frontAlert();
    // Confirming with no text leaves the reader on page 0, where the last case put it.
    alert->tapButton(1);
    EXPECT_EQ(screen->currentIndex(), 0u);
}

TEST_F(PDFViewScrollControllerTest, BarsShowForFiveSecondsAfterATapAndTenAfterTheStrip) {
    auto screen = open(pdf("Bars.pdf", 10));
    // The bars show on open, so this first call hides them and leaves no timer.
    screen->showHoverView();
    ASSERT_FALSE(screen->areBarsShown());
    ASSERT_FALSE(screen->hasBarsTimer());
    // A finger on the page, as a person brings the bars back (the page had no recogniser).
    window->layoutIfNeeded();
    const auto& page = screen->slot(0)->imageView();
    const auto at = page->convertRect(page->bounds(), nullptr);
    window->sendTap({at.midX(), at.midY()});
    EXPECT_TRUE(screen->areBarsShown());
    EXPECT_FALSE(app().isStatusBarHidden());
    EXPECT_FALSE(screen->pageScrollView()->isHidden());
    // advance moves the test clock; the bars must hide somewhere between 4.9 and 5.1 seconds after
    // the tap.
    advance(4.9);
    EXPECT_TRUE(screen->areBarsShown());
    advance(0.2);
    EXPECT_FALSE(screen->areBarsShown());
    EXPECT_TRUE(screen->pageScrollView()->isHidden());

    // A strip button shows them for ten seconds and jumps at touch-down.
    auto* button = screen->pageScrollView()->viewWithTag(20007);
    ASSERT_TRUE(button);
    // The jump happens at touch-down, without waiting for the touch to end, and starts the
    // ten-second bar timer.
    screen->pageScrollView()->touchDown(button);
    EXPECT_EQ(screen->currentIndex(), 7u);
    EXPECT_TRUE(screen->areBarsShown());
    advance(9.9);
    EXPECT_TRUE(screen->areBarsShown());
    advance(0.2);
    EXPECT_FALSE(screen->areBarsShown());

    // A second tap while they show hides them at once, and no timer stays behind.
    screen->showHoverView();
    screen->showHoverView();
    EXPECT_FALSE(screen->areBarsShown());
    EXPECT_FALSE(screen->hasBarsTimer());

    // Leaving the screen brings the bars back for the screens below.
    screen->viewWillDisappear(false);
    EXPECT_TRUE(screen->areBarsShown());
}

TEST_F(PDFViewScrollControllerTest, RotationKeepsThePageAndLaysTheViewsOutForTheNewOrientation) {
    auto screen = open(pdf("Turn.pdf", 10));
    pageTo(*screen, 3);
    // In landscape the scroll view is 500 points wide, so page 3 sits at 3 × 500 = 1500 and the
    // index stays 3.
    app().rotateTo(platform::ui::InterfaceOrientation::LandscapeRight);
    ASSERT_FALSE(platform::ui::isPortrait(screen->interfaceOrientation()));
    EXPECT_EQ(screen->scrollView()->frame().width(), 500);
    EXPECT_EQ(screen->scrollView()->contentOffset().x, 1500);
    EXPECT_EQ(screen->currentIndex(), 3u);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const auto& view = screen->slot(j);
        EXPECT_EQ(view->frame(), screen->frameForPage(view->currentIndex()));
        EXPECT_FALSE(view->isPortrait());
    }
    // A landscape display scale is worked out for the new orientation.
    EXPECT_GT(screen->displayLandScale(), 0);

    // Back again: paging still works from where it was.
    app().rotateTo(platform::ui::InterfaceOrientation::Portrait);
    // Back in portrait the pitch is 340 again, which puts page 3 at 1020.
    EXPECT_EQ(screen->scrollView()->contentOffset().x, 3 * 340);
    pageTo(*screen, 4);
    EXPECT_EQ(screen->title(), "5/10-Turn");
}

// A window made smaller without turning lays the pages out again: the page in view fits the new
// size whole, and so do pages shown after it, which take its zoom.
TEST_F(PDFViewScrollControllerTest, AResizedWindowLaysThePagesOutAgainAndLaterPagesFitIt) {
    auto screen = open(pdf("Shrink.pdf", 10));
    pageTo(*screen, 3);
    const platform::ui::Size before = screen->currentScreen();
    // Shrinks the window without rotating it. Polling the loop lets the reader see the new size
    // and lay out again.
    app().setScreenSize({300, 400});
    loop().poll();
    const platform::ui::Size now = screen->currentScreen();
    ASSERT_NE(now, before);
    ASSERT_TRUE(platform::ui::isPortrait(screen->interfaceOrientation()));
    // The scroll view is one pitch wide, the screen width plus the gap, so the pages stay one
    // pitch apart.
    const double pitch = now.width + PDFViewScrollController::pageGap;
    EXPECT_EQ(screen->scrollView()->frame().size, (platform::ui::Size{pitch, now.height}));
    EXPECT_EQ(screen->scrollView()->contentOffset().x, 3 * pitch) << "the same page in view";
    EXPECT_EQ(screen->currentIndex(), 3u);

    const auto expectFitted = [&](int page) {
        SCOPED_TRACE(page);
        for (int j = 0; j < 3; ++j) {
            const auto& view = screen->slot(j);
            if (!view || view->currentIndex() != page)
                continue;
            EXPECT_EQ(view->frame(), screen->frameForPage(page));
            // 100x150 pages fit 300x380 by their height.
            const platform::ui::Rect drawn = view->imageView()->frame();
            EXPECT_NEAR(drawn.height(), now.height, 1e-6);
            EXPECT_NEAR(drawn.width(), now.height * 100 / 150, 1e-6);
            return;
        }
        ADD_FAILURE() << "no view shows the page";
    };
    expectFitted(3);
    // Paging through 5 to 7 loads page 7 into a recycled view, which must use the new size as
    // well.
    pageTo(*screen, 5);
    pageTo(*screen, 7);
    expectFitted(7);
}

TEST_F(PDFViewScrollControllerTest, AMemoryWarningKeepsOnlyTheVisiblePageDrawn) {
    auto screen = open(pdf("Memory.pdf", 5));
    pageTo(*screen, 1);
    for (int j = 0; j < 3; ++j) {
        PDFViewTiled* tiled = screen->slot(j)->imageView();
        // Asks every slot to draw a 50-point corner at scale 1 and waits for its tiles, so all
        // three slots start drawn.
        tiled->displayVisible(platform::ui::Rect(0, 0, 50, 50), 1, 1);
        ASSERT_TRUE(
            loop().runUntil([&] { return tiled->layer().pendingCount() == 0; }, std::chrono::seconds(30)));
        ASSERT_FALSE(tiled->layer().tiles().empty());
    }
    // After the warning, only page 1, the page in view, keeps its tiles.
    screen->didReceiveMemoryWarning();
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const bool current = screen->slot(j)->currentIndex() == 1;
        EXPECT_EQ(screen->slot(j)->imageView()->layer().tiles().empty(), !current);
    }
}

} // namespace
} // namespace vx
