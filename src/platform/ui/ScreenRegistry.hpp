#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vx::platform::ui {

class ViewController;

// Makes screens by the name of the interface file they came from ("BluetoothController_ipad",
// "SettingController~ipad"), as loading an interface file did. Each subsystem registers its
// screens' names at start; names are kept exactly, suffixes included.
class ScreenRegistry {
public:
    using Factory = std::function<std::shared_ptr<ViewController>(const std::string& nibName)>;

    static ScreenRegistry& shared();

    void registerScreen(std::string nibName, Factory factory);
    bool contains(std::string_view nibName) const;
    // Empty, with an error in the log naming it, when no screen of that name is registered.
    std::shared_ptr<ViewController> make(std::string_view nibName) const;
    // `baseName` or, on the tablet, its tablet name (`baseName` + "~ipad") when that is registered.
    std::shared_ptr<ViewController> makeForDevice(std::string_view baseName) const;
    void unregisterScreen(std::string_view nibName);

private:
    std::map<std::string, Factory, std::less<>> factories_;
};

} // namespace vx::platform::ui
