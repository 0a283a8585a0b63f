#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// The lenient base64 codec of byte buffers (standard alphabet, "=" padding, "\n" line breaks).
// Encoding never fails; decoding skips every byte outside the alphabet and never fails either.

// One line, no breaks.
std::string base64Encoding(const Bytes& data);
// A line feed after every group that reaches `lineLength` characters on its line; 0 means one line.
std::string base64EncodingWithLineLength(const Bytes& data, unsigned lineLength);

// Stops at the first "="; a partial group at the end of unpadded text is dropped, and text holding
// anything outside ASCII gives an empty buffer.
Bytes dataWithBase64EncodedString(std::string_view text);

} // namespace vx
