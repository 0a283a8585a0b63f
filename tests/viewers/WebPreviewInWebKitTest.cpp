// The web preview with the real page engine (WebKitGTK on a virtual display).
#include "viewers/WebViewPreviewController.hpp"

#include "common/EncodingUtil.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/foundation/WorkUnderWay.hpp"
#include "platform/webkit/WebKitContent.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/DesktopSession.hpp"

#include <glib.h>
#include <gtk/gtk.h>

#include <fstream>
#include <memory>
#include <optional>

namespace vx {
namespace {

using platform::ui::NavigationController;

class WebPreviewInWebKitTest : public tests::ShellTest {
protected:
    static void SetUpTestSuite() {
        session = new tests::DesktopSession;
        available = session->start();
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        if (!available)
            GTEST_SKIP() << "no X display and no Xvfb";
        ShellTest::SetUp();
        platform::webkit::WebKitContent::installAsDefault();
        WebViewPreviewController::setExternalOpener([](const std::string&) { return true; });
    }
    void TearDown() override {
        if (!available)
            return;
        navigation.reset();
        presenter.reset();
        platform::ui::WebView::setContentFactory({});
        WebViewPreviewController::setExternalOpener({});
        ShellTest::TearDown();
    }

    std::shared_ptr<WebViewPreviewController> open(const std::string& name, const std::string& bytes) {
        const auto path = (home.documents() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        auto screen = std::make_shared<WebViewPreviewController>();
        screen->setFullpath(path);
        navigation = std::make_shared<NavigationController>(screen);
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
        presenter->presentModalViewController(navigation, false);
        screen->view();
        // A text page's file is read on a worker; the engine gets the page when the read answers.
        EXPECT_TRUE(loop().runUntil([&] { return !screen->isReadingText(); }, std::chrono::seconds(60)));
        return screen;
    }

    // Runs the engine's loop until the page has settled.
    static bool settle(WebViewPreviewController& screen) {
        const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (!screen.isCompleted() && g_get_monotonic_time() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        return screen.isCompleted();
    }

    // The page's text, as the page answers it on a later turn of the engine's loop.
    static std::string pageText(WebViewPreviewController& screen) {
        auto text = std::make_shared<std::optional<std::string>>();
        screen.defaultWebView()->evaluateJavaScript("document.body.innerText",
                                                    [text](const std::string& answer) { *text = answer; });
        const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
        while (!*text && g_get_monotonic_time() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        return text->value_or("");
    }

    // Runs both loops (the engine's and the program's) until `done`, for at most a minute.
    static bool runBoth(const std::function<bool()>& done) {
        return loop().runUntil(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return done();
            },
            std::chrono::seconds(60));
    }

    static inline tests::DesktopSession* session = nullptr;
    static inline bool available = false;
    std::shared_ptr<platform::ui::ViewController> presenter;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(WebPreviewInWebKitTest, PagesShowAsTheReaderExpectsAndTheirScriptsNeverRun) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string encoding; // picked for the file before opening ("" = default)
        std::string text;     // the page's visible text
    } cases[] = {
        {"page.html", "<html><body>kept<script>document.body.innerText='script ran'</script></body></html>",
         "", "kept"},
        {"gb.txt", "\xD6\xD0\xCE\xC4", "GB18030", "中文"},
        {"sjis.txt", "\x93\xFA\x96\x7B", "Shift_JIS", "日本"},
        {"broken.docx", "PK\x03\x04 not really a document", "", "Not Supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.encoding.empty())
            EncodingUtil::saveFileEncoding((home.documents() / c.name).string(), c.encoding);
        auto screen = open(c.name, c.bytes);
        ASSERT_TRUE(settle(*screen));
        // A document the engine cannot show is replaced by the not-supported page, which loads too.
        if (screen->loadType() == WebViewPreviewController::notSupportedLoadType) {
            const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
            while (pageText(*screen).find("Not Supported") == std::string::npos &&
                   g_get_monotonic_time() < deadline)
                g_main_context_iteration(nullptr, TRUE);
        }
        EXPECT_NE(pageText(*screen).find(c.text), std::string::npos) << pageText(*screen);
    }
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// A 20 MB text: its first part shows at once, the reader scrolling to the end of what is shown
// brings the parts after it while those far above leave the page, and what the page holds is always
// a stretch of the file's text. End brings the text's end into the window.
TEST_F(WebPreviewInWebKitTest, ALongTextShowsAtOnceAndThePartsNearTheReaderAsTheReaderScrolls) {
    std::string text;
    for (int line = 1; text.size() < 20'000'000; ++line)
        text += "Zeile " + std::to_string(line) + ": the harbour master's log, café and 港口 included\n";
    auto screen = open("log.txt", text);
    // In a window of its own, as the desktop shows it: a page nobody sees is never drawn and tells
    // of no scrolling.
    auto* content = dynamic_cast<platform::webkit::WebKitContent*>(screen->defaultWebView()->content().get());
    ASSERT_TRUE(content);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 400);
    gtk_window_set_child(GTK_WINDOW(window), content->widget());
    gtk_window_present(GTK_WINDOW(window));
    struct Closer {
        GtkWidget* window;
        ~Closer() { gtk_window_destroy(GTK_WINDOW(window)); }
    } closer{window};
    ASSERT_TRUE(settle(*screen));
    const auto ask = [&](const std::string& script) {
        auto answer = std::make_shared<std::optional<std::string>>();
        screen->defaultWebView()->evaluateJavaScript(script,
                                                     [answer](const std::string& text) { *answer = text; });
        EXPECT_TRUE(runBoth([&] { return answer->has_value(); }));
        return answer->value_or("");
    };
    const auto shown = [&] { return ask("document.body.textContent"); };
    const std::string first = shown();
    ASSERT_GT(first.size(), WebViewPreviewController::textPartSize / 2);
    EXPECT_LT(first.size(), 2 * WebViewPreviewController::textPartSize);
    EXPECT_TRUE(text.starts_with(first)) << "the first part is the text's start";
    ASSERT_TRUE(runBoth([&] { return screen->hasAllTextParts(); }));
    ASSERT_GE(screen->textParts(), 100u);
    // The reader goes to the end of the page, again and again, as the page changes.
    while (screen->textPartsShown().second < 2 * WebViewPreviewController::textPartsInPage) {
        const std::size_t last = screen->textPartsShown().second;
        ask("window.scrollTo(0, document.scrollingElement.scrollHeight)");
        ASSERT_TRUE(runBoth([&] { return screen->textPartsShown().second > last; })) << "the next part comes";
    }
    const std::string later = shown();
    EXPECT_GT(screen->textPartsShown().first, 0u) << "parts far above leave the page";
    EXPECT_LT(later.size(),
              (WebViewPreviewController::textPartsInPage + 1) * WebViewPreviewController::textPartSize);
    EXPECT_NE(text.find(later), std::string::npos) << "the parts follow each other as in the file";

    ASSERT_TRUE(screen->keyCommand(platform::ui::KeyEvent{.key = platform::ui::Key::End, .text = {}}));
    ASSERT_TRUE(runBoth([&] { return screen->textPartsShown().second + 1 == screen->textParts(); }));
    ASSERT_TRUE(runBoth([&] {
        return ask("scrollY + innerHeight + 2 >= document.scrollingElement.scrollHeight && scrollY > 0") ==
               "true";
    })) << "the window shows the page's end";
    EXPECT_TRUE(text.ends_with(shown())) << "which is the text's end";
}

// A document given the page warmed ahead shows as in a page of its own: the empty page the engine
// was warmed on is no page the reader can go back to, and the next document finds a warm page too.
TEST_F(WebPreviewInWebKitTest, ADocumentInTheWarmedPageShowsAsInItsOwnWithNoWayBack) {
    platform::webkit::WebKitContent::warm();
    ASSERT_TRUE(runBoth([] { return platform::webkit::WebKitContent::isWarm(); }));
    auto screen = open("notes.txt", "Quiet harbours keep their boats\n");
    EXPECT_FALSE(platform::webkit::WebKitContent::isWarm()) << "the warm page was taken";
    ASSERT_TRUE(settle(*screen));
    EXPECT_NE(pageText(*screen).find("Quiet harbours keep their boats"), std::string::npos);
    EXPECT_FALSE(screen->defaultWebView()->canGoBack());
    EXPECT_TRUE(runBoth([] { return platform::webkit::WebKitContent::isWarm(); }))
        << "another page is warmed for the next document";
}

// A long text opened while the page warmed for it is still loading its own empty page (the first
// text right after the window came up): the text's load is the one the screen hears of, and its
// whole first part is shown, not only the first screen's lines.
TEST_F(WebPreviewInWebKitTest, ALongTextGivenAPageStillWarmingShowsItsWholeFirstPart) {
    // Whatever page was warmed before goes to a first document; the one warmed next is taken at once.
    auto before = open("before.txt", "Quiet harbours keep their boats\n");
    ASSERT_TRUE(settle(*before));
    platform::webkit::WebKitContent::warm();
    ASSERT_TRUE(runBoth([] { return platform::webkit::WebKitContent::isWarming(); }));
    std::string text;
    for (int line = 1; text.size() < 2 * WebViewPreviewController::textPartSize; ++line)
        text += "line " + std::to_string(line) + " of the harbour log\n";
    auto screen = open("log.txt", text);
    ASSERT_TRUE(settle(*screen));
    const auto wholeFirstPart = [&] {
        const std::string shown = pageText(*screen);
        return shown.size() > WebViewPreviewController::textPartSize / 2 && text.starts_with(shown);
    };
    EXPECT_TRUE(runBoth(wholeFirstPart)) << pageText(*screen).size();
}

// Bytes on their way to or from a peer come first: no page is warmed while a transfer is under way,
// and one is as soon as it has ended.
TEST_F(WebPreviewInWebKitTest, NoPageIsWarmedWhileATransferIsUnderWay) {
    std::optional<platform::foundation::WorkUnderWay> transfer(std::in_place);
    // Whatever page was warmed before (by an earlier case's warming, due meanwhile) goes to a
    // document; none is warmed again while the transfer is under way.
    auto before = open("before.txt", "Quiet harbours keep their boats\n");
    ASSERT_TRUE(settle(*before));
    ASSERT_FALSE(platform::webkit::WebKitContent::hasSpare());
    platform::webkit::WebKitContent::warmLater(10);
    // Asked later than the warming, at the same priority: the warming has been asked by then.
    bool asked = false;
    g_timeout_add_full(
        G_PRIORITY_LOW, 100,
        +[](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &asked, nullptr);
    ASSERT_TRUE(runBoth([&] { return asked; }));
    EXPECT_FALSE(platform::webkit::WebKitContent::hasSpare());
    transfer.reset();
    EXPECT_TRUE(runBoth([] { return platform::webkit::WebKitContent::hasSpare(); }))
        << "the page is warmed once the transfer has ended";
    EXPECT_TRUE(runBoth([] { return platform::webkit::WebKitContent::isWarm(); }));
}

TEST_F(WebPreviewInWebKitTest, APagePrintsAsLaidOutIntoAPDF) {
    auto screen =
        open("styled.html", "<html><body><h1 style='color:red'>Title</h1><p>Body text</p></body></html>");
    ASSERT_TRUE(settle(*screen));
    const std::string pdf = (home.root() / "styled.pdf").string();
    std::optional<bool> written;
    screen->defaultWebView()->printToPDF(pdf, [&](bool answer) { written = answer; });
    EXPECT_FALSE(written) << "answered later, never within the call";
    ASSERT_TRUE(runBoth([&] { return written.has_value(); }));
    ASSERT_TRUE(*written);
    std::ifstream in(pdf, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

} // namespace
} // namespace vx
