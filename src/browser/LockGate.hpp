#pragma once

#include "platform/ui/AlertView.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::browser {

class FileManagerBaseController;

// The password alert of a listing screen, each question carrying what follows its answer. Only one
// question is open at a time: a new one replaces what the last one would have done.
class LockGate : public platform::ui::AlertViewDelegate {
public:
    explicit LockGate(FileManagerBaseController& screen) : screen_(screen) {}
    LockGate(const LockGate&) = delete;
    LockGate& operator=(const LockGate&) = delete;

    // Every locked item among `items` and inside them is asked for in turn; `then` runs once each was
    // answered rightly, at once when none is locked. A Cancel ends the asking; so does a wrong
    // password, which is told.
    void lockGate(const std::vector<std::string>& items, std::function<void()> then);
    // As lockGate, for exactly these locked items.
    void ask(std::vector<std::string> locked, std::function<void()> then);
    // A password wanted for something other than a lock (an archive's): `typed` gets what was typed,
    // or nothing after Cancel.
    void prompt(const std::string& title, std::function<void(std::optional<std::string>)> typed);

    void clickedButtonAtIndex(platform::ui::AlertView& alert, int index) override;

private:
    void answerLock(platform::ui::AlertView& alert, int index);

    FileManagerBaseController& screen_;
    std::vector<std::string> pending_;
    std::function<void()> then_;
    std::function<void(std::optional<std::string>)> typed_;
};

} // namespace vx::browser
