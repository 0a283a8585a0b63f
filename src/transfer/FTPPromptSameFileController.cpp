/*
 * Reuses the same-file prompt for server transfers. It offers every choice when isAll_ is set,
 * drops the resume row otherwise, and always takes the server-transfer title.
 */
#include "transfer/FTPPromptSameFileController.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/ui/ScreenRegistry.hpp"

namespace vx {

namespace ui = platform::ui;

FTPPromptSameFileController::FTPPromptSameFileController(std::string nibName)
    : BluetoothPromptSameFileController(std::move(nibName)) {}

void FTPPromptSameFileController::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(std::string(kFTPNibName), [](const std::string& name) {
        return std::make_shared<FTPPromptSameFileController>(name);
    });
}

void FTPPromptSameFileController::initParameter() {
    // Resume is the fifth value.
    setRemoveValues(isAll_ ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{5});
    // removeValues has to be set before the base call reads it. The title is set afterwards, so it
    // replaces one the opener set.
    BluetoothPromptSameFileController::initParameter();
    navigationItem().setTitle(platform::foundation::localizedString("FTPTransferSameFile"));
}

} // namespace vx
