/*
 * Tests the UI chrome as real views in a key window: bars, toolbars, alerts, action sheets,
 * popovers, split and tab controllers, and the keyboard host. Most tests build a screen with
 * launch(), find the subview that stands for an item, and confirm through the window's own hitTest
 * that a touch at its centre reaches it. Only then do they fire the control event or send a tap
 * through the window. Layout checks compare frames with TextMeasurer widths and fixed screen
 * sizes. The tablet tests change the shared Application's idiom and screen size.
 */
#include "UiTestSupport.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/BarButton.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/KeyboardHostView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationBar.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TabBar.hpp"
#include "platform/ui/TabBarController.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "platform/ui/Toolbar.hpp"
#include "platform/ui/Window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vx::platform::ui;
using ChromeTest = vx::tests::UiTest;

namespace {

// Holds the window and navigation controller through shared pointers, so they stay alive for as
// long as the test keeps the Fixture.
struct Fixture {
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
};

// A key window whose root is a navigation controller over `root`.
Fixture launch(std::shared_ptr<ViewController> root) {
    auto& app = Application::sharedApplication();
    Fixture f;
    // The window covers the oriented screen bounds. Making it key is what lets alerts, sheets and
    // the keyboard attach to it.
    f.window = std::make_shared<Window>(app.orientedScreenBounds());
    f.nav = std::make_shared<NavigationController>(std::move(root));
    f.window->setRootViewController(f.nav);
    f.window->makeKeyAndVisible();
    return f;
}

Point centreInWindow(const View& view) {
    // Converting to nullptr gives window coordinates, the same space window.hitTest takes.
    const Rect r = view.convertRect(view.bounds(), nullptr);
    return {r.midX(), r.midY()};
}

// What a touch at the view's centre lands on, found as the window finds it.
View* hitAtCentre(Window& window, const View& view) {
    return window.hitTest(centreInWindow(view));
}

bool within(const View* hit, const View* view) {
    // A null hit counts as outside the view.
    return hit && hit->isDescendantOf(view);
}

} // namespace

// The Edit item goes on the bar's right. The toolbar holds a flexible space, a custom control and
// Done, in that order.
TEST_F(ChromeTest, BarItemsAreViewsThatTouchesReachAndThatFireTheirItems) {
    auto screen = std::make_shared<ViewController>();
    screen->setTitle("Files");
    int edits = 0, dones = 0, custom = 0;
    screen->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(SystemItemEdit, [&](BarButtonItem&) { ++edits; }));
    auto customButton = std::make_shared<Control>(Rect(0, 0, 40, 30));
    // A nullptr target with a lambda: the lambda alone counts the touch-ups.
    customButton->addTarget(
        nullptr, [&](Control&) { ++custom; }, ControlEventTouchUpInside);
    screen->setToolbarItems(
        {BarButtonItem::withSystemItem(SystemItemFlexibleSpace), BarButtonItem::withCustomView(customButton),
         BarButtonItem::withSystemItem(SystemItemDone, [&](BarButtonItem&) { ++dones; })});
    auto f = launch(screen);
    // The toolbar is shown explicitly, and the assertion further down depends on it.
    f.nav->setToolbarHidden(false);

    NavigationBar* bar = f.nav->navigationBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), "Files");
    // The bar's right view is the button built for the Edit item, titled from its system item.
    auto* edit = dynamic_cast<BarButton*>(bar->rightView());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->title(), "Edit");
    EXPECT_EQ(hitAtCentre(*f.window, *edit), edit);
    edit->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(edits, 1);

    Toolbar* toolbar = f.nav->toolbar();
    ASSERT_FALSE(toolbar->isHidden());
    // viewForItem maps the third toolbar item, Done, to the view the toolbar made for it.
    View* done = toolbar->viewForItem(screen->toolbarItems()[2].get());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(hitAtCentre(*f.window, *done), done);
    EXPECT_GT(done->frame().x(), customButton->frame().maxX()) << "items run left to right";
    // Done's right edge sits within 1 point of 8 points from the toolbar's right edge, which
    // happens when the flexible space takes all the leftover width.
    EXPECT_NEAR(done->frame().maxX(), toolbar->bounds().width() - 8, 1)
        << "the flexible space pushes them right";
    dynamic_cast<Control*>(done)->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(hitAtCentre(*f.window, *customButton), customButton.get()) << "custom views sit in the bar";

    // A change of the screen's other items (a transfer retitles its screen per file) leaves the
    // toolbar's buttons as they are: a press on one is not lost, and they are not drawn again for it.
    screen->setTitle("Files and folders");
    EXPECT_EQ(bar->titleLabel()->text(), "Files and folders");
    // The same view pointer as before shows the Done button was not rebuilt when the title
    // changed.
    EXPECT_EQ(toolbar->viewForItem(screen->toolbarItems()[2].get()), done);
}

TEST_F(ChromeTest, TheBarFollowsTheTopScreenAndItsItemChanges) {
    auto first = std::make_shared<ViewController>();
    first->setTitle("Documents");
    auto f = launch(first);
    NavigationBar* bar = f.nav->navigationBar();
    // The root screen has nothing to go back to, so there is no back button.
    EXPECT_EQ(bar->backButton(), nullptr);

    auto second = std::make_shared<ViewController>();
    second->setTitle("Photos");
    f.nav->pushViewController(second, false);
    EXPECT_EQ(bar->titleLabel()->text(), "Photos");
    ASSERT_NE(bar->backButton(), nullptr);
    EXPECT_EQ(bar->backButton()->title(), "Documents") << "the previous screen's title";
    EXPECT_EQ(hitAtCentre(*f.window, *bar->backButton()), bar->backButton());

    // A screen changing its items while on top shows the new ones at once.
    second->navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(SystemItemDone));
    auto* done = dynamic_cast<BarButton*>(bar->rightView());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->title(), "Done");
    second->setTitle("Albums");
    EXPECT_EQ(bar->titleLabel()->text(), "Albums");

    // The back button pops to the first screen. That screen set no right item, so the right view
    // goes away.
    bar->backButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(f.nav->topViewController(), first.get());
    EXPECT_EQ(bar->titleLabel()->text(), "Documents");
    EXPECT_EQ(bar->rightView(), nullptr);
    second->navigationItem().setRightBarButtonItem(nullptr); // no longer heard by the bar
}

// The title shows whole where the bar has room for it: the back button gives way first, showing
// the previous screen's title while both fit, else "Back", else its chevron alone; it is still
// named after the previous screen.
TEST_F(ChromeTest, TheTitleShowsWholeAndTheBackButtonGivesWay) {
    // width is the bar's width. previous and title are the two screens' titles. shownBack is the
    // text the back button should show, where an empty string means the chevron alone.
    struct Case {
        double width;
        std::string previous, title, shownBack;
    };
    const std::vector<Case> cases = {
        {341, "Documents(12)", "banana(3)", "Documents(12)"}, // the tablet's file column
        {320, "Documents(12)", "Thousand(1000)", "Back"},     // a phone
        {320, "Documents(12)", "A folder with a long name(1000)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto first = std::make_shared<ViewController>();
        first->setTitle(c.previous);
        auto f = launch(first);
        auto second = std::make_shared<ViewController>();
        second->setTitle(c.title);
        second->navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(SystemItemEdit));
        f.nav->pushViewController(second, false);
        NavigationBar* bar = f.nav->navigationBar();
        // The bar is narrowed to this case's width, and layoutIfNeeded lays it out now rather than
        // later.
        bar->setFrame({0, 0, c.width, NavigationBar::height});
        bar->layoutIfNeeded();
        const auto* back = bar->backButton();
        ASSERT_NE(back, nullptr);
        // The accessibility label stays the previous title even when the visible text is
        // shortened.
        EXPECT_EQ(back->accessibilityLabel(), c.previous);
        // sizeThatFits gives the room the chosen back content needs: 34 points for the chevron and
        // padding, plus the width of any text. For the phone case that is the measured width of
        // "Back" + 34.
        const Size whole = back->sizeThatFits({});
        EXPECT_GE(back->frame().width(), whole.width) << "the back button's text is cut";
        EXPECT_EQ(whole.width, c.shownBack.empty()
                                   ? 34
                                   : TextMeasurer::measure(c.shownBack, BarButton::font(false)).width + 34);
        const double title = TextMeasurer::measure(c.title, bar->titleLabel()->font()).width;
        // With the chevron alone, the title must start within 6 points of the back button.
        // Otherwise the title's frame must be at least its measured width, so it is shown whole.
        if (c.shownBack.empty()) {
            EXPECT_LE(bar->titleLabel()->frame().x(), back->frame().maxX() + 6)
                << "the title takes the free room";
        } else {
            EXPECT_GE(bar->titleLabel()->frame().width(), title) << "the title is cut";
        }
        // The right view here is the Edit button set on the pushed screen.
        EXPECT_LE(bar->titleLabel()->frame().maxX(), bar->rightView()->frame().x()) << "nor lies under Edit";
        EXPECT_GE(bar->titleLabel()->frame().x(), back->frame().maxX());
    }
}

TEST_F(ChromeTest, AlertsAndSheetsAreViewsOfTheKeyWindowUntilDismissed) {
    auto f = launch(std::make_shared<ViewController>());
    // Sheet clicks are stored with 100 added, so one vector can tell the alert's calls from the
    // sheet's.
    struct Recorder : AlertViewDelegate, ActionSheetDelegate {
        std::vector<int> clicks;
        void clickedButtonAtIndex(AlertView&, int index) override { clicks.push_back(index); }
        void clickedButtonAtIndex(ActionSheet&, int index) override { clicks.push_back(100 + index); }
    } recorder;

    // The cancel title comes first and the other titles follow, so "Delete" is button index 1.
    auto alert = AlertView::create("Delete?", "It cannot be undone.", &recorder, "Cancel", {"Delete"});
    alert->show();
    ASSERT_NE(alert->panelView(), nullptr);
    EXPECT_EQ(alert->panelView()->superview(), f.window.get());
    // The shade takes touches meant for the screen beneath.
    EXPECT_TRUE(within(f.window->hitTest({5, 300}), alert->panelView()));
    std::vector<Button*> buttons;
    // Walks the panel depth-first in subview order, which puts Cancel before Delete in buttons.
    std::function<void(View&)> collect = [&](View& v) {
        if (auto* b = dynamic_cast<Button*>(&v))
            buttons.push_back(b);
        for (auto& sub : v.subviews())
            collect(*sub);
    };
    collect(*alert->panelView());
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1]->currentTitle(), "Delete");
    EXPECT_EQ(hitAtCentre(*f.window, *buttons[1]), buttons[1]);
    buttons[1]->sendActionsForControlEvents(ControlEventTouchUpInside);
    // Index 1 reaches the delegate, and the click also removes the alert's panel.
    EXPECT_EQ(recorder.clicks, std::vector<int>{1});
    EXPECT_EQ(alert->panelView(), nullptr);
    EXPECT_EQ(f.window->subviews().size(), 1u) << "only the root screen is left";

    // The empty title passed here adds no button, so the sheet has two choices plus Cancel: three
    // buttons.
    auto sheet = ActionSheet::create("Sort by", &recorder, "Cancel", "", {"Name", "Date"});
    sheet->showInView(f.nav->view().get());
    ASSERT_NE(sheet->panelView(), nullptr);
    buttons.clear();
    collect(*sheet->panelView());
    ASSERT_EQ(buttons.size(), 3u);
    for (Button* b : buttons)
        EXPECT_EQ(hitAtCentre(*f.window, *b), b) << b->currentTitle();
    ActionSheet::dismissAll();
    EXPECT_EQ(sheet->panelView(), nullptr);
    EXPECT_EQ(f.window->subviews().size(), 1u);
}

// Ten rows plus Cancel are taller than the phone, so the sheet must scroll to reach the last row.
TEST_F(ChromeTest, ASheetTallerThanThePhoneScrollsItsRowsSoEachCanBeTapped) {
    auto f = launch(std::make_shared<ViewController>());
    struct Recorder : ActionSheetDelegate {
        std::vector<int> clicks;
        void clickedButtonAtIndex(ActionSheet&, int index) override { clicks.push_back(index); }
    } recorder;
    std::vector<std::string> titles;
    for (int i = 0; i < 10; ++i)
        titles.push_back("Row " + std::to_string(i));
    // Returns the first button with the given title, searching depth-first, or nullptr.
    auto buttonTitled = [](View& root, const std::string& title) {
        std::function<Button*(View&)> find = [&](View& v) -> Button* {
            if (auto* b = dynamic_cast<Button*>(&v); b && b->currentTitle() == title)
                return b;
            for (auto& sub : v.subviews())
                if (Button* found = find(*sub))
                    return found;
            return nullptr;
        };
        return find(root);
    };
    // Each pass opens a new sheet and taps one button. The expected indices are 0, 9 and 10,
    // because Cancel comes after the ten rows.
    for (const char* wanted : {"Row 0", "Row 9", "Cancel"}) {
        SCOPED_TRACE(wanted);
        auto sheet = ActionSheet::create({}, &recorder, "Cancel", {}, titles);
        sheet->showInView(f.nav->view().get());
        ASSERT_NE(sheet->panelView(), nullptr);
        // Every direct subview of the panel stays between y 20 and the window's bottom edge.
        for (const auto& sub : sheet->panelView()->subviews()) {
            const Rect r = sub->convertRect(sub->bounds(), nullptr);
            EXPECT_GE(r.minY(), 20) << "below the status bar";
            EXPECT_LE(r.maxY(), f.window->bounds().height());
        }
        Button* button = buttonTitled(*sheet->panelView(), wanted);
        ASSERT_NE(button, nullptr);
        if (std::string(wanted) == "Row 9") {
            EXPECT_NE(hitAtCentre(*f.window, *button), button) << "out of sight at first";
            // A finger drags the rows up.
            f.window->sendFinger(0, TouchPhase::Began, {160, 300});
            for (double y = 290; y >= 100; y -= 10)
                f.window->sendFinger(0, TouchPhase::Moved, {160, y});
            f.window->sendFinger(0, TouchPhase::Ended, {160, 100});
            advance(5);
        }
        EXPECT_EQ(hitAtCentre(*f.window, *button), button);
        f.window->sendTap(centreInWindow(*button));
        // A tap on any of these buttons closes the sheet.
        EXPECT_FALSE(sheet->isVisible());
    }
    EXPECT_EQ(recorder.clicks, (std::vector<int>{0, 9, 10}));
}

TEST_F(ChromeTest, TheKeyboardLiesInTheKeyWindowOverPanelsAndLeavesWithTheEditing) {
    auto f = launch(std::make_shared<ViewController>());
    auto alert = AlertView::create("Password", "", nullptr, "Cancel", {"OK"});
    // The secure-text style gives the alert a text field, and showing it starts editing.
    alert->setAlertViewStyle(AlertViewStyle::SecureTextInput);
    alert->show();
    ASSERT_TRUE(Application::sharedApplication().isKeyboardShown()) << "a text alert starts editing";
    const auto& subviews = f.window->subviews();
    ASSERT_FALSE(subviews.empty());
    EXPECT_EQ(subviews.back()->className(), "UIPeripheralHostView");
    // The last subview of the window is the keyboard host, 216 points tall at the bottom of the
    // 480-point window, so its top is at 480 − 216 = 264.
    EXPECT_EQ(subviews.back()->frame(), Rect(0, 480 - 216, 320, 216));
    // The alert's box sits above the keyboard.
    const TextField* field = alert->textFieldAtIndex(0);
    // The field's bottom edge sits above y 264, the keyboard's top.
    EXPECT_LT(field->convertRect(field->bounds(), nullptr).maxY(), 480 - 216);
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_FALSE(Application::sharedApplication().isKeyboardShown());
    // Dismissing ends editing and removes both the alert and the keyboard host.
    EXPECT_EQ(f.window->subviews().size(), 1u);
}

// A screen dismissed while its field is edited takes the editing away with it: the keyboard hears
// that and leaves, instead of staying over the screens that follow.
TEST_F(ChromeTest, TheKeyboardLeavesWithTheViewOfTheEditedField) {
    auto f = launch(std::make_shared<ViewController>());
    // The edited field's holder is taken out of the window either directly or by removing its
    // parent.
    const struct {
        const char* name;
        std::function<void(std::shared_ptr<View>&)> takeAway;
    } cases[] = {
        {"removed", [](std::shared_ptr<View>& holder) { holder->removeFromSuperview(); }},
        {"its parent removed",
         [](std::shared_ptr<View>& holder) { holder->superview()->removeFromSuperview(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<View>(Rect(0, 0, 320, 200));
        auto holder = std::make_shared<View>(Rect(0, 0, 320, 100));
        auto field = std::make_shared<TextField>(Rect(10, 10, 300, 31));
        holder->addSubview(field);
        parent->addSubview(holder);
        f.window->addSubview(parent);
        ASSERT_TRUE(field->becomeFirstResponder());
        ASSERT_TRUE(Application::sharedApplication().isKeyboardShown());
        c.takeAway(holder);
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_FALSE(Application::sharedApplication().isKeyboardShown());
        // Removing the parent each pass means the next case starts with only the root screen in
        // the window.
        parent->removeFromSuperview();
    }
}

// With a hardware keyboard nothing stands in for it, yet the screens moving with the keyboard still
// hear it come and go, at the window's bottom edge and without height.
TEST_F(ChromeTest, AHardwareKeyboardTakesNoRoomButIsStillAnnounced) {
    auto& app = Application::sharedApplication();
    // The hardware keyboard is turned on before launch, so the window is built with it in place.
    KeyboardHostView::setHardwareKeyboard(true);
    auto f = launch(std::make_shared<ViewController>());
    std::vector<std::pair<std::string, Rect>> heard;
    // Each observer is kept in a named const for the rest of the test, so it hears every
    // notification until the test ends.
    const auto listen = [&](std::string_view name) {
        return vx::platform::foundation::ScopedObserver(
            std::string(name), nullptr, [&heard](const vx::platform::foundation::Notification& n) {
                heard.emplace_back(n.name, Application::keyboardEndFrame(n));
            });
    };
    const auto shows = listen(KeyboardWillShowNotification);
    const auto hides = listen(KeyboardWillHideNotification);
    auto field = std::make_shared<TextField>(Rect(10, 10, 300, 31));
    f.window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // With a hardware keyboard no host view is added and the keyboard is not counted as shown.
    EXPECT_FALSE(app.isKeyboardShown());
    for (const auto& sub : f.window->subviews())
        EXPECT_NE(sub->className(), "UIPeripheralHostView");
    // Removing the field ends the editing, which sends the hide notification.
    field->removeFromSuperview();
    // A zero-height rect at y 480 lies on the window's bottom edge.
    const Rect bottom(0, 480, 320, 0);
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, Rect>>{
                         {std::string(KeyboardWillShowNotification), bottom},
                         {std::string(KeyboardWillHideNotification), bottom}}));
}

TEST_F(ChromeTest, PlainlyAddedViewsStayBelowTheWindowsUpperLayers) {
    auto f = launch(std::make_shared<ViewController>());
    auto lock = std::make_shared<View>(f.window->bounds());
    // The lock view fills the window in the Lock layer.
    f.window->addSubviewInLayer(lock, WindowLayer::Lock);
    auto modal = std::make_shared<ViewController>();
    f.nav->presentModalViewController(modal, false);
    // The modal's view is added after the lock yet stays below it.
    EXPECT_EQ(f.window->subviews().back(), lock) << "a modal screen opens beneath the lock";
    // The lock covers the whole window, so it takes a touch at the centre.
    EXPECT_EQ(f.window->hitTest({160, 240}), lock.get());
    AlertViewDelegate listener;
    // This alert has a delegate and an extra button; the message below has no delegate and only
    // one button.
    auto question = AlertView::create("Replace?", "", &listener, "No", {"Yes"});
    question->show();
    EXPECT_EQ(f.window->subviews().back(), lock) << "a question waits beneath the lock";
    auto message = AlertView::create("Wrong password", "", nullptr, "OK");
    message->show();
    EXPECT_EQ(f.window->subviews().back().get(), message->panelView()) << "a message only informs: it shows";
}

TEST_F(ChromeTest, TheWindowFollowsTheScreenItIsGiven) {
    auto& app = Application::sharedApplication();
    // The Pad idiom makes the split controller show the master beside the detail in landscape.
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    auto master = std::make_shared<ViewController>();
    master->setTitle("Files");
    auto detail = std::make_shared<ViewController>();
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers(
        {std::make_shared<NavigationController>(master), std::make_shared<NavigationController>(detail)});
    auto window = std::make_shared<Window>(app.orientedScreenBounds());
    window->setRootViewController(split);
    window->makeKeyAndVisible();

    struct Case {
        Size screen;
        bool landscape;
        Rect window;
        bool masterShown;
    };
    // Each row gives a screen size, the expected orientation, the window frame and whether the
    // master is shown. Portrait sizes hide the master. Portrait and the first landscape size come
    // back after larger sizes, to show the layout recovers.
    const Case cases[] = {
        {{1024, 768}, true, {0, 0, 1024, 768}, true},
        {{768, 1024}, false, {0, 0, 768, 1024}, false},
        {{1280, 800}, true, {0, 0, 1280, 800}, true},
        {{1600, 1000}, true, {0, 0, 1600, 1000}, true},
        {{768, 1024}, false, {0, 0, 768, 1024}, false},
        {{1024, 768}, true, {0, 0, 1024, 768}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height));
        // Changing the screen size must carry over to the window's frame and the status bar
        // orientation.
        app.setScreenSize(c.screen);
        EXPECT_EQ(isLandscape(app.statusBarOrientation()), c.landscape);
        EXPECT_EQ(window->frame(), c.window);
        const Rect root = split->view()->frame();
        // For a 1024×768 screen this is (0, 20, 1024, 748).
        EXPECT_EQ(root, Rect(0, 20, c.window.width(), c.window.height() - 20)) << "below the status bar";
        EXPECT_EQ(split->isMasterHidden(), !c.masterShown);
        // A touch near the right edge lands in the detail pane.
        View* hit = window->hitTest({c.window.width() - 30, c.window.height() / 2});
        EXPECT_TRUE(within(hit, detail->view().get())) << c.window.width();
        if (!c.masterShown)
            continue;
        // The files' pane keeps its width beside the detail, whatever size came before.
        const Rect left = split->master()->view()->frame();
        const Rect right = split->detail()->view()->frame();
        // The master keeps SplitViewController::masterWidth whatever the window's width.
        EXPECT_EQ(left.width(), SplitViewController::masterWidth);
        EXPECT_LE(left.maxX(), right.x());
        // The detail runs to the window's right edge.
        EXPECT_EQ(right.maxX(), c.window.width());
        EXPECT_TRUE(within(window->hitTest({left.maxX() - 5, c.window.height() / 2}), master->view().get()));
    }
}

TEST_F(ChromeTest, ThePortraitMasterPopoverIsAViewAndATapOutsideClosesIt) {
    auto& app = Application::sharedApplication();
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    auto master = std::make_shared<ViewController>();
    master->setTitle("Files");
    auto detail = std::make_shared<ViewController>();
    auto detailNav = std::make_shared<NavigationController>(detail);
    auto split = std::make_shared<SplitViewController>();
    // Here the master is not wrapped in a navigation controller, while the detail is.
    split->setViewControllers({master, detailNav});
    auto window = std::make_shared<Window>(app.orientedScreenBounds());
    window->setRootViewController(split);
    window->makeKeyAndVisible();
    ASSERT_TRUE(split->isMasterHidden());
    // The split's master item goes on the detail's left and takes the master's title.
    detail->navigationItem().setLeftBarButtonItem(split->masterBarButtonItem());
    auto* item = dynamic_cast<BarButton*>(detailNav->navigationBar()->leftView());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), "Files");
    // Firing the item opens the master in a popover.
    item->sendActionsForControlEvents(ControlEventTouchUpInside);
    const auto& popover = split->masterPopover();
    ASSERT_TRUE(popover->isPopoverVisible());
    ASSERT_NE(popover->panelView(), nullptr);
    EXPECT_TRUE(master->view()->isDescendantOf(popover->panelView()));
    EXPECT_TRUE(within(hitAtCentre(*window, *master->view()), master->view().get()));
    // A point away from the popover's content lands on the panel view itself, which is a Control
    // acting as the shade.
    auto* shade = dynamic_cast<Control*>(window->hitTest({700, 900}));
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade, popover->panelView());
    // Firing the shade's touch-up closes the popover and removes its panel.
    shade->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(popover->panelView(), nullptr);
}

// A click inside a popover or a tablet's sheet that nothing there takes (the words of a switch row,
// the room below the rows, the sheet's title) leaves it open; only a click outside closes it.
TEST_F(ChromeTest, AClickInsideAPopoverOrATabletsSheetIsNoTapOutside) {
    auto& app = Application::sharedApplication();
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    auto f = launch(std::make_shared<ViewController>());
    // Two rows, and only the first has the switch as its accessory view.
    struct Rows : TableViewDataSource, TableViewDelegate {
        std::shared_ptr<Switch> flip = std::make_shared<Switch>();
        std::vector<int> chosen;
        int numberOfRows(TableView&, int) override { return 2; }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& p) override {
            auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
            cell->textLabel()->setText(p.row == 0 ? "Apply to all" : "Skip");
            cell->setAccessoryView(p.row == 0 ? flip : nullptr);
            return cell;
        }
        void didSelectRow(TableView&, const IndexPath& p) override { chosen.push_back(p.row); }
    } rows;
    struct Told : PopoverControllerDelegate {
        int dismissed = 0;
        void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissed; }
    } told;
    auto content = std::make_shared<ViewController>();
    PopoverController popover(content);
    popover.setPopoverContentSize({320, 300});
    popover.setDelegate(&told);
    // The popover is presented without animation, so it is visible as soon as the call returns.
    popover.presentFromRect({100, 100, 10, 10}, f.nav->view().get(), false);
    ASSERT_TRUE(popover.isPopoverVisible());
    // The table is added after presenting and fills the content view.
    auto table = std::make_shared<TableView>(content->view()->bounds());
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    content->view()->addSubview(table);
    table->reloadData();
    // Converts table coordinates to window coordinates for sendTap.
    const auto inWindow = [&](Point at) { return table->convertPoint(at, nullptr); };
    const Rect first = table->rectForRow({0, 0});

    // The tap lands 30 points into the first row, on its label. It flips the switch, and the check
    // on chosen further down shows it selected no row.
    f.window->sendTap(inWindow({first.x() + 30, first.midY()}));
    EXPECT_TRUE(rows.flip->isOn()) << "the words flipped their switch";
    EXPECT_TRUE(popover.isPopoverVisible()) << "a click on the words is no tap outside";
    // The tap lands 40 points below the second row, still inside the 300-point content.
    f.window->sendTap(inWindow({first.midX(), table->rectForRow({0, 1}).maxY() + 40}));
    EXPECT_TRUE(popover.isPopoverVisible()) << "nor one below the rows";
    EXPECT_EQ(told.dismissed, 0);
    EXPECT_TRUE(rows.chosen.empty());
    // The panel's first subview is taken as the popover's box. A tap 20 points past its
    // bottom-right corner is outside it.
    const Rect box = popover.panelView()->subviews().front()->convertRect(
        popover.panelView()->subviews().front()->bounds(), nullptr);
    f.window->sendTap({box.maxX() + 20, box.maxY() + 20});
    EXPECT_FALSE(popover.isPopoverVisible()) << "a click outside closes it";
    // The delegate hears exactly one dismissal, from the tap outside.
    EXPECT_EQ(told.dismissed, 1);

    struct Recorder : ActionSheetDelegate {
        std::vector<int> clicks;
        void clickedButtonAtIndex(ActionSheet&, int index) override { clicks.push_back(index); }
    } recorder;
    auto sheet = ActionSheet::create("Sort by", &recorder, "Cancel", "", {"Name", "Date"});
    sheet->showInView(f.nav->view().get());
    ASSERT_NE(sheet->panelView(), nullptr);
    const Label* title = nullptr;
    // Finds the label showing the sheet's title anywhere in its panel.
    std::function<void(View&)> find = [&](View& v) {
        if (auto* label = dynamic_cast<Label*>(&v); label && label->text() == "Sort by")
            title = label;
        for (auto& sub : v.subviews())
            find(*sub);
    };
    find(*sheet->panelView());
    ASSERT_NE(title, nullptr);
    f.window->sendTap(centreInWindow(*title));
    // The panel is still there and no click reached the delegate.
    EXPECT_NE(sheet->panelView(), nullptr) << "a click on the sheet's title is no cancel";
    EXPECT_TRUE(recorder.clicks.empty());
}

TEST_F(ChromeTest, TabsAreButtonsThatSelectTheirScreens) {
    auto a = std::make_shared<ViewController>();
    a->setTitle("Transfer");
    auto b = std::make_shared<ViewController>();
    b->setTitle("History");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b});
    auto window = std::make_shared<Window>(Application::sharedApplication().orientedScreenBounds());
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    ASSERT_NE(tabs->tabBar(), nullptr);
    // The tab bar has one button per view controller.
    ASSERT_EQ(tabs->tabBar()->buttons().size(), 2u);
    auto second = tabs->tabBar()->buttons()[1];
    EXPECT_EQ(hitAtCentre(*window, *second), second.get());
    // Firing the second button selects index 1, marks that button selected and puts b's view in
    // the window.
    second->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(tabs->tabBar()->buttons()[1]->isSelected());
    EXPECT_TRUE(b->view()->isDescendantOf(window.get()));
}
