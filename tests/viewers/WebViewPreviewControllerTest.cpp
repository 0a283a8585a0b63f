#include "viewers/WebViewPreviewController.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/FileOpertion.hpp"
#include "common/SettingsKeys.hpp"
#include "common/UWebViewUtil.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/print/PrintInteractionController.hpp"
#include "platform/print/PrintTestSupport.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/PickSystemLanguage.hpp"
#include "shell/ShellTestSupport.hpp"
#include "shell/UPrintUtil.hpp"
#include "support/CommaLocale.hpp"
#include "support/GstMedia.hpp"
#include "support/JobWait.hpp"
#include "viewers/RecordedWebContent.hpp"
#include "viewers/WebURL.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace vx {
namespace {

using platform::foundation::localizedString;
using platform::foundation::UserDefaults;
using platform::foundation::Value;
using platform::ui::NavigationController;
using platform::ui::WebLoad;
using platform::ui::WebViewNavigationType;

// The browser's side of stepping: a fixed list of files.
class FileList : public shell::WebViewPreviewDataSource, public shell::WebViewPreviewDelegate {
public:
    using IndexPath = platform::ui::IndexPath;
    std::vector<std::string> files;
    int position = 0;
    bool canStep = true;
    std::optional<std::string> answerOverride;

    std::optional<std::string> step(shell::IWebViewPreview& screen, int by) {
        position += by;
        screen.setCurrentIndexPath(IndexPath{0, position});
        if (answerOverride)
            return *answerOverride;
        return files.at(static_cast<std::size_t>(position));
    }
    std::optional<std::string> webViewPreviewForwardIndexPath(shell::IWebViewPreview& screen,
                                                              std::optional<IndexPath>) override {
        return step(screen, 1);
    }
    std::optional<std::string> webViewPreviewBackIndexPath(shell::IWebViewPreview& screen,
                                                           std::optional<IndexPath>) override {
        return step(screen, -1);
    }
    bool isCanGoBack(std::optional<IndexPath>) override { return canStep && position > 0; }
    bool isCanGoForward(std::optional<IndexPath>) override {
        return canStep && position + 1 < static_cast<int>(files.size());
    }
};

// The bytes of a short QuickTime movie of motion JPEG, which the media stack plays.
std::string playableMovie() {
    const auto path = std::filesystem::temp_directory_path() / ("vx-movie-" + std::to_string(::getpid()) + ".mov");
    EXPECT_TRUE(tests::writeQuickTimeMovie(path.string()));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

// The same movie, its pictures marked as of a kind no decoder takes: the container is read, the
// pictures are not.
std::string movieOfUnknownPictures() {
    std::string bytes = playableMovie();
    for (std::size_t at = 0; (at = bytes.find("jpeg", at)) != std::string::npos;)
        bytes.replace(at, 4, "zzzq");
    return bytes;
}

class WebViewPreviewTest : public tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        shell::PickSystemLanguage::registerScreens();
        platform::ui::WebView::setContentFactory([this](platform::ui::WebView& view) {
            auto content = std::make_shared<tests::RecordedWebContent>(view);
            engine = content.get();
            return content;
        });
        WebViewPreviewController::setExternalOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        platform::ui::WebView::setContentFactory({});
        WebViewPreviewController::setExternalOpener({});
        ShellTest::TearDown();
    }

    std::string file(const std::string& name, const std::string& bytes) {
        const auto path = home.documents() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    std::shared_ptr<WebViewPreviewController> open(const std::string& path, FileList* list = nullptr,
                                                   bool waitForTheRead = true) {
        auto screen = std::make_shared<WebViewPreviewController>();
        screen->setDataSource(list);
        screen->setMimeType(std::nullopt);
        screen->setFullpath(path);
        screen->setDelegate(list);
        navigation = std::make_shared<NavigationController>(screen);
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
        presenter->presentModalViewController(navigation, false);
        screen->view();
        if (waitForTheRead) {
            EXPECT_TRUE(readsDone(*screen));
        }
        return screen;
    }

    // The text page's file is read on a worker: its page is in once the read has answered.
    static bool readsDone(const WebViewPreviewController& screen) {
        return loop().runUntil([&] { return !screen.isReadingText(); }, std::chrono::seconds(30));
    }

    const WebLoad& lastLoad() const { return engine->loads.back(); }

    // The scripts that set the reader's size, zoom and position.
    static std::vector<std::string> appliedScripts(const WebViewPreviewController& screen) {
        std::vector<std::string> applied;
        for (const auto& script : screen.defaultWebView()->evaluatedScripts())
            if (script.find("= '") != std::string::npos || script.starts_with("document.body.style.zoom =") ||
                script.starts_with("window.scrollTo"))
                applied.push_back(script);
        return applied;
    }

    tests::RecordedWebContent* engine = nullptr;
    std::vector<std::string> opened;
    std::shared_ptr<platform::ui::ViewController> presenter;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(WebViewPreviewTest, EachFileKindGetsItsPage) {
    const std::string cannotPlay = localizedString("MovieCannotPlay");
    struct Case {
        std::string name;
        std::string bytes;
        WebLoad::Kind kind;
        std::int32_t loadType;
        bool encodingButton;
        std::string pageHas; // in the markup, or the URL for a request
    } cases[] = {
        {"notes.txt", "plain words", WebLoad::Kind::Data, 1, true, ""},
        {"page.html", "<p>hi</p>", WebLoad::Kind::Data, 1, true, ""},
        {"main.c", "int a;\nx < y", WebLoad::Kind::HTMLString, 3, false,
         "<html>int&nbsp;a;<br/>x&nbsp;&lt;&nbsp;y</html>"},
        {"README", "no extension", WebLoad::Kind::HTMLString, 3, false, "no&nbsp;extension"},
        {"report.docx", "PK", WebLoad::Kind::Request, 0, false, "file://"},
        {"clip.mov", playableMovie(), WebLoad::Kind::HTMLString, 0, false, "<video id=\"myVideo\""},
        // What the page's player would show as a black box is said in words.
        {"clip.mp4", movieOfUnknownPictures(), WebLoad::Kind::HTMLString, 4, false, cannotPlay},
        {"empty.mp4", "", WebLoad::Kind::HTMLString, 4, false, cannotPlay},
        {"data.bin", "\x01\x02", WebLoad::Kind::HTMLString, 4, false, "Not Supported"},
        {"empty.c", "", WebLoad::Kind::HTMLString, 4, false, "Not Supported"},
        {"photo.png", "\x89PNG", WebLoad::Kind::HTMLString, 4, false, "Not Supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(file(c.name, c.bytes));
        ASSERT_TRUE(engine);
        const auto& load = lastLoad();
        EXPECT_EQ(load.kind, c.kind);
        EXPECT_EQ(screen->loadType(), c.loadType);
        EXPECT_EQ(screen->title(), c.name);
        EXPECT_EQ(static_cast<bool>(screen->navigationItem().rightBarButtonItem()), c.encodingButton);
        const std::string shown = load.kind == WebLoad::Kind::Request ? load.url : load.html;
        EXPECT_NE(shown.find(c.pageHas), std::string::npos) << shown;
        if (c.kind == WebLoad::Kind::Data) {
            EXPECT_EQ(load.textEncodingName, "UTF-8");
            EXPECT_EQ(std::string(load.data.begin(), load.data.end()), c.bytes);
            EXPECT_EQ(load.baseURL, "") << "a previewed page reaches no other file";
        }
        const auto& preferences = engine->preferencesOfLoads.back();
        EXPECT_FALSE(preferences.javaScriptEnabled) << "the page's own scripts never run";
        EXPECT_FALSE(preferences.pluginsEnabled);
        EXPECT_FALSE(preferences.networkEnabled);
    }
}

TEST_F(WebViewPreviewTest, TheSizeLimitStopsDocumentsButNotMedia) {
    struct Case {
        std::string name;
        std::uintmax_t size;
        bool shown;
        std::string partTag = ""; // a long text's page is made of parts of this kind
    } cases[] = {
        {"exact.docx", 104857600, true},
        {"over.docx", 104857601, false},
        {"film.mov", 104857601, true}, // its bytes are looked at: no movie, said in words
        {"exact.txt", WebViewPreviewController::textPartSize, true},
        {"over.txt", WebViewPreviewController::textPartSize + 1, true, "pre"},
        {"over.c", WebViewPreviewController::textPartSize + 1, true, "div"},
        {"huge.txt", 104857600, true, "pre"},
        {"too-huge.txt", 104857601, false},
        {"too-huge.c", 104857601, false},
    };
    const std::string tooLong = localizedString("TextTooLongToPreview");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file(c.name, "");
        std::filesystem::resize_file(path, c.size); // sparse: nothing is written
        auto screen = open(path);
        const bool media = c.name.ends_with(".mov");
        if (media)
            EXPECT_NE(lastLoad().html.find(localizedString("MovieCannotPlay")), std::string::npos);
        else
            EXPECT_EQ(screen->loadType() == WebViewPreviewController::notSupportedLoadType, !c.shown);
        const bool inParts = !c.partTag.empty();
        EXPECT_EQ(lastLoad().html.find("<body><" + c.partTag + ">") != std::string::npos, inParts)
            << lastLoad().html.substr(0, 200);
        if (inParts) { // the first part alone: at most two parts of bytes (a file of NULs has no line
                       // ends), each byte three of text at most
            EXPECT_LT(lastLoad().html.size(), 6 * WebViewPreviewController::textPartSize + 1000);
        }
        // A text too long says so; anything else is not supported.
        const bool text = c.name.ends_with(".txt") || c.name.ends_with(".c");
        EXPECT_EQ(lastLoad().html.find(tooLong) != std::string::npos, !c.shown && text) << lastLoad().html;
        screen->dismissModalViewControllerAnimated(false);
    }
}

// What the scripts that put parts of a long text in its page added, in the order they came.
std::vector<std::string> partsAdded(const tests::RecordedWebContent& engine) {
    std::vector<std::string> parts;
    for (const auto& script : engine.scripts)
        for (auto start = script.find(".append('"); start != std::string::npos;
             start = script.find(".append('", start + 1)) {
            std::string part = script.substr(start + 9, script.find("');", start) - start - 9);
            for (std::size_t at = 0; (at = part.find("\\n", at)) != std::string::npos; ++at)
                part.replace(at, 2, "\n");
            parts.push_back(part);
        }
    return parts;
}

struct LongTextTest : WebViewPreviewTest {
    std::string text;
    std::shared_ptr<WebViewPreviewController> screen;

    // A text of some eight parts (its lines ended by `end`), opened, its page shown, far from where
    // the reader will be.
    void openLongText(const std::string& end = "\n") {
        text.clear();
        for (int line = 1; text.size() < 8 * WebViewPreviewController::textPartSize; ++line)
            text += "line " + std::to_string(line) + " of the harbour log, kept by the master" + end;
        screen = open(file("log.txt", text));
        showPage();
    }
    // Opens the text again as it is now.
    void reopen() {
        screen = open(screen->fullpath());
        showPage();
    }
    void showPage() {
        setReader(0);
        engine->answers[std::string(vx::kScrollRangeScript)] = "100000";
        ASSERT_TRUE(loop().runUntil([&] { return screen->hasAllTextParts(); }, std::chrono::seconds(120)));
        engine->finish();
    }
    bool ranScript(const std::string& part) const {
        return std::any_of(engine->scripts.begin(), engine->scripts.end(),
                           [&](const std::string& script) { return script.find(part) != std::string::npos; });
    }
    // Where the page says the reader is.
    void setReader(int y) { engine->answers["scrollY"] = std::to_string(y); }
    bool showsParts(std::size_t first, std::size_t last) {
        return loop().runUntil(
            [&] {
                return screen->textPartsShown() == std::pair{first, last};
            },
            std::chrono::seconds(120));
    }
    // Takes the text to its end and closes it there, its page answering where the reader is with
    // `place` ("index,y[,end]"), until the last-open record keeps that `y`.
    void closeAtEnd(const std::string& place, int y) {
        const std::size_t parts = screen->textParts();
        ASSERT_TRUE(screen->keyCommand(platform::ui::KeyEvent{.key = platform::ui::Key::End, .text = {}}));
        ASSERT_TRUE(showsParts(parts - 2, parts - 1));
        engine->answers[std::string(WebViewPreviewController::readerPlaceScript)] = place;
        screen->cancelAct();
        ASSERT_TRUE(loop().runUntil(
            [&] {
                const auto record = UWebViewUtil::getLastOpenByPath(screen->fullpath());
                return record && record->at("SYSTEM_BOOKMARK_SCROLLY") == Value(y);
            },
            std::chrono::seconds(30)));
    }
};

// A long text may be left at any moment of its read: before its first part is in, while a part is on
// its way to the page, while its printout is made. Every way out (Escape, held too; the back button;
// a step to the next or previous file; the window closing) leaves the screen whole and the work it
// started cancelled, and a cancelled printout leaves no partial file behind.
TEST_F(LongTextTest, ALongTextCanBeLeftAtAnyMomentOfItsRead) {
    enum class Moment { BeforeTheFirstPart, WhileAPartComes, WhileItsPrintoutIsMade };
    enum class Way { Escape, HeldEscape, Back, Next, Previous, WindowCloses };
    const std::pair<Moment, const char*> moments[] = {{Moment::BeforeTheFirstPart, "text preview"},
                                                      {Moment::WhileAPartComes, "text part"},
                                                      {Moment::WhileItsPrintoutIsMade, "text printout"}};
    const Way ways[] = {Way::Escape, Way::HeldEscape, Way::Back, Way::Next, Way::Previous, Way::WindowCloses};
    auto& printer = *platform::print::PrintInteractionController::sharedPrintController();
    printer.setBackend(std::make_shared<tests::RecordingPrintBackend>());
    std::string longText;
    for (int line = 1; longText.size() < 8 * WebViewPreviewController::textPartSize; ++line)
        longText += "line " + std::to_string(line) + " of the harbour log, kept by the master\n";
    FileList list;
    list.files = {file("a.txt", "before"), file("log.txt", longText), file("c.txt", "after")};
    const std::string pdf = FileOpertion::getTempDirectory() + "/log.pdf";
    for (const auto& [moment, job] : moments)
        for (const Way way : ways) {
            static const char* const wayNames[] = {"Escape", "held Escape", "Back",
                                                   "Next",   "Previous",    "the window closes"};
            SCOPED_TRACE(std::string(job) + ", left by " + wayNames[static_cast<int>(way)]);
            list.position = 1;
            // A place kept from the round before would bring a part of its own.
            UserDefaults::standardUserDefaults().removeObjectForKey("SYSTEM_LASTOPEN_INFO");
            std::optional<tests::JobGate> gate;
            if (moment == Moment::BeforeTheFirstPart)
                gate.emplace(job);
            engine = nullptr; // made with the page's first load
            screen = open(list.files[1], &list, false);
            if (moment != Moment::BeforeTheFirstPart) {
                ASSERT_TRUE(readsDone(*screen));
                showPage();
                gate.emplace(job);
                if (moment == Moment::WhileAPartComes)
                    ASSERT_TRUE(screen->keyCommand(
                        platform::ui::KeyEvent{.key = platform::ui::Key::End, .text = {}}));
                else
                    screen->printPage();
            }
            ASSERT_TRUE(gate->held()) << "the work waits at the gate";
            const auto back = screen->navigationItem().leftBarButtonItem();
            ASSERT_TRUE(back);
            const platform::ui::KeyEvent escape{.key = platform::ui::Key::Escape, .text = {}};
            std::weak_ptr<WebViewPreviewController> left = screen;
            switch (way) {
            case Way::Escape:
                EXPECT_TRUE(window->keyDown(escape));
                break;
            case Way::HeldEscape:
                for (int repeat = 0; repeat < 4; ++repeat)
                    window->keyDown(escape);
                break;
            case Way::Back:
                back->tap();
                break;
            case Way::Next:
                screen->nextWeb();
                break;
            case Way::Previous:
                screen->rewindWeb();
                break;
            case Way::WindowCloses:
                break;
            }
            const bool stays = way == Way::Next || way == Way::Previous || way == Way::WindowCloses;
            EXPECT_EQ(presenter->modalViewController() == navigation, stays);
            // The window closing, or the screen gone after leaving: nothing holds it.
            screen.reset();
            navigation.reset();
            presenter.reset();
            window->setRootViewController(nullptr);
            EXPECT_TRUE(left.expired());
            const auto held = gate->jobs();
            ASSERT_TRUE(gate->finishAll());
            EXPECT_TRUE(held.front().isCancelled()) << "the work it started is cancelled";
            gate.reset();
            EXPECT_FALSE(std::filesystem::exists(pdf)) << "no partial printout is left";
            printer.reset();
            printer.setBackend(std::make_shared<tests::RecordingPrintBackend>());
        }
    printer.reset();
}

// A long text shows its first part at once; the next ones come as the reader nears the end of what is
// shown and earlier ones again as the reader goes back up, and the page keeps only a few parts near
// the reader. The parts end at line ends and, put together, are the whole text, its lines ending in
// line feeds in every part whatever they end in in the file (the page would show a CR put in by a
// script as a space).
TEST_F(LongTextTest, ALongTextKeepsOnlyThePartsNearTheReader) {
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : end == "\r" ? "CR" : "CRLF");
        openLongText(end);
        std::string lines = text;
        for (std::size_t at = 0; (at = lines.find(end, at)) != std::string::npos; ++at)
            lines.replace(at, end.size(), "\n");
        EXPECT_TRUE(screen->navigationItem().rightBarButtonItem()) << "the Encoding button";
        // The page is made with the first part's first lines, enough for a screen; the rest of the
        // part follows once it has loaded, before the page is measured.
        const std::string page = lastLoad().html;
        const auto start = page.find("<pre>\n") + 6;
        const std::string firstLines = page.substr(start, page.find("</pre>") - start);
        ASSERT_FALSE(firstLines.empty());
        EXPECT_LT(firstLines.size(), WebViewPreviewController::textPartSize / 2);
        EXPECT_EQ(firstLines.back(), '\n');
        const std::size_t parts = screen->textParts();
        ASSERT_GE(parts, 8u);
        // Shown, with the reader at the top of a page that scrolls far: nothing but that rest is added.
        ASSERT_TRUE(loop().runUntil([&] { return screen->sliderPage()->maximumValue() > 0; },
                                    std::chrono::seconds(120)));
        auto added = partsAdded(*engine);
        ASSERT_EQ(added.size(), 1u);
        const auto& scripts = engine->scripts;
        const auto measured = std::find(scripts.begin(), scripts.end(), std::string(vx::kScrollRangeScript));
        EXPECT_TRUE(std::any_of(scripts.begin(), measured, [](const std::string& script) {
            return script.starts_with("document.body.firstElementChild.append('");
        }));
        const std::string first = firstLines + added.front();
        EXPECT_TRUE(lines.starts_with(first));
        EXPECT_EQ(first.back(), '\n');

        // Near its end, the next part comes, and the next while the reader stays there.
        setReader(99900);
        screen->defaultWebView()->scrollTo({0, 99900});
        ASSERT_TRUE(showsParts(parts - WebViewPreviewController::textPartsInPage, parts - 1));
        added = partsAdded(*engine);
        ASSERT_EQ(added.size(), parts);
        std::string whole = firstLines;
        for (const auto& part : added) {
            EXPECT_EQ(part.back(), '\n');
            whole += part;
        }
        EXPECT_EQ(whole, lines);

        // Back at the top, the parts before come again, one by one.
        setReader(0);
        screen->defaultWebView()->scrollTo({0, 0});
        ASSERT_TRUE(showsParts(0, WebViewPreviewController::textPartsInPage - 1));
        added = partsAdded(*engine);
        ASSERT_EQ(added.size(), 2 * parts - WebViewPreviewController::textPartsInPage);
        EXPECT_EQ(added.back(), first);
        screen->dismissModalViewControllerAnimated(false);
    }
}

// A long text's bookmark keeps the part at the window's top and the place in it, and opens the text
// there again before the last-open record. An older bookmark, kept without its part, gives way to a
// last-open record kept with one, and without such a record is read as before.
TEST_F(LongTextTest, ABookmarkKeepsItsPartAndOpensTheTextThereAgain) {
    openLongText();
    const std::size_t parts = screen->textParts();
    ASSERT_TRUE(screen->keyCommand(platform::ui::KeyEvent{.key = platform::ui::Key::End, .text = {}}));
    ASSERT_TRUE(showsParts(parts - 2, parts - 1));
    engine->answers[std::string(WebViewPreviewController::readerPlaceScript)] = "0,700";
    screen->saveBookMark();
    std::optional<Value::Dictionary> bookmark;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            return (bookmark = CommonUtil::getBookMarkByPath(screen->fullpath())) &&
                   bookmark->contains("TEXT_PART_OFFSET");
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(bookmark->at("SYSTEM_BOOKMARK_SCROLLY"), Value(700));
    const Value partStart = bookmark->at("TEXT_PART_OFFSET");
    EXPECT_GT(UserDefaults::integerOf(partStart), 0);

    // Left at the top afterwards.
    ASSERT_TRUE(screen->keyCommand(platform::ui::KeyEvent{.key = platform::ui::Key::Home, .text = {}}));
    ASSERT_TRUE(showsParts(0, 1));
    engine->answers[std::string(WebViewPreviewController::readerPlaceScript)] = "0,20";
    screen->cancelAct();
    ASSERT_TRUE(loop().runUntil(
        [&] {
            const auto record = UWebViewUtil::getLastOpenByPath(screen->fullpath());
            return record && record->at("SYSTEM_BOOKMARK_SCROLLY") == Value(20);
        },
        std::chrono::seconds(30)));
    reopen();
    ASSERT_TRUE(showsParts(parts - 2, parts - 1)) << "at the bookmark";
    EXPECT_TRUE(ranScript("scrollTo(0, all[0].getBoundingClientRect().top + scrollY + 700);"));
    screen->dismissModalViewControllerAnimated(false);

    // A bookmark as kept before, and a last-open record kept with its part.
    CommonUtil::saveBookMarkPath(screen->fullpath(), 100, 300, Value());
    UWebViewUtil::saveLastOpenPath(screen->fullpath(), 100, 500, Value());
    auto lastOpen = *UWebViewUtil::getLastOpenByPath(screen->fullpath());
    lastOpen["TEXT_PART_OFFSET"] = partStart;
    UWebViewUtil::saveLastOpen(lastOpen, screen->fullpath());
    reopen();
    ASSERT_TRUE(showsParts(parts - 2, parts - 1)) << "at the last-open place";
    EXPECT_TRUE(ranScript("scrollTo(0, all[0].getBoundingClientRect().top + scrollY + 500);"));
    screen->dismissModalViewControllerAnimated(false);

    // Alone, it is read as before: that far into the first part.
    UserDefaults::standardUserDefaults().removeObjectForKey("SYSTEM_LASTOPEN_INFO");
    reopen();
    EXPECT_TRUE(loop().runUntil([&] { return ranScript("getBoundingClientRect().top + scrollY + 300)"); },
                                std::chrono::seconds(30)));
    EXPECT_EQ(screen->textPartsShown(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

// The slider of a long text runs over its whole file: its end brings the text's last part, a place
// between its ends the part holding that byte, that share of the part down.
TEST_F(LongTextTest, TheSliderRunsOverTheWholeText) {
    openLongText();
    const std::size_t parts = screen->textParts();
    const auto size = static_cast<float>(text.size());
    ASSERT_TRUE(loop().runUntil([&] { return screen->sliderPage()->maximumValue() == size; },
                                std::chrono::seconds(120)));
    EXPECT_EQ(screen->sliderPage()->value(), 0.0f);
    screen->sliderPage()->slideTo(size);
    ASSERT_TRUE(showsParts(parts - 2, parts - 1));
    EXPECT_TRUE(text.ends_with(partsAdded(*engine).back()));

    // The middle of the fourth part.
    const auto starts = [&] {
        std::vector<std::size_t> found{0};
        for (std::size_t i = 1; i < parts; ++i)
            found.push_back(text.find('\n', found.back() + WebViewPreviewController::textPartSize - 1) + 1);
        return found;
    }();
    const std::size_t middle = (starts[3] + starts[4]) / 2;
    screen->sliderPage()->slideTo(static_cast<float>(middle));
    ASSERT_TRUE(showsParts(3, 4));
    const auto added = partsAdded(*engine);
    EXPECT_EQ(added[added.size() - 2], text.substr(starts[3], starts[4] - starts[3]));
    const double share = static_cast<double>(middle - starts[3]) / static_cast<double>(starts[4] - starts[3]);
    EXPECT_TRUE(ranScript("scrollTo(0, all[0].getBoundingClientRect().top + scrollY + 0 + " +
                          platform::foundation::fixedText(share, 6) +
                          " * all[0].getBoundingClientRect().height);"));
}

// The wait for a text's page shows from the first moment, before its file has been read, and ends
// with the page.
TEST_F(WebViewPreviewTest, ATextPageShowsItsWaitAtOnce) {
    std::string longText;
    while (longText.size() < 2 * WebViewPreviewController::textPartSize)
        longText += "line of the harbour log\n";
    const std::pair<std::string, std::string> files[] = {{"notes.txt", "Quiet harbours\n"},
                                                         {"notes.c", "int tide;\n"},
                                                         {"long.txt", longText},
                                                         {"long.c", longText}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        auto screen = open(file(name, bytes), nullptr, false);
        EXPECT_TRUE(screen->isSearching()) << "at once";
        ASSERT_TRUE(readsDone(*screen));
        engine->finish();
        EXPECT_FALSE(screen->isSearching()) << "until the page is shown";
        screen->dismissModalViewControllerAnimated(false);
    }
}

// End reaches the last part of the text at once, its end in sight; Home its first; and the text
// opens again at the part and place it was left at.
TEST_F(LongTextTest, EndAndHomeReachTheWholeTextsEndsAndItOpensAgainWhereLeft) {
    openLongText();
    const std::size_t parts = screen->textParts();
    setReader(99900);
    for (const bool control : {false, true}) {
        platform::ui::KeyEvent end;
        end.key = platform::ui::Key::End;
        end.modifiers = control ? unsigned{platform::ui::ModifierControl} : 0u;
        EXPECT_TRUE(screen->keyCommand(end));
        // With the part before it: the last may be shorter than the window.
        ASSERT_TRUE(showsParts(parts - 2, parts - 1));
        const auto& scripts = engine->scripts;
        EXPECT_TRUE(std::any_of(scripts.rbegin(), scripts.rbegin() + 3, [](const std::string& script) {
            return script.find("scrollTo(0, document.scrollingElement.scrollHeight)") != std::string::npos;
        }));
        EXPECT_TRUE(text.ends_with(partsAdded(*engine).back()));
    }
    platform::ui::KeyEvent home;
    home.key = platform::ui::Key::Home;
    EXPECT_TRUE(screen->keyCommand(home));
    ASSERT_TRUE(showsParts(0, 1));
    const auto added = partsAdded(*engine);
    EXPECT_TRUE(text.starts_with(added[added.size() - 2] + added.back()));

    // Left in the part before the last, 700 down into it.
    ASSERT_NO_FATAL_FAILURE(closeAtEnd("0,700", 700));
    screen = open(screen->fullpath());
    engine->answers[std::string(vx::kScrollRangeScript)] = "100000";
    ASSERT_TRUE(loop().runUntil([&] { return screen->hasAllTextParts(); }, std::chrono::seconds(120)));
    engine->finish();
    ASSERT_TRUE(showsParts(parts - 2, parts - 1));
    const auto& scripts = engine->scripts;
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& script) {
        return script.find("scrollTo(0, all[0].getBoundingClientRect().top + scrollY + 700);") !=
               std::string::npos;
    }));
}

// A page that gets its height only late (a busy machine) still takes the text to where it was left,
// however long that takes: the page is asked again until it has one.
TEST_F(LongTextTest, APageLaidOutLateStillOpensWhereTheTextWasLeft) {
    openLongText();
    const std::size_t parts = screen->textParts();
    ASSERT_NO_FATAL_FAILURE(closeAtEnd("0,700", 700));

    const std::string rangeScript(vx::kScrollRangeScript);
    screen = open(screen->fullpath());
    engine->answers[rangeScript] = "-1"; // no height yet
    ASSERT_TRUE(loop().runUntil([&] { return screen->hasAllTextParts(); }, std::chrono::seconds(120)));
    engine->finish();
    const auto asked = [&] {
        return std::count(engine->scripts.begin(), engine->scripts.end(), rangeScript);
    };
    const auto before = asked();
    for (int tenth = 0; tenth < 100; ++tenth) // ten seconds of a busy machine
        loop().advance(platform::foundation::Seconds(0.1));
    EXPECT_GE(asked() - before, 80) << "asked again while the page had no height";
    EXPECT_EQ(screen->textPartsShown().first, 0u) << "nothing placed on a page without a height";
    engine->answers[rangeScript] = "100000";
    loop().advance(platform::foundation::Seconds(0.1));
    ASSERT_TRUE(showsParts(parts - 2, parts - 1));
    EXPECT_TRUE(ranScript("scrollTo(0, all[0].getBoundingClientRect().top + scrollY + 700);"));
}

// A text left at its end opens at its end again, placed from the bottom: a window taller then than
// when it closed would otherwise cut the place counted from the top short. Left just above its end,
// it opens where it was.
TEST_F(LongTextTest, ATextLeftAtItsEndOpensAtItsEnd) {
    struct Case {
        std::string answer; // the closing page's "index,y,end"
        std::string placed;
    } cases[] = {{"1,300,1", "scrollTo(0, document.scrollingElement.scrollHeight); return scrollY; })()"},
                 {"1,300,0", "scrollTo(0, all[0].getBoundingClientRect().top + scrollY + 300);"}};
    openLongText();
    const std::size_t parts = screen->textParts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(closeAtEnd(c.answer, 300));
        engine->scripts.clear();
        reopen();
        ASSERT_TRUE(showsParts(parts - 2, parts - 1));
        EXPECT_TRUE(ranScript(c.placed));
    }
}

// Closed, a long text's page is asked where the reader was; opened again before that answer came,
// the text waits for it and opens there, not at the place kept before the answer. A closed page that
// never answers holds the text up only a moment.
TEST_F(LongTextTest, ATextOpenedAgainWhileItsClosedPageIsStillAskedOpensWhereLeft) {
    struct Case {
        std::string name;
        bool answers;
        std::string placed; // where the reopened page puts the window's top
    } cases[] = {{"answered late", true, "+ 700);"}, {"never answered", false, "+ 0);"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openLongText();
        const std::size_t parts = screen->textParts();
        ASSERT_TRUE(screen->keyCommand(platform::ui::KeyEvent{.key = platform::ui::Key::End, .text = {}}));
        ASSERT_TRUE(showsParts(parts - 2, parts - 1));
        engine->holds.insert(std::string(WebViewPreviewController::readerPlaceScript));
        screen->cancelAct();
        // The question holds the closed page until it is answered or dropped.
        auto asked = std::exchange(engine->held, {});
        ASSERT_EQ(asked.size(), 1u);
        screen = open(screen->fullpath());
        engine->answers[std::string(vx::kScrollRangeScript)] = "100000";
        ASSERT_TRUE(loop().runUntil([&] { return screen->hasAllTextParts(); }, std::chrono::seconds(120)));
        engine->finish();
        if (c.answers)
            asked.front()("0,700");
        else // past the moment a closed page is waited for
            loop().advance(platform::foundation::Seconds(5));
        asked.clear();
        const std::string placing = "scrollTo(0, all[0].getBoundingClientRect().top + scrollY ";
        ASSERT_TRUE(loop().runUntil([&] { return ranScript(placing); }, std::chrono::seconds(30)));
        EXPECT_TRUE(ranScript(placing + c.placed));
        EXPECT_EQ(screen->textPartsShown(), (std::pair{parts - 2, parts - 1}));
        screen->dismissModalViewControllerAnimated(false);
    }
}

TEST_F(WebViewPreviewTest, AMarkupNameCannotBreakOutOfTheVideoPage) {
    const std::string name = "a\"><script>x()</script>.mov";
    std::filesystem::create_directories((home.documents() / name).parent_path());
    auto screen = open(file(name, playableMovie()));
    const auto& page = lastLoad().html;
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_EQ(lastLoad().baseURL, WebURL::fileURL(screen->fullpath()));
}

TEST_F(WebViewPreviewTest, TextIsDecodedAgainWithTheEncodingPickedForIt) {
    // "中文" in GB 18030 and "日本" in Shift_JIS; long texts of them, shown in parts.
    std::string longGb, longSjis;
    while (longGb.size() <= WebViewPreviewController::textPartSize + 10) {
        longGb += "\xD6\xD0\xCE\xC4\n";
        longSjis += "\x93\xFA\x96\x7B\n";
    }
    struct Case {
        std::string name;
        std::string bytes;
        std::string encoding;
        std::string text;
        std::string before = ""; // the encoding picked for it earlier
    } cases[] = {
        {"gb.c", "\xD6\xD0\xCE\xC4", "GB18030", "中文"},
        {"sjis.c", "\x93\xFA\x96\x7B", "Shift_JIS", "日本"},
        {"gb.txt", "\xD6\xD0\xCE\xC4", "GB18030", ""},
        {"long-gb.txt", longGb, "GB18030", "中文\n中文", "Shift_JIS"},
        {"long-sjis.c", longSjis, "Shift_JIS", "日本\n日本", "GB18030"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file(c.name, c.bytes);
        if (!c.before.empty())
            EncodingUtil::saveFileEncoding(path, c.before);
        auto screen = open(path);
        const auto loadsBefore = engine->loads.size();
        screen->pickChangeEncoding();
        auto pickerNavigation =
            std::dynamic_pointer_cast<NavigationController>(screen->modalViewController());
        ASSERT_TRUE(pickerNavigation);
        auto* picker = dynamic_cast<shell::PickSystemLanguage*>(pickerNavigation->topViewController());
        ASSERT_TRUE(picker);
        picker->view();
        EXPECT_EQ(engine->loads.size(), loadsBefore) << "the picker's opening announcement reloads nothing";
        const auto& names = picker->languagesArray();
        const auto row = std::find(names.begin(), names.end(), c.encoding) - names.begin();
        ASSERT_LT(row, static_cast<long>(names.size()));
        picker->settingTableView()->tapRow({0, static_cast<int>(row)});
        ASSERT_TRUE(readsDone(*screen));
        ASSERT_EQ(engine->loads.size(), loadsBefore + 1) << "a new encoding reloads once";
        const auto& load = lastLoad();
        EXPECT_EQ(*screen->encodingName(), c.encoding);
        if (c.text.empty())
            EXPECT_EQ(load.textEncodingName, c.encoding);
        else
            EXPECT_NE(load.html.find(c.text), std::string::npos) << load.html;
        screen->dismissModalViewControllerAnimated(false);
    }
}

// A long UTF-8 text whose first part ends inside a character is shown as UTF-8: as plain text and as
// source, in lines and in one line.
TEST_F(WebViewPreviewTest, ALongUtf8TextCutInsideACharacterIsShownAsUtf8) {
    const struct {
        const char* what;
        std::string character;
    } characters[] = {
        {"two bytes", "\xD0\xBF"},           // Cyrillic pe
        {"three bytes", "\xE4\xB8\xAD"},      // a CJK ideograph
        {"four bytes", "\xF0\x9F\x98\x80"}, // an emoji
    };
    for (const auto& c : characters) {
        for (const bool oneLine : {false, true}) {
            std::string text;
            while (text.size() < 3 * WebViewPreviewController::textPartSize) {
                for (int i = 0; i < 30; ++i)
                    text += c.character;
                text += oneLine ? " " : "\n";
            }
            // Byte 65,536 inside a character.
            while ((static_cast<unsigned char>(text[WebViewPreviewController::textPartSize]) & 0xC0) != 0x80)
                text.insert(0, "x");
            for (const std::string name : {"cut.txt", "cut.c"}) {
                SCOPED_TRACE(std::string(c.what) + (oneLine ? ", one line, " : ", lines, ") + name);
                auto screen = open(file(name, text));
                EXPECT_EQ(screen->encodingName(), "UTF-8");
                const std::string& page = lastLoad().html;
                const std::string tag = name.ends_with(".txt") ? "pre" : "div";
                const auto start = page.find("<" + tag + ">") + tag.size() + 2 + (tag == "pre" ? 1 : 0);
                const std::string shown = page.substr(start, page.find("</" + tag + ">") - start);
                ASSERT_GT(shown.size(), 1000u);
                EXPECT_TRUE(text.starts_with(shown)) << shown.substr(0, 200);
                screen->dismissModalViewControllerAnimated(false);
            }
        }
    }
}

TEST_F(WebViewPreviewTest, NavigationStaysInsideTheShownDocument) {
    const auto path = file("page.html", "<a href='x'>x</a>");
    auto screen = open(path);
    auto& web = *screen->defaultWebView();
    struct Case {
        std::string url;
        WebViewNavigationType type;
        bool completed;
        bool allowed;
        bool handedToDesktop;
    } cases[] = {
        {"https://example.org/", WebViewNavigationType::LinkClicked, true, false, true},
        {"http://example.org/", WebViewNavigationType::LinkClicked, true, false, true},
        {"mailto:a@example.org", WebViewNavigationType::LinkClicked, true, false, true},
        {"file:///etc/passwd", WebViewNavigationType::LinkClicked, true, false, false},
        {"javascript:alert(1)", WebViewNavigationType::LinkClicked, true, false, false},
        {"https://example.org/", WebViewNavigationType::Other, true, false, false},
        {"ftp://example.org/", WebViewNavigationType::Other, true, false, false},
        {WebURL::fileURL(path), WebViewNavigationType::Other, true, true, false},
        {"file:///etc/passwd", WebViewNavigationType::Other, true, false, false},
        {"about:blank", WebViewNavigationType::Other, false, true, false},
        {"about:blank", WebViewNavigationType::Other, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        if (c.completed)
            engine->finish();
        else
            screen->loadData();
        EXPECT_EQ(web.engineShouldNavigate(c.url, c.type), c.allowed);
        EXPECT_EQ(opened, c.handedToDesktop ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
}

TEST_F(WebViewPreviewTest, AnOfficeFileTheEngineCannotShowGetsTheNotSupportedPage) {
    auto screen = open(file("broken.docx", "not a zip at all"));
    ASSERT_EQ(lastLoad().kind, WebLoad::Kind::Request);
    screen->defaultWebView()->engineDidFail({"WebKitErrorDomain", 100, "Content cannot be shown"});
    EXPECT_EQ(screen->loadType(), WebViewPreviewController::notSupportedLoadType);
    EXPECT_NE(lastLoad().html.find("Not Supported"), std::string::npos);
    engine->finish();
    EXPECT_TRUE(screen->isCompleted());
}

TEST_F(WebViewPreviewTest, LoadErrorsShowTheErrorPageUnlessTheyNeedNone) {
    struct Case {
        std::string domain;
        int code;
        bool page;
    } cases[] = {
        {"NSURLErrorDomain", -999, false},  {"WebKitErrorDomain", 102, false},
        {"NSURLErrorDomain", -1005, false}, {"WebKitErrorDomain", 204, false},
        {"NSURLErrorDomain", -1100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto screen = open(file("page.html", "x"));
        const auto loads = engine->loads.size();
        screen->defaultWebView()->engineDidFail({c.domain, c.code, "It broke"});
        EXPECT_TRUE(screen->isCompleted());
        EXPECT_EQ(engine->loads.size(), loads + (c.page ? 1 : 0));
        if (c.page) {
            EXPECT_NE(lastLoad().html.find("An error occurred:<br>It broke"), std::string::npos);
        }
    }
}

TEST_F(WebViewPreviewTest, SteppingFollowsTheBrowserList) {
    FileList list;
    list.files = {file("a.txt", "a"), file("b.c", "b"), file("c.html", "c")};
    auto screen = open(list.files[0], &list);
    // Its previous and next buttons say where it can go.
    ASSERT_TRUE(screen->rewindItem() && screen->forwardItem());
    EXPECT_FALSE(screen->rewindItem()->isEnabled());
    EXPECT_TRUE(screen->forwardItem()->isEnabled());
    auto* next = dynamic_cast<platform::ui::Control*>(screen->forwardItem()->customView().get());
    ASSERT_TRUE(next);
    next->sendActionsForControlEvents(platform::ui::ControlEventTouchUpInside);
    EXPECT_EQ(screen->fullpath(), list.files[1]);
    EXPECT_EQ(screen->title(), "b.c");
    EXPECT_EQ(screen->currentIndexPath(), (platform::ui::IndexPath{0, 1}));
    EXPECT_TRUE(screen->rewindItem()->isEnabled());
    screen->rewindWeb();
    EXPECT_EQ(screen->fullpath(), list.files[0]);
    screen->rewindWeb(); // nothing before the first
    EXPECT_EQ(screen->fullpath(), list.files[0]);
    // The reader steps with swipes on the page.
    for (const auto& gesture : screen->defaultWebView()->gestureRecognizers())
        if (auto* swipe = dynamic_cast<platform::ui::SwipeGestureRecognizer*>(gesture.get());
            swipe && swipe->direction() == platform::ui::SwipeLeft)
            swipe->recognize();
    EXPECT_EQ(screen->fullpath(), list.files[1]) << "a left swipe shows the next file";
    screen->rewindWeb();
    ASSERT_TRUE(readsDone(*screen));

    list.canStep = false;
    const auto loads = engine->loads.size();
    screen->nextWeb();
    EXPECT_EQ(engine->loads.size(), loads) << "a delegate that says no changes nothing";
    list.canStep = true;
    list.answerOverride = "";
    screen->nextWeb();
    EXPECT_EQ(screen->fullpath(), "");
    EXPECT_EQ(engine->loads.size(), loads) << "an empty answer leaves the page";
}

// The text page's file is read on a worker. A read that no longer matters fills no page when it
// answers: its screen went meanwhile, or a step asked for another file.
TEST_F(WebViewPreviewTest, AReadThatNoLongerMattersFillsNoPage) {
    struct Case {
        const char* name;
        bool screenGoes;
    };
    for (const auto& c : {Case{"the screen went", true}, Case{"a step came first", false}}) {
        SCOPED_TRACE(c.name);
        FileList list;
        list.files = {file("first.txt", "first words"), file("second.c", "second words")};
        engine = nullptr; // made with the page's first load
        auto screen = open(list.files[0], &list, false);
        ASSERT_TRUE(screen->isReadingText());
        auto firstRead = screen->textReading();
        // Keeps the page, and the engine it makes, for the look below.
        const auto web = screen->defaultWebView();
        if (c.screenGoes) {
            std::weak_ptr<WebViewPreviewController> weak = screen;
            presenter->dismissModalViewControllerAnimated(false);
            navigation.reset();
            screen.reset();
            ASSERT_TRUE(weak.expired());
        } else {
            screen->nextWeb();
        }
        // The read has answered (or was told its answer is void) by the time its worker ends.
        ASSERT_TRUE(vx::tests::finishJob(firstRead));
        if (screen) {
            ASSERT_TRUE(readsDone(*screen));
        }
        std::vector<std::string> pages;
        for (const auto& load : engine ? engine->loads : std::vector<WebLoad>{}) {
            pages.push_back(load.kind == WebLoad::Kind::Data ? std::string(load.data.begin(), load.data.end())
                                                             : load.html);
        }
        if (c.screenGoes) {
            EXPECT_EQ(pages, std::vector<std::string>{});
        } else {
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_NE(pages[0].find("second&nbsp;words"), std::string::npos) << pages[0];
        }
    }
}

TEST_F(WebViewPreviewTest, TextSizeStepsStopAtTheirLimits) {
    auto screen = open(file("a.txt", "a"));
    std::vector<std::uint32_t> sizes;
    for (int i = 0; i < 7; ++i) {
        screen->changeTextFontSize(UWebViewController::reduceTag);
        sizes.push_back(screen->textFontSize());
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{90, 80, 70, 60, 50, 50, 50}));
    for (int i = 0; i < 60; ++i)
        screen->changeTextFontSize(UWebViewController::enlargeTag);
    EXPECT_EQ(screen->textFontSize(), 600u);
    EXPECT_EQ(screen->defaultWebView()->evaluatedScripts().back(), "document.body.style.zoom =6.000000;")
        << "markup pages zoom with the text";
}

TEST_F(WebViewPreviewTest, TheReadingPositionComesFromTheBestRecord) {
    const auto path = file("story.txt", "once");
    struct Case {
        bool bookmark;
        bool lastOpen;
        bool perType;
        std::vector<std::string> scripts;
    } cases[] = {
        {true,
         true,
         true,
         {"document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '120%'",
          "window.scrollTo(0, 40);"}},
        {false, true, true, {"document.body.style.zoom =1.500000;", "window.scrollTo(0, 70);"}},
        {false, false, true, {"document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '130%'"}},
        {false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scripts.size());
        UserDefaults::standardUserDefaults().removeObjectForKey("SYSTEM_BOOKMARK");
        UserDefaults::standardUserDefaults().removeObjectForKey("SYSTEM_LASTOPEN_INFO");
        UserDefaults::standardUserDefaults().removeObjectForKey("SYSTEM_WEBVIEW_FONTSIZE");
        if (c.bookmark)
            CommonUtil::saveBookMarkPath(path, 120, 40, Value());
        if (c.lastOpen)
            UWebViewUtil::saveLastOpenPath(path, 100, 70, Value(1.5));
        if (c.perType)
            CommonUtil::saveWebViewFontsize(130, "text/plain", Value());
        auto screen = open(path);
        engine->finish();
        EXPECT_EQ(appliedScripts(*screen), c.scripts);
    }
}

TEST_F(WebViewPreviewTest, ClosingStoresTheLastOpenRecordOrThePerTypeSize) {
    const auto path = file("story.txt", "once");
    auto screen = open(path);
    screen->changeTextFontSize(UWebViewController::enlargeTag);
    screen->changeTextFontSize(UWebViewController::enlargeTag);
    engine->answers["scrollY"] = "35";
    screen->cancelAct();
    const auto perType = CommonUtil::getWebViewFontSize("text/plain");
    ASSERT_TRUE(perType) << "a still running load stores the type's size";
    EXPECT_EQ(UserDefaults::integerOf(perType->at("FONT_SIZE")), 120);
    EXPECT_FALSE(UWebViewUtil::getLastOpenByPath(path)) << "and no position";

    screen = open(path);
    engine->answers = {{"scrollY", "35"}};
    engine->finish();
    ASSERT_TRUE(loop().runUntil([&] { return screen->getScrollY() == 35; })) << "the page tells where it is";
    // The reader scrolled on with the wheel, which told the screen nothing; the page answers only
    // after the screen has gone.
    engine->answers["scrollY"] = "210";
    std::weak_ptr<WebViewPreviewController> gone = screen;
    screen->cancelAct();
    ASSERT_TRUE(UWebViewUtil::getLastOpenByPath(path));
    EXPECT_EQ(UserDefaults::integerOf(UWebViewUtil::getLastOpenByPath(path)->at("SYSTEM_BOOKMARK_SCROLLY")),
              35)
        << "at once, what the screen knew";
    screen.reset();
    navigation.reset();
    presenter.reset();
    window->setRootViewController(nullptr);
    ASSERT_TRUE(gone.expired());
    ASSERT_TRUE(loop().runUntil([&] {
        return UserDefaults::integerOf(
                   UWebViewUtil::getLastOpenByPath(path)->at("SYSTEM_BOOKMARK_SCROLLY")) == 210;
    })) << "then where the page says the reader stopped";
    const auto record = UWebViewUtil::getLastOpenByPath(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(UserDefaults::integerOf(record->at("SYSTEM_BOOKMARK_FONT_SIZE")), 120)
        << "the size the type record set";
    EXPECT_DOUBLE_EQ(UserDefaults::doubleOf(record->at("ZOOM_SIZE")), 1.2);
}

// A page that never answers (busy laying out a large file) holds up nothing: closing, the bookmark
// and the bars go on at once with what the screen itself knows, and a late answer to a closed screen
// is dropped.
class SilentWebContent : public platform::ui::WebContent {
public:
    void load(const WebLoad&, const platform::ui::WebPreferences&) override {}
    void stopLoading() override {}
    void evaluate(const std::string&, std::function<void(std::string)> reply) override {
        replies.push_back(std::move(reply));
    }
    std::vector<std::function<void(std::string)>> replies;
};

TEST_F(WebViewPreviewTest, APageThatNeverAnswersHoldsUpNothing) {
    std::shared_ptr<SilentWebContent> silent;
    platform::ui::WebView::setContentFactory([&](platform::ui::WebView&) {
        silent = std::make_shared<SilentWebContent>();
        return silent;
    });
    const auto path = file("story.txt", "once");
    auto screen = open(path);
    ASSERT_TRUE(silent);
    screen->changeTextFontSize(UWebViewController::enlargeTag);
    screen->showControl();
    screen->saveBookMark();
    EXPECT_FALSE(CommonUtil::getBookMarkByPath(path)) << "kept when the page tells its place";
    ASSERT_FALSE(silent->replies.empty());
    screen->cancelAct();
    const auto perType = CommonUtil::getWebViewFontSize("text/plain");
    ASSERT_TRUE(perType);
    EXPECT_EQ(UserDefaults::integerOf(perType->at("FONT_SIZE")), 110);

    const auto replies = std::move(silent->replies);
    std::weak_ptr<WebViewPreviewController> gone = screen;
    screen.reset();
    presenter.reset();
    navigation.reset();
    window->setRootViewController(nullptr);
    ASSERT_TRUE(gone.expired());
    for (const auto& reply : replies)
        reply("12"); // late: heard by no one
    EXPECT_FALSE(CommonUtil::getBookMarkByPath(path));
}

// A German user's process writes decimal commas: "zoom =1,500000" would zoom the page 500000 times.
// The scripts and pages carry a point, and the zoom the page reports is stored as it was.
TEST_F(WebViewPreviewTest, ScriptsAndPagesCarryADecimalPointInEveryLocale) {
    tests::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << tests::CommaLocale::Missing;
    const auto path = file("story.txt", "once");
    UWebViewUtil::saveLastOpenPath(path, 100, 70, Value(1.5));
    auto screen = open(path);
    engine->finish();
    EXPECT_EQ(appliedScripts(*screen),
              (std::vector<std::string>{"document.body.style.zoom =1.500000;", "window.scrollTo(0, 70);"}));
    screen->cancelAct();
    const auto record = UWebViewUtil::getLastOpenByPath(path);
    ASSERT_TRUE(record);
    EXPECT_DOUBLE_EQ(UserDefaults::doubleOf(record->at("ZOOM_SIZE")), 1.5);

    screen = open(file("clip.mov", playableMovie()));
    const auto& page = lastLoad().html;
    const auto from = page.find("content='");
    ASSERT_NE(from, std::string::npos) << page;
    const auto viewport = page.substr(from, page.find("'/>", from) - from);
    EXPECT_NE(viewport.find("maximum-scale=6.000000;"), std::string::npos) << viewport;
    EXPECT_EQ(viewport.find(','), std::string::npos) << viewport;
}

TEST_F(WebViewPreviewTest, PrintIsOfferedOnlyForAShownPage) {
    struct Case {
        std::string name;
        bool finished;
        bool print;
    } cases[] = {{"a.txt", true, true}, {"a.txt", false, false}, {"a.bin", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.finished ? " finished" : " loading"));
        auto screen = open(file(c.name, "x"));
        if (c.finished)
            engine->finish();
        screen->actionItem();
        auto sheet = screen->actionSheet();
        ASSERT_TRUE(sheet);
        bool hasPrint = false;
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            hasPrint = hasPrint || sheet->buttonTitleAtIndex(i) == localizedString("Print");
        EXPECT_EQ(hasPrint, c.print && UPrintUtil::isSupportPrint());
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
}

// Printing a long text says how far its printout has come, and Cancel in the bar stops it without
// leaving the text; one that ends is handed to the print panel, and the bar is as it was.
TEST_F(WebViewPreviewTest, ALongTextsPrintoutSaysHowFarItIsAndCanBeCancelled) {
    auto& printer = *platform::print::PrintInteractionController::sharedPrintController();
    printer.reset();
    printer.setBackend(std::make_shared<tests::RecordingPrintBackend>());
    const auto lines = [](std::size_t size) {
        std::string text;
        for (int line = 1; text.size() < size; ++line)
            text += "line " + std::to_string(line) + " of the harbour log, kept by the master of the port\n";
        return text;
    };
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "printed");
        auto screen = open(file("log.txt", lines(cancelled ? 4'000'000 : 200'000)));
        engine->finish();
        const auto encoding = screen->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(encoding);
        screen->printPage();
        ASSERT_TRUE(screen->isPrinting());
        const auto cancel = screen->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->title(), localizedString("Cancel"));
        if (cancelled) {
            const std::regex progress("Preparing the printout: (\\d+)% \\(page (\\d+)\\)");
            std::string told;
            std::smatch figures;
            ASSERT_TRUE(loop().runUntil(
                [&] {
                    told = screen->activityView()->activityLabel()->text();
                    return std::regex_match(told, figures, progress) && std::stoi(figures[1]) > 0;
                },
                std::chrono::seconds(120)))
                << told;
            EXPECT_LT(std::stoi(figures[1]), 100);
            EXPECT_GT(std::stoi(figures[2]), 1);
            cancel->tap();
            const auto pdf = FileOpertion::getTempDirectory() + "/log.pdf";
            EXPECT_TRUE(
                loop().runUntil([&] { return !std::filesystem::exists(pdf); }, std::chrono::seconds(60)))
                << "the partial printout is removed";
        } else {
            ASSERT_TRUE(loop().runUntil([&] { return !screen->isPrinting(); }, std::chrono::seconds(120)));
        }
        EXPECT_FALSE(screen->isPrinting());
        EXPECT_FALSE(screen->isSearching()) << "the wait is over";
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), encoding);
        EXPECT_EQ(printer.isPresented(), !cancelled);
        printer.reset();
        printer.setBackend(std::make_shared<tests::RecordingPrintBackend>());
        screen->dismissModalViewControllerAnimated(false);
    }
    printer.reset();
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(WebViewPreviewTest, AFileRemovedWhileShownClosesThePreviewWithANotice) {
    loop().useTestClock(false); // the folder watch reports through the loop
    const auto path = file("going.txt", "soon gone");
    open(path);
    ASSERT_EQ(presenter->modalViewController(), navigation);
    const auto unrelated = file("other.txt", "x");
    std::filesystem::remove(unrelated);
    std::filesystem::remove(path);
    ASSERT_TRUE(loop().runUntil([&] { return !presenter->modalViewController(); }, std::chrono::seconds(30)));
    auto alert = platform::ui::AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), localizedString("FileRemovedWhileShown"));
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Text types by their media type open as text; a file in another encoding is shown in the one its
// bytes are in, and the picker checks that one until the user picks.
TEST_F(WebViewPreviewTest, TextTypesOpenAsTextInTheEncodingTheirBytesAreIn) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string encoding;
    } cases[] = {
        {"notes.md", "# Notes\n", "UTF-8"},
        {"boats.json", "{\"boats\": 2}", "UTF-8"},
        {"quay.csv", "name,boats\nNorth,12\n", "UTF-8"},
        {"menu.txt",
         "Caf\xE9 cr\xE8me, cr\xE8me br\xFBl\xE9"
         "e et th\xE9 \xE0 la menthe.\n",
         "ISO-8859-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(file(c.name, c.bytes));
        const auto& load = lastLoad();
        ASSERT_EQ(load.kind, WebLoad::Kind::Data);
        EXPECT_EQ(load.mimeType, "text/plain") << "shown as text, not offered for download";
        EXPECT_EQ(load.textEncodingName, c.encoding);
        EXPECT_TRUE(screen->navigationItem().rightBarButtonItem())
            << "the Encoding picker stays for overrides";
        screen->pickChangeEncoding();
        auto pickerNavigation =
            std::dynamic_pointer_cast<NavigationController>(screen->modalViewController());
        ASSERT_TRUE(pickerNavigation);
        auto* picker = dynamic_cast<shell::PickSystemLanguage*>(pickerNavigation->topViewController());
        ASSERT_TRUE(picker);
        picker->view();
        EXPECT_EQ(picker->systemLanguage(), c.encoding) << "the shown encoding is the checked one";
        screen->dismissModalViewControllerAnimated(false);
    }
}

} // namespace
} // namespace vx
