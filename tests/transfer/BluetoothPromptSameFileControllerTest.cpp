/*
 * Drives the Bluetooth same-file prompt through its public calls. Each test sets a removal list
 * and a file path, wraps the screen in a navigation controller and loads it, then checks its
 * table, switch, bar button and keys against the answers its delegate records. Section 0 of the
 * table holds one apply-to-all row with a switch as its accessory, and section 1 holds one row per
 * offered choice. A tapped choice answers with its row, the value at that row and the switch
 * state, and marks the screen as selected. The last test resizes the loaded view many times and
 * checks how the note header is laid out.
 */
#include "transfer/BluetoothPromptSameFileController.hpp"
#include "common/PartialMark.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace vx;
namespace ui = vx::platform::ui;
using vx::platform::foundation::localizedString;

struct Answers : IBluetoothPromptSameFileController {
    std::vector<std::tuple<int, std::optional<std::int32_t>, bool>> calls;
    void selectedIndex(int index, std::optional<std::int32_t> value, bool applyToAll) override {
        calls.emplace_back(index, value, applyToAll);
    }
};

struct Prompt {
    std::shared_ptr<BluetoothPromptSameFileController> screen =
        std::make_shared<BluetoothPromptSameFileController>();
    std::shared_ptr<ui::NavigationController> navigation;
    Answers answers;

    // The screen is loaded only after the removal list, path and delegate are set, so the table
    // built on loading already reflects them.
    Prompt(std::vector<std::int32_t> remove, std::string path = "/Music/Live/song.mp3",
           bool withDelegate = true) {
        screen->setRemoveValues(std::move(remove));
        screen->setFilepath(std::move(path));
        if (withDelegate)
            screen->setDelegate(&answers);
        navigation = std::make_shared<ui::NavigationController>(screen);
        screen->view();
    }
    ui::TableView& table() { return *screen->tableView(); }
    // Texts of the choice rows only; the switch row in section 0 is left out.
    std::vector<std::string> rowTexts() {
        std::vector<std::string> texts;
        for (int row = 0; row < table().numberOfRows(1); ++row)
            texts.push_back(table().cellForRow({1, row})->textLabel()->text());
        return texts;
    }
    // Returns null when the switch row's accessory is not a Switch, which is why the callers
    // assert on the result.
    std::shared_ptr<ui::Switch> applySwitch() {
        return std::dynamic_pointer_cast<ui::Switch>(table().cellForRow({0, 0})->accessoryView());
    }
};

// Choice values are 1-based indices into kOptionKeys: value 1 reads key 0 and value 7 reads key 6,
// so every value passed here must lie between 1 and the key count.
std::vector<std::string> textsOf(const std::vector<std::int32_t>& values) {
    std::vector<std::string> texts;
    for (auto value : values)
        texts.push_back(localizedString(BluetoothPromptSameFileController::kOptionKeys[value - 1]));
    return texts;
}

TEST(BluetoothPromptSameFileController, OffersTheValuesLeftByTheRemovalList) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> remove;
        std::vector<std::int32_t> offered;
    } cases[] = {
        {"nothing removed", {}, {1, 2, 3, 4, 5, 6, 7}},
        {"a file", {0, 2, 4}, {1, 3, 5, 6, 7}},
        {"a contact", {0, 3, 1, 6, 2, 4}, {5, 7}},
        {"values that are none", {0, 9, -1}, {1, 2, 3, 4, 5, 6, 7}},
        {"a value twice goes once", {7, 7}, {1, 2, 3, 4, 5, 6}},
    };
    // The offered list is 1 to 7 minus whatever the removal list names. For {0, 2, 4}, only 2 and
    // 4 go, which gives {1, 3, 5, 6, 7}. Zero, 9 and -1 lie outside that range and remove nothing,
    // and a repeated 7 removes 7 once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompt prompt(c.remove);
        EXPECT_EQ(prompt.screen->valuesArray(), c.offered);
        EXPECT_EQ(prompt.screen->optionsArray(), textsOf(c.offered));
        ASSERT_EQ(prompt.table().numberOfSections(), 2);
        EXPECT_EQ(prompt.table().numberOfRows(0), 1);
        EXPECT_EQ(prompt.rowTexts(), textsOf(c.offered));
        // Only the choices section has a header, and it shows the last component of the path, not
        // the whole path.
        EXPECT_FALSE(prompt.table().headerTitle(0));
        EXPECT_EQ(prompt.table().headerTitle(1), "song.mp3");
        EXPECT_EQ(prompt.screen->navigationItem().title(), localizedString("FTPTransferSameFile"));
    }
}

TEST(BluetoothPromptSameFileController, RowsAnswerWithTheirValueAndTheSwitchState) {
    Prompt prompt({0, 2, 4});
    auto control = prompt.applySwitch();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->tag(), 1);
    // The switch frame is compared against fixed coordinates, so any change to its layout must
    // change this expectation too.
    EXPECT_EQ(prompt.screen->createswitchCtl()->frame(), ui::Rect(198, 12, 94, 27));
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(prompt.table().cellForRow({0, 0})->textLabel()->text(), localizedString("ApplyToAll"));
    EXPECT_EQ(prompt.table().cellForRow({1, 0})->textLabel()->font(), ui::Font::boldSystemFont(15));

    prompt.table().tapRow({0, 0}); // the switch row's text answers nothing
    EXPECT_TRUE(prompt.answers.calls.empty());
    EXPECT_FALSE(prompt.screen->isSelected());

    // With {0, 2, 4} removed, the offered values are {1, 3, 5, 6, 7}, so row 3 answers 6 and row 2
    // answers 5. The third field follows the switch at the moment of the tap; the toggles turn it
    // on and then off again.
    prompt.table().tapRow({1, 3}); // rename
    control->toggle();
    prompt.table().tapRow({1, 2}); // resume, for the rest of the transfer
    control->toggle();
    prompt.table().tapRow({1, 0});
    using Call = std::tuple<int, std::optional<std::int32_t>, bool>;
    EXPECT_EQ(prompt.answers.calls, (std::vector<Call>{{3, 6, false}, {2, 5, true}, {0, 1, false}}));
    EXPECT_TRUE(prompt.screen->isSelected());
}

TEST(BluetoothPromptSameFileController, CancelReportsMinusOneAndStaysOnScreen) {
    // The shared application is reset first, so no modal presentation left by another test can
    // affect this one.
    ui::Application::sharedApplication().reset();
    auto presenter = std::make_shared<ui::ViewController>();
    Prompt prompt({0, 3, 1, 6, 2, 4});
    presenter->presentModalViewController(prompt.navigation, false);
    prompt.applySwitch()->toggle();
    auto cancel = prompt.screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(cancel);
    // Cancel answers row -1 with no value but still passes the switch state, which was turned on.
    // It leaves dismissal to someone else: the navigation controller is still the presenter's
    // modal controller afterwards.
    cancel->tap();
    ASSERT_EQ(prompt.answers.calls.size(), 1u);
    EXPECT_EQ(prompt.answers.calls[0], std::make_tuple(-1, std::optional<std::int32_t>{}, true));
    EXPECT_TRUE(prompt.screen->isSelected());
    EXPECT_EQ(presenter->modalViewController(), prompt.navigation);
}

// Escape, or a click outside the popover, closes the question without a choice: that is Skip, for
// this item alone whatever the switch says, for a file and for a contact alike.
TEST(BluetoothPromptSameFileController, ClosingWithoutAChoiceAnswersSkipForThisItemAlone) {
    using Call = std::tuple<int, std::optional<std::int32_t>, bool>;
    // Skip is value 7, and its row is its place in the offered list: {1, 3, 5, 6, 7} puts it at
    // row 4, and {5, 7} puts it at row 1.
    const struct {
        std::vector<std::int32_t> remove;
        int skipRow;
    } cases[] = {{{0, 2, 4}, 4}, {{0, 3, 1, 6, 2, 4}, 1}};
    for (const auto& c : cases) {
        Prompt prompt(c.remove);
        prompt.applySwitch()->toggle();
        EXPECT_FALSE(prompt.screen->keyCommand({ui::Key::Return, {}, 0})) << "other keys are not its";
        EXPECT_TRUE(prompt.screen->keyCommand({ui::Key::Escape, {}, 0}));
        // The switch was turned on, yet the third field of this answer is false.
        EXPECT_EQ(prompt.answers.calls, (std::vector<Call>{{c.skipRow, 7, false}}));
        EXPECT_TRUE(prompt.screen->isSelected());
        prompt.screen->closedWithoutChoice(); // the popover closed by a click outside
        // A second close answers again, because nothing holds back the repeat, so the delegate
        // sees two identical calls.
        EXPECT_EQ(prompt.answers.calls.size(), 2u);
        EXPECT_EQ(prompt.answers.calls.back(), (Call{c.skipRow, 7, false}));
    }
}

// A tap with no delegate set still sets isSelected, so recording the choice must not depend on
// having a delegate.
TEST(BluetoothPromptSameFileController, WithoutADelegateAChoiceIsStillMarked) {
    Prompt prompt({}, "a.txt", false);
    prompt.table().tapRow({1, 4});
    EXPECT_TRUE(prompt.screen->isSelected());
}

// Loading keeps a title already set on the navigation item instead of writing the localized
// same-file title over it.
TEST(BluetoothPromptSameFileController, ATitleSetBeforeLoadingStays) {
    auto screen = std::make_shared<BluetoothPromptSameFileController>();
    screen->navigationItem().setTitle("Already here");
    auto navigation = std::make_shared<ui::NavigationController>(screen);
    screen->view();
    EXPECT_EQ(screen->navigationItem().title(), "Already here");
}

} // namespace

// The note about a partial copy shows whole above the choices at every width the question is shown
// at, however wide it was when the screen was made, on the phone and on the tablet.
TEST(BluetoothPromptSameFileController, TheNoteShowsWholeAtEveryWidth) {
    // The placeholders in the note are filled with two size texts, which makes the note long
    // enough to wrap at narrow widths.
    const std::string note = vx::fillPlaces(localizedString("PartialCopyHere"), {"23.40M", "48.83M"});
    for (const auto idiom : {ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad}) {
        ui::Application::sharedApplication().setUserInterfaceIdiom(idiom);
        // Each screen is first laid out at one width and then walked through narrower widths and
        // back to a wider one, so a header still sized for an earlier width would fail here.
        for (const double madeAt : {1024.0, 320.0}) {
            auto screen = std::make_shared<BluetoothPromptSameFileController>();
            screen->setFilepath("/Films/big.mp4");
            screen->setNote(note);
            auto navigation = std::make_shared<ui::NavigationController>(screen);
            screen->view()->setFrame({0, 0, madeAt, 700});
            for (const double width : {1024.0, 768.0, 540.0, 320.0, 240.0, 900.0}) {
                SCOPED_TRACE(std::to_string(int(madeAt)) + " then " + std::to_string(int(width)));
                screen->view()->setFrame({0, 0, width, 700});
                // Both the view and the table are laid out before any frame is read, so the header
                // reflects the width just set.
                screen->view()->layoutIfNeeded();
                auto& table = *screen->tableView();
                table.layoutIfNeeded();
                const auto header = table.tableHeaderView();
                ASSERT_TRUE(header);
                const ui::Label* label = nullptr;
                // The last Label among the header's subviews is taken as the note.
                for (const auto& sub : header->subviews())
                    if (const auto* found = dynamic_cast<const ui::Label*>(sub.get()))
                        label = found;
                ASSERT_TRUE(label);
                EXPECT_EQ(label->text(), note);
                const auto frame = label->frame();
                EXPECT_LE(frame.maxX(), table.bounds().width()) << "inside the table";
                // This is the height the note needs when word-wrapped within the label's own
                // width; a frame shorter than this would cut off lines.
                const double needed = ui::TextMeasurer::measure(note, label->font(), {frame.width(), 0},
                                                                ui::LineBreakMode::WordWrap)
                                          .height;
                EXPECT_GE(frame.height(), needed) << "every line of the note has room";
                EXPECT_LE(frame.maxY(), header->frame().height());
                EXPECT_GE(table.rectForRow({0, 0}).y(), header->frame().maxY()) << "the choices lie below it";
            }
        }
    }
    // The idiom is shared application state, so it is set back to phone for whatever test runs
    // next.
    ui::Application::sharedApplication().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
}
