/*
 * Declares the hooks an Application calls on its delegate at launch, when opening a URL, on
 * activity and background changes, at termination and on memory warnings. Each hook has a default
 * body, so subclasses override only what they need.
 */
#pragma once

#include <string>

namespace vx::platform::ui {

class Application;

// The application's delegate role; every operation is optional.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Launch defaults to success; handleOpenURL defaults to declining the URL.
    virtual bool didFinishLaunching(Application&) { return true; }
    virtual bool handleOpenURL(Application&, const std::string& /*url*/) { return false; }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
};

} // namespace vx::platform::ui
