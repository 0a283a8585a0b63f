/*
 * Tests a few small shell controls by building each one directly and checking its frames, pixels
 * or callbacks. The controls are the captioned text field cell and its delegate, the playback
 * slider's download bar, the rounded colour label, and the logo view with the application title.
 * The title test points the application at a temporary resources folder through TempResources and
 * writes the icon, information list and localised strings there. TempResources clears the string
 * table cache both when it starts and when it ends, so neither side reads the other's strings.
 */
#include "ShellTestSupport.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/graphics/Canvas.hpp"
#include "platform/graphics/Image.hpp"
#include "shell/LogoView.hpp"
#include "shell/MultiTextfieldCell.hpp"
#include "shell/PlaySlider.hpp"
#include "shell/RadiusUILabel.hpp"
#include "shell/SoftUtil.hpp"

#include <filesystem>
#include <fstream>

using namespace vx::platform::ui;
using namespace vx::shell;
using vx::platform::foundation::ApplicationHome;
using vx::platform::graphics::Image;
using SmallControlsTest = vx::tests::ShellTest;

namespace {

// Records the index path of each callback. Setting answers to false makes both responds-to queries
// decline, so a test can check that a declining delegate gets nothing.
class ReturnWatcher : public MultiTextFieldDelegate {
public:
    bool respondsToTextFieldDidReturn() const override { return answers; }
    void textFieldDidReturnWithIndexPath(const IndexPath& p) override { returned.push_back(p); }
    bool respondsToTextFieldDidBeginEditing() const override { return answers; }
    void textFieldDidBeginEditingWithIndexPath(const IndexPath& p) override { began.push_back(p); }
    bool answers = true;
    std::vector<IndexPath> returned, began;
};

// Resources of the test's own: an icon, an information list and its localised form.
class TempResources {
public:
    // Saves the current resources folder before switching, and creates en.lproj so localised files
    // can be written at once. Clearing the cache stops strings loaded from the previous folder
    // from being served.
    explicit TempResources(const std::filesystem::path& dir) : old_(ApplicationHome::resources()), dir_(dir) {
        std::filesystem::create_directories(dir / "en.lproj");
        ApplicationHome::setResources(dir);
        vx::platform::foundation::StringTable::clearCache();
    }
    // Puts the saved folder back and clears the cache again, so later tests read neither this
    // folder's strings nor a stale table.
    ~TempResources() {
        ApplicationHome::setResources(old_);
        vx::platform::foundation::StringTable::clearCache();
    }
    // The stream is a temporary, so the text is flushed and the file closed when the statement
    // ends, before any lookup that follows. Each call replaces the file.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

private:
    std::filesystem::path old_, dir_;
};

// Builds a minimal information list with the given display name and a fixed version of 2.1, which
// the title test expects to see as v2.1.
std::string infoPlist(const std::string& displayName) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleDisplayName</key><string>)" +
           displayName + R"(</string><key>CFBundleVersion</key><string>2.1</string></dict></plist>)";
}

} // namespace

TEST_F(SmallControlsTest, TextfieldCellPlacesItsFieldBesideTheCaptionOrTheImage) {
    MultiTextfieldCell cell(TableViewCellStyle::Default, "field");
    cell.setFrame({0, 0, 320, 44});
    cell.imageView()->setImage(Image::fromPixels(29, 29, std::vector<std::uint8_t>(29 * 29 * 3, 1), false));
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    const Rect F = cell.contentView()->frame();
    // With an image and no caption, the field starts 44 points into the content view and is 54
    // points narrower. Its height is one point short of the content view's.
    EXPECT_EQ(cell.rightTextField()->frame(), Rect(F.x() + 44, F.y(), F.width() - 54, F.height() - 1));
    EXPECT_TRUE(cell.leftLabel()->isHidden());

    MultiTextfieldCell captioned(TableViewCellStyle::Default, "field");
    captioned.setFrame({0, 0, 320, 44});
    // Setting a caption shows the left label at a fixed width of 100. The field moves to 115 and
    // spans W - 130 for a content width W, so it ends 15 points short of the right edge.
    captioned.setCaption("Password");
    const Rect G = captioned.contentView()->frame();
    EXPECT_EQ(captioned.leftLabel()->frame(), Rect(G.x(), G.y(), 100, G.height() - 1));
    EXPECT_EQ(captioned.rightTextField()->frame(), Rect(G.x() + 115, G.y(), G.width() - 130, G.height() - 1));
    EXPECT_EQ(captioned.rightTextField()->returnKeyType(), ReturnKeyType::Done);
}

TEST_F(SmallControlsTest, TextfieldCellTellsADelegateThatAnswers) {
    MultiTextfieldCell cell(TableViewCellStyle::Default, "field");
    ReturnWatcher watcher;
    cell.setDelegate(&watcher);
    cell.setIndexPath({1, 2});
    // Typing makes the field first responder, which causes the single begin-editing callback
    // counted below.
    EXPECT_TRUE(cell.rightTextField()->typeText("abc"));
    EXPECT_TRUE(cell.rightTextField()->pressReturn());
    ASSERT_EQ(watcher.returned.size(), 1u);
    EXPECT_EQ(watcher.returned[0], (IndexPath{1, 2}));
    EXPECT_EQ(watcher.began.size(), 1u);
    EXPECT_TRUE(cell.rightTextField()->isFirstResponder()); // the keyboard stays up
    // Once the delegate declines, a further return reaches no callback, so the count stays at one.
    watcher.answers = false;
    cell.rightTextField()->pressReturn();
    EXPECT_EQ(watcher.returned.size(), 1u);
    cell.rightTextField()->resignFirstResponder();
}

TEST_F(SmallControlsTest, PlaySliderDownloadBar) {
    PlaySlider play({0, 0, 200, 25});
    play.slider()->setMaximumValue(100);
    // The played value is out of the maximum of 100, and the downloaded value is a fraction. The
    // bar stays empty while the downloaded part does not pass the played part, as with 0.4 and 0.5
    // against 50.
    struct Case {
        float played, downloaded;
        Rect bar;
    } cases[] = {
        {50, 0.4f, {0, 8, 0, 9}},
        {50, 0.5f, {0, 8, 0, 9}},
        {50, 0.8f, {110, 8, 50, 9}}, // start 0.5 * 200 + 20 - 10, end 0.8 * 200
        {0, 1.0f, {20, 8, 180, 9}},
    };
    // x and width come from float arithmetic, so they are compared within 1e-4. y and height are
    // fixed at 8 and 9 in every case.
    auto expectBar = [&](Rect bar) {
        const Rect f = play.downLbl()->frame();
        EXPECT_NEAR(f.x(), bar.x(), 1e-4);
        EXPECT_EQ(f.y(), 8);
        EXPECT_NEAR(f.width(), bar.width(), 1e-4);
        EXPECT_EQ(f.height(), 9);
    };
    for (const auto& c : cases) {
        play.setValue(c.played);
        play.setDownloadValue(c.downloaded);
        SCOPED_TRACE(std::to_string(c.played) + " " + std::to_string(c.downloaded));
        expectBar(c.bar);
    }
    // With the download still at 1.0, moving the thumb to 90 leaves an 18-point bar from 182 to
    // the end at 200.
    play.slider()->setValue(90, true); // moving the thumb re-lays the bar
    expectBar({182, 8, 18, 9});

    // With a maximum of zero, the bar stays at x 0 with no width, even after a 0.9 download.
    PlaySlider stuck({0, 0, 200, 25});
    stuck.slider()->setMaximumValue(0);
    stuck.setDownloadValue(0.9f);
    EXPECT_EQ(stuck.downLbl()->frame(), Rect(0, 8, 0, 9));
    // A slider built from a coder has no inner slider.
    EXPECT_FALSE(PlaySlider::initWithCoder()->slider());
}

TEST_F(SmallControlsTest, RadiusLabelDrawsItsColourInARoundedRectangle) {
    RadiusUILabel label(Rect(0, 0, 20, 10));
    label.setBackgroundColor(Color::rgb(1, 0, 0));
    // The label's own background stays clear, but drawing still fills with red, so the colour is
    // kept for drawing. The corner radius is zero until the label draws.
    EXPECT_EQ(label.backgroundColor(), Color::clear());
    EXPECT_EQ(label.cornerRadius(), 0);
    auto canvas =
        vx::platform::graphics::Canvas::create(20, 10, vx::platform::graphics::Canvas::Origin::TopLeft);
    label.drawRect(*canvas, {0, 0, 20, 10});
    EXPECT_EQ(label.cornerRadius(), 4);
    const auto image = canvas->image();
    // The top-left pixel lies outside the rounded rectangle and stays fully transparent. The
    // centre pixel is opaque red.
    EXPECT_EQ(image->pixel(0, 0)[3], 0);
    EXPECT_EQ(image->pixel(10, 5)[0], 255);
    EXPECT_EQ(image->pixel(10, 5)[3], 255);
}

TEST_F(SmallControlsTest, LogoViewAndTheApplicationTitle) {
    TempResources resources(home.root() / "res");
    // The icon is 57 by 57, the same size the logo's image view takes below.
    Image::fromPixels(57, 57, std::vector<std::uint8_t>(57 * 57 * 3, 7), false)
        ->writeToFile(home.root() / "res" / "Icon.png");
    // The plain display name is empty, which makes the title come from the localised strings file
    // instead.
    resources.write("Info.plist", infoPlist(""));
    resources.write("en.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Vantorilex\";\n");
    EXPECT_EQ(SoftUtil::title(), "Vantorilex"); // the plain one is empty: the localised one
    // The version from the information list follows the title after a v.
    EXPECT_EQ(SoftUtil::soft_title_version(), "Vantorilex v2.1");

    LogoView logo({0, 0, 320, 67});
    // The image view sits at 10,5 at the icon's size. The label starts 10 points after it, at 77,
    // and fills the rest of the 320 width.
    EXPECT_EQ(logo.getImageView()->frame(), Rect(10, 5, 57, 57));
    EXPECT_EQ(logo.getLabel()->frame(), Rect(77, 5, 320 - 77, 57));
    EXPECT_EQ(logo.getLabel()->text(), "Vantorilex v2.1");
    // Switching to the tablet idiom after construction gives a start x of 44.
    app().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ(logo.startX(), 44);

    // The rewritten list is read without clearing the cache, and a non-empty plain name wins over
    // the localised one.
    resources.write("Info.plist", infoPlist("Own Name"));
    EXPECT_EQ(SoftUtil::title(), "Own Name");
}
