// A page's answer to a script comes back as a reply on a later turn of the main loop, never within
// the call, and only while its view lives: nothing waits on a page that is busy or gone.
#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/WebView.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using vx::platform::foundation::MainLoop;
using namespace vx::platform::ui;

// An engine whose page answers only when the test says.
class HeldWebContent : public WebContent {
public:
    void load(const WebLoad&, const WebPreferences&) override {}
    void stopLoading() override {}
    void evaluate(const std::string&, std::function<void(std::string)> reply) override {
        replies.push_back(std::move(reply));
    }
    std::vector<std::function<void(std::string)>> replies;
};

void turns() {
    for (int i = 0; i < 5; ++i)
        MainLoop::main().poll();
}

TEST(WebViewScriptTest, AnswersComeLaterAndOnlyToAViewThatLives) {
    for (const bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "with an engine" : "without one");
        for (const bool viewGoes : {false, true}) {
            SCOPED_TRACE(viewGoes ? "the view goes first" : "the view stays");
            auto view = std::make_shared<WebView>(Rect{0, 0, 100, 100});
            auto content = std::make_shared<HeldWebContent>();
            if (engine)
                view->setContent(content);
            std::optional<std::string> heard;
            view->evaluateJavaScript("scrollY", [&](const std::string& answer) { heard = answer; });
            EXPECT_FALSE(heard) << "not within the call";
            EXPECT_EQ(view->evaluatedScripts(), std::vector<std::string>{"scrollY"});
            if (viewGoes)
                view.reset();
            if (engine) {
                ASSERT_EQ(content->replies.size(), 1u);
                content->replies.front()("42");
            }
            turns();
            if (viewGoes)
                EXPECT_FALSE(heard) << "dropped";
            else
                EXPECT_EQ(heard, engine ? "42" : "");
        }
    }
}

} // namespace
