/*
 * Maps interface-file names to factories that build view controllers. One shared registry is
 * filled at start and asked by exact name. makeForDevice prefers a "~ipad" variant on the tablet,
 * and the transparent std::less<> lets string_view lookups run without building a string.
 */
#include "platform/ui/ScreenRegistry.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ViewController.hpp"

namespace vx::platform::ui {

ScreenRegistry& ScreenRegistry::shared() {
    static ScreenRegistry registry;
    return registry;
}

void ScreenRegistry::registerScreen(std::string nibName, Factory factory) {
    // Registering a name again replaces its factory.
    factories_[std::move(nibName)] = std::move(factory);
}

bool ScreenRegistry::contains(std::string_view nibName) const {
    return factories_.find(nibName) != factories_.end();
}

std::shared_ptr<ViewController> ScreenRegistry::make(std::string_view nibName) const {
    auto it = factories_.find(nibName);
    // A name registered with an empty factory is treated as missing.
    if (it == factories_.end() || !it->second) {
        // The caller quietly does nothing with the null; the log at least says what was missing.
        foundation::log(foundation::LogLevel::Error,
                        "no screen registered under the name \"" + std::string(nibName) + "\"");
        return nullptr;
    }
    // The factory receives the name as stored.
    return it->second(it->first);
}

std::shared_ptr<ViewController> ScreenRegistry::makeForDevice(std::string_view baseName) const {
    if (Application::sharedApplication().isPad()) {
        const std::string tablet = std::string(baseName) + "~ipad";
        // For example, "Settings" becomes "Settings~ipad" when that is registered; otherwise the
        // base name is used.
        if (contains(tablet))
            return make(tablet);
    }
    return make(baseName);
}

void ScreenRegistry::unregisterScreen(std::string_view nibName) {
    if (auto it = factories_.find(nibName); it != factories_.end())
        factories_.erase(it);
}

} // namespace vx::platform::ui
