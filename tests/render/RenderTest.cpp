/*
 * Renders windows and views and checks what comes out, either as pixels of Cairo images or as the
 * ops a RecordingPainter lists. The checks cover text kept within its measured size, view
 * snapshots, icon lookup by picture name, secure fields and button titles, table headers and index
 * strips, and popovers. They also cover scroll indicators, invalidated regions, partial repaints,
 * seams between tiles, culling behind opaque views, delayed animations and scrolling into a
 * backing store. The fixture resets the shared application and gives each test a 200 by 100 white
 * key window. TearDown puts back the default text measurer and clears the named-image provider, so
 * nothing one test installs reaches the next.
 */
#include "platform/foundation/MainLoop.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/InputEvents.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Painter.hpp"
#include "platform/ui/PopoverController.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "platform/ui/ViewController.hpp"
#include "platform/ui/Window.hpp"
#include "render/BackingStore.hpp"
#include "render/CairoPainter.hpp"
#include "render/IconSet.hpp"
#include "render/RecordingPainter.hpp"
#include "render/TextLayout.hpp"
#include "render/WindowRenderer.hpp"
#include "support/LetterImage.hpp"
#include "support/PinnedFonts.hpp"
#include "support/TestClock.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

namespace ui = platform::ui;
using render::RecordingPainter;

class RenderTest : public ::testing::Test {
protected:
    // Fonts are pinned once for the whole suite, before any test measures or draws text.
    static void SetUpTestSuite() { tests::pinFonts(); }
    void SetUp() override {
        // The shared application is reset so that state left by another test cannot change this
        // one. The status bar is hidden because the pixel checks expect white wherever no view
        // under test lies.
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 200, 100));
        window->setBackgroundColor(ui::Color::white(1));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        ui::TextMeasurer::resetFunction();
        platform::graphics::Image::setNamedImageProvider({});
        window.reset();
        ui::Application::sharedApplication().reset();
    }

    // Whether any pixel of the rect (window points at scale 1) differs from white.
    static bool inked(const platform::graphics::Image& image, ui::Rect r) {
        // The casts truncate, so rect {131, 0, 69, 100} checks columns 131 to 199 and rows 0 to
        // 99. Pixels match window points only at scale 1; at scale 2, callers pass rects already
        // doubled. A channel must fall below 200 to count, so faint edge blending does not.
        for (int y = static_cast<int>(r.y()); y < static_cast<int>(r.maxY()); ++y)
            for (int x = static_cast<int>(r.x()); x < static_cast<int>(r.maxX()); ++x) {
                const auto p = image.pixel(x, y);
                if (p[0] < 200 || p[1] < 200 || p[2] < 200)
                    return true;
            }
        return false;
    }

    std::shared_ptr<ui::Window> window;
};

// The text a person sees is the text measured: wrapping, truncating and CJK all drawn inside what
// the measurer gave.
TEST_F(RenderTest, TextIsDrawnWithinWhatItMeasures) {
    // The renderer is installed before anything is measured, so the sizes below and the text drawn
    // come from the same setup.
    render::installRenderer();
    struct Case {
        std::string text;
        ui::LineBreakMode mode;
        int lines;
        bool wraps;
    };
    const Case cases[] = {
        {"Holiday photos from the summer of 2012", ui::LineBreakMode::WordWrap, 0, true},
        {"文件管理器中的照片和文档", ui::LineBreakMode::CharacterWrap, 0, true},
        {"Résumé très détaillé de l'année passée", ui::LineBreakMode::TailTruncation, 1, false},
    };
    for (const auto& c : cases) {
        const ui::Font font = ui::Font::systemFont(17);
        // An empty size with Clip gives the text's single-line width, which must exceed 120 for
        // the case to test anything.
        const ui::Size one = ui::TextMeasurer::measure(c.text, font, {}, ui::LineBreakMode::Clip);
        const ui::Size boxed = ui::TextMeasurer::measure(c.text, font, {120, 0}, c.mode);
        EXPECT_GT(one.width, 120) << c.text;
        EXPECT_LE(boxed.width, 120) << c.text;
        // More than one and a half line heights counts as wrapped; the truncating case must stay
        // on one line.
        EXPECT_EQ(boxed.height > one.height * 1.5, c.wraps) << c.text;

        // The label spans x 10 to 130. It is as tall as the wrapped text, or as one line when the
        // text is truncated.
        auto label = std::make_shared<ui::Label>(ui::Rect(10, 10, 120, c.wraps ? boxed.height : one.height));
        label->setText(c.text);
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        window->addSubview(label);
        const auto picture = render::renderWindow(*window, 1);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(inked(*picture, label->frame())) << "drawn: " << c.text;
        // Starting one pixel past the label's right edge at 130 leaves room for blending on the
        // edge itself.
        EXPECT_FALSE(inked(*picture, {131, 0, 69, 100})) << "nothing past the label's right edge: " << c.text;
        EXPECT_FALSE(inked(*picture, {0, label->frame().maxY() + 1, 200, 100 - label->frame().maxY() - 1}))
            << "nothing below it: " << c.text;
        // Each case removes its label so the next one starts on a blank window.
        label->removeFromSuperview();
    }
}

TEST_F(RenderTest, AViewSnapshotDrawsTheViewAloneEvenWhenHidden) {
    // A hidden picture placed away from the window's origin, under a hidden cover of its own: the
    // snapshot shows the picture (not the window around it, not the cover) and leaves it hidden.
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(50, 20, 3, 2));
    picture->setImage(tests::LetterImage::make());
    auto cover = std::make_shared<ui::View>(ui::Rect(0, 0, 3, 2));
    cover->setBackgroundColor(ui::Color::black());
    cover->setHidden(true);
    picture->addSubview(cover);
    picture->setHidden(true);
    window->addSubview(picture);

    // The picture and its cover are both hidden and the picture sits at (50, 20). letters() must
    // still read the image's own rows, so a drawn cover or window background would change the
    // result.
    const auto shot = render::renderView(*picture);
    ASSERT_TRUE(shot);
    EXPECT_EQ(tests::LetterImage::letters(*shot), (std::vector<std::string>{"ABC", "DEF"}));
    EXPECT_TRUE(picture->isHidden());
    EXPECT_TRUE(cover->isHidden());
}

TEST_F(RenderTest, EveryImageNameOfTheScreensHasAnIconInTheThemeOrIsDrawn) {
    const char* names[] = {"Folder.png",
                           "text.png",
                           "unknow.png",
                           "audio.png",
                           "video.png",
                           "rar.png",
                           "exec.png",
                           "address-book.png",
                           "history.png",
                           "wifi.png",
                           "OpenImage.png",
                           "mailto.png",
                           "Back.png",
                           "Copy.png",
                           "Cut.png",
                           "Paste.png",
                           "NewFolder.png",
                           "NewFile.png",
                           "SelectAll.png",
                           "DeselectAll.png",
                           "Compression.png",
                           "Decompression.png",
                           "order_asc.png",
                           "order_dec.png",
                           "now_play.png",
                           "playVideo.png",
                           "video_flag.png",
                           "PhotoThumbnail.png",
                           "AlbumThumbnail.png",
                           "Placeholder.png",
                           "Background.png",
                           "Background~ipad.png",
                           "Default1.png",
                           "Overlay.png",
                           "whiteButton.png",
                           "Icon.png",
                           "Skin/0/Copy.png",
                           "pdf.png",
                           "mp3.png",
                           "xlsx.png",
                           "zip.png",
                           "epub.png",
                           "jpg.png"};
    // lookup gives an entry with an icon name and a size. A non-empty icon name must match a file
    // in the theme; an empty one passes only through the checks that follow.
    auto& icons = render::IconSet::shared();
    for (const char* name : names) {
        const auto entry = render::IconSet::lookup(name);
        ASSERT_TRUE(entry) << name;
        if (!entry->icon.empty()) {
            EXPECT_FALSE(icons.iconFile(entry->icon).empty()) << name << " -> " << entry->icon;
        }
        const auto image = icons.image(name);
        ASSERT_TRUE(image) << name;
        // The image must be as wide as the table's size for the name, and nameOf must give back
        // the same name.
        EXPECT_EQ(image->width(), entry->size.width) << name;
        EXPECT_EQ(icons.nameOf(*image), std::optional<std::string>(name));
    }
    EXPECT_EQ(render::IconSet::lookup("Background~ipad.png")->size, (ui::Size{768, 1024}));
    EXPECT_FALSE(icons.image("NoSuchPicture.png"));
    // Screens asking for one picture share its bitmap while one holds it; a changed theme makes it anew.
    {
        // Both calls are made while first is still held, so they must give the same shared image.
        // After the theme changes, the same name gives a new one.
        const auto first = icons.image("Background~ipad.png");
        const auto second = icons.image("Background~ipad.png");
        ASSERT_TRUE(first);
        EXPECT_EQ(first, second);
        EXPECT_NE(icons.image("Background.png"), first);
        const std::string theme = "/usr/share/icons/Adwaita/scalable";
        icons.setThemeDirectory(theme);
        EXPECT_NE(icons.image("Background~ipad.png"), first);
    }

    // Installed, the screens' lookups by name find them.
    render::installRenderer();
    // imageNamed goes through the provider; TearDown clears it afterwards.
    const auto folder = platform::graphics::Image::imageNamed("Folder.png");
    ASSERT_TRUE(folder);
    auto view = std::make_shared<ui::ImageView>(folder);
    view->setFrame({20, 20, 40, 40});
    window->addSubview(view);
    // At scale 2 the view's points 20 to 60 cover pixels 40 to 120, and pixels 0 to 37 across lie
    // left of it and must stay white.
    const auto picture = render::renderWindow(*window, 2);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(inked(*picture, {40, 40, 80, 80})) << "the folder icon, sharp at scale 2";
    EXPECT_FALSE(inked(*picture, {0, 0, 38, 200}));
}

// A picture name a screen uses with no row in the table gives a button of no size: nothing to see,
// nothing to tap. Every ".png" named in the screens' sources must be found. (The hosts name files,
// not pictures; the renderer names them in its own comments.)
TEST_F(RenderTest, EveryPictureTheScreensNameIsInTheTable) {
    namespace fs = std::filesystem;
    // Only quoted names of letters, digits, _, ~, / and - ending in .png match, for example
    // "Skin/0/Copy.png".
    const std::regex named(R"re("([A-Za-z0-9_~/-]+\.png)")re");
    std::set<std::string> missing;
    std::size_t seen = 0;
    for (const char* folder : {"src", "app"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(VX_SOURCE_DIR) / folder)) {
            // generic_string uses forward slashes on every platform, so the starts_with checks
            // match as written.
            const auto relative = entry.path().lexically_relative(VX_SOURCE_DIR).generic_string();
            if (!entry.is_regular_file() || entry.path().extension() != ".cpp" ||
                relative.starts_with("src/hosts/") || relative.starts_with("src/render/"))
                continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
                ++seen;
                if (!render::IconSet::lookup((*it)[1].str()))
                    missing.insert((*it)[1].str() + " (" + relative + ")");
            }
        }
    // If nothing was read, for example because the source path was wrong, this fails instead of
    // passing with nothing missing.
    EXPECT_GT(seen, 40u) << "the sources were read";
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// The same for the pictures of the system bar items (play, rewind, trash...): one missing leaves a
// viewer's button blank.
TEST_F(RenderTest, EverySystemBarItemHasAPicture) {
    // If the file cannot be opened, the text is empty, seen stays 0 and the check below fails.
    std::ifstream in(std::filesystem::path(VX_SOURCE_DIR) / "src/platform/ui/BarButton.cpp");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex named(R"re(return "(bar-[a-z-]+)")re");
    std::set<std::string> missing;
    std::size_t seen = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
        ++seen;
        if (!render::IconSet::lookup((*it)[1].str()))
            missing.insert((*it)[1].str());
    }
    // Without this guard, a changed file format would pass with no names checked.
    EXPECT_GT(seen, 10u) << "the item names were read";
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST_F(RenderTest, SecureFieldsDrawDotsAndPlaceholdersOnlyWhenEmpty) {
    auto field = std::make_shared<ui::TextField>(ui::Rect(10, 10, 180, 30));
    field->setPlaceholder("Password");
    window->addSubview(field);
    struct Case {
        bool secure;
        std::string text;
        std::vector<std::string> drawn;
    };
    // The second text has five ASCII letters and one two-byte UTF-8 sequence, so six dots means
    // one dot per character, not per byte. An empty field shows the placeholder in place of any
    // dots.
    const Case cases[] = {
        {true, "", {"Password"}},
        {true, "s3cr\xC3\xA9t", {"\u2022\u2022\u2022\u2022\u2022\u2022"}},
        {false, "visible", {"visible"}},
    };
    // The same field is reused, so each case sets both the secure flag and the text.
    for (const auto& c : cases) {
        field->setSecureTextEntry(c.secure);
        field->setText(c.text);
        RecordingPainter painter;
        window->paint(painter, window->bounds());
        EXPECT_EQ(painter.texts(), c.drawn) << c.text;
    }
}

TEST_F(RenderTest, ButtonsDrawTheTitleOfTheirState) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect, ui::Rect(10, 10, 120, 40));
    button->setTitle("Send");
    button->setTitle("Sending", ui::ControlStateHighlighted);
    window->addSubview(button);
    RecordingPainter painter;
    window->paint(painter, window->bounds());
    EXPECT_EQ(painter.texts(), std::vector<std::string>{"Send"});
    // The highlighted title replaces the normal one; clear() drops the ops of the first paint.
    button->setHighlighted(true);
    painter.clear();
    window->paint(painter, window->bounds());
    EXPECT_EQ(painter.texts(), std::vector<std::string>{"Sending"});
}

TEST_F(RenderTest, TablesDrawHeadersRowsAndTheIndexStrip) {
    struct Source : ui::TableViewDataSource {
        int numberOfSections(ui::TableView&) override { return 2; }
        int numberOfRows(ui::TableView&, int) override { return 1; }
        std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& p) override {
            auto cell = table.dequeueReusableCell("c", ui::TableViewCellStyle::Default);
            cell->textLabel()->setText(p.section == 0 ? "Alice" : "Bob");
            return cell;
        }
        std::optional<std::string> titleForHeader(ui::TableView&, int s) override {
            return s == 0 ? "A" : "B";
        }
        std::vector<std::string> sectionIndexTitles(ui::TableView&) override { return {"A", "B"}; }
    } source;
    window->setFrame({0, 0, 200, 300});
    auto table = std::make_shared<ui::TableView>(window->bounds());
    table->setDataSource(&source);
    window->addSubview(table);
    table->reloadData();
    RecordingPainter painter;
    window->paint(painter, window->bounds());
    const auto texts = painter.texts();
    // The headers are drawn first, then the rows, and the index strip last, on top.
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "B", "Alice", "Bob", "A", "B"}))
        << "headers under the rows, the index strip over them";
    const auto* bob = painter.findText("Bob");
    ASSERT_NE(bob, nullptr);
    // Bob's label is drawn no higher than the top of its row, the one row of section 1.
    EXPECT_GE(bob->rect.y(), table->rectForRow({1, 0}).y());
    // The last op is the strip's "B". Its middle, at x 195 inside the strip on the table's right
    // edge, must select section 1.
    EXPECT_EQ(table->sectionIndexAt({195, painter.ops().back().rect.midY()}), 1);
}

// An index of words (a type order's "Folders", "Documents") is as wide as its widest title, drawn
// whole and answering touches across that width; the rows give it the room. A letters' index keeps
// its narrow strip and full-width rows.
TEST_F(RenderTest, TheIndexStripIsAsWideAsItsWidestTitle) {
    struct Source : ui::TableViewDataSource {
        std::vector<std::string> titles;
        int numberOfSections(ui::TableView&) override { return static_cast<int>(titles.size()); }
        int numberOfRows(ui::TableView&, int) override { return 4; }
        std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath&) override {
            auto cell = table.dequeueReusableCell("c", ui::TableViewCellStyle::Default);
            cell->textLabel()->setText("row");
            return cell;
        }
        std::optional<std::string> titleForHeader(ui::TableView&, int s) override {
            return titles[static_cast<std::size_t>(s)];
        }
        std::vector<std::string> sectionIndexTitles(ui::TableView&) override { return titles; }
    } source;
    window->setFrame({0, 0, 320, 400});
    const ui::Font font = ui::Font::boldSystemFont(11);
    const struct {
        std::vector<std::string> titles;
        bool words;
    } cases[] = {{{"Folders", "Documents", "Media", "Images", "#"}, true}, {{"A", "B", "#"}, false}};
    for (const auto& c : cases) {
        // The second title, "Documents" or "B", names the case in failure messages.
        SCOPED_TRACE(c.titles[1]);
        source.titles = c.titles;
        // Each case gets a new table, removed at the end of the loop.
        auto table = std::make_shared<ui::TableView>(window->bounds());
        table->setDataSource(&source);
        window->addSubview(table);
        table->reloadData();
        // The widest title is measured in the bold 11-point font the test expects the strip to
        // use.
        double widest = 0;
        for (const auto& title : c.titles)
            widest = std::max(widest, ui::TextMeasurer::measure(title, font).width);
        const double strip = table->indexWidth();
        EXPECT_GE(strip, widest);
        // Only word titles make the strip wider than the standard indexStripWidth.
        EXPECT_EQ(strip > ui::TableView::indexStripWidth, c.words);
        RecordingPainter painter;
        window->paint(painter, window->bounds());
        std::vector<RecordingPainter::Op> texts;
        for (const auto& op : painter.ops())
            if (op.kind == "text")
                texts.push_back(op);
        ASSERT_GE(texts.size(), c.titles.size());
        for (std::size_t i = 0; i < c.titles.size(); ++i) {
            // The strip's titles are the last texts drawn, over the rows.
            const auto& op = texts[texts.size() - c.titles.size() + i];
            EXPECT_EQ(op.text, c.titles[i]);
            EXPECT_GE(op.rect.width(), ui::TextMeasurer::measure(c.titles[i], font).width) << c.titles[i] << " whole";
            // Every strip title ends at the window's right edge, 320, give or take half a point.
            EXPECT_NEAR(op.rect.maxX(), 320, 0.5);
            // A point one point inside the strip's left edge, at the title's middle, must select
            // that title's section, so the whole width answers touches.
            EXPECT_EQ(table->sectionIndexAt({320 - strip + 1, op.rect.midY()}), static_cast<int>(i));
        }
        // The rows end where the strip begins, but for the letter's width they always leave it.
        EXPECT_NEAR(table->rectForRow({0, 0}).maxX(), 320 - strip + ui::TableView::indexStripWidth, 0.5);
        // A click on the strip's left edge, on the third title, shows its section (out of sight before).
        const auto before = table->indexPathsForVisibleRows();
        // Section 2's first row must start out of view, or the tap below would prove nothing.
        ASSERT_EQ(std::find(before.begin(), before.end(), ui::IndexPath{2, 0}), before.end());
        const ui::Point third{320 - strip + 1, texts[texts.size() - c.titles.size() + 2].rect.midY()};
        window->sendFinger(0, ui::TouchPhase::Began, third);
        window->sendFinger(0, ui::TouchPhase::Ended, third);
        const auto visible = table->indexPathsForVisibleRows();
        EXPECT_NE(std::find(visible.begin(), visible.end(), ui::IndexPath{2, 0}), visible.end());
        table->removeFromSuperview();
    }
}

// A popover lies beside what it was opened from, its arrow's tip on that edge and under its middle;
// a touch on the arrow is not a tap outside.
TEST_F(RenderTest, PopoversPointAtTheirAnchor) {
    // The window is resized so a 320 by 400 panel fits above or below each anchor.
    window->setFrame({0, 0, 768, 1024});
    struct Case {
        const char* where;
        ui::Rect anchor;
        bool below;
    };
    const std::vector<Case> cases = {
        {"top bar", {20, 20, 60, 44}, true},
        {"bottom bar", {400, 980, 44, 44}, false},
        {"right edge", {730, 20, 38, 44}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        auto content = std::make_shared<ui::ViewController>();
        content->view()->setBackgroundColor(ui::Color::white(1));
        ui::PopoverController popover(content);
        popover.setPopoverContentSize({320, 400});
        popover.presentFromRect(c.anchor, window.get(), false);
        ASSERT_NE(popover.panelView(), nullptr);
        // The panel's rect is taken in window coordinates, through nullptr, from the content
        // view's bounds.
        const ui::Rect panel = content->view()->convertRect(content->view()->bounds(), nullptr);
        EXPECT_EQ(panel.height(), 400);
        EXPECT_TRUE(c.below ? panel.minY() > c.anchor.maxY() : panel.maxY() < c.anchor.minY());
        RecordingPainter painter;
        window->paint(painter, window->bounds());
        // The last polygon drawn is taken as the arrow.
        const RecordingPainter::Op* arrow = nullptr;
        for (const auto& op : painter.ops())
            if (op.kind == "polygon")
                arrow = &op;
        ASSERT_NE(arrow, nullptr);
        // When the panel is below, the top of the arrow's bounding rect is the tip and must equal
        // the anchor's bottom; when it is above, the two sides are swapped.
        EXPECT_DOUBLE_EQ(c.below ? arrow->rect.minY() : arrow->rect.maxY(),
                         c.below ? c.anchor.maxY() : c.anchor.minY())
            << "the tip touches the anchor";
        EXPECT_GE(arrow->rect.minX(), panel.minX());
        EXPECT_LE(arrow->rect.maxX(), panel.maxX());
        // The arrow is held to the anchor's middle only when that middle is more than 26 points
        // inside the panel's sides. The right-edge anchor may push it aside.
        if (c.anchor.midX() > panel.minX() + 26 && c.anchor.midX() < panel.maxX() - 26) {
            EXPECT_DOUBLE_EQ(arrow->rect.midX(), c.anchor.midX());
        }
        const ui::Point onArrow{arrow->rect.midX(), arrow->rect.midY()};
        window->sendTap(onArrow);
        EXPECT_TRUE(popover.isPopoverVisible());
        // Each popover is dismissed before the next case presents its own.
        popover.dismissPopoverAnimated(false);
    }
}

// The scroll indicator of a table or a scroll view: drawn along the right edge while the content
// moves or a finger holds it, gone after it rests; content moved by the program shows none.
TEST_F(RenderTest, ScrollIndicatorsShowWhileTheContentMovesThenFade) {
    // The TestClock controls time here, so fades happen only on advance().
    tests::TestClock clock;
    struct Source : ui::TableViewDataSource {
        int numberOfRows(ui::TableView&, int) override { return 40; }
        std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath&) override {
            return table.dequeueReusableCell("c", ui::TableViewCellStyle::Default);
        }
    } source;
    window->setFrame({0, 0, 200, 300});
    auto table = std::make_shared<ui::TableView>(window->bounds());
    table->setDataSource(&source);
    window->addSubview(table);
    table->reloadData();
    auto scroller = std::make_shared<ui::ScrollView>(window->bounds());
    scroller->setContentSize({200, 3000});
    // The bar drawn at the right edge, if any: its opacity (0 when none).
    auto bar = [&] {
        RecordingPainter painter;
        window->paint(painter, window->bounds());
        double alpha = 0;
        for (const auto& op : painter.ops())
            if (op.kind == "roundedRect" && op.rect.width() == ui::ScrollIndicators::thickness &&
                op.rect.maxX() > 190)
                alpha = op.color.alpha;
        return alpha;
    };
    EXPECT_EQ(bar(), 0);
    table->setContentOffset({0, 200});
    EXPECT_EQ(bar(), 0) << "moved by the program";

    // The wheel event lands at (100, 150), inside the table.
    ui::ScrollEvent wheel;
    wheel.location = {100, 150};
    wheel.dy = 2;
    window->sendScroll(wheel);
    EXPECT_TRUE(table->isScrollIndicatorShown());
    EXPECT_GT(bar(), 0);
    clock.advance(platform::foundation::Seconds(ui::ScrollIndicators::holdSeconds / 2));
    EXPECT_GT(bar(), 0) << "still there just after";
    // Half the hold time plus one more second must be past both the hold and the fade.
    clock.advance(platform::foundation::Seconds(1));
    EXPECT_EQ(bar(), 0) << "faded";
    EXPECT_FALSE(table->isScrollIndicatorShown());

    // The scroll view takes the table's place, so the finger drag reaches it.
    table->removeFromSuperview();
    window->addSubview(scroller);
    window->sendFinger(0, ui::TouchPhase::Began, {100, 250});
    window->sendFinger(0, ui::TouchPhase::Moved, {100, 150});
    // Two seconds pass with the finger still down after moving, and the bar must stay.
    clock.advance(platform::foundation::Seconds(2));
    EXPECT_GT(bar(), 0) << "held by the finger";
    window->sendFinger(0, ui::TouchPhase::Ended, {100, 150});
    clock.advance(platform::foundation::Seconds(5));
    EXPECT_EQ(bar(), 0);
}

// A host sees exactly the regions whose drawn state changed.
TEST_F(RenderTest, ChangesInvalidateTheirRegionOfTheWindow) {
    struct Host : ui::Host {
        std::vector<ui::Rect> rects;
        void invalidate(ui::Rect r) override { rects.push_back(r); }
        void scheduleFrame() override {}
    } host;
    auto box = std::make_shared<ui::View>(ui::Rect(50, 20, 100, 60));
    auto label = std::make_shared<ui::Label>(ui::Rect(10, 10, 50, 20));
    box->addSubview(label);
    window->addSubview(box);
    // The host is attached after the tree is built, so only the cases' changes are recorded.
    window->setHost(&host);
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::vector<ui::Rect> expected;
    };
    // The cases build on each other. The label starts at (60, 30) in the window, inside the box at
    // (50, 20). Moved to (80, 50) in the box, it would span x 130 to 180 and y 70 to 90, but the
    // damage stops at the box's edges, leaving 20 by 10. A hidden label damages nothing when its
    // text changes.
    const std::vector<Case> cases = {
        {"text", [&] { label->setText("Hi"); }, {{60, 30, 50, 20}}},
        {"colour", [&] { box->setBackgroundColor(ui::Color::black()); }, {{50, 20, 100, 60}}},
        {"move",
         [&] {
             label->setFrame({0, 0, 50, 20});
         },
         {{60, 30, 50, 20}, {50, 20, 50, 20}}},
        {"partly out of its box",
         [&] {
             label->setFrame({80, 50, 50, 20});
         },
         {{50, 20, 50, 20}, {130, 70, 20, 10}}},
        {"hide", [&] { label->setHidden(true); }, {{130, 70, 20, 10}}},
        {"hidden text", [&] { label->setText("Unseen"); }, {}},
    };
    for (const auto& c : cases) {
        host.rects.clear();
        c.apply();
        EXPECT_EQ(host.rects, c.expected) << c.change;
    }
    // The host is a local of this test while the window lives until TearDown, so the host is
    // detached before it goes.
    window->setHost(nullptr);
}

// A frame of a host repaints only its damage: pixels outside it keep what was there.
TEST_F(RenderTest, ARegionRepaintLeavesTheRestOfTheFrame) {
    auto box = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 100));
    box->setBackgroundColor(ui::Color::rgb(1, 0, 0));
    window->addSubview(box);
    // A 400 by 200 surface holds the 200 by 100 window at scale 2.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
    render::renderWindowRegion(*window, surface, 2, window->bounds());
    box->setBackgroundColor(ui::Color::rgb(0, 0, 1));
    // At scale 2 the region covers pixels 20 to 60, so (40, 40) must be repainted blue and (100,
    // 100) must keep the first frame's red.
    render::renderWindowRegion(*window, surface, 2, {10, 10, 20, 20});
    const auto image = platform::graphics::Image::fromCairoSurface(surface, false);
    cairo_surface_destroy(surface);
    ASSERT_TRUE(image);
    const auto inside = image->pixel(40, 40), outside = image->pixel(100, 100);
    EXPECT_EQ((std::array<int, 3>{inside[0], inside[1], inside[2]}), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ((std::array<int, 3>{outside[0], outside[1], outside[2]}), (std::array<int, 3>{255, 0, 0}));
}

// Whatever the bitmap held before, a repaint leaves black only where the window draws nothing
// opaque: under see-through views and where no view lies.
TEST_F(RenderTest, ARepaintBlacksOutWhatNoOpaqueViewCovers) {
    window->setBackgroundColor(ui::Color::clear());
    // A width of 100.25 ends at pixel 200.5 at scale 2, so pixel column 200 is half red over
    // black.
    auto left = std::make_shared<ui::View>(ui::Rect(0, 0, 100.25, 100));
    left->setBackgroundColor(ui::Color::rgb(1, 0, 0));
    auto glass = std::make_shared<ui::View>(ui::Rect(101, 0, 99, 50));
    glass->setBackgroundColor(ui::Color::rgb(0, 0, 1, 0.5));
    window->addSubview(left);
    window->addSubview(glass);
    // The surface is painted white first, so black in the result shows the repaint cleared what no
    // opaque view covers.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    render::renderWindowRegion(*window, surface, 2, window->bounds());
    const auto image = platform::graphics::Image::fromCairoSurface(surface, false);
    cairo_surface_destroy(surface);
    ASSERT_TRUE(image);
    const auto rgb = [&](int x, int y) {
        const auto p = image->pixel(x, y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(rgb(10, 10), (std::array<int, 3>{255, 0, 0}));
    const auto edge = rgb(200, 150);
    EXPECT_NEAR(edge[0], 128, 2) << "the red view's last half pixel, over black";
    EXPECT_EQ(edge[1], 0) << "the red view's last half pixel, over black";
    EXPECT_EQ(rgb(300, 150), (std::array<int, 3>{0, 0, 0})) << "under no view";
    // Pixel (300, 50) is point (150, 25), inside the half-transparent glass, so it shows half blue
    // over black.
    const auto blue = rgb(300, 50);
    EXPECT_EQ(blue[0], 0) << "glass over black";
    EXPECT_NEAR(blue[2], 128, 2);
}

// Pictures cut into tiles (a zoomed PDF page) meet without a lighter line wherever their shared
// edge falls inside a device pixel: the ground must not show through between them.
TEST_F(RenderTest, ImagesSharingAnEdgeMeetWithoutASeam) {
    // The tile's red channel is 0.1 of 255, about 25.5, which is why 26 is the limit below; white
    // showing through at a seam would raise it.
    cairo_surface_t* dark = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    cairo_t* ink = cairo_create(dark);
    cairo_set_source_rgb(ink, 0.1, 0.1, 0.3);
    cairo_paint(ink);
    cairo_destroy(ink);
    const auto tile = platform::graphics::Image::fromCairoSurface(dark, false);
    cairo_surface_destroy(dark);
    ASSERT_TRUE(tile);
    struct Case {
        double deviceScale, zoom, offset; // pixels per point, view zoom, scroll in points
    };
    const Case cases[] = {{1, 1.33, 0}, {1, 1.33, 0.4}, {1.25, 1.33, 0}, {1.25, 1.5, 0.2},
                          {1.5, 1.33, 0.25}, {2, 1.33, 0.3}, {1, 1.5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.deviceScale << ", zoom " << c.zoom << ", offset "
                                        << c.offset);
        const int side = 64;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, c.deviceScale, c.deviceScale);
        {
            render::CairoPainter painter(cr);
            // The offset moves the content up like a scroll. The zoom applies after the translate,
            // so the offset stays in points.
            painter.translate(0, -c.offset);
            painter.concat(ui::AffineTransform::makeScale(c.zoom, c.zoom));
            // A 2x2 grid of tiles 7.7 units on a side: every shared edge lands inside a pixel.
            const double step = 7.7;
            for (int row = 0; row < 2; ++row)
                for (int column = 0; column < 2; ++column)
                    painter.drawImage(*tile, {1 + column * step, 1 + row * step, step, step});
        }
        cairo_destroy(cr);
        const auto image = platform::graphics::Image::fromCairoSurface(surface, false);
        cairo_surface_destroy(surface);
        ASSERT_TRUE(image);
        // Well inside the grid, every pixel along a line across each shared edge is the tile's colour.
        const double scale = c.deviceScale * c.zoom;
        // The checks run from half a unit inside the grid's start at 1 to half a unit before its
        // end at 16.4, in device pixels. At scale 1, zoom 1.33 and offset 0, that is pixels 2 to
        // 20 and across is 12. The line at 12 crosses the shared edge at 8.7 * 1.33, about 11.6.
        const int from = static_cast<int>(std::ceil((1 + 0.5) * scale - c.offset * c.deviceScale));
        const int to = static_cast<int>(std::floor((1 + 2 * 7.7 - 0.5) * scale - c.offset * c.deviceScale));
        const int across = (from + to) / 2 + 1;
        for (int i = from; i < to; ++i) {
            EXPECT_LE(int(image->pixel(across, i)[0]), 26) << "row " << i;
            EXPECT_LE(int(image->pixel(i, across)[0]), 26) << "column " << i;
        }
    }
}

// Views an opaque sibling in front hides are not drawn at all; a see-through or rounded one hides
// nothing.
TEST_F(RenderTest, ViewsHiddenBehindAnOpaqueSiblingAreNotDrawn) {
    struct Case {
        const char* front;
        ui::Color colour;
        double radius;
        ui::Rect frame;
        bool backDrawn;
    };
    const Case cases[] = {
        {"opaque over it", ui::Color::rgb(0, 0, 1), 0, {0, 0, 200, 100}, false},
        {"see-through", ui::Color::rgb(0, 0, 1, 0.5), 0, {0, 0, 200, 100}, true},
        {"rounded", ui::Color::rgb(0, 0, 1), 8, {0, 0, 200, 100}, true},
        {"covering a part", ui::Color::rgb(0, 0, 1), 0, {0, 0, 100, 100}, true},
    };
    for (const auto& c : cases) {
        // Each case makes a new window, so the views of earlier cases are gone.
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 200, 100));
        auto back = std::make_shared<ui::View>(ui::Rect(10, 10, 150, 80));
        back->setBackgroundColor(ui::Color::rgb(1, 0, 0));
        auto front = std::make_shared<ui::View>(c.frame);
        front->setBackgroundColor(c.colour);
        front->setCornerRadius(c.radius);
        window->addSubview(back);
        window->addSubview(front);
        RecordingPainter painter;
        window->paint(painter, window->bounds());
        // Any op in the back view's red counts as drawing it.
        const bool drawn = std::any_of(painter.ops().begin(), painter.ops().end(),
                                       [](const auto& op) { return op.color == ui::Color::rgb(1, 0, 0); });
        EXPECT_EQ(drawn, c.backDrawn) << c.front;
        // Only what shows of it counts: a repaint of the uncovered part draws it.
        if (c.frame.width() < 200) {
            painter.clear();
            window->paint(painter, {120, 0, 80, 100});
            EXPECT_TRUE(std::any_of(painter.ops().begin(), painter.ops().end(), [](const auto& op) {
                return op.color == ui::Color::rgb(1, 0, 0);
            })) << c.front;
        }
    }
}

// A scroll frame of a host that keeps its pixels: the drawn rows move, and only the band that came
// into view, what changed and what lies over the table are drawn again; the frame is then the same,
// pixel for pixel, as a full repaint.
// A move that waits out a delay shows nothing new until it starts: the window asks no frame per
// display frame meanwhile, but one when the move starts, and one per frame while it moves.
TEST_F(RenderTest, AnAnimationWaitingOutItsDelayAsksFramesOnlyOnceItMoves) {
    tests::TestClock clock;
    struct Host : ui::Host {
        int frames = 0;
        void invalidate(ui::Rect) override {}
        void scheduleFrame() override { ++frames; }
    } host;
    auto notice = std::make_shared<ui::View>(ui::Rect(0, 0, 50, 20));
    window->addSubview(notice);
    window->setHost(&host);
    // The numbers below show a 3-second delay and a 0.5-second move from y 0 to 80.
    ui::Animation::animate(0.5, 3.0, 0, [&] { notice->setFrame({0, 80, 50, 20}); }, {});
    const auto paint = [&] {
        RecordingPainter painter;
        window->paint(painter, window->bounds());
    };
    // Paints during the delay must not ask the host for frames.
    paint();
    paint();
    EXPECT_EQ(host.frames, 0);
    clock.advance(platform::foundation::Seconds(2.9));
    EXPECT_EQ(host.frames, 0);
    // At exactly 3 seconds the move starts, and one frame is asked with no paint needed.
    clock.advance(platform::foundation::Seconds(0.1));
    EXPECT_EQ(host.frames, 1); // the move starts
    paint();
    EXPECT_EQ(host.frames, 2);
    // A quarter second into the half-second move, the notice is halfway, at 40.
    clock.advance(platform::foundation::Seconds(0.25));
    paint();
    EXPECT_EQ(host.frames, 3);
    EXPECT_NEAR(notice->presentationFrame().y(), 40, 1e-6);
    clock.advance(platform::foundation::Seconds(0.25));
    paint();
    // At 0.5 seconds the move has ended, so the paint asks for no further frame.
    EXPECT_EQ(host.frames, 3); // ended
    window->setHost(nullptr);
}

// Each case scrolls a table under a host whose BackingStore keeps the last frame's pixels. The
// store's damage must equal the expected region within the table, and the updated frame must match
// a full repaint pixel for pixel.
TEST_F(RenderTest, ScrollFramesMoveWhatIsDrawnAndRedrawOnlyWhatCameIntoView) {
    render::installRenderer();
    struct Source : ui::TableViewDataSource {
        bool index = false;
        int numberOfSections(ui::TableView&) override { return 3; }
        int numberOfRows(ui::TableView&, int) override { return 8; }
        std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& p) override {
            auto cell = table.dequeueReusableCell("c", ui::TableViewCellStyle::Default);
            cell->textLabel()->setText("Row " + std::to_string(p.section) + "." + std::to_string(p.row));
            return cell;
        }
        std::optional<std::string> titleForHeader(ui::TableView&, int s) override {
            return std::string(1, char('A' + s));
        }
        std::vector<std::string> sectionIndexTitles(ui::TableView&) override {
            return index ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{};
        }
    };
    struct StoreHost : ui::Host {
        render::BackingStore store;
        void invalidate(ui::Rect r) override { store.invalidate(r); }
        void moveDrawn(ui::Rect r, ui::Point delta) override { store.move(r, delta); }
        void scheduleFrame() override {}
    };
    // Pixel regions, to compare damage whatever rectangles it was cut into.
    const auto region = [](const std::vector<ui::Rect>& rects, double scale) {
        cairo_region_t* out = cairo_region_create();
        for (const auto& r : rects) {
            const ui::Rect p =
                ui::Rect(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale).integral();
            const cairo_rectangle_int_t i{int(p.x()), int(p.y()), int(p.width()), int(p.height())};
            cairo_region_union_rectangle(out, &i);
        }
        return out;
    };
    const ui::Rect shown{0, 40, 200, 220}; // the table in the window
    struct Case {
        const char* scroll;
        double from, to, scale;
        bool index, bar;
        std::function<void(ui::TableView&)> change; // before the scroll
        std::vector<ui::Rect> damage;               // empty: expected whole
    };
    // The bar lies over the table's bottom 30 points. The scroll carries those pixels up by 8, to
    // y 222, and both places must be redrawn.
    const ui::Rect bar{0, 230, 200, 30}, barCarried{0, 222, 200, 30};
    // Scrolling down 8 brings in the band from 252 to 260 at the table's bottom, and scrolling up
    // 8 brings in the band from 40 to 48. A quarter point at scale 2 is half a pixel, which cannot
    // be moved, and 300 is more than the 220 shown, so both of those repaint the whole table.
    const std::vector<Case> cases = {
        {"down", 0, 8, 2, false, false, {}, {{0, 252, 200, 8}}},
        {"up", 40, 32, 2, false, false, {}, {{0, 40, 200, 8}}},
        {"down at scale 1", 0, 5, 1, false, false, {}, {{0, 255, 200, 5}}},
        {"down with a row changed before",
         0,
         8,
         2,
         false,
         false,
         [](ui::TableView& t) {
             t.cellForRow({0, 1})->textLabel()->setText("Changed");
         },
         {{0, 252, 200, 8}}},
        {"under a bar, beside the index", 0, 8, 2, true, true, {}, {}},
        {"half a pixel", 0, 0.25, 2, false, false, {}, {shown}},
        {"further than shown", 0, 300, 2, false, false, {}, {shown}},
    };
    for (const auto& c : cases) {
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 200, 300));
        window->setBackgroundColor(ui::Color::white(1));
        window->makeKeyAndVisible();
        Source source;
        source.index = c.index;
        auto table = std::make_shared<ui::TableView>(shown);
        table->setDataSource(&source);
        window->addSubview(table);
        auto over = std::make_shared<ui::View>(bar);
        over->setBackgroundColor(ui::Color::rgb(0.9, 0.9, 0.9, 0.8));
        over->setHidden(!c.bar);
        window->addSubview(over);
        table->reloadData();
        // The starting offset is set before the host is attached, so it adds no damage.
        table->setContentOffset({0, c.from});

        StoreHost host;
        host.store.resize(window->bounds().size, c.scale);
        window->setHost(&host);
        // A full update before the scroll leaves the store with no damage, so everything measured
        // after comes from the change and the scroll.
        host.store.update(*window);
        ASSERT_TRUE(host.store.isUpToDate());
        std::vector<ui::Rect> expected = c.damage;
        if (c.change) {
            c.change(*table);
            // The changed row's label, carried along with the rows.
            auto* label = table->cellForRow({0, 1})->textLabel();
            // The changed label was invalidated where it was, and the scroll then carries that
            // area up by to minus from.
            expected.push_back(label->shownInWindow(label->bounds()).offsetBy(0, c.from - c.to));
        }
        if (c.bar) {
            const ui::Rect strip = table->shownInWindow(table->overlayRect());
            // With the bar and the index strip over the table, both are redrawn where they are and
            // where the carried pixels put them, along with the incoming band.
            expected = {{0, 252, 200, 8}, bar, barCarried, strip, strip.offsetBy(0, c.from - c.to)};
        }
        table->setContentOffset({0, c.to});
        // The offset must be reached exactly; a clamped offset would make the expected bands
        // wrong.
        EXPECT_EQ(table->contentOffset().y, c.to) << c.scroll;

        cairo_region_t* got = region(host.store.damage(), c.scale);
        cairo_region_t* want = region(expected, c.scale);
        cairo_region_t* inTable = region({shown}, c.scale);
        // Expected damage is cut to the table's pixels, since only the table scrolled.
        cairo_region_intersect(want, inTable);
        cairo_region_destroy(inTable);
        EXPECT_TRUE(cairo_region_equal(got, want)) << c.scroll;
        cairo_region_destroy(got);
        cairo_region_destroy(want);

        host.store.update(*window);
        cairo_surface_t* full = cairo_image_surface_create(
            CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(host.store.surface()),
            cairo_image_surface_get_height(host.store.surface()));
        // A fresh surface, rendered whole at the same scale, is the reference for the kept frame.
        render::renderWindowRegion(*window, full, c.scale, window->bounds());
        const auto kept = platform::graphics::Image::fromCairoSurface(host.store.surface(), false);
        const auto fresh = platform::graphics::Image::fromCairoSurface(full, false);
        cairo_surface_destroy(full);
        ASSERT_TRUE(kept && fresh);
        EXPECT_TRUE(kept->pixels() == fresh->pixels())
            << c.scroll << ": the frame differs from a full repaint";
        // The host is declared in the loop body and dies when the iteration ends, so it is
        // detached from the window first.
        window->setHost(nullptr);
    }
}

} // namespace
} // namespace vx
