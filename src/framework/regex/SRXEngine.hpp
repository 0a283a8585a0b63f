#pragma once

// The engine under the string operations: a process-wide cache of compiled expressions, the UTF-16
// text ICU searches, one lock over both, the search step and the flushes. Internal to this folder.

#include "framework/regex/RegexException.hpp"
#include "framework/regex/RegexTypes.hpp"
#include "platform/foundation/Error.hpp"

#include <unicode/uregex.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::srx {

using Error = platform::foundation::Error;

inline constexpr int CacheSets = 13;
inline constexpr int CacheWays = 4;
inline constexpr int CacheLines = CacheSets * CacheWays;
inline constexpr std::int32_t FixedBufferUnits = 2048;
inline constexpr std::uint16_t LruStart = 0x0137;

struct SRXTextBuffer {
    const std::string* string = nullptr;
    std::uint32_t hash = 0;
    std::int32_t length = 0;
    UChar* uniChar = nullptr;
    std::vector<UChar> dynamicStorage; // dynamic buffers only
    // The text the buffer was made from: a subject is only taken as the same when its bytes are,
    // so no crafted hash collision can make one subject be searched in another's text.
    std::string bytes;
};

struct SRXCachedRegex {
    std::optional<std::string> regexString;
    std::uint32_t regexHash = 0;
    SRXRegexOptions options = 0;
    URegularExpression* icu_regex = nullptr;
    std::int32_t captureCount = -1;
    const std::string* setToString = nullptr;
    std::uint32_t setToHash = 0;
    std::int32_t setToLength = 0;
    bool setToNeedsConversion = false;
    const UChar* setToUniChar = nullptr;
    SRXRange setToRange = SRXEmptyRange;
    SRXRange lastFindRange = SRXEmptyRange;
    SRXRange lastMatchRange = SRXEmptyRange;
    SRXTextBuffer* buffer = nullptr;
};

// What an operation must raise once the lock is released.
struct Pending {
    std::optional<RegexException> exception;
    bool any() const { return exception.has_value(); }
    void set(std::string_view name, const std::string& reason,
             platform::foundation::Value::Dictionary info = {}) {
        if (!exception)
            exception.emplace(name, reason, std::move(info));
    }
    void assertion(const std::string& description) {
        set(RegexException::InternalInconsistency, description);
    }
};

// A subject's identity for the caches: its object, the hash of its bytes and its UTF-16 length.
struct SubjectFacts {
    std::uint32_t hash = 0;
    std::int32_t length = 0;
};
SubjectFacts factsOf(const std::string& subject);
std::uint32_t stringHash(std::string_view text);

std::mutex& cacheLock();

SRXCachedRegex* getCachedRegex(const std::string& pattern, SRXRegexOptions options, Error* error,
                               Pending& pending);
// Finds or compiles, sets the line to the subject and ICU's text to the range (a length of all ones
// becomes the rest of the subject). Gives the subject's length either way.
SRXCachedRegex* getCachedRegexSetToString(const std::string& pattern, SRXRegexOptions options,
                                          const std::string& subject, std::int32_t* length, SRXRange* range,
                                          Error* error, Pending& pending, UErrorCode* status);
bool search(SRXCachedRegex* line, SRXRange* searchRange, bool update, Pending& pending, UErrorCode* status);
// The range of group `group` of the last match, in subject units, or the empty range.
SRXRange groupRange(SRXCachedRegex* line, std::int32_t group, UErrorCode* status);

void resetCachedRegexText(SRXCachedRegex* line);
void resetCachedRegex(SRXCachedRegex* line);
void emptyCaches();
// Forgets every text made from the subject (the lock is taken here).
void flushSubject(const std::string& subject);
// Forgets the text of `line` and of every buffer holding the same subject (lock held).
void forgetSubjectOf(SRXCachedRegex* line);

// Errors and messages.
platform::foundation::Value::Dictionary
makeErrorUserInfo(unsigned flags, const std::string* pattern, SRXRegexOptions options,
                  const UParseError* parseError, std::int32_t status, const std::string* subject,
                  SRXRange range, const std::string* replacement, const std::string* replaced,
                  std::int64_t replacedCount, SRXRegexEnumerationOptions enumerationOptions);
Error makeICUError(unsigned flags, const std::string* pattern, SRXRegexOptions options,
                   const UParseError* parseError, std::int32_t status, const std::string* subject,
                   SRXRange range, const std::string* replacement, const std::string* replaced,
                   std::int64_t replacedCount, SRXRegexEnumerationOptions enumerationOptions,
                   std::string description);
RegexException makeICUException(const std::string* pattern, SRXRegexOptions options, std::int32_t status);
// "*** -[NSString rangeOfRegex:]: message"
std::string formatMethodMessage(bool classMethod, std::string_view className, std::string_view selector,
                                const std::string& message);
[[noreturn]] void raise(bool classMethod, std::string_view className, std::string_view selector,
                        RegexException e);

// UTF-16 helpers.
std::u16string toUtf16(const std::string& text);
std::string toUtf8(const UChar* units, std::int32_t length);

// One collect-all-matches run: ranges collected flat (see StringRegexAdditions.cpp).
struct FindAll {
    std::vector<SRXRange> ranges;
    SRXRange findInRange = SRXEmptyRange;
    SRXRange lastSearchRange = SRXEmptyRange;
    std::int32_t maxMatches = 2147483647;
    std::int32_t capture = 0;
    bool addedSplitRanges = false;
};
bool findRanges(SRXCachedRegex* line, std::uint32_t opCode, FindAll& all, Pending& pending,
                UErrorCode* status);
std::string substring(const SRXCachedRegex* line, SRXRange range);

// Number of compilations so far; lets tests see that the cache works.
std::uint64_t compileCount();

} // namespace vx::srx
