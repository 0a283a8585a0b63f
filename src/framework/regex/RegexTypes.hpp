#pragma once

#include <cstdint>

namespace vx {

// A range of UTF-16 units, as the original platform counted characters.
struct SRXRange {
    std::uint32_t location = 0;
    std::uint32_t length = 0;
    friend bool operator==(const SRXRange&, const SRXRange&) = default;
    std::uint32_t max() const { return location + length; }
};

inline constexpr std::uint32_t SRXNotFound = 2147483647u;
inline constexpr SRXRange SRXEmptyRange{SRXNotFound, 0};
// The whole subject (a length of all ones stands for "to the end").
inline constexpr SRXRange SRXWholeRange{0, 0xFFFFFFFFu};

// ICU's pattern flags, passed through unchanged.
using SRXRegexOptions = std::uint32_t;
inline constexpr SRXRegexOptions SRXNoOptions = 0;
inline constexpr SRXRegexOptions SRXCaseless = 2;
inline constexpr SRXRegexOptions SRXComments = 4;
inline constexpr SRXRegexOptions SRXMultiline = 8;
inline constexpr SRXRegexOptions SRXDotAll = 32;
inline constexpr SRXRegexOptions SRXUnicodeWordBoundaries = 256;

using SRXRegexEnumerationOptions = std::uint32_t;
inline constexpr SRXRegexEnumerationOptions SRXRegexEnumerationNoOptions = 0;
inline constexpr SRXRegexEnumerationOptions SRXRegexEnumerationCapturedStringsNotRequired = 0x200;
inline constexpr SRXRegexEnumerationOptions SRXRegexEnumerationReleaseReplacementString = 0x400;
inline constexpr SRXRegexEnumerationOptions SRXRegexEnumerationReuseCapturedStrings = 0x800;

enum SRXRegexOp : std::uint32_t {
    SRXSplitOp = 1,
    SRXReplaceAllOp = 2,
    SRXFirstRangeOp = 3,
    SRXMatchedStringsOp = 4,
    SRXCaptureArraysOp = 5,
    SRXCapturesArrayOp = 6,
    SRXMatchDictionaryOp = 7,
    SRXMatchDictionariesOp = 8,
    SRXOpCodeMask = 0x0F,
    SRXMutableReplaceFlag = 0x10,
    SRXNestedArraysFlag = 0x20,
};

} // namespace vx
