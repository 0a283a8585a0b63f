#pragma once

#include <string>
#include <string_view>

namespace vx {

// Why a received item was not stored. The receiver answers such an item with result 2, its end at
// its total (so that any sender moves on) and the reason's token in "na"; both sides then file the
// item as a failure in words of their own.
enum class ItemFailure { Unknown, NoSpace, TooLarge, Name, PrivateFolder, Write };

std::string_view itemFailureToken(ItemFailure failure);
// Unknown for a token this side does not know.
ItemFailure itemFailureOfToken(std::string_view token);
// The failure a failed write's error number stands for.
ItemFailure itemFailureOfError(int error);

// Words on the device that was to store the item ("There is not enough free space on this device").
std::string itemFailureHere(ItemFailure failure);
// Words on the device that sent it.
std::string itemFailureThere(ItemFailure failure);

} // namespace vx
