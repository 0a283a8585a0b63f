#pragma once

#include "platform/ui/WebContent.hpp"
#include "platform/ui/WebView.hpp"

#include <map>
#include <string>
#include <vector>

namespace vx::tests {

// A web engine that shows nothing: it records each load with the preferences it came with and
// answers scripts from a table the test fills ("" for any other).
class RecordedWebContent : public platform::ui::WebContent {
public:
    explicit RecordedWebContent(platform::ui::WebView& view) : view_(view) {}

    void load(const platform::ui::WebLoad& load, const platform::ui::WebPreferences& preferences) override {
        loads.push_back(load);
        preferencesOfLoads.push_back(preferences);
    }
    void stopLoading() override { ++stops; }
    std::string evaluate(const std::string& script) override {
        const auto it = answers.find(script);
        return it == answers.end() ? std::string() : it->second;
    }
    // The engine reports the page as shown.
    void finish() {
        view_.engineDidStartLoad();
        view_.engineDidFinishLoad();
    }

    std::vector<platform::ui::WebLoad> loads;
    std::vector<platform::ui::WebPreferences> preferencesOfLoads;
    std::map<std::string, std::string> answers;
    int stops = 0;

private:
    platform::ui::WebView& view_;
};

} // namespace vx::tests
