/*
 * Drives the UI through the window's input entry points and checks where each input lands and what
 * it does. Those inputs are fingers, keys, text, wheel and trackpad scrolls, secondary clicks,
 * drops and outside pastes. Several tests share InputScreen, a 30-row table below a bar button
 * whose data source and delegate record selections, long presses, delete commits and scroll ends.
 * Others share ListKeys, a two-section list of names used for keyboard focus, type-ahead and
 * choosing several rows. Time is moved on with advance, so holds, coasting, double-tap windows and
 * type-ahead pauses depend on the seconds passed between inputs.
 */
#include "UiTestSupport.hpp"

#include "platform/pasteboard/ExternalClipboard.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "platform/ui/BarButton.hpp"
#include "platform/ui/BarButtonItem.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/DropEvent.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/Slider.hpp"
#include "platform/ui/SplitViewController.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace vx::platform::ui;
using InputTest = vx::tests::UiTest;

namespace {

// Thirty rows of 44 points under a 44-point bar with one button; each row holds after 0.8 s.
class InputScreen : public TableViewDataSource, public TableViewDelegate {
public:
    // The button covers x 0..80, y 0..44. The table fills the rest of the 320 by 480 window below
    // it, from y 44. reloadData comes last, once this object is both data source and delegate.
    InputScreen() {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        button = std::make_shared<Button>(ButtonType::Custom, Rect(0, 0, 80, 44));
        button->setTitle("Edit");
        button->addTarget(
            nullptr, [this](Control&) { ++buttonTaps; }, ControlEventTouchUpInside);
        table = std::make_shared<TableView>(Rect(0, 44, 320, 436));
        table->setDataSource(this);
        table->setDelegate(this);
        window->addSubview(table);
        window->addSubview(button);
        table->reloadData();
    }

    int numberOfRows(TableView&, int) override { return 30; }
    // Cells are reused, so the long-press recognizer is added only when a cell has none. When it
    // fires, it asks for the cell's current index path, so a reused cell reports the row it now
    // shows.
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& p) override {
        auto cell = t.dequeueReusableCell("row", TableViewCellStyle::Default);
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        if (cell->gestureRecognizers().empty())
            cell->addGestureRecognizer(
                std::make_shared<LongPressGestureRecognizer>([this](GestureRecognizer& g) {
                    if (auto path = table->indexPathForCell(dynamic_cast<TableViewCell*>(g.view())))
                        held.push_back(*path);
                }));
        return cell;
    }
    // Returning true marks this source as taking edit commits, which the delete-button cases rely
    // on.
    bool answersCommitEditing() const override { return true; }
    void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath& p) override {
        committed = p;
    }
    void didSelectRow(TableView&, const IndexPath& p) override { selected.push_back(p); }
    // One entry per let-go, telling whether the table goes on coasting after the finger lifts.
    void scrollViewDidEndDragging(TableView&, bool willDecelerate) override {
        scrollEnds.push_back(willDecelerate ? "let go, coasting" : "let go");
    }
    void scrollViewDidEndDecelerating(TableView&) override { scrollEnds.push_back("rested"); }

    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    std::shared_ptr<TableView> table;
    std::vector<std::string> scrollEnds;
    int buttonTaps = 0;
    std::vector<IndexPath> selected;
    std::vector<IndexPath> held;
    std::optional<IndexPath> committed;
};

// One scripted input. Down, Move and Up send finger 0 at the point; Wait lets the given seconds
// pass with no touch.
struct Step {
    enum Kind { Down, Move, Up, Wait } kind;
    Point at;
    double seconds = 0;
};

Step down(double x, double y) {
    return {Step::Down, {x, y}};
}
Step move(double x, double y) {
    return {Step::Move, {x, y}};
}
Step up(double x, double y) {
    return {Step::Up, {x, y}};
}
// Only Wait uses seconds; the other steps leave it at 0.
Step wait(double seconds) {
    return {Step::Wait, {}, seconds};
}

// Row n of the table lies at window y 44 + 44 n.
constexpr double row1 = 44 + 44 + 22;

// Expected result of one script: the rows selected, whether the table scrolled below its top, the
// rows long-pressed, the row showing delete, the row committed and the number of bar button taps.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<IndexPath> selected;
    bool scrolled;
    std::vector<IndexPath> held;
    std::optional<IndexPath> deleteShown;
    std::optional<IndexPath> committed;
    int buttonTaps;
};

} // namespace

TEST_F(InputTest, TouchSequencesOnATableAndABar) {
    const IndexPath r1{0, 1};
    // The wobble moves 4 and 5 points, within the slop, while the scroll drags 100 points up from
    // y 300. "Moving before 0.8 s" drags 80 points up to y 30, over the bar, and scrolls the
    // table. The delete cases stroke 100 points left along row 1, then tap x 300 on the same row
    // to hit its delete button, or tap two rows lower to hide it. The bar button is pressed at
    // (40, 22), and lifting at (42, 24) stays inside its 80 by 44 frame.
    const std::vector<Case> cases = {
        {"row tap selects it", {down(100, row1), up(100, row1)}, {r1}, false, {}, {}, {}, 0},
        {"a wobble within the slop is still a tap",
         {down(100, row1), move(104, row1 + 5), up(104, row1 + 5)},
         {r1},
         false,
         {},
         {},
         {},
         0},
        {"drag past the slop scrolls and selects nothing",
         {down(100, 300), move(100, 280), move(100, 200), up(100, 200)},
         {},
         true,
         {},
         {},
         {},
         0},
        {"holding 0.8 s is a long press, not a tap",
         {down(100, row1), wait(0.8), up(100, row1)},
         {},
         false,
         {r1},
         {},
         {},
         0},
        {"a shorter hold is a tap", {down(100, row1), wait(0.5), up(100, row1)}, {r1}, false, {}, {}, {}, 0},
        {"moving before 0.8 s is no long press",
         {down(100, row1), move(100, 30), wait(1), up(100, 30)},
         {},
         true,
         {},
         {},
         {},
         0},
        {"a leftward stroke shows the row's delete button",
         {down(250, row1), move(230, row1), move(150, row1 + 3), up(150, row1 + 3)},
         {},
         false,
         {},
         r1,
         {},
         0},
        {"the delete button deletes the row",
         {down(250, row1), move(150, row1), up(150, row1), down(300, row1), up(300, row1)},
         {},
         false,
         {},
         {},
         r1,
         0},
        {"a tap elsewhere only hides the delete button",
         {down(250, row1), move(150, row1), up(150, row1), down(100, row1 + 88), up(100, row1 + 88)},
         {},
         false,
         {},
         {},
         {},
         0},
        {"the bar button fires on lifting inside", {down(40, 22), up(42, 24)}, {}, false, {}, {}, {}, 1},
        {"dragging off the bar button cancels it",
         {down(40, 22), move(200, 300), up(200, 300)},
         {},
         false,
         {},
         {},
         {},
         0},
    };
    // A fresh screen for each case, so no selection, offset or delete button carries over to the
    // next.
    for (const auto& c : cases) {
        InputScreen screen;
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case Step::Down:
                screen.window->sendFinger(0, TouchPhase::Began, step.at);
                break;
            case Step::Move:
                screen.window->sendFinger(0, TouchPhase::Moved, step.at);
                break;
            case Step::Up:
                screen.window->sendFinger(0, TouchPhase::Ended, step.at);
                break;
            case Step::Wait:
                advance(step.seconds);
                break;
            }
        }
        EXPECT_EQ(screen.selected, c.selected) << c.name;
        // Every scrolling script drags upward, which moves the offset above 0.
        EXPECT_EQ(screen.table->contentOffset().y > 0, c.scrolled) << c.name;
        EXPECT_EQ(screen.held, c.held) << c.name;
        EXPECT_EQ(screen.table->rowShowingDelete(), c.deleteShown) << c.name;
        EXPECT_EQ(screen.committed, c.committed) << c.name;
        EXPECT_EQ(screen.buttonTaps, c.buttonTaps) << c.name;
        // No script leaves a finger down, so the button must never stay highlighted.
        EXPECT_FALSE(screen.button->isHighlighted()) << c.name;
    }
}

TEST_F(InputTest, AFlickCoastsToRestAndAnOverscrollBouncesBack) {
    InputScreen screen;
    auto& w = *screen.window;
    w.sendFinger(0, TouchPhase::Began, {100, 400});
    // Ten moves of 20 points, 16 ms apart: about 1250 points a second upward, fast enough that the
    // release starts coasting.
    for (double y = 380; y >= 200; y -= 20) {
        advance(0.016);
        w.sendFinger(0, TouchPhase::Moved, {100, y});
    }
    w.sendFinger(0, TouchPhase::Ended, {100, 200});
    // The offset at release; coasting must carry it further.
    const double released = screen.table->contentOffset().y;
    EXPECT_TRUE(screen.table->isDecelerating());
    advance(0.2);
    EXPECT_GT(screen.table->contentOffset().y, released);
    advance(10);
    EXPECT_FALSE(screen.table->isDecelerating());
    // The furthest the table can scroll: 30 rows of 44 points make 1320, less the 436-point view,
    // which is 884.
    const double end = 30 * 44 - 436;
    EXPECT_LE(screen.table->contentOffset().y, end);
    EXPECT_TRUE(screen.selected.empty());

    // Pulled down past the top, then let go: it springs back to the top.
    InputScreen pulled;
    pulled.window->sendFinger(0, TouchPhase::Began, {100, 100});
    // Dragging 200 points down from the top pulls the offset below 0.
    pulled.window->sendFinger(0, TouchPhase::Moved, {100, 300});
    EXPECT_LT(pulled.table->contentOffset().y, 0);
    // The finger rests a second before lifting. Two more seconds take the offset back to exactly
    // 0.
    advance(1);
    pulled.window->sendFinger(0, TouchPhase::Ended, {100, 300});
    advance(2);
    EXPECT_EQ(pulled.table->contentOffset().y, 0);
}

// A list tells its screen when the finger lets go and when coasting comes to rest (the browser makes
// the thumbnails of the rows then in sight); a wheel step is a let-go that does not coast, a tap no
// scroll at all.
TEST_F(InputTest, AListTellsWhenTheFingerLetsGoAndWhenItComesToRest) {
    {
        InputScreen screen;
        auto& w = *screen.window;
        w.sendFinger(0, TouchPhase::Began, {100, 400});
        for (double y = 380; y >= 200; y -= 20) {
            advance(0.016);
            w.sendFinger(0, TouchPhase::Moved, {100, y});
        }
        w.sendFinger(0, TouchPhase::Ended, {100, 200});
        // A flick reports its let-go with coasting at once, and "rested" only after time passes.
        EXPECT_EQ(screen.scrollEnds, std::vector<std::string>{"let go, coasting"}) << "a flick";
        advance(10);
        EXPECT_EQ(screen.scrollEnds, (std::vector<std::string>{"let go, coasting", "rested"})) << "a flick";
    }
    {
        InputScreen screen;
        auto& w = *screen.window;
        // A 100-point drag held 0.5 s before lifting ends with no coasting, so no "rested"
        // follows.
        w.sendFinger(0, TouchPhase::Began, {100, 400});
        advance(0.016);
        w.sendFinger(0, TouchPhase::Moved, {100, 300});
        advance(0.5);
        w.sendFinger(0, TouchPhase::Ended, {100, 300});
        advance(10);
        EXPECT_EQ(screen.scrollEnds, std::vector<std::string>{"let go"})
            << "a drag held still before lifting";
    }
    {
        InputScreen screen;
        ScrollEvent wheel;
        wheel.location = {100, 200};
        wheel.dy = 1;
        // One wheel notch reports a let-go with no coasting and never a rest.
        screen.window->sendScroll(wheel);
        EXPECT_EQ(screen.scrollEnds, std::vector<std::string>{"let go"}) << "a wheel notch";
    }
    {
        InputScreen screen;
        // A tap moves nothing, so no scroll end is reported.
        screen.window->sendFinger(0, TouchPhase::Began, {100, row1});
        screen.window->sendFinger(0, TouchPhase::Ended, {100, row1});
        EXPECT_EQ(screen.scrollEnds, std::vector<std::string>{}) << "a tap";
    }
}

TEST_F(InputTest, WheelScrollsWithinTheEndsAndControlWheelZooms) {
    InputScreen screen;
    ScrollEvent wheel;
    wheel.location = {100, 200};
    wheel.dy = 3;
    // sendScroll returns true because the table took the scroll.
    EXPECT_TRUE(screen.window->sendScroll(wheel));
    // Three rows a notch in a list.
    EXPECT_EQ(screen.table->contentOffset().y, 3 * TableView::kRowsPerWheelNotch * screen.table->rowHeight());
    wheel.dy = -100;
    // A large negative step stops at the top, 0.
    screen.window->sendScroll(wheel);
    EXPECT_EQ(screen.table->contentOffset().y, 0);

    // Names content as the view to zoom and records the scale at the end of each zoom.
    class Zoom : public ScrollViewDelegate {
    public:
        View* viewForZoomingInScrollView(ScrollView&) override { return content.get(); }
        void scrollViewDidEndZooming(ScrollView&, View*, double scale) override { ended.push_back(scale); }
        std::shared_ptr<View> content = std::make_shared<View>(Rect(0, 0, 320, 480));
        std::vector<double> ended;
    } zoom;
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    scroll->addSubview(zoom.content);
    scroll->setDelegate(&zoom);
    scroll->setMaximumZoomScale(4);
    window->addSubview(scroll);
    ScrollEvent pinch;
    pinch.location = {160, 240};
    // With Control held, dy -1 zooms in by a factor of 1.1 around the pointer at (160, 240).
    pinch.dy = -1;
    pinch.modifiers = ModifierControl;
    window->sendScroll(pinch);
    // At scale 1.1, the content point at x 160 lands at 176, so the offset moves by 16 to keep it
    // under the pointer.
    EXPECT_NEAR(scroll->zoomScale(), 1.1, 1e-9);
    ASSERT_EQ(zoom.ended.size(), 1u);
    // The point under the pointer stays under it.
    EXPECT_NEAR(scroll->contentOffset().x, 16, 1e-6);
    // Two fingers spreading to twice their distance double the scale.
    window->sendFinger(0, TouchPhase::Began, {140, 240});
    // The fingers start 40 points apart (x 140 and 180) and end 80 apart (x 120 and 200), which
    // takes the scale from 1.1 to 2.2.
    window->sendFinger(1, TouchPhase::Began, {180, 240});
    window->sendFinger(1, TouchPhase::Moved, {200, 240});
    window->sendFinger(0, TouchPhase::Moved, {120, 240});
    window->sendFinger(0, TouchPhase::Ended, {120, 240});
    window->sendFinger(1, TouchPhase::Ended, {200, 240});
    EXPECT_NEAR(scroll->zoomScale(), 2.2, 1e-9);
}

TEST_F(InputTest, SwitchesAndSlidersFollowTheFinger) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    // A zero-size frame at (10, 10); the tap at (40, 20) still reaches the switch, so the switch
    // gives itself a size.
    auto flip = std::make_shared<Switch>(Rect(10, 10, 0, 0));
    auto slider = std::make_shared<Slider>(Rect(10, 100, 223, 23));
    window->addSubview(flip);
    window->addSubview(slider);
    std::vector<float> values;
    slider->addTarget(
        nullptr, [&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); },
        ControlEventValueChanged);
    // Each tap flips the switch, so two taps take it on and then off.
    window->sendTap({40, 20});
    EXPECT_TRUE(flip->isOn());
    window->sendTap({40, 20});
    EXPECT_FALSE(flip->isOn());

    // The track runs from x 21.5 to 221.5 in the window.
    window->sendFinger(0, TouchPhase::Began, {121.5, 110});
    // The press at x 121.5 lies halfway along the 200-point track from 21.5, so the value is 0.5.
    // Dragging far past the end clamps it at 1.0, and lifting there adds no third change.
    window->sendFinger(0, TouchPhase::Moved, {500, 110});
    window->sendFinger(0, TouchPhase::Ended, {500, 110});
    EXPECT_EQ(values, (std::vector<float>{0.5f, 1.0f}));
    // A disabled switch ignores the tap and stays off.
    flip->setEnabled(false);
    window->sendTap({40, 20});
    EXPECT_FALSE(flip->isOn());
}

// A row's words label the switch beside them: a click on them, or Return on the row, flips it, as a
// desktop's labelled check box does, and chooses no row; a plain row is chosen as before.
TEST_F(InputTest, TheWordsOfASwitchRowFlipIt) {
    // Row 0 carries flip, row 2 the stuck switch, and row 1 no accessory. Cells are built afresh
    // each time rather than dequeued.
    struct Labelled : TableViewDataSource, TableViewDelegate {
        std::shared_ptr<Switch> flip = std::make_shared<Switch>(), stuck = std::make_shared<Switch>();
        std::vector<int> chosen;
        int numberOfRows(TableView&, int) override { return 3; }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& p) override {
            auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
            cell->textLabel()->setText(p.row == 0 ? "Apply to all" : p.row == 1 ? "Plain" : "Stuck");
            cell->setAccessoryView(p.row == 0 ? flip : p.row == 2 ? stuck : nullptr);
            return cell;
        }
        void didSelectRow(TableView&, const IndexPath& p) override { chosen.push_back(p.row); }
    } rows;
    rows.stuck->setEnabled(false);
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 480));
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window->addSubview(table);
    table->reloadData();
    // A point 30 points in from the row's left edge at mid height, on the row's words rather than
    // its switch.
    const auto words = [&](int row) {
        const Rect r = table->rectForRow({0, row});
        return Point{r.x() + 30, r.y() + r.height() / 2};
    };
    // A point 10 points into the flip switch at mid height, in window coordinates.
    const auto onSwitch = [&] {
        const Rect f = rows.flip->convertRect(rows.flip->bounds(), nullptr);
        return Point{f.x() + 10, f.y() + f.height() / 2};
    };
    int changes = 0;
    rows.flip->addTarget(
        nullptr, [&](Control&) { ++changes; }, ControlEventValueChanged);

    // Each step acts and then states the switch's expected value and the rows chosen so far. The
    // stuck switch must stay off throughout.
    const struct {
        const char* what;
        std::function<void()> act;
        bool on;
        std::vector<int> chosen;
    } steps[] = {
        {"a click on the words flips it on", [&] { window->sendTap(words(0)); }, true, {}},
        {"again, off", [&] { window->sendTap(words(0)); }, false, {}},
        {"a click on the switch flips it once", [&] { window->sendTap(onSwitch()); }, true, {}},
        {"a plain row is chosen", [&] { window->sendTap(words(1)); }, true, {1}},
        {"a switch that cannot flip keeps its row unchosen", [&] { window->sendTap(words(2)); }, true, {1}},
        {"Return on the focused row flips it",
         [&] {
             // Home focuses row 0, so Return acts on the "Apply to all" row and turns its switch
             // back off.
             ASSERT_TRUE(table->becomeFirstResponder());
             window->sendKey({Key::Home, {}, 0});
             window->sendKey({Key::Return, {}, 0});
         },
         false, {1}},
    };
    int expectedChanges = 0;
    for (const auto& step : steps) {
        const bool was = rows.flip->isOn();
        step.act();
        // The expected count rises only when the step changes the value, so an action that ran
        // twice for one flip would fail.
        expectedChanges += was != step.on ? 1 : 0;
        EXPECT_EQ(rows.flip->isOn(), step.on) << step.what;
        EXPECT_EQ(changes, expectedChanges) << step.what << ": its actions ran once per flip";
        EXPECT_EQ(rows.chosen, step.chosen) << step.what;
        EXPECT_FALSE(rows.stuck->isOn()) << step.what;
    }
}

TEST_F(InputTest, KeysEditTheFocusedField) {
    struct KeyCase {
        const char* name;
        std::string start;
        std::vector<KeyEvent> keys;
        std::string text;
        std::size_t selectionStart, selectionEnd;
    };
    // Control with a, c and v stands for select all, copy and paste.
    const KeyEvent left{Key::Left, {}, 0}, right{Key::Right, {}, 0}, shiftLeft{Key::Left, {}, ModifierShift},
        home{Key::Home, {}, 0}, end{Key::End, {}, 0}, back{Key::Backspace, {}, 0}, del{Key::Delete, {}, 0},
        all{Key::Character, "a", ModifierControl}, copy{Key::Character, "c", ModifierControl},
        paste{Key::Character, "v", ModifierControl};
    auto ch = [](std::string s) { return KeyEvent{Key::Character, std::move(s), 0}; };
    // Every case starts with the caret after the start text. For "abcd", two Shift-Lefts select
    // 2..4: X replaces them to give "abX" with the caret at 3, while a plain Left collapses to 2.
    // Backspace after "añ" removes ñ whole. Paste at the end of "ab" gives "abab" with the caret
    // at 4.
    const std::vector<KeyCase> cases = {
        {"typing inserts at the caret", "ac", {left, ch("b")}, "abc", 2, 2},
        {"backspace removes a whole character", "añ", {back}, "a", 1, 1},
        {"delete removes the character after the caret", "abc", {home, del}, "bc", 0, 0},
        {"shift-arrows select and typing replaces", "abcd", {shiftLeft, shiftLeft, ch("X")}, "abX", 3, 3},
        {"an arrow collapses a selection to its side", "abcd", {shiftLeft, shiftLeft, left}, "abcd", 2, 2},
        {"select all and backspace empties", "abc", {all, back}, "", 0, 0},
        {"copy and paste", "ab", {all, copy, end, paste}, "abab", 4, 4},
        {"arrows stop at the ends", "ab", {right, home, left}, "ab", 0, 0},
    };
    for (const auto& c : cases) {
        auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        auto field = std::make_shared<TextField>(Rect(10, 10, 200, 31));
        window->addSubview(field);
        field->setText(c.start);
        // (100, 25) lies inside the field, which spans x 10..210 and y 10..41, so the tap focuses
        // it.
        window->sendTap({100, 25});
        ASSERT_TRUE(field->isFirstResponder()) << c.name;
        // End puts the caret after the start text, wherever the tap left it.
        window->sendKey(end);
        for (const auto& k : c.keys)
            window->sendKey(k);
        EXPECT_EQ(field->text(), c.text) << c.name;
        EXPECT_EQ(field->selectionStart(), c.selectionStart) << c.name;
        EXPECT_EQ(field->selectionEnd(), c.selectionEnd) << c.name;
        field->resignFirstResponder();
    }
}

TEST_F(InputTest, SecureTextIsMaskedAndNeverCopiedOut) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto field = std::make_shared<TextField>(Rect(10, 10, 200, 31));
    field->setSecureTextEntry(true);
    field->setPlaceholder("Password");
    window->addSubview(field);
    window->sendTap({100, 25});
    // "pässword" is eight characters but nine bytes in UTF-8. The display shows eight bullets, one
    // for each character.
    window->sendText("pässword");
    EXPECT_EQ(field->text(), "pässword");
    EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    // The label read out is the placeholder, not the text.
    EXPECT_EQ(field->accessibilityLabel(), "Password");
    // With a known value on the pasteboard, neither copy nor cut may write to it, and the cut must
    // leave the text in place.
    vx::platform::pasteboard::Pasteboard::generalPasteboard().setString("before");
    window->sendKey({Key::Character, "a", ModifierControl});
    window->sendKey({Key::Character, "c", ModifierControl});
    window->sendKey({Key::Character, "x", ModifierControl});
    EXPECT_EQ(vx::platform::pasteboard::Pasteboard::generalPasteboard().string(), "before");
    EXPECT_EQ(field->text(), "pässword");
}

TEST_F(InputTest, TabMovesFocusInOrder) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    std::vector<std::shared_ptr<TextField>> fields;
    for (int i = 0; i < 3; ++i) {
        fields.push_back(std::make_shared<TextField>(Rect(10, 10 + 40 * i, 200, 31)));
        window->addSubview(fields.back());
    }
    // The hidden field is skipped. Tab wraps from the last field to the first, and Shift-Tab goes
    // back from the first to the last.
    fields[1]->setHidden(true);
    window->sendKey({Key::Tab, {}, 0});
    EXPECT_TRUE(fields[0]->isFirstResponder());
    window->sendKey({Key::Tab, {}, 0});
    EXPECT_TRUE(fields[2]->isFirstResponder());
    window->sendKey({Key::Tab, {}, 0});
    EXPECT_TRUE(fields[0]->isFirstResponder());
    window->sendKey({Key::Tab, {}, ModifierShift});
    EXPECT_TRUE(fields[2]->isFirstResponder());

}

// Return presses the one button the alert draws in bold: a question's Cancel (it never acts), the
// button typed text is for, or the one the alert names; Escape presses Cancel.
TEST_F(InputTest, ReturnPressesTheButtonAnAlertDrawsAsItsDefault) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    class Clicks : public AlertViewDelegate {
    public:
        void clickedButtonAtIndex(AlertView&, int index) override { clicked.push_back(index); }
        std::vector<int> clicked;
    };
    // Walks the whole tree under root, depth first, and collects the current titles of buttons
    // drawn in a bold font.
    const auto boldTitles = [](const View& root) {
        std::vector<std::string> titles;
        const std::function<void(const View&)> walk = [&](const View& view) {
            if (const auto* button = dynamic_cast<const Button*>(&view); button && button->titleFont().bold)
                titles.push_back(button->currentTitle());
            for (const auto& sub : view.subviews())
                walk(*sub);
        };
        walk(root);
        return titles;
    };
    // One alert set-up: the cancel title, the other titles, the style, an index to name as the
    // default, and the title Return must press.
    const struct Case {
        std::string name;
        std::string cancel;
        std::vector<std::string> others;
        AlertViewStyle style;
        int named; // -1: none named
        std::string pressed;
    } cases[] = {
        {"a question", "Cancel", {"Forget"}, AlertViewStyle::Default, -1, "Cancel"},
        {"a question of three", "Cancel", {"Replace", "Keep Both"}, AlertViewStyle::Default, -1, "Cancel"},
        {"a password", "Cancel", {"OK"}, AlertViewStyle::SecureTextInput, -1, "OK"},
        {"a default named", "Decline", {"Show Code"}, AlertViewStyle::Default, 1, "Show Code"},
        {"a notice", "OK", {}, AlertViewStyle::Default, -1, "OK"},
        {"no cancel button", "", {"Open", "Save"}, AlertViewStyle::Default, -1, "Open"},
    };
    // Questions make Cancel the default. A secure text style makes OK the default. A named index
    // of 1 picks "Show Code". With no cancel title, the first other button, "Open", is the
    // default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clicks clicks;
        auto alert = AlertView::create("Title", "", &clicks, c.cancel, c.others);
        alert->setAlertViewStyle(c.style);
        if (c.named >= 0)
            alert->setDefaultButtonIndex(c.named);
        alert->show();
        ASSERT_TRUE(alert->panelView());
        EXPECT_EQ(boldTitles(*alert->panelView()), std::vector<std::string>{c.pressed}) << "drawn as the default";
        // Return goes to the window, and the alert in front takes it.
        window->sendKey({Key::Return, {}, 0});
        ASSERT_EQ(clicks.clicked.size(), 1u);
        EXPECT_EQ(alert->buttonTitleAtIndex(clicks.clicked.front()), c.pressed) << "pressed by Return";
        EXPECT_FALSE(alert->isVisible());
    }
    Clicks clicks;
    // Escape presses Cancel at index 0 and leaves no alert in front.
    AlertView::create("Delete?", "", &clicks, "Cancel", {"Delete"})->show();
    window->sendKey({Key::Escape, {}, 0});
    EXPECT_EQ(clicks.clicked, (std::vector<int>{0}));
    EXPECT_FALSE(AlertView::frontAlert());
}

TEST_F(InputTest, NothingBeneathAnInputBarrierTakesTouchesOrKeys) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto button = std::make_shared<Button>(ButtonType::Custom, Rect(0, 0, 80, 44));
    int taps = 0;
    button->addTarget(
        nullptr, [&](Control&) { ++taps; }, ControlEventTouchUpInside);
    auto beneath = std::make_shared<TextField>(Rect(10, 100, 200, 31));
    window->addSubview(button);
    window->addSubview(beneath);
    // The field beneath has the focus before the lock goes up.
    beneath->becomeFirstResponder();
    // A lock covering only the lower half still keeps the upper half from input.
    auto lock = std::make_shared<View>(Rect(0, 240, 320, 240));
    auto code = std::make_shared<TextField>(Rect(10, 60, 200, 31)); // in the lock, in sight
    lock->addSubview(code);
    lock->setInputBarrier(true);
    window->addSubview(lock);

    // (40, 22) is on the button, above the lock's top edge at y 240, yet the tap is blocked.
    window->sendTap({40, 22});
    EXPECT_EQ(taps, 0);
    // Text and keys are refused and never reach the focused field beneath.
    EXPECT_FALSE(window->sendText("x"));
    window->sendKey({Key::Character, "y", 0});
    EXPECT_EQ(beneath->text(), "");
    // Tab moves focus into the lock's own field, which then takes text.
    window->sendKey({Key::Tab, {}, 0});
    EXPECT_TRUE(code->isFirstResponder());
    window->sendText("1234");
    EXPECT_EQ(code->text(), "1234");

    // A panel the lock itself shows lies above it and takes input.
    auto panel = std::make_shared<Button>(ButtonType::Custom, Rect(0, 400, 80, 44));
    int panelTaps = 0;
    panel->addTarget(
        nullptr, [&](Control&) { ++panelTaps; }, ControlEventTouchUpInside);
    // Added after the lock, so it lies above the lock in the window.
    window->addSubview(panel);
    window->sendTap({40, 420});
    EXPECT_EQ(panelTaps, 1);

    // With the lock gone, the button takes taps again.
    lock->removeFromSuperview();
    window->sendTap({40, 22});
    EXPECT_EQ(taps, 1);
}

TEST_F(InputTest, TapRecognisersCountTapsAndEveryViewHasARole) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto area = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->addSubview(area);
    int singles = 0, doubles = 0;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
    twice->setNumberOfTapsRequired(2);
    area->addGestureRecognizer(single);
    area->addGestureRecognizer(twice);
    // Two taps 2 points apart with no time between them fire the single once and complete the
    // double. The second tap counts toward the double, not as another single.
    window->sendTap({100, 100});
    window->sendTap({102, 101});
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 1);
    // A second later a tap is a single again and the double does not fire.
    advance(1);
    window->sendTap({100, 100});
    EXPECT_EQ(singles, 2);
    EXPECT_EQ(doubles, 1);

    InputScreen screen;
    // The button's label comes from its title "Edit", and an InfoLight badge reads "Info". A row
    // is read by its text until a label is set.
    EXPECT_EQ(screen.button->accessibilityRole(), AccessibilityRole::Button);
    EXPECT_EQ(screen.button->accessibilityLabel(), "Edit");
    EXPECT_EQ(Button(ButtonType::InfoLight).accessibilityLabel(), "Info");
    auto cell = screen.table->cellForRow({0, 2});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessibilityRole(), AccessibilityRole::Row);
    EXPECT_EQ(cell->accessibilityLabel(), "Row 2");
    cell->setAccessibilityLabel("Third");
    EXPECT_EQ(cell->accessibilityLabel(), "Third");
}

TEST_F(InputTest, EscapeCancelsASheetThenGoesBack) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto first = std::make_shared<ViewController>("First");
    auto nav = std::make_shared<NavigationController>(first);
    window->setRootViewController(nav);
    nav->pushViewController(std::make_shared<ViewController>("Second"), false);
    // Second was pushed over First, so the navigation stack is two deep.
    ASSERT_EQ(window->topViewController()->nibName(), "Second");

    class Sheet : public ActionSheetDelegate {
    public:
        void clickedButtonAtIndex(ActionSheet&, int index) override { clicked.push_back(index); }
        std::vector<int> clicked;
    } sheetDelegate;
    auto sheet = ActionSheet::create("Sort", &sheetDelegate, "Cancel", "", {"Name", "Date"});
    sheet->showInView(window.get());
    // Escape cancels the sheet first, reporting its cancel index, and leaves Second on top. The
    // next Escape pops Second. With only First left, Escape goes unhandled.
    EXPECT_TRUE(window->sendKey({Key::Escape, {}, 0}));
    EXPECT_EQ(sheetDelegate.clicked, (std::vector<int>{sheet->cancelButtonIndex()}));
    EXPECT_EQ(window->topViewController()->nibName(), "Second") << "the sheet went first";
    EXPECT_TRUE(window->sendKey({Key::Escape, {}, 0}));
    EXPECT_EQ(window->topViewController()->nibName(), "First");
    EXPECT_FALSE(window->sendKey({Key::Escape, {}, 0})) << "nothing left to go back from";
}

// A sheet raised while a field is being edited (a bar button of a text screen) lies where the
// keyboard was: its buttons take a finger, not the keyboard in front of every panel.
TEST_F(InputTest, ASheetShownWhileEditingTakesTheFingerNotTheKeyboard) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->setRootViewController(std::make_shared<ViewController>("Editor"));
    window->makeKeyAndVisible();
    auto field = std::make_shared<TextField>(Rect(10, 80, 300, 31));
    window->addSubview(field);
    // Tapping the field at y 95 focuses it and shows the keyboard.
    window->sendTap({100, 95});
    ASSERT_TRUE(Application::sharedApplication().isKeyboardShown());

    class Sheet : public ActionSheetDelegate {
    public:
        void clickedButtonAtIndex(ActionSheet&, int index) override { clicked.push_back(index); }
        std::vector<int> clicked;
    } delegate;
    auto sheet = ActionSheet::create("", &delegate, "Cancel", "", {"Change Encoding", "Done"});
    // Showing the sheet takes the focus from the field and hides the keyboard.
    sheet->showInView(window.get());
    EXPECT_FALSE(Application::sharedApplication().isKeyboardShown());
    EXPECT_FALSE(field->isFirstResponder());
    std::optional<Point> done;
    // Searches the whole window for a button read as "Done" and takes its centre in window
    // coordinates.
    const std::function<void(View&)> find = [&](View& v) {
        if (v.accessibilityLabel() == "Done" && v.accessibilityRole() == AccessibilityRole::Button) {
            const Rect r = v.convertRect(v.bounds(), nullptr);
            done = Point{r.midX(), r.midY()};
        }
        for (const auto& sub : v.subviews())
            find(*sub);
    };
    find(*window);
    ASSERT_TRUE(done);
    window->sendTap(*done);
    // With no destructive title, "Change Encoding" is index 0 and "Done" index 1.
    EXPECT_EQ(delegate.clicked, (std::vector<int>{1}));
}

TEST_F(InputTest, ADragOnAScrollViewScrollsUnlessAControlKeepsTheTouch) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    scroll->setContentSize({320, 2000});
    auto content = std::make_shared<View>(Rect(0, 0, 320, 2000));
    auto button = std::make_shared<Button>(ButtonType::Custom, Rect(0, 300, 320, 100));
    int taps = 0, cancels = 0;
    button->addTarget(
        nullptr, [&](Control&) { ++taps; }, ControlEventTouchUpInside);
    button->addTarget(
        nullptr, [&](Control&) { ++cancels; }, ControlEventTouchCancel);
    scroll->addSubview(content);
    scroll->addSubview(button);
    window->addSubview(scroll);

    // Dragging 60 points up on the bare content scrolls it by 60.
    window->sendFinger(0, TouchPhase::Began, {100, 100});
    window->sendFinger(0, TouchPhase::Moved, {100, 40});
    EXPECT_TRUE(scroll->isDragging());
    window->sendFinger(0, TouchPhase::Ended, {100, 40});
    EXPECT_EQ(scroll->contentOffset().y, 60);

    // On the button the drag stays the button's: no scrolling, and lifting inside its margin taps.
    window->sendFinger(0, TouchPhase::Began, {100, 300});
    window->sendFinger(0, TouchPhase::Moved, {100, 280});
    window->sendFinger(0, TouchPhase::Ended, {100, 280});
    EXPECT_EQ(scroll->contentOffset().y, 60);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(cancels, 0);
}

// Three pages of 340 points side by side, each a scroll view whose content fits it, as the readers
// lay out their pages.
struct PagedScreen {
    // The 340-point pager sits in a 320-point window, and each 320-point page starts at 340 times
    // its index, leaving 20 points between pages. Each page's content is exactly its own size.
    PagedScreen() {
        window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        pager = std::make_shared<ScrollView>(Rect(0, 0, 340, 480));
        pager->setPagingEnabled(true);
        pager->setContentSize({3 * 340, 480});
        for (int i = 0; i < 3; ++i) {
            auto page = std::make_shared<ScrollView>(Rect(340 * i, 0, 320, 480));
            page->addSubview(std::make_shared<View>(Rect(0, 0, 320, 480)));
            pager->addSubview(page);
        }
        window->addSubview(pager);
    }
    // The pager offset in pages; for example, 680 gives page 2.
    double page() const { return pager->contentOffset().x / 340; }
    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> pager;
};

TEST_F(InputTest, APagingViewComesToRestOnWholePages) {
    struct Case {
        std::string name;
        double startPage;
        double across; // the finger's way, in points (negative: to the left, towards later pages)
        double stepSeconds;
        bool restsBeforeLifting;
        double page;
        bool follows = true;   // the content moves with the finger
        bool replaced = false; // the page under the finger is replaced before it lifts
    };
    // Slow cases spread their moves over 0.8 s; flicks cover 80 points in 0.08 s. Cases that move
    // toward a page that does not exist expect the pager not to follow the finger at all.
    const Case cases[] = {
        {"a slow drag short of half a page springs back", 0, -120, 0.1, true, 0},
        {"a slow drag past half a page turns it", 0, -200, 0.1, true, 1},
        {"a quick flick turns it short of half way", 0, -80, 0.01, false, 1},
        {"a flick back turns back", 1, 80, 0.01, false, 0},
        {"a long drag turns one page only", 0, -300, 0.1, true, 1},
        {"a drag before the first page stays on it", 0, 200, 0.1, true, 0, false},
        {"a flick past the last page stays on it", 2, -80, 0.01, false, 2, false},
        {"the page under the finger replaced on the way", 0, -200, 0.1, true, 1, true, true},
    };
    for (const Case& c : cases) {
        PagedScreen screen;
        screen.pager->setContentOffset({c.startPage * 340, 0});
        auto& w = *screen.window;
        w.sendFinger(0, TouchPhase::Began, {160, 240});
        // Eight equal moves of across/8, each stepSeconds apart.
        for (int i = 1; i <= 8; ++i) {
            advance(c.stepSeconds);
            w.sendFinger(0, TouchPhase::Moved, {160 + c.across * i / 8, 240});
        }
        EXPECT_EQ(screen.pager->isDragging(), c.follows)
            << c.name << ": the page that fits leaves the drag to the pager";
        // Removes page 0's content while the finger is still down; the turn must still finish.
        if (c.replaced)
            screen.pager->subviews().front()->subviews().front()->removeFromSuperview();
        // Resting 0.2 s before lifting, so the page is decided by distance alone, as the slow
        // cases' names say.
        if (c.restsBeforeLifting)
            advance(0.2);
        w.sendFinger(0, TouchPhase::Ended, {160 + c.across, 240});
        // Two seconds after lifting, the pager must be at rest on a whole page.
        advance(2);
        EXPECT_EQ(screen.page(), c.page) << c.name;
        EXPECT_FALSE(screen.pager->isDecelerating()) << c.name;
    }
}

TEST_F(InputTest, AWheelTurnsAPagingViewAPageANotchAndPassesOnAtItsEnds) {
    PagedScreen screen;
    ScrollEvent wheel;
    wheel.location = {160, 240};
    wheel.dx = 1;
    // dx 1 turns one page to the right, and sendScroll reports that it was taken.
    EXPECT_TRUE(screen.window->sendScroll(wheel));
    EXPECT_EQ(screen.page(), 1) << "right";
    wheel.dx = 0;
    wheel.dy = 1;
    EXPECT_TRUE(screen.window->sendScroll(wheel));
    EXPECT_EQ(screen.page(), 2) << "down, where the pages lie side by side";
    EXPECT_FALSE(screen.window->sendScroll(wheel)) << "past the last page nothing takes it";
    EXPECT_EQ(screen.page(), 2);
    wheel.dy = -3;
    EXPECT_TRUE(screen.window->sendScroll(wheel));
    EXPECT_EQ(screen.page(), 1) << "a fast turn is still one page";

    // A trackpad's small steps turn a page once they add up to a quarter of one.
    wheel.precise = true;
    // Precise steps of 40 points add up against a quarter of 340, which is 85. The first step
    // stays on page 1, the second reaches 80, and the third passes 85 to turn to page 2.
    wheel.dy = 0;
    wheel.dx = 40;
    EXPECT_TRUE(screen.window->sendScroll(wheel));
    EXPECT_EQ(screen.page(), 1);
    EXPECT_TRUE(screen.window->sendScroll(wheel));
    EXPECT_TRUE(screen.window->sendScroll(wheel));
    EXPECT_EQ(screen.page(), 2);
}

// ---- Keys in a list ----------------------------------------------------------------------------

namespace {

// Names in two sections; taps and the pointer's modified clicks are recorded.
class Named : public TableViewDataSource, public TableViewDelegate {
public:
    // Five names in section 0 and eleven in section 1; rows are numbered within their section.
    std::vector<std::vector<std::string>> sections{
        {"apple", "Ångström", "banana", "berry", "blue"},
        {"cherry", "cocoa", "date", "elder", "fig", "grape", "kiwi", "lemon", "lime", "mango", "melon"}};
    std::vector<std::string> tapped, toggled, extended;
    bool choosesSeveral = true;

    const std::string& name(const IndexPath& p) const {
        return sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)];
    }
    int numberOfSections(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRows(TableView&, int s) override {
        return static_cast<int>(sections[static_cast<std::size_t>(s)].size());
    }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("row", TableViewCellStyle::Default);
        cell->textLabel()->setText(name(p));
        return cell;
    }
    // Type-ahead matches the typed letters against the row's name.
    std::optional<std::string> titleForTypeAhead(TableView&, const IndexPath& p) override { return name(p); }
    void didSelectRow(TableView&, const IndexPath& p) override { tapped.push_back(name(p)); }
    // Records the toggled row. The return value tells the table whether the list takes several
    // choices; when it is false, a modified click becomes a plain tap.
    bool toggleRow(TableView&, const IndexPath& p) override {
        toggled.push_back(name(p));
        return choosesSeveral;
    }
    // Records the range from the anchor row to the clicked row and answers like toggleRow.
    bool extendChoice(TableView&, const IndexPath& from, const IndexPath& to) override {
        extended.push_back(name(from) + ".." + name(to));
        return choosesSeveral;
    }
};

struct ListKeys {
    // A window 240 points high with the list filling it, so about five rows are in sight.
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 320, 240));
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 0, 320, 240));
    Named rows;

    ListKeys() {
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window->addSubview(table);
        table->reloadData();
    }
    // The name of the focused row, or "(none)" when no row has focus.
    std::string focused() const {
        const auto row = table->focusedRow();
        return row ? rows.name(*row) : "(none)";
    }
    void key(Key key, unsigned modifiers = 0) { window->sendKey({key, {}, modifiers}); }
};

} // namespace

// Each case starts from a fresh list with nothing focused; the keys arrive at the window, which
// gives the front list the keyboard when nothing has it.
TEST_F(InputTest, ListKeysMoveTheFocusedRowAndReturnTapsIt) {
    struct Case {
        std::string name;
        std::vector<Key> keys;
        std::string focused;
    };
    // Six Downs walk apple, Ångström, banana, berry and blue, then cross to cherry. From apple,
    // PageDown moves four rows, to blue. End reaches melon, the last row of section 1, and four
    // PageUps from there get back to apple.
    const std::vector<Case> cases{
        {"first Down lands on the first row", {Key::Down}, "apple"},
        {"Down crosses into the next section", {Key::Down, Key::Down, Key::Down, Key::Down, Key::Down, Key::Down},
         "cherry"},
        {"Up stops at the top", {Key::Down, Key::Up, Key::Up}, "apple"},
        {"End and Home", {Key::End}, "melon"},
        {"Home after End", {Key::End, Key::Home}, "apple"},
        // 240 points show about five 44-point rows: a page moves by one fewer.
        {"PageDown moves by a page", {Key::Down, Key::PageDown}, "blue"},
        {"PageUp stops at the top", {Key::End, Key::PageUp, Key::PageUp, Key::PageUp, Key::PageUp}, "apple"},
        {"PageDown stops at the end", {Key::End, Key::PageDown}, "melon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListKeys list;
        for (Key k : c.keys)
            list.key(k);
        // The keys gave the list the keyboard, though nothing had it at the start.
        EXPECT_TRUE(list.table->isFirstResponder());
        EXPECT_EQ(list.focused(), c.focused);
        // The focused row is scrolled into sight.
        const Rect row = list.table->rectForRow(*list.table->focusedRow());
        EXPECT_GE(row.y(), list.table->contentOffset().y);
        EXPECT_LE(row.maxY(), list.table->contentOffset().y + list.table->bounds().height());
        // Return reports the focused row as tapped, once.
        list.key(Key::Return);
        EXPECT_EQ(list.rows.tapped, std::vector<std::string>{c.focused}) << "Return opens as a tap";
    }
}

// In a desktop window a list's scroll bar is a desktop's: its thumb, pressed and dragged, takes the
// rows the way it goes, as far as it stands for. Off the thumb, and on a phone, a drag moves the rows
// with the finger.
TEST_F(InputTest, AListsScrollBarThumbIsDraggedInADesktopWindow) {
    struct Case {
        const char* name;
        bool desktop;
        Point from, to;
        double lowest, highest; // the offset after the drag
    };
    // 100 rows of 44 points in 240: the 36-point thumb travels 200 points for 4,160 of offset.
    const double far = 100 * (100 * 44 - 240) / (240 - 4 - 36.0);
    // Dragging the thumb 100 of its 200 points gives about 2080 of offset. Dragging the rows 100
    // points beside the bar moves them by roughly that much, hence the wide 50..200 range. On a
    // phone the downward drag at the thumb's place pulls the rows down, so the offset stays at or
    // below 0.
    const std::vector<Case> cases{
        {"the thumb dragged down", true, {316, 20}, {316, 120}, far - 1, far + 1},
        {"the rows dragged up beside it", true, {160, 180}, {160, 80}, 50, 200},
        {"a finger on the phone where the thumb is", false, {316, 20}, {316, 120}, -1e9, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application::sharedApplication().setInDesktopWindow(c.desktop);
        ListKeys list;
        // One section of 100 rows replaces the names before the drag.
        list.rows.sections = {std::vector<std::string>(100, "row")};
        list.table->reloadData();
        ASSERT_EQ(list.table->contentOffset().y, 0);
        list.window->sendFinger(0, TouchPhase::Began, c.from);
        for (int i = 1; i <= 10; ++i) {
            const double f = i / 10.0;
            list.window->sendFinger(0, TouchPhase::Moved,
                                    {c.from.x + (c.to.x - c.from.x) * f, c.from.y + (c.to.y - c.from.y) * f});
        }
        list.window->sendFinger(0, TouchPhase::Ended, c.to);
        EXPECT_GE(list.table->contentOffset().y, c.lowest);
        EXPECT_LE(list.table->contentOffset().y, c.highest);
        EXPECT_TRUE(list.rows.tapped.empty()) << "a drag opens nothing";
    }
    // Leaves the application out of desktop mode for the tests that follow.
    Application::sharedApplication().setInDesktopWindow(false);
}

// Any scroll view with a vertical bar has a desktop's scroll bar in a desktop window, as lists do:
// its thumb, pressed and dragged, takes the content as far as it stands for and no further than its
// end, over a button that would otherwise take the press. A view without the bar, a paging view
// and a phone leave the press to what lies under it.
TEST_F(InputTest, AScrollViewsThumbIsDraggedInADesktopWindow) {
    struct Case {
        const char* name;
        bool desktop, bar, paging;
        Point from, to;
        double lowest, highest; // the offset after the drag
        int taps;               // of the button under the thumb
    };
    // 2,000 points of content in 480: the 114-point thumb travels 362 points for 1,520 of offset.
    const double track = 480 - 4 - 476 * 480 / 2000.0, per = 1520 / track;
    // Dragging the thumb 100 points gives 100 times per, about 420. Dragging it to y 470 runs past
    // the track and stops at the 1520 end. Without the bar, with paging, or on a phone, the press
    // lands on the button at y 0..150 and stays inside it: nothing scrolls and lifting taps once.
    const std::vector<Case> cases{
        {"the thumb dragged down", true, true, false, {316, 20}, {316, 120}, 100 * per - 1, 100 * per + 1, 0},
        {"the thumb dragged past the track's end", true, true, false, {316, 20}, {316, 470}, 1520, 1520, 0},
        {"the content dragged up beside it", true, true, false, {160, 300}, {160, 200}, 50, 400, 0},
        {"a view that shows no bar", true, false, false, {316, 20}, {316, 120}, 0, 0, 1},
        {"a paging view", true, true, true, {316, 20}, {316, 120}, 0, 0, 1},
        {"a finger on the phone where the thumb is", false, true, false, {316, 20}, {316, 120}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application::sharedApplication().setInDesktopWindow(c.desktop);
        auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
        scroll->setContentSize({320, 2000});
        scroll->setShowsVerticalScrollIndicator(c.bar);
        scroll->setPagingEnabled(c.paging);
        auto button = std::make_shared<Button>(ButtonType::Custom, Rect(0, 0, 320, 150));
        int taps = 0;
        button->addTarget(
            nullptr, [&](Control&) { ++taps; }, ControlEventTouchUpInside);
        scroll->addSubview(button);
        window->addSubview(scroll);
        window->sendFinger(0, TouchPhase::Began, c.from);
        for (int i = 1; i <= 10; ++i) {
            const double f = i / 10.0;
            window->sendFinger(0, TouchPhase::Moved,
                               {c.from.x + (c.to.x - c.from.x) * f, c.from.y + (c.to.y - c.from.y) * f});
        }
        window->sendFinger(0, TouchPhase::Ended, c.to);
        EXPECT_GE(scroll->contentOffset().y, c.lowest);
        EXPECT_LE(scroll->contentOffset().y, c.highest);
        // A vertical thumb drag must never scroll sideways.
        EXPECT_EQ(scroll->contentOffset().x, 0);
        EXPECT_EQ(taps, c.taps);
    }
    Application::sharedApplication().setInDesktopWindow(false);
}

TEST_F(InputTest, TypingJumpsToANamesFirstLettersAndRepeatingALetterStepsThroughThem) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, double>> typed; // text, seconds since the last
        std::string focused;
    };
    // After "m", an "e" 0.2 s later narrows to melon, but after a 2 s pause the "e" starts again
    // and finds elder. Three "b"s step banana, berry, blue. "d" then "z" finds no "dz" and leaves
    // the focus on date. "å" finds "Ångström" and "LI" finds lime, whatever the case.
    const std::vector<Case> cases{
        {"one letter", {{"c", 0}}, "cherry"},
        {"letters typed together narrow the name", {{"m", 0}, {"e", 0.2}}, "melon"},
        {"case and accents of the name's own letters", {{"å", 0}}, "Ångström"},
        {"upper case typed", {{"L", 0}, {"I", 0.1}}, "lime"},
        {"the same letter again steps on", {{"b", 0}, {"b", 0.2}, {"b", 0.2}}, "blue"},
        {"a pause starts a new name", {{"m", 0}, {"e", 2}}, "elder"},
        {"no match leaves the focus", {{"d", 0}, {"z", 0.2}}, "date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListKeys list;
        for (const auto& [text, pause] : c.typed) {
            // The first pause is 0, so the first letter of each case starts a new name.
            advance(pause);
            list.window->sendText(text);
        }
        EXPECT_EQ(list.focused(), c.focused);
        EXPECT_TRUE(list.rows.tapped.empty()) << "typing only moves the focus";
    }
}

TEST_F(InputTest, SpaceAndModifiedClicksChooseRowsThroughTheDelegate) {
    Application::sharedApplication().setInDesktopWindow(true);
    ListKeys list;
    // Row 2 of section 0 is banana; the point lies 20 points into it from its top and left.
    const Point banana{20, list.table->rectForRow({0, 2}).y() + 20};
    list.window->sendFinger(0, TouchPhase::Began, banana);
    list.window->sendFinger(0, TouchPhase::Ended, banana);
    EXPECT_EQ(list.rows.tapped, std::vector<std::string>{"banana"});
    EXPECT_TRUE(list.table->isFirstResponder()) << "a click in the window gives the list the keyboard";
    EXPECT_EQ(list.focused(), "banana");

    advance(1); // taps far apart, not a double click
    const Point apple{20, list.table->rectForRow({0, 0}).y() + 20};
    // Control-click on apple toggles it and taps nothing.
    list.window->sendFinger(0, TouchPhase::Began, apple, ModifierControl);
    list.window->sendFinger(0, TouchPhase::Ended, apple);
    advance(1);
    // From apple, three Downs reach berry, and Space toggles it.
    list.key(Key::Down);
    list.key(Key::Down);
    list.key(Key::Down);
    list.window->sendText(" ");
    advance(1);
    // Shift-click on banana extends the choice from berry, the focused row, to banana.
    list.window->sendFinger(0, TouchPhase::Began, banana, ModifierShift);
    list.window->sendFinger(0, TouchPhase::Ended, banana);
    EXPECT_EQ(list.rows.toggled, (std::vector<std::string>{"apple", "berry"}));
    EXPECT_EQ(list.rows.extended, std::vector<std::string>{"berry..banana"});
    EXPECT_EQ(list.rows.tapped, std::vector<std::string>{"banana"}) << "modified clicks open nothing";

    // A list that chooses no several rows: a modified click is a plain tap, Space outside edit mode nothing.
    list.rows.choosesSeveral = false;
    advance(1);
    list.window->sendFinger(0, TouchPhase::Began, apple, ModifierControl);
    list.window->sendFinger(0, TouchPhase::Ended, apple);
    list.window->sendText(" ");
    // The Control-click now comes out as a plain tap on apple, and Space outside edit mode does
    // nothing.
    EXPECT_EQ(list.rows.tapped, (std::vector<std::string>{"banana", "apple"}));
    list.table->setEditing(true);
    list.window->sendText(" ");
    EXPECT_EQ(list.rows.tapped, (std::vector<std::string>{"banana", "apple", "apple"})) << "Space in edit mode taps";
}

// Tab goes column by column, top to bottom and left to right, whatever order the views were added
// in; it skips what lies out of sight and controls that do nothing; Return and Space work a control.
TEST_F(InputTest, TabFollowsReadingOrderOverControlsInSight) {
    auto window = std::make_shared<Window>(Rect(0, 0, 600, 400));
    std::vector<std::string> worked;
    // Makes a labelled button whose action records its label and adds it to the given view.
    auto button = [&](const std::string& name, Rect frame, View& in) {
        auto b = std::make_shared<Button>(ButtonType::Custom, frame);
        b->setAccessibilityLabel(name);
        b->addTarget(nullptr, [&worked, name](Control&) { worked.push_back(name); }, ControlEventTouchUpInside);
        in.addSubview(b);
        return b;
    };
    // Two panes side by side, each with its content added before its top and bottom bars.
    for (const double x : {0.0, 300.0}) {
        auto pane = std::make_shared<View>(Rect(x, 0, 300, 400));
        window->addSubview(pane);
        const std::string side = x == 0 ? "left " : "right ";
        auto content = std::make_shared<View>(Rect(0, 44, 300, 312));
        pane->addSubview(content);
        auto field = std::make_shared<TextField>(Rect(10, 10, 280, 30));
        field->setAccessibilityLabel(side + "field");
        content->addSubview(field);
        // At y 400 in content only 312 high, this button lies outside the content's bounds and out
        // of sight.
        button(side + "out of sight", {10, 400, 80, 30}, *content);
        // The bars go in after the content, as a navigation controller adds them.
        auto top = std::make_shared<View>(Rect(0, 0, 300, 44));
        pane->addSubview(top);
        button(side + "back", {10, 7, 60, 30}, *top);
        button(side + "edit", {230, 2, 60, 40}, *top);
        auto bottom = std::make_shared<View>(Rect(0, 356, 300, 44));
        pane->addSubview(bottom);
        button(side + "new", {10, 7, 40, 30}, *bottom);
        auto idle = std::make_shared<Button>(ButtonType::Custom, Rect(60, 7, 40, 30)); // no action
        bottom->addSubview(idle);
    }
    std::vector<std::string> order;
    // In each pane, reading order is the top bar at y 0..44, then the content field from y 54,
    // then the bottom bar from y 356.
    for (View* view : window->focusOrder())
        order.push_back(view->accessibilityLabel());
    EXPECT_EQ(order, (std::vector<std::string>{"left back", "left edit", "left field", "left new", "right back",
                                               "right edit", "right field", "right new"}));

    // Two Tabs reach "left back" and then "left edit", and Return works "left edit". Shift-Tab
    // goes back to "left back", and Space works it.
    window->sendKey({Key::Tab, {}, 0});
    window->sendKey({Key::Tab, {}, 0});
    window->sendKey({Key::Return, {}, 0});
    window->sendKey({Key::Tab, {}, ModifierShift});
    window->sendText(" ");
    EXPECT_EQ(worked, (std::vector<std::string>{"left edit", "left back"}));
}

// ---- The secondary click and what other programs hand over --------------------------------------

// A secondary click runs the hold gesture a long press would, where the press would have landed.
TEST_F(InputTest, SecondaryClickRunsTheHoldOfTheViewUnderThePointer) {
    auto window = std::make_shared<Window>(Rect(0, 0, 400, 300));
    auto row = std::make_shared<View>(Rect(0, 100, 400, 44));
    auto label = std::make_shared<View>(Rect(10, 5, 100, 30)); // inside the row, no gesture of its own
    auto plain = std::make_shared<View>(Rect(0, 200, 400, 44));
    row->addSubview(label);
    window->addSubview(row);
    window->addSubview(plain);
    std::vector<Point> held;
    // The recognizer records the point it fires at in the row's coordinates: window y 120 is 20 in
    // a row that starts at y 100.
    row->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& gesture) { held.push_back(gesture.location()); }));

    const struct Case {
        Point at;
        bool handled;
        std::vector<Point> held;
    } cases[] = {
        {{50, 120}, true, {{50, 20}}},   // on the label: the row's hold, in the row's coordinates
        {{300, 110}, true, {{300, 10}}}, // on the row itself
        {{50, 220}, false, {}},          // a view without one
        {{50, 10}, false, {}},           // the bare window
    };
    for (const Case& c : cases) {
        held.clear();
        // sendSecondaryClick returns whether any hold ran.
        EXPECT_EQ(window->sendSecondaryClick(c.at), c.handled) << c.at.x << "," << c.at.y;
        EXPECT_EQ(held, c.held) << c.at.x << "," << c.at.y;
    }

    // The passcode lock in front keeps the click from the rows beneath it.
    auto lock = std::make_shared<View>(Rect(0, 0, 400, 300));
    // The barrier covers the whole window, so the click that reached the row before now reaches
    // nothing.
    lock->setInputBarrier(true);
    window->addSubview(lock);
    held.clear();
    EXPECT_FALSE(window->sendSecondaryClick({50, 120}));
    EXPECT_TRUE(held.empty());
}

namespace {

// A screen that takes what other programs hand over, or refuses it; each offer is noted.
class HandOverScreen : public ViewController {
public:
    // offers_ is held by reference, so the vector passed in must outlive the screen.
    HandOverScreen(std::string name, bool takes, std::vector<std::string>& offers)
        : name_(std::move(name)), takes_(takes), offers_(offers) {}
    // Notes the first item's string, or nothing when there are no items, and answers with takes_.
    bool performDrop(const DropEvent& drop) override {
        offers_.push_back(name_ + " drop " + (drop.items.empty() ? "" : drop.items.front().string()));
        return takes_;
    }
    bool pasteFromOutside() override {
        offers_.push_back(name_ + " paste");
        return takes_;
    }

private:
    std::string name_;
    bool takes_;
    std::vector<std::string>& offers_;
};

// The desktop's clipboard as a host supplies it: it offers files or not.
class OfferingClipboard : public vx::platform::pasteboard::ExternalClipboard {
public:
    // hasItems follows offers; fetchItems never hands anything over and returns false.
    bool offers = true;
    bool hasItems() const override { return offers; }
    bool fetchItems(std::function<void(Items)>) override { return false; }
};

// The centre of the screen's view in window coordinates; view() is reached through a const_cast.
Point centreOf(const ViewController& screen) {
    auto& view = const_cast<ViewController&>(screen).view();
    const Rect r = view->convertRect(view->bounds(), nullptr);
    return {r.midX(), r.midY()};
}

} // namespace

// The tablet's split: the files on the left take what is handed over, the devices on the right do
// not. A drop is offered to the screen under it first, then to the screens on show; a paste from
// outside to the focused screen's, then to those on show. Nothing passes a cover or the lock.
TEST_F(InputTest, DropsAndOutsidePastesReachTheScreenThatTakesThem) {
    auto& app = Application::sharedApplication();
    app.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    std::vector<std::string> offers;
    auto files = std::make_shared<HandOverScreen>("files", true, offers);
    auto devices = std::make_shared<HandOverScreen>("devices", false, offers);
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers(
        {std::make_shared<NavigationController>(files), std::make_shared<NavigationController>(devices)});
    auto window = std::make_shared<Window>(app.orientedScreenBounds());
    window->setRootViewController(split);
    window->makeKeyAndVisible();
    // At 1024 by 768 the master pane shows beside the detail, so both screens are on show.
    app.setScreenSize({1024, 768});
    ASSERT_FALSE(split->isMasterHidden());
    const Point left = centreOf(*files);
    const Point right = centreOf(*devices);
    ASSERT_LT(left.x, right.x);
    OfferingClipboard clipboard;
    using vx::platform::pasteboard::ExternalClipboard;
    // Clears the current external clipboard when the test returns, however it returns, so the
    // local clipboard is never left set.
    struct Reset {
        ~Reset() { ExternalClipboard::setCurrent(nullptr); }
    } reset;

    const auto drop = [&](Point at) {
        offers.clear();
        return window->sendDrop({at, {"/elsewhere/a.txt"}});
    };
    const auto paste = [&] {
        offers.clear();
        return window->sendOutsidePaste();
    };
    using Offers = std::vector<std::string>;
    // Devices, under the drop, refuses it; it is then offered to the screens on show, and files
    // takes it.
    EXPECT_TRUE(drop(right));
    EXPECT_EQ(offers, (Offers{"devices drop /elsewhere/a.txt", "files drop /elsewhere/a.txt"}));
    // Files is under the drop and takes it, so no other screen is asked.
    EXPECT_TRUE(drop(left));
    EXPECT_EQ(offers, (Offers{"files drop /elsewhere/a.txt"}));
    EXPECT_TRUE(drop({2, 2})) << "over the status bar the screens on show are asked";
    EXPECT_EQ(offers, (Offers{"devices drop /elsewhere/a.txt", "files drop /elsewhere/a.txt"}));

    // With no external clipboard set, no screen is asked.
    EXPECT_FALSE(paste()) << "no desktop clipboard";
    EXPECT_EQ(offers, Offers{});
    ExternalClipboard::setCurrent(&clipboard);
    clipboard.offers = false;
    // A clipboard with nothing on it also asks no screen.
    EXPECT_FALSE(paste()) << "nothing outside on it";
    EXPECT_EQ(offers, Offers{});
    clipboard.offers = true;
    EXPECT_TRUE(paste());
    EXPECT_EQ(offers, (Offers{"devices paste", "files paste"}));

    // A screen presented over both panes refuses; the files beneath it are not asked.
    auto cover = std::make_shared<HandOverScreen>("cover", false, offers);
    // Presented from devices, the cover lies over both panes and is the only screen asked, for
    // drops and pastes alike.
    devices->presentModalViewController(cover, false);
    EXPECT_FALSE(drop(left));
    EXPECT_EQ(offers, (Offers{"cover drop /elsewhere/a.txt"}));
    EXPECT_FALSE(paste());
    EXPECT_EQ(offers, (Offers{"cover paste"}));
    devices->dismissModalViewControllerAnimated(false);

    // The passcode lock in front: nothing is offered at all.
    auto lock = std::make_shared<View>(window->bounds());
    lock->setInputBarrier(true);
    window->addSubview(lock);
    // With the barrier in front, neither a drop nor a paste reaches any screen.
    EXPECT_FALSE(drop(left));
    EXPECT_FALSE(paste());
    EXPECT_EQ(offers, Offers{});
    lock->removeFromSuperview();

    // In portrait the files hide behind a button: a drop on the devices stays theirs.
    app.setScreenSize({768, 1024});
    // At 768 by 1024 the master is hidden, so only devices is asked, and its refusal stands.
    ASSERT_TRUE(split->isMasterHidden());
    EXPECT_FALSE(drop(centreOf(*devices)));
    EXPECT_EQ(offers, (Offers{"devices drop /elsewhere/a.txt"}));
}

// A pointer resting on a button that shows only a picture gets the words it is read out by (a bar's
// system icons through the string table); worded buttons and rows get none.
TEST_F(InputTest, APictureButtonHasATooltipOfItsWordsAndWordedViewsNone) {
    InputScreen screen;
    auto picture = std::make_shared<Button>(ButtonType::Custom, Rect(100, 0, 44, 44));
    picture->setAccessibilityLabel("Create Folder");
    screen.window->addSubview(picture);
    // A system Action item on a toolbar button, with no words drawn on it.
    auto action = std::make_shared<BarButton>(BarButtonItem::withSystemItem(SystemItemAction),
                                              BarButton::Kind::Toolbar);
    action->setFrame({200, 0, 44, 44});
    screen.window->addSubview(action);

    const struct {
        const char* name;
        Point at;
        std::string text;
    } cases[] = {
        {"picture button", {120, 20}, "Create Folder"},
        {"bar's action icon", {220, 20}, "Actions"},
        {"worded button", {40, 20}, ""},
        {"a row", {160, 150}, ""},
    };
    // (40, 20) is on InputScreen's "Edit" button and (160, 150) on a table row; both have words of
    // their own, so they get no tip.
    for (const auto& c : cases) {
        const auto tip = screen.window->toolTipAt(c.at);
        EXPECT_EQ(tip.text, c.text) << c.name;
        if (!c.text.empty()) {
            // A tip's area must contain the pointer it was asked for.
            EXPECT_TRUE(tip.area.contains(c.at)) << c.name;
        }
    }
}
