#pragma once

#include "platform/foundation/MainLoop.hpp"
#include "platform/ui/WebContent.hpp"
#include "platform/ui/WebView.hpp"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx::tests {

// A web engine that shows nothing: it records each load with the preferences it came with and
// answers scripts from a table the test fills ("" for any other) on a later turn of the loop, or, for
// the scripts in `holds`, when the test gives the answers kept in `held`.
class RecordedWebContent : public platform::ui::WebContent {
public:
    explicit RecordedWebContent(platform::ui::WebView& view) : view_(view) {}

    void load(const platform::ui::WebLoad& load, const platform::ui::WebPreferences& preferences) override {
        loads.push_back(load);
        preferencesOfLoads.push_back(preferences);
    }
    void stopLoading() override { ++stops; }
    // Answers on a later turn of the main loop, as an engine does.
    void evaluate(const std::string& script, std::function<void(std::string)> reply) override {
        scripts.push_back(script);
        if (holds.contains(script)) {
            held.push_back(std::move(reply));
            return;
        }
        const auto it = answers.find(script);
        std::string answer = it == answers.end() ? std::string() : it->second;
        if (reply)
            platform::foundation::MainLoop::main().post(
                [reply = std::move(reply), answer = std::move(answer)] { reply(answer); });
    }
    // The engine reports the page as shown.
    void finish() {
        view_.engineDidStartLoad();
        view_.engineDidFinishLoad();
    }

    std::vector<platform::ui::WebLoad> loads;
    std::vector<platform::ui::WebPreferences> preferencesOfLoads;
    std::map<std::string, std::string> answers;
    std::vector<std::string> scripts; // whole, in the order run
    std::set<std::string> holds;
    std::vector<std::function<void(std::string)>> held;
    int stops = 0;

private:
    platform::ui::WebView& view_;
};

} // namespace vx::tests
