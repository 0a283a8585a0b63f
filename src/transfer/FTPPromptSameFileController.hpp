#pragma once

#include "transfer/BluetoothPromptSameFileController.hpp"

#include <string>
#include <string_view>

namespace vx {

using IFTPPromptSameFileController = IBluetoothPromptSameFileController;

// The same-file prompt of server transfers: all seven choices, or all but resume when the caller
// says resuming is not possible.
class FTPPromptSameFileController : public BluetoothPromptSameFileController {
public:
    static constexpr std::string_view kFTPNibName = "FTPPromptSameFileController";

    explicit FTPPromptSameFileController(std::string nibName = std::string(kFTPNibName));

    static void registerScreens();

    bool isAll() const { return isAll_; }
    void setIsAll(bool all) { isAll_ = all; }

    void initParameter() override;

private:
    bool isAll_ = true;
};

} // namespace vx
