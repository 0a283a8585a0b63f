/*
 * Declares a regular-expression API over std::string subjects, with every member static, plus a
 * small observer that empties its caches when memory runs low. Most operation families come as
 * short overloads and one full form that takes SRXRegexOptions, an SRXRange and an Error pointer,
 * adding capture numbers, key lists or enumeration options where the family needs them. Results
 * that can be absent come back in std::optional, counts as std::int64_t, and found spans as
 * SRXRange. The block families hand each match or piece to a std::function callback that can end
 * the walk through its bool pointer; the replacing block also returns text. In-place replacement
 * takes the subject by non-const reference, and every other operation takes it by const reference.
 */
#pragma once

#include "framework/regex/RegexException.hpp"
#include "framework/regex/RegexTypes.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/NotificationCenter.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx {

// Regular-expression operations on UTF-8 strings, over ICU. Ranges and positions count UTF-16
// units. Programming errors (no pattern, a range past the end, a bad capture number) raise
// RegexException with the platform's names; ICU failures while matching raise "SRXICURegexException";
// a pattern that does not compile gives the family's "no result" and, when asked, an error in
// "SRXICURegexErrorDomain". Safe to call from any thread.
class StringRegexAdditions {
public:
    using Error = platform::foundation::Error;
    using KeysAndCaptures = std::vector<std::pair<std::string, std::int32_t>>;
    using Dictionary = std::map<std::string, std::string>;
    // Block arguments: the number of captures passed, their strings (none with
    // SRXRegexEnumerationCapturedStringsNotRequired), their ranges, and a flag that stops the walk.
    using MatchBlock = std::function<void(std::int64_t captureCount, const std::string* capturedStrings,
                                          const SRXRange* capturedRanges, bool* stop)>;
    using ReplaceBlock = std::function<std::optional<std::string>(
        std::int64_t captureCount, const std::string* capturedStrings, const SRXRange* capturedRanges,
        bool* stop)>;

    // A static constexpr member, so in C++17 it is implicitly inline and all translation units
    // share one object; compare an Error's domain text against it rather than against a literal
    // copied into the caller.
    static constexpr const char* ErrorDomain = "SRXICURegexErrorDomain";
    // Typed std::size_t, the same type as the count argument of the parallel key-array overloads
    // below, so the two compare without a signed-to-unsigned conversion.
    static constexpr std::size_t MaxKeys = 62;

    // ---- Matching -------------------------------------------------------------------------------
    static bool isMatchedByRegex(const std::string& subject, const std::string& regex);
    // Build the range from the subject's UTF-16 length, not std::string::size(): "é" is two UTF-8
    // bytes but one UTF-16 unit, so a range sized from size() runs one unit past the end and
    // raises RegexException instead of returning false.
    static bool isMatchedByRegex(const std::string& subject, const std::string& regex, SRXRange range);
    // A pattern that does not compile and a subject that does not match both return false; pass an
    // Error pointer to tell the two apart.
    static bool isMatchedByRegex(const std::string& subject, const std::string& regex,
                                 SRXRegexOptions options, SRXRange range, Error* error);

    // Returns SRXRange by value, not std::optional, so a missing match has to be encoded in the
    // range itself; check it before using its location to slice the subject.
    static SRXRange rangeOfRegex(const std::string& subject, const std::string& regex);
    // Use capture numbers no larger than captureCountForRegex reports for the same pattern and
    // options.
    static SRXRange rangeOfRegex(const std::string& subject, const std::string& regex, std::int64_t capture);
    // Differs from the capture overload only in the third parameter's type; an integer argument
    // picks the capture form, so pass an SRXRange here.
    static SRXRange rangeOfRegex(const std::string& subject, const std::string& regex, SRXRange range);
    static SRXRange rangeOfRegex(const std::string& subject, const std::string& regex,
                                 SRXRegexOptions options, SRXRange range, std::int64_t capture, Error* error);

    // Test has_value() rather than empty(): the return type allows an empty string as a value, and
    // a pattern such as "x*" can match zero characters.
    static std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex);
    static std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex,
                                                       std::int64_t capture);
    static std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex,
                                                       SRXRange range);
    static std::optional<std::string> stringByMatching(const std::string& subject, const std::string& regex,
                                                       SRXRegexOptions options, SRXRange range,
                                                       std::int64_t capture, Error* error);

    // ---- Replacing (templates use ICU's $n) --------------------------------------------------------
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject,
                                                                          const std::string& regex,
                                                                          const std::string& replacement);
    // Replacement templates follow ICU's syntax, so a literal dollar sign in the replacement must
    // be written as a backslash followed by "$".
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject,
                                                                          const std::string& regex,
                                                                          const std::string& replacement,
                                                                          SRXRange range);
    // Leaves the subject untouched, since it is taken by const reference; the rewritten text
    // exists only in the returned value.
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject,
                                                                          const std::string& regex,
                                                                          const std::string& replacement,
                                                                          SRXRegexOptions options,
                                                                          SRXRange range, Error* error);
    // The receiver changes in place; the number of replacements, -1 on failure.
    static std::int64_t replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                  const std::string& replacement);
    // A string literal as replacement selects this overload rather than the ReplaceBlock one,
    // because std::function's constructor accepts only callables.
    static std::int64_t replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                  const std::string& replacement, SRXRange range);
    // A return of 0 means no replacements were made, which differs from the -1 failure result;
    // when an Error pointer is given, it receives the cause of the failure.
    static std::int64_t replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                  const std::string& replacement, SRXRegexOptions options,
                                                  SRXRange range, Error* error);

    // ---- Collections ------------------------------------------------------------------------------
    using Strings = std::vector<std::string>;
    // The optional wraps the whole vector, so failure is std::nullopt and not an empty list.
    static std::optional<Strings> componentsSeparatedByRegex(const std::string& subject,
                                                             const std::string& regex);
    static std::optional<Strings> componentsSeparatedByRegex(const std::string& subject,
                                                             const std::string& regex, SRXRange range);
    static std::optional<Strings> componentsSeparatedByRegex(const std::string& subject,
                                                             const std::string& regex,
                                                             SRXRegexOptions options, SRXRange range,
                                                             Error* error);

    // Plain and capture overloads share a name; an integer third argument selects the capture
    // form, an SRXRange the range form.
    static std::optional<Strings> componentsMatchedByRegex(const std::string& subject,
                                                           const std::string& regex);
    static std::optional<Strings> componentsMatchedByRegex(const std::string& subject,
                                                           const std::string& regex, std::int64_t capture);
    static std::optional<Strings> componentsMatchedByRegex(const std::string& subject,
                                                           const std::string& regex, SRXRange range);
    static std::optional<Strings> componentsMatchedByRegex(const std::string& subject,
                                                           const std::string& regex, SRXRegexOptions options,
                                                           SRXRange range, std::int64_t capture,
                                                           Error* error);

    static std::optional<Strings> captureComponentsMatchedByRegex(const std::string& subject,
                                                                  const std::string& regex);
    static std::optional<Strings> captureComponentsMatchedByRegex(const std::string& subject,
                                                                  const std::string& regex, SRXRange range);
    static std::optional<Strings> captureComponentsMatchedByRegex(const std::string& subject,
                                                                  const std::string& regex,
                                                                  SRXRegexOptions options, SRXRange range,
                                                                  Error* error);

    // The result nests vectors: the outer one holds one Strings per match.
    static std::optional<std::vector<Strings>>
    arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex);
    static std::optional<std::vector<Strings>>
    arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                           SRXRange range);
    static std::optional<std::vector<Strings>>
    arrayOfCaptureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                           SRXRegexOptions options, SRXRange range, Error* error);

    // Each pair gives a dictionary key and the capture number whose text fills it; std::map keeps
    // one value per key, so two pairs with the same key cannot both appear in the result.
    static std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject,
                                                               const std::string& regex,
                                                               const KeysAndCaptures& keysAndCaptures);
    static std::optional<Dictionary> dictionaryByMatchingRegex(const std::string& subject,
                                                               const std::string& regex, SRXRange range,
                                                               const KeysAndCaptures& keysAndCaptures);
    // In this form the Error pointer comes before the key list, unlike most full forms, where it
    // is the last parameter.
    static std::optional<Dictionary>
    dictionaryByMatchingRegex(const std::string& subject, const std::string& regex, SRXRegexOptions options,
                              SRXRange range, Error* error, const KeysAndCaptures& keysAndCaptures);
    // Parallel-array form: keys and capture numbers arrive as two separate vectors with an
    // explicit count instead of as pairs.
    static std::optional<Dictionary>
    dictionaryByMatchingRegex(const std::string& subject, const std::string& regex, SRXRegexOptions options,
                              SRXRange range, Error* error, const std::vector<std::string>* keys,
                              const std::vector<std::int32_t>* captures, std::size_t count);

    // Returns a vector of maps, one Dictionary per entry, built from the same key and capture
    // pairs as dictionaryByMatchingRegex.
    static std::optional<std::vector<Dictionary>>
    arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                       const KeysAndCaptures& keysAndCaptures);
    static std::optional<std::vector<Dictionary>>
    arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex, SRXRange range,
                                       const KeysAndCaptures& keysAndCaptures);
    static std::optional<std::vector<Dictionary>>
    arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                       SRXRegexOptions options, SRXRange range, Error* error,
                                       const KeysAndCaptures& keysAndCaptures);
    // Like the single-dictionary parallel form, the key and capture vectors come last, after the
    // Error pointer.
    static std::optional<std::vector<Dictionary>>
    arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                       SRXRegexOptions options, SRXRange range, Error* error,
                                       const std::vector<std::string>* keys,
                                       const std::vector<std::int32_t>* captures, std::size_t count);

    // ---- Patterns ---------------------------------------------------------------------------------
    static std::int64_t captureCountForRegex(const std::string& regex);
    // Needs no subject; use the result to bound the capture numbers passed to the capture
    // overloads above.
    static std::int64_t captureCountForRegex(const std::string& regex, SRXRegexOptions options, Error* error);
    static bool isRegexValid(const std::string& regex);
    // Carries a distinct name instead of overloading isRegexValid, so calls that pass options are
    // visible at the call site.
    static bool isRegexValidWithOptions(const std::string& regex, SRXRegexOptions options, Error* error);

    // ---- Blocks: each match or piece handed over one at a time; blocks may use regexes themselves --
    static bool enumerateStringsMatchedByRegex(const std::string& subject, const std::string& regex,
                                               const MatchBlock& block);
    // enumerationOptions sits between the error and the block, keeping the block last so a lambda
    // can be written inline at the end of the call.
    static bool enumerateStringsMatchedByRegex(const std::string& subject, const std::string& regex,
                                               SRXRegexOptions options, SRXRange range, Error* error,
                                               SRXRegexEnumerationOptions enumerationOptions,
                                               const MatchBlock& block);
    // Same signature as the matched form, but the block receives the pieces between matches
    // instead of the matches.
    static bool enumerateStringsSeparatedByRegex(const std::string& subject, const std::string& regex,
                                                 const MatchBlock& block);
    static bool enumerateStringsSeparatedByRegex(const std::string& subject, const std::string& regex,
                                                 SRXRegexOptions options, SRXRange range, Error* error,
                                                 SRXRegexEnumerationOptions enumerationOptions,
                                                 const MatchBlock& block);
    // Overloaded with the template form only by the third argument's type: a lambda selects this
    // one, a string or string literal the std::string one.
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(const std::string& subject,
                                                                          const std::string& regex,
                                                                          const ReplaceBlock& block);
    // The block returns std::optional<std::string> for each match and can set its bool pointer to
    // end the walk early.
    static std::optional<std::string> stringByReplacingOccurrencesOfRegex(
        const std::string& subject, const std::string& regex, SRXRegexOptions options, SRXRange range,
        Error* error, SRXRegexEnumerationOptions enumerationOptions, const ReplaceBlock& block);
    static std::int64_t replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                  const ReplaceBlock& block);
    // Same return convention as the template form: the replacement count, or -1 on failure.
    static std::int64_t replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                  SRXRegexOptions options, SRXRange range, Error* error,
                                                  SRXRegexEnumerationOptions enumerationOptions,
                                                  const ReplaceBlock& block);

    // ---- Caches -----------------------------------------------------------------------------------
    static void clearStringCache();
    // Forgets everything derived from the subject's text; call after changing a string in place.
    static void flushCachedRegexData(const std::string& subject);
};

// Empties the regex caches when the application reports low memory
// ("UIApplicationDidReceiveMemoryWarningNotification"; observed from program load on). It never
// waits for the caches: when they are busy it tries again 0.1 s later on the main loop.
class SRXLowMemoryWarningObserver {
public:
    static constexpr const char* NotificationName = "UIApplicationDidReceiveMemoryWarningNotification";
    // Static and taking only the notification, so it can be registered as a plain function
    // callback without an SRXLowMemoryWarningObserver instance.
    static void lowMemoryWarning(const platform::foundation::Notification& notification);
};

} // namespace vx
