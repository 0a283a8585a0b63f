/*
 * Runs a listing screen's password questions through one alert delegate, in one of two modes: a
 * chain of lock checks that ends in a continuation, or a single prompt whose text is handed back
 * to a callback. Whichever of ask and prompt ran last sets the mode, because each one clears the
 * other's state; clickedButtonAtIndex routes by whether a prompt callback is waiting. The lock
 * chain always asks about the front of pending_, removes it after a right answer, and asks again
 * until the list is empty.
 */
#include "browser/LockGate.hpp"

#include "browser/FileManagerBaseController.hpp"
#include "common/FileManagerUtil.hpp"
#include "common/FileOpertion.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/MessageUtil.hpp"

#include <utility>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;

void LockGate::lockGate(const std::vector<std::string>& items, std::function<void()> then) {
    std::vector<std::string> locked;
    for (const auto& path : items) {
        auto inside = FileManagerUtil::getAllPasswordFileList(path);
        locked.insert(locked.end(), inside.begin(), inside.end());
    }
    ask(std::move(locked), std::move(then));
}

void LockGate::ask(std::vector<std::string> locked, std::function<void()> then) {
    // Clearing the prompt callback puts the next button press into lock mode.
    typed_ = nullptr;
    if (locked.empty()) {
        pending_.clear();
        then_ = nullptr;
        if (then)
            then();
        return;
    }
    pending_ = std::move(locked);
    then_ = std::move(then);
    screen_.openCheckPasswordAlert(0, pending_.front(), this);
}

void LockGate::prompt(const std::string& title, std::function<void(std::optional<std::string>)> typed) {
    pending_.clear();
    then_ = nullptr;
    typed_ = std::move(typed);
    screen_.openPasswordView(0, title, this);
}

void LockGate::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (!typed_) {
        answerLock(alert, index);
        return;
    }
    // The callback is taken out before it runs, so a callback that calls prompt again keeps its
    // new callback.
    auto typed = std::exchange(typed_, nullptr);
    // A missing text field gives an empty string, so only Cancel yields nothing.
    if (index == alert.cancelButtonIndex())
        typed(std::nullopt);
    else if (const auto* field = alert.textFieldAtIndex(0))
        typed(field->text());
    else
        typed(std::string());
}

void LockGate::answerLock(ui::AlertView& alert, int index) {
    auto* field = alert.textFieldAtIndex(0);
    if (field && field->isFirstResponder())
        field->resignFirstResponder();
    // Cancel drops the continuation, which then never runs.
    if (index == alert.cancelButtonIndex() || pending_.empty()) {
        pending_.clear();
        then_ = nullptr;
        return;
    }
    const std::string path = pending_.front();
    const std::string typed = field ? field->text() : std::string();
    const auto stored = FileManagerUtil::getFilePassword(path);
    // An item with no stored password, or an empty one, passes whatever was typed.
    if (stored && !stored->empty() && !FileManagerUtil::checkFilePassword(path, typed)) {
        pending_.clear();
        then_ = nullptr;
        shell::MessageUtil::alertMsg(
            "'" +
            std::string(platform::foundation::trimAscii(FileOpertion::getDocumentRelativePath(path), "/")) +
            "' " + localizedString("PasswordIsError"));
        return;
    }
    pending_.erase(pending_.begin());
    if (!pending_.empty()) {
        screen_.openCheckPasswordAlert(0, pending_.front(), this);
        return;
    }
    // The continuation is taken out before it runs, so a `then` that starts a new ask keeps its
    // own continuation.
    if (auto then = std::exchange(then_, nullptr))
        then();
}

} // namespace vx::browser
