#pragma once

#include <cstdint>
#include <optional>

namespace vx {

// How the same-file prompt answers: the row index (or -1 for cancel), the chosen same-file value
// (none on cancel) and whether it holds for the rest of the transfer.
class IBluetoothPromptSameFileController {
public:
    virtual ~IBluetoothPromptSameFileController() = default;
    virtual void selectedIndex(int /*index*/, std::optional<std::int32_t> /*value*/, bool /*isApplyToAll*/) {}
};

} // namespace vx
