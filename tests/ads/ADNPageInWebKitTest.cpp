// An ad page under the real page engine (WebKitGTK on a virtual display).
#include "FakeAdNetwork.hpp"

#include "ads/ADNWebView.hpp"
#include "ads/ADNWebViewDelegate.hpp"
#include "platform/webkit/WebKitContent.hpp"
#include "support/DesktopSession.hpp"

#include <glib.h>

using namespace vx;
using namespace vx::tests;

namespace {

class ADNPageInWebKitTest : public AdTest {
protected:
    static void SetUpTestSuite() {
        session = new DesktopSession;
        available = session->start();
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        if (!available)
            GTEST_SKIP() << "no X display and no Xvfb";
        AdTest::SetUp();
        platform::webkit::WebKitContent::installAsDefault();
    }
    void TearDown() override {
        if (!available)
            return;
        platform::ui::WebView::setContentFactory({});
        AdTest::TearDown();
    }

    // Runs the engine until the page has reported on the ad server that all its tries have ended.
    bool runUntilDone(std::size_t reports) {
        const gint64 deadline = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
        while (network.requestsTo("/done").size() < reports && g_get_monotonic_time() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        return network.requestsTo("/done").size() >= reports;
    }

    static inline DesktopSession* session = nullptr;
    static inline bool available = false;
};

// The Wi-Fi share listens on this machine: an ad page may reach only the configured ad server here,
// whatever way it asks (picture, script, fetch, request object, web socket, by name or by address).
TEST_F(ADNPageInWebKitTest, ThePagesOwnRequestsReachNoUnconfiguredAddressOfThisMachine) {
    LoopbackHttpServer share;
    share.route("/", 200, "x", {{"Content-Type", "text/plain"}});
    const std::string port = std::to_string(share.port());
    const std::string page =
        "<html><body><img id='own' src='" + network.base() +
        "/track1'><script>\n"
        "const others = ['http://127.0.0.1:" +
        port + "', 'http://localhost:" + port + "', 'http://127.1:" + port +
        "'];\n"
        "const tries = [new Promise(r => { const i = document.getElementById('own');"
        " if (i.complete) r(); i.onload = i.onerror = r; })];\n"
        "for (const o of others) {\n"
        "  tries.push(fetch(o + '/fetch'));\n"
        "  tries.push(new Promise(r => { const i = new Image(); i.onload = i.onerror = r; i.src = o + "
        "'/img'; }));\n"
        "  tries.push(new Promise(r => { const s = document.createElement('script');"
        " s.onload = s.onerror = r; s.src = o + '/script'; document.head.appendChild(s); }));\n"
        "  tries.push(new Promise(r => { const x = new XMLHttpRequest(); x.onloadend = r;"
        " x.open('GET', o + '/xhr'); x.send(); }));\n"
        "}\n"
        "tries.push(new Promise(r => { try { const w = new WebSocket('ws://127.0.0.1:" +
        port +
        "/ws'); w.onerror = w.onclose = r; } catch (e) { r(); } }));\n"
        "Promise.allSettled(tries).then(() => fetch('" +
        network.base() +
        "/done'));\n"
        "</script></body></html>";
    network.server.route("/page", 200, page, {{"Content-Type", "text/html"}});
    network.server.route("/done", 200, "", {{"Content-Type", "text/plain"}});

    // The same page in a plain web view reaches the second server: the page really asks.
    auto plain = std::make_shared<platform::ui::WebView>();
    plain->loadRequest(network.base() + "/page");
    ASSERT_TRUE(runUntilDone(1));
    ASSERT_FALSE(share.requests().empty());
    plain.reset();
    const std::size_t before = share.requests().size();

    auto view = std::make_shared<ADNWebView>();
    ADNWebViewDelegate decision;
    view->setEvents(&decision);
    // Its rules compile off the main thread while the window goes on: what was queued before the
    // load runs after it, not inside it.
    bool queuedRan = false;
    g_idle_add(
        [](gpointer ran) {
            *static_cast<bool*>(ran) = true;
            return G_SOURCE_REMOVE;
        },
        &queuedRan);
    view->navigate(network.base() + "/page");
    EXPECT_FALSE(queuedRan) << "nothing else ran inside the load";
    ASSERT_TRUE(runUntilDone(2));
    EXPECT_TRUE(queuedRan);
    EXPECT_EQ(share.requests().size(), before);
    // The configured ad server itself stays reachable from the page.
    EXPECT_EQ(network.requestsTo("/track1").size(), 2u);
    view->setEvents(nullptr);
}

} // namespace
