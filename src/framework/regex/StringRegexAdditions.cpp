/*
 * Carries out the public regex operations on strings (match tests, ranges, matched text,
 * replacement, splitting, capture arrays, keyed dictionaries and capture counts) on top of the
 * shared engine. Each public front builds a Request naming its selector and operation code, and
 * perform() checks the arguments, takes the cache lock, fetches a compiled expression set to the
 * subject and range, runs the step for that code and fills one field of a Result. Exceptions are
 * held in a Pending while the lock is held and raised only after it is released, and an in-place
 * replacement writes back to the caller's string also after release. A low-memory observer,
 * registered at load, empties the caches and retries later on the main loop when the lock is busy.
 */
#include "framework/regex/StringRegexAdditions.hpp"

#include "framework/regex/SRXEngine.hpp"

#include "platform/foundation/MainLoop.hpp"

#include <unicode/ustring.h>

#include <atomic>

#include <limits>

namespace vx {

using namespace srx;

namespace {

// Class names used only to build exception messages; the mutable name is set only for in-place
// replacement, and every other front keeps the default.
constexpr std::string_view StringClass = "NSString";
constexpr std::string_view MutableStringClass = "NSMutableString";

// What one operation produced.
struct Result {
    // Only the field for the requested operation gets filled; range stays empty for operations
    // other than the first-range ones, and count stays -1 unless replaceString sets it.
    SRXRange range = SRXEmptyRange;
    std::int64_t count = -1;
    std::optional<std::vector<std::string>> strings;
    std::optional<std::vector<std::vector<std::string>>> nested;
    std::optional<std::map<std::string, std::string>> dictionary;
    std::optional<std::vector<std::map<std::string, std::string>>> dictionaries;
    std::optional<std::string> text;
    // perform uses this to decide whether a failed operation should fill the caller's error; range
    // and count do not count as a result.
    bool any() const { return strings || nested || dictionary || dictionaries || text; }
};

// One call's arguments; the pointer fields borrow caller-owned objects that must outlive perform,
// and mutableSubject points to the same string as subject for in-place replacement.
struct Request {
    bool classMethod = false;
    std::string_view className = StringClass;
    std::string_view selector;
    std::uint32_t op = 0;
    const std::string* pattern = nullptr;
    SRXRegexOptions options = 0;
    std::int64_t capture = 0;
    const std::string* subject = nullptr;
    std::string* mutableSubject = nullptr;
    // The default is the whole-range value; getCachedRegexSetToString may rewrite it through a
    // pointer before the bounds check.
    SRXRange range = SRXWholeRange;
    const std::string* replacement = nullptr;
    StringRegexAdditions::Error* error = nullptr;
    const std::vector<std::string>* keys = nullptr;
    const std::vector<std::int32_t>* captures = nullptr;
    // The number of pairs that are read from keys and captures; dictionaries() sets it no larger
    // than either vector.
    std::size_t keyCount = 0;
};

// Each range gives one string: a zero-length range gives an empty string without touching the
// text, and substring also gives an empty string for a group that did not take part.
std::vector<std::string> makeArray(const SRXCachedRegex* line, const std::vector<SRXRange>& ranges) {
    std::vector<std::string> strings;
    strings.reserve(ranges.size());
    for (const auto& r : ranges)
        strings.push_back(r.length == 0 ? std::string() : substring(line, r));
    return strings;
}

// `match` points at captureCount + 1 ranges: the whole match at index 0, then group g at index g.
// The capture indexes were checked by perform to lie in 0..captureCount, so the lookup stays
// inside that block.
std::map<std::string, std::string> makeDictionary(const SRXCachedRegex* line, const SRXRange* match,
                                                  const Request& request) {
    std::map<std::string, std::string> dictionary;
    for (std::size_t k = 0; k < request.keyCount; ++k) {
        const SRXRange r = match[(*request.captures)[k]];
        // A key whose group did not take part in the match is left out of the dictionary, while an
        // empty group gives an empty string; a repeated key keeps the value of its last pair.
        if (r.location != SRXNotFound)
            dictionary[(*request.keys)[k]] = r.length == 0 ? std::string() : substring(line, r);
    }
    return dictionary;
}

// Every match replaced by the template, over ICU's current text (the range); the count of
// replacements and the units written, or the units needed when `capacity` was too small.
std::int32_t replaceAll(SRXCachedRegex* line, const std::u16string& replacement, UChar* out,
                        std::int32_t capacity, std::int64_t* count, UErrorCode* status) {
    // The loop below does not record ranges, so earlier find results are cleared instead of being
    // left to describe a match from before the reset.
    line->lastMatchRange = SRXEmptyRange;
    line->lastFindRange = SRXEmptyRange;
    // Restarting at index 0 of ICU's current text, which is the requested range, makes a second
    // call after an overflow repeat the same matches; an out-of-bounds status from the reset is
    // dropped so the loop still runs.
    uregex_reset(line->icu_regex, 0, status);
    if (*status == U_INDEX_OUTOFBOUNDS_ERROR)
        *status = U_ZERO_ERROR;
    // dest and destCapacity are advanced and reduced by ICU as text is appended, so each piece
    // lands after the one before it.
    UChar* dest = out;
    std::int32_t destCapacity = capacity;
    std::int32_t needed = 0;
    bool overflow = false;
    *count = 0;
    while (!U_FAILURE(*status) && uregex_findNext(line->icu_regex, status)) {
        // The return value is the length of this piece even when it did not fit, so `needed` adds
        // up to the full output size however small the buffer is.
        needed += uregex_appendReplacement(line->icu_regex, replacement.data(),
                                           static_cast<std::int32_t>(replacement.size()), &dest,
                                           &destCapacity, status);
        ++*count;
        // On overflow the status is cleared and the fact remembered, so that the later matches are
        // still counted and measured.
        if (*status == U_BUFFER_OVERFLOW_ERROR) {
            *status = U_ZERO_ERROR;
            overflow = true;
        }
    }
    if (U_FAILURE(*status))
        return 0;
    // Adds the text after the last match, which is the whole range when nothing matched.
    needed += uregex_appendTail(line->icu_regex, &dest, &destCapacity, status);
    // A not-terminated warning means the output filled the buffer exactly with no room for a
    // terminator, which is not an overflow; overflow is set only when the total is larger than the
    // capacity.
    if (*status == U_STRING_NOT_TERMINATED_WARNING || *status == U_BUFFER_OVERFLOW_ERROR) {
        *status = U_ZERO_ERROR;
        overflow = overflow || needed > capacity;
    }
    // Reports the overflow to the caller, which then retries with a buffer of the returned size.
    if (overflow && !U_FAILURE(*status))
        *status = U_BUFFER_OVERFLOW_ERROR;
    return needed;
}

std::optional<std::string> replaceString(SRXCachedRegex* line, const Request& request, std::int64_t* count,
                                         Pending& pending, UErrorCode* status) {
    // Both lengths below are in UTF-16 units, the same units as the ICU text and the ranges.
    const std::u16string replacement = toUtf16(*request.replacement);
    const std::int64_t L = line->setToLength;
    const std::int64_t R = static_cast<std::int64_t>(replacement.size());
    // The checks keep the capacity formula inside int32 before it is computed: L/2 + 2R must stay
    // below INT_MAX.
    if (R > 2147483646 || L / 2 + 2 * R > 2147483646) {
        pending.set(RegexException::Range, "Replacement string length exceeds INT_MAX.");
        return std::nullopt;
    }
    // The first guess leaves room for growth: with L = 100 and R = 3 the capacity is 100 + 50 + 6
    // + 16 = 172 units.
    const std::int64_t capacity = L + L / 2 + 2 * R + 16;
    if (capacity >= 2147483647 || capacity <= 0) {
        pending.set(RegexException::Range, "Replacement string length exceeds INT_MAX.");
        return std::nullopt;
    }
    std::vector<UChar> out(static_cast<std::size_t>(capacity));
    std::int32_t units =
        replaceAll(line, replacement, out.data(), static_cast<std::int32_t>(capacity), count, status);
    // After an overflow, `units` holds the exact size needed; the buffer is remade with 8 extra
    // units and the whole replacement is run again, since replaceAll resets to the start.
    if (*status == U_BUFFER_OVERFLOW_ERROR) {
        // The extra units added below must not push the size past int32.
        if (static_cast<std::int64_t>(units) + 4 >= 2147483647) {
            pending.set(RegexException::InternalInconsistency, "Replaced string length exceeds INT_MAX.");
            return std::nullopt;
        }
        out.assign(static_cast<std::size_t>(units) + 8, 0);
        *status = U_ZERO_ERROR;
        units =
            replaceAll(line, replacement, out.data(), static_cast<std::int32_t>(out.size()), count, status);
    }
    // On failure the count becomes -1, which replacedInPlace hands back as its result.
    if (U_FAILURE(*status) || pending.any()) {
        *count = -1;
        return std::nullopt;
    }
    const bool mutating = (request.op & SRXMutableReplaceFlag) != 0;
    // The subject is about to change, so its cached UTF-16 text for this line and for every buffer
    // of the same subject is dropped while the lock is still held.
    if (mutating && *count > 0)
        forgetSubjectOf(line);
    // The output is empty, for example when every unit of the range was matched and replaced by an
    // empty template.
    if (units == 0)
        return std::string();
    // When nothing was replaced and the output has the subject's length, the output is the
    // subject's own text, so the conversion is skipped.
    if (*count > 0 || units != L)
        return toUtf8(out.data(), units);
    // An in-place call with no replacement returns no text, and perform then leaves the caller's
    // string unchanged.
    if (mutating)
        return std::nullopt;
    return *request.subject;
}

// Runs one operation from start to finish. Argument errors found before the lock are raised
// straight away; all others are gathered and raised after the lock scope ends.
Result perform(Request& request) {
    Result result;
    // The caller's error is cleared first, so a stale error from an earlier call never survives a
    // success.
    if (request.error)
        *request.error = StringRegexAdditions::Error{};
    const std::uint32_t code = request.op & SRXOpCodeMask;
    // These two pointers are read inside the locked section, so a null one is refused here before
    // any cache work starts.
    if ((code == SRXMatchDictionaryOp || code == SRXMatchDictionariesOp)) {
        if (!request.keys)
            raise(request.classMethod, request.className, request.selector,
                  RegexException(RegexException::InvalidArgument, "The keys argument is NULL."));
        if (!request.captures)
            raise(request.classMethod, request.className, request.selector,
                  RegexException(RegexException::InvalidArgument, "The captures argument is NULL."));
    }
    Pending pending;
    UErrorCode status = U_ZERO_ERROR;
    {
        // Every engine call below, including substring's reads of the cached text, must run while
        // this lock is held.
        std::lock_guard lock(cacheLock());
        std::int32_t length = 0;
        // Gives the subject's UTF-16 length even when it returns null, so the bounds check below
        // can always run.
        SRXCachedRegex* line =
            getCachedRegexSetToString(*request.pattern, request.options, *request.subject, &length,
                                      &request.range, request.error, pending, &status);
        // The sum is done in 64 bits so it cannot wrap. For example, location 5 and length 10 in a
        // subject of length 12 gives 15 > 12. The range error then replaces any exception the
        // lookup left.
        if (static_cast<std::uint64_t>(request.range.location) + request.range.length >
            static_cast<std::uint64_t>(length)) {
            pending.exception.reset();
            pending.set(RegexException::Range, "Range or index out of bounds.");
            line = nullptr;
        } else if (static_cast<std::uint32_t>(length) >= SRXNotFound) {
            pending.set(RegexException::Range, "String length exceeds INT_MAX.");
            line = nullptr;
        }
        // Capture 0 is the whole match; captureCount comes from the compiled expression, so with
        // two groups the valid values are 0, 1 and 2.
        if (line && (code == SRXFirstRangeOp || code == SRXMatchedStringsOp) &&
            (request.capture < 0 || request.capture > line->captureCount))
            pending.set(RegexException::InvalidArgument, "The capture argument is not valid.");
        if (line && (code == SRXMatchDictionaryOp || code == SRXMatchDictionariesOp)) {
            // Stops at the first bad pair. For example, captures {0, 3} against two groups fail on
            // the second pair, giving "The capture argument 3 (capture 2 of 2) ...".
            for (std::size_t k = 0; k < request.keyCount && !pending.any(); ++k) {
                const auto c = (*request.captures)[k];
                if (c < 0 || c > line->captureCount)
                    pending.set(RegexException::InvalidArgument,
                                "The capture argument " + std::to_string(c) + " (capture " +
                                    std::to_string(k + 1) + " of " + std::to_string(request.keyCount) +
                                    ") for key '" + (*request.keys)[k] + "' is not valid.");
            }
        }
        // The operation runs only when the lookup succeeded and nothing is pending, so a failed
        // lookup leaves the Result with its default values.
        if (line && !pending.any() && !U_FAILURE(status)) {
            if (code == SRXFirstRangeOp) {
                SRXRange searchRange = request.range;
                // The returned range is the whole match for capture 0, otherwise that group's
                // range; a search that finds nothing leaves the empty range.
                if (search(line, &searchRange, false, pending, &status) && !U_FAILURE(status))
                    result.range =
                        request.capture == 0
                            ? line->lastMatchRange
                            : groupRange(line, static_cast<std::int32_t>(request.capture), &status);
            } else if (code == SRXReplaceAllOp) {
                // The result is the new text, or no text for an in-place call with no replacement;
                // count is the number of replacements, or -1 on failure.
                result.text = replaceString(line, request, &result.count, pending, &status);
            } else if (code == SRXSplitOp ||
                       (code >= SRXMatchedStringsOp && code <= SRXMatchDictionariesOp)) {
                FindAll all;
                all.findInRange = request.range;
                // A capture array and a single dictionary need only the first match, so the search
                // loop stops after one.
                all.maxMatches =
                    (code == SRXCapturesArrayOp || code == SRXMatchDictionaryOp) ? 1 : 2147483647;
                all.capture = static_cast<std::int32_t>(request.capture);
                if (findRanges(line, code, all, pending, &status) && !U_FAILURE(status)) {
                    // For every operation but matched strings, each match adds one block of
                    // captureCount + 1 ranges. With two groups and two matches there are 6 ranges,
                    // read as blocks starting at 0 and 3.
                    const std::size_t group = static_cast<std::size_t>(line->captureCount) + 1;
                    if (code == SRXMatchDictionaryOp) {
                        // No match gives an empty dictionary, not a missing one.
                        result.dictionary = all.ranges.empty()
                                                ? std::map<std::string, std::string>{}
                                                : makeDictionary(line, all.ranges.data(), request);
                    } else if (code == SRXMatchDictionariesOp) {
                        result.dictionaries.emplace();
                        // Reads whole blocks only, so a count of ranges that is not a multiple of
                        // the block size leaves out the part after the last full block.
                        for (std::size_t at = 0; at + group <= all.ranges.size(); at += group)
                            result.dictionaries->push_back(
                                makeDictionary(line, all.ranges.data() + at, request));
                    } else if (code == SRXCaptureArraysOp) {
                        result.nested.emplace();
                        for (std::size_t at = 0; at + group <= all.ranges.size(); at += group)
                            result.nested->push_back(makeArray(
                                line, std::vector<SRXRange>(
                                          all.ranges.begin() + static_cast<std::ptrdiff_t>(at),
                                          all.ranges.begin() + static_cast<std::ptrdiff_t>(at + group))));
                    } else {
                        // Matched strings give one string per match. Split gives each piece
                        // followed by its match's groups, and a capture array gives the one match
                        // followed by its groups.
                        result.strings = makeArray(line, all.ranges);
                    }
                }
            } else {
                // Only reached with a code outside the handled set; it is raised as an internal
                // inconsistency.
                pending.assertion("Unknown regexOp code.");
            }
        }
    }
    // The lock scope has ended by here, so neither exception leaves with the cache lock held; a
    // bare ICU failure is thrown without the selector message.
    if (U_FAILURE(status) && !pending.any())
        throw makeICUException(request.pattern, request.options, status);
    // Raises the gathered exception, which carries the class name and selector of the front that
    // was called.
    if (pending.any())
        raise(request.classMethod, request.className, request.selector, *pending.exception);
    // The write-back happens only after at least one replacement with a clean status. Its ranges
    // are UTF-16 units, so the caller's string is converted, spliced and converted back.
    if ((request.op & SRXMutableReplaceFlag) && result.count >= 1 && status == U_ZERO_ERROR && result.text) {
        // The receiver's range becomes the replaced text, outside the lock.
        std::u16string whole = toUtf16(*request.mutableSubject);
        // Only the requested range is replaced; the text outside it is kept as it was.
        whole.replace(request.range.location, request.range.length, toUtf16(*result.text));
        *request.mutableSubject = toUtf8(whole.data(), static_cast<std::int32_t>(whole.size()));
    }
    // The caller's error is filled only when no result was produced and ICU left a negative
    // (warning) status; first-range operations are skipped, and replacement adds a second flag
    // bit.
    if (!result.any() && code != SRXFirstRangeOp && status < 0 && request.error)
        *request.error =
            makeICUError(1 | (code == SRXReplaceAllOp ? 2 : 0), request.pattern, request.options, nullptr,
                         status, request.subject, request.range, request.replacement, nullptr, result.count,
                         0, "The ICU library returned an unexpected error.");
    return result;
}

// Fills the fields every operation uses; the subject and the pattern are borrowed by address, not
// copied.
Request makeRequest(std::string_view selector, std::uint32_t op, const std::string& subject,
                    const std::string& regex, SRXRegexOptions options, SRXRange range, std::int64_t capture,
                    StringRegexAdditions::Error* error) {
    Request r;
    r.selector = selector;
    r.op = op;
    r.subject = &subject;
    r.pattern = &regex;
    r.options = options;
    r.range = range;
    r.capture = capture;
    r.error = error;
    return r;
}

// The range is in UTF-16 units of the subject, and its location is SRXNotFound when there is no
// match.
SRXRange firstRange(std::string_view selector, const std::string& subject, const std::string& regex,
                    SRXRegexOptions options, SRXRange range, std::int64_t capture,
                    StringRegexAdditions::Error* error) {
    auto request = makeRequest(selector, SRXFirstRangeOp, subject, regex, options, range, capture, error);
    return perform(request).range;
}

std::optional<std::string> matchedString(std::string_view selector, const std::string& subject,
                                         const std::string& regex, SRXRegexOptions options, SRXRange range,
                                         std::int64_t capture, StringRegexAdditions::Error* error) {
    const SRXRange found = firstRange(selector, subject, regex, options, range, capture, error);
    if (found.location == SRXNotFound)
        return std::nullopt;
    // The found range counts UTF-16 units, not bytes, so the subject is converted before it is
    // cut. In "é1" (3 UTF-8 bytes), a digit found at unit 1 with length 1 gives "1".
    const std::u16string units = toUtf16(subject);
    return toUtf8(units.data() + found.location, static_cast<std::int32_t>(found.length));
}

} // namespace

// ---- Engine pieces that need the operation codes -----------------------------------------------

std::string srx::substring(const SRXCachedRegex* line, SRXRange range) {
    // Reads from the line's cached UTF-16 copy of the subject, which is only meaningful while the
    // lock is held and the line is set to that subject; locations are relative to the subject.
    if (!line->setToUniChar || range.location == SRXNotFound)
        return {};
    return toUtf8(line->setToUniChar + range.location, static_cast<std::int32_t>(range.length));
}

// Collects ranges for split and all-match operations, one search at a time, until maxMatches are
// found or a search fails. lastLocation marks where the next split piece begins.
bool srx::findRanges(SRXCachedRegex* line, std::uint32_t opCode, FindAll& all, Pending& pending,
                     UErrorCode* status) {
    const std::uint32_t end = all.findInRange.max();
    std::uint32_t lastLocation = all.findInRange.location;
    // searchRange is passed by pointer and carried from one search to the next, and the value it
    // ends with is kept in lastSearchRange.
    SRXRange searchRange = all.findInRange;
    std::size_t lastNonEmpty = 0;
    const auto groups = line->captureCount;
    std::int32_t found = 0;
    // Split matches skipped below do not add to found, so maxMatches counts only the matches that
    // were recorded.
    while (found < all.maxMatches) {
        if (!search(line, &searchRange, true, pending, status))
            break;
        const SRXRange match = line->lastMatchRange;
        // An empty match right where the current piece starts (at the range start, or just after
        // the previous match) would only make an empty piece, so it is skipped.
        if (opCode == SRXSplitOp && match.length == 0 && match.location == lastLocation)
            continue;
        if (opCode == SRXSplitOp) {
            // The piece runs from the end of the previous match to the start of this one. For
            // "a,b" split by ",": the match at 1 gives {0, 1}, and lastLocation becomes 2.
            all.ranges.push_back(SRXRange{lastLocation, match.location - lastLocation});
        } else if (opCode == SRXMatchedStringsOp) {
            // Only the one requested range is added per match, and no group block follows it.
            all.ranges.push_back(all.capture == 0 ? match : groupRange(line, all.capture, status));
        } else if (opCode >= SRXCaptureArraysOp && opCode <= SRXMatchDictionariesOp) {
            all.ranges.push_back(match);
        } else {
            pending.assertion("Unknown regexOp.");
            return false;
        }
        // Every other operation adds the match's groups after its entry, and a group that did not
        // take part gets whatever range groupRange reports for it.
        if (opCode != SRXMatchedStringsOp)
            for (std::int32_t g = 1; g <= groups; ++g)
                all.ranges.push_back(groupRange(line, g, status));
        // A match that begins where the last one ended gives an empty piece, which counts as an
        // empty split field.
        const bool pieceEmpty = opCode == SRXSplitOp && match.location == lastLocation;
        lastLocation = match.max();
        // lastNonEmpty is the size just past the last non-empty piece and its groups, the point
        // the trailing cut below trims back to.
        if (opCode == SRXSplitOp && !pieceEmpty)
            lastNonEmpty = all.ranges.size();
        ++found;
    }
    all.lastSearchRange = searchRange;
    if (U_FAILURE(*status))
        return false;
    if (opCode == SRXSplitOp) {
        // Text after the last match becomes the final piece: "a,b" gets {2, 1}, so the parts are
        // "a" and "b".
        if (lastLocation != end) {
            all.ranges.push_back(SRXRange{lastLocation, end - lastLocation});
            all.addedSplitRanges = true;
        } else {
            // When the range ends right at a match, the trailing empty pieces and their groups are
            // dropped. For "a,," split by ",", the ranges are cut back to just "a".
            all.ranges.resize(lastNonEmpty);
        }
    }
    return true;
}

// ---- Fronts --------------------------------------------------------------------------------------

bool StringRegexAdditions::isMatchedByRegex(const std::string& subject, const std::string& regex) {
    // A front without an error argument passes a null error, options 0 and capture 0, so failures
    // reach the caller only as exceptions.
    return firstRange("isMatchedByRegex:", subject, regex, 0, SRXWholeRange, 0, nullptr).location !=
           SRXNotFound;
}
bool StringRegexAdditions::isMatchedByRegex(const std::string& subject, const std::string& regex,
                                            SRXRange range) {
    return firstRange("isMatchedByRegex:inRange:", subject, regex, 0, range, 0, nullptr).location !=
           SRXNotFound;
}
bool StringRegexAdditions::isMatchedByRegex(const std::string& subject, const std::string& regex,
                                            SRXRegexOptions options, SRXRange range, Error* error) {
    return firstRange("isMatchedByRegex:options:inRange:error:", subject, regex, options, range, 0, error)
               .location != SRXNotFound;
}

// Returns the range in UTF-16 units of the subject; no match gives a location of SRXNotFound.
SRXRange StringRegexAdditions::rangeOfRegex(const std::string& subject, const std::string& regex) {
    return firstRange("rangeOfRegex:", subject, regex, 0, SRXWholeRange, 0, nullptr);
}
SRXRange StringRegexAdditions::rangeOfRegex(const std::string& subject, const std::string& regex,
                                            std::int64_t capture) {
    return firstRange("rangeOfRegex:capture:", subject, regex, 0, SRXWholeRange, capture, nullptr);
}
SRXRange StringRegexAdditions::rangeOfRegex(const std::string& subject, const std::string& regex,
                                            SRXRange range) {
    return firstRange("rangeOfRegex:inRange:", subject, regex, 0, range, 0, nullptr);
}
SRXRange StringRegexAdditions::rangeOfRegex(const std::string& subject, const std::string& regex,
                                            SRXRegexOptions options, SRXRange range, std::int64_t capture,
                                            Error* error) {
    return firstRange("rangeOfRegex:options:inRange:capture:error:", subject, regex, options, range, capture,
                      error);
}

// Gives no string when there is no match, and an empty string when the match itself is empty.
std::optional<std::string> StringRegexAdditions::stringByMatching(const std::string& subject,
                                                                  const std::string& regex) {
    return matchedString("stringByMatching:", subject, regex, 0, SRXWholeRange, 0, nullptr);
}
std::optional<std::string> StringRegexAdditions::stringByMatching(const std::string& subject,
                                                                  const std::string& regex,
                                                                  std::int64_t capture) {
    return matchedString("stringByMatching:capture:", subject, regex, 0, SRXWholeRange, capture, nullptr);
}
std::optional<std::string> StringRegexAdditions::stringByMatching(const std::string& subject,
                                                                  const std::string& regex, SRXRange range) {
    return matchedString("stringByMatching:inRange:", subject, regex, 0, range, 0, nullptr);
}
std::optional<std::string> StringRegexAdditions::stringByMatching(const std::string& subject,
                                                                  const std::string& regex,
                                                                  SRXRegexOptions options, SRXRange range,
                                                                  std::int64_t capture, Error* error) {
    return matchedString("stringByMatching:options:inRange:capture:error:", subject, regex, options, range,
                         capture, error);
}

namespace {
// Gives the new text, a copy of the subject when nothing matched and the whole range was searched,
// or no text when the operation failed.
std::optional<std::string> replaced(std::string_view selector, const std::string& subject,
                                    const std::string& regex, const std::string& replacement,
                                    SRXRegexOptions options, SRXRange range,
                                    StringRegexAdditions::Error* error) {
    auto request = makeRequest(selector, SRXReplaceAllOp, subject, regex, options, range, 0, error);
    request.replacement = &replacement;
    return perform(request).text;
}
// The class name is switched so messages name the mutable class; the result is the replacement
// count, 0 when nothing matched, or -1 on failure.
std::int64_t replacedInPlace(std::string_view selector, std::string& subject, const std::string& regex,
                             const std::string& replacement, SRXRegexOptions options, SRXRange range,
                             StringRegexAdditions::Error* error) {
    auto request = makeRequest(selector, SRXReplaceAllOp | SRXMutableReplaceFlag, subject, regex, options,
                               range, 0, error);
    request.className = MutableStringClass;
    request.replacement = &replacement;
    // The same object as the subject: perform only writes to it after every read of the subject
    // has finished.
    request.mutableSubject = &subject;
    return perform(request).count;
}
} // namespace

std::optional<std::string> StringRegexAdditions::stringByReplacingOccurrencesOfRegex(
    const std::string& subject, const std::string& regex, const std::string& replacement) {
    return replaced("stringByReplacingOccurrencesOfRegex:withString:", subject, regex, replacement, 0,
                    SRXWholeRange, nullptr);
}
std::optional<std::string> StringRegexAdditions::stringByReplacingOccurrencesOfRegex(
    const std::string& subject, const std::string& regex, const std::string& replacement, SRXRange range) {
    return replaced("stringByReplacingOccurrencesOfRegex:withString:range:", subject, regex, replacement, 0,
                    range, nullptr);
}
std::optional<std::string> StringRegexAdditions::stringByReplacingOccurrencesOfRegex(
    const std::string& subject, const std::string& regex, const std::string& replacement,
    SRXRegexOptions options, SRXRange range, Error* error) {
    return replaced("stringByReplacingOccurrencesOfRegex:withString:options:range:error:", subject, regex,
                    replacement, options, range, error);
}
std::int64_t StringRegexAdditions::replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                             const std::string& replacement) {
    return replacedInPlace("replaceOccurrencesOfRegex:withString:", subject, regex, replacement, 0,
                           SRXWholeRange, nullptr);
}
std::int64_t StringRegexAdditions::replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                             const std::string& replacement, SRXRange range) {
    return replacedInPlace("replaceOccurrencesOfRegex:withString:range:", subject, regex, replacement, 0,
                           range, nullptr);
}
std::int64_t StringRegexAdditions::replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                             const std::string& replacement,
                                                             SRXRegexOptions options, SRXRange range,
                                                             Error* error) {
    return replacedInPlace("replaceOccurrencesOfRegex:withString:options:range:error:", subject, regex,
                           replacement, options, range, error);
}

namespace {
// Shared by split, matched-strings and capture-array fronts; only the strings field of the Result
// is returned.
std::optional<StringRegexAdditions::Strings>
strings(std::string_view selector, std::uint32_t op, const std::string& subject, const std::string& regex,
        SRXRegexOptions options, SRXRange range, std::int64_t capture, StringRegexAdditions::Error* error) {
    auto request = makeRequest(selector, op, subject, regex, options, range, capture, error);
    return perform(request).strings;
}
} // namespace

std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::componentsSeparatedByRegex(const std::string& subject, const std::string& regex) {
    // Split leaves out trailing empty fields, and the text of any groups follows each piece.
    return strings("componentsSeparatedByRegex:", SRXSplitOp, subject, regex, 0, SRXWholeRange, 0, nullptr);
}
std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::componentsSeparatedByRegex(const std::string& subject, const std::string& regex,
                                                 SRXRange range) {
    return strings("componentsSeparatedByRegex:range:", SRXSplitOp, subject, regex, 0, range, 0, nullptr);
}
std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::componentsSeparatedByRegex(const std::string& subject, const std::string& regex,
                                                 SRXRegexOptions options, SRXRange range, Error* error) {
    return strings("componentsSeparatedByRegex:options:range:error:", SRXSplitOp, subject, regex, options,
                   range, 0, error);
}

std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::componentsMatchedByRegex(const std::string& subject, const std::string& regex) {
    // With capture 0 each entry is a whole match; other fronts pass a group number, checked
    // against the expression's group count.
    return strings("componentsMatchedByRegex:", SRXMatchedStringsOp, subject, regex, 0, SRXWholeRange, 0,
                   nullptr);
}
std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::componentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                               std::int64_t capture) {
    return strings("componentsMatchedByRegex:capture:", SRXMatchedStringsOp, subject, regex, 0, SRXWholeRange,
                   capture, nullptr);
}
std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::componentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                               SRXRange range) {
    return strings("componentsMatchedByRegex:range:", SRXMatchedStringsOp, subject, regex, 0, range, 0,
                   nullptr);
}
std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::componentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                               SRXRegexOptions options, SRXRange range, std::int64_t capture,
                                               Error* error) {
    return strings("componentsMatchedByRegex:options:range:capture:error:", SRXMatchedStringsOp, subject,
                   regex, options, range, capture, error);
}

std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex) {
    // The array holds the first match followed by one entry per group, or is empty when nothing
    // matches.
    return strings("captureComponentsMatchedByRegex:", SRXCapturesArrayOp, subject, regex, 0, SRXWholeRange,
                   0, nullptr);
}
std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                                      SRXRange range) {
    return strings("captureComponentsMatchedByRegex:range:", SRXCapturesArrayOp, subject, regex, 0, range, 0,
                   nullptr);
}
std::optional<StringRegexAdditions::Strings>
StringRegexAdditions::captureComponentsMatchedByRegex(const std::string& subject, const std::string& regex,
                                                      SRXRegexOptions options, SRXRange range, Error* error) {
    return strings("captureComponentsMatchedByRegex:options:range:error:", SRXCapturesArrayOp, subject, regex,
                   options, range, 0, error);
}

namespace {
// Each inner array is one match followed by its groups.
std::optional<std::vector<StringRegexAdditions::Strings>>
nested(std::string_view selector, const std::string& subject, const std::string& regex,
       SRXRegexOptions options, SRXRange range, StringRegexAdditions::Error* error) {
    auto request = makeRequest(selector, SRXCaptureArraysOp | SRXNestedArraysFlag, subject, regex, options,
                               range, 0, error);
    return perform(request).nested;
}
} // namespace

std::optional<std::vector<StringRegexAdditions::Strings>>
StringRegexAdditions::arrayOfCaptureComponentsMatchedByRegex(const std::string& subject,
                                                             const std::string& regex) {
    return nested("arrayOfCaptureComponentsMatchedByRegex:", subject, regex, 0, SRXWholeRange, nullptr);
}
std::optional<std::vector<StringRegexAdditions::Strings>>
StringRegexAdditions::arrayOfCaptureComponentsMatchedByRegex(const std::string& subject,
                                                             const std::string& regex, SRXRange range) {
    return nested("arrayOfCaptureComponentsMatchedByRegex:range:", subject, regex, 0, range, nullptr);
}
std::optional<std::vector<StringRegexAdditions::Strings>>
StringRegexAdditions::arrayOfCaptureComponentsMatchedByRegex(const std::string& subject,
                                                             const std::string& regex,
                                                             SRXRegexOptions options, SRXRange range,
                                                             Error* error) {
    return nested("arrayOfCaptureComponentsMatchedByRegex:options:range:error:", subject, regex, options,
                  range, error);
}

namespace {
// keyCount is the smallest of count and the two vector sizes, so with count 5, three keys and four
// captures only three pairs are used. A null pointer makes it 0, and perform then raises for that
// pointer.
Result dictionaries(std::string_view selector, std::uint32_t op, const std::string& subject,
                    const std::string& regex, SRXRegexOptions options, SRXRange range,
                    StringRegexAdditions::Error* error, const std::vector<std::string>* keys,
                    const std::vector<std::int32_t>* captures, std::size_t count) {
    auto request = makeRequest(selector, op, subject, regex, options, range, 0, error);
    request.keys = keys;
    request.captures = captures;
    request.keyCount = keys && captures ? std::min({count, keys->size(), captures->size()}) : 0;
    return perform(request);
}
Result dictionaries(std::string_view selector, std::uint32_t op, const std::string& subject,
                    const std::string& regex, SRXRegexOptions options, SRXRange range,
                    StringRegexAdditions::Error* error, const StringRegexAdditions::KeysAndCaptures& pairs) {
    // At most 62 pairs are gathered; further pairs are ignored.
    std::vector<std::string> keys;
    std::vector<std::int32_t> captures;
    for (const auto& [key, capture] : pairs) {
        // Pairs past MaxKeys are not copied, so both vectors stay the same length.
        if (keys.size() == StringRegexAdditions::MaxKeys)
            break;
        keys.push_back(key);
        captures.push_back(capture);
    }
    return dictionaries(selector, op, subject, regex, options, range, error, &keys, &captures, keys.size());
}
} // namespace

std::optional<StringRegexAdditions::Dictionary>
StringRegexAdditions::dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                const KeysAndCaptures& keysAndCaptures) {
    // No match gives an empty dictionary rather than no dictionary.
    return dictionaries("dictionaryByMatchingRegex:withKeysAndCaptures:", SRXMatchDictionaryOp, subject,
                        regex, 0, SRXWholeRange, nullptr, keysAndCaptures)
        .dictionary;
}
std::optional<StringRegexAdditions::Dictionary>
StringRegexAdditions::dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                SRXRange range, const KeysAndCaptures& keysAndCaptures) {
    return dictionaries("dictionaryByMatchingRegex:range:withKeysAndCaptures:", SRXMatchDictionaryOp, subject,
                        regex, 0, range, nullptr, keysAndCaptures)
        .dictionary;
}
std::optional<StringRegexAdditions::Dictionary>
StringRegexAdditions::dictionaryByMatchingRegex(const std::string& subject, const std::string& regex,
                                                SRXRegexOptions options, SRXRange range, Error* error,
                                                const KeysAndCaptures& keysAndCaptures) {
    return dictionaries("dictionaryByMatchingRegex:options:range:error:withKeysAndCaptures:",
                        SRXMatchDictionaryOp, subject, regex, options, range, error, keysAndCaptures)
        .dictionary;
}
std::optional<StringRegexAdditions::Dictionary> StringRegexAdditions::dictionaryByMatchingRegex(
    const std::string& subject, const std::string& regex, SRXRegexOptions options, SRXRange range,
    Error* error, const std::vector<std::string>* keys, const std::vector<std::int32_t>* captures,
    std::size_t count) {
    return dictionaries("dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:count:",
                        SRXMatchDictionaryOp, subject, regex, options, range, error, keys, captures, count)
        .dictionary;
}

std::optional<std::vector<StringRegexAdditions::Dictionary>>
StringRegexAdditions::arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                         const KeysAndCaptures& keysAndCaptures) {
    // One dictionary is made per match, in match order.
    return dictionaries("arrayOfDictionariesByMatchingRegex:withKeysAndCaptures:", SRXMatchDictionariesOp,
                        subject, regex, 0, SRXWholeRange, nullptr, keysAndCaptures)
        .dictionaries;
}
std::optional<std::vector<StringRegexAdditions::Dictionary>>
StringRegexAdditions::arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                         SRXRange range,
                                                         const KeysAndCaptures& keysAndCaptures) {
    return dictionaries("arrayOfDictionariesByMatchingRegex:range:withKeysAndCaptures:",
                        SRXMatchDictionariesOp, subject, regex, 0, range, nullptr, keysAndCaptures)
        .dictionaries;
}
std::optional<std::vector<StringRegexAdditions::Dictionary>>
StringRegexAdditions::arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                         SRXRegexOptions options, SRXRange range,
                                                         Error* error,
                                                         const KeysAndCaptures& keysAndCaptures) {
    return dictionaries("arrayOfDictionariesByMatchingRegex:options:range:error:withKeysAndCaptures:",
                        SRXMatchDictionariesOp, subject, regex, options, range, error, keysAndCaptures)
        .dictionaries;
}
std::optional<std::vector<StringRegexAdditions::Dictionary>>
StringRegexAdditions::arrayOfDictionariesByMatchingRegex(const std::string& subject, const std::string& regex,
                                                         SRXRegexOptions options, SRXRange range,
                                                         Error* error, const std::vector<std::string>* keys,
                                                         const std::vector<std::int32_t>* captures,
                                                         std::size_t count) {
    return dictionaries("arrayOfDictionariesByMatchingRegex:options:range:error:withKeys:forCaptures:count:",
                        SRXMatchDictionariesOp, subject, regex, options, range, error, keys, captures, count)
        .dictionaries;
}

// Gives the number of capture groups without looking at any subject; it is -1 when no compiled
// expression is returned.
std::int64_t StringRegexAdditions::captureCountForRegex(const std::string& regex) {
    return captureCountForRegex(regex, 0, nullptr);
}

std::int64_t StringRegexAdditions::captureCountForRegex(const std::string& regex, SRXRegexOptions options,
                                                        Error* error) {
    if (error)
        *error = Error{};
    Pending pending;
    std::int64_t count = -1;
    {
        // getCachedRegex shares the cache with the string operations, so asking for the count also
        // leaves the compiled expression ready for later use.
        std::lock_guard lock(cacheLock());
        if (SRXCachedRegex* line = getCachedRegex(regex, options, error, pending))
            count = line->captureCount;
    }
    // Raised after the lock is released and named as a class method, since no subject is involved.
    if (pending.any())
        raise(true, StringClass, "captureCountForRegex:options:error:", *pending.exception);
    return count;
}

bool StringRegexAdditions::isRegexValid(const std::string& regex) {
    // Valid means the expression compiled, which makes the count 0 or more.
    return captureCountForRegex(regex) >= 0;
}

bool StringRegexAdditions::isRegexValidWithOptions(const std::string& regex, SRXRegexOptions options,
                                                   Error* error) {
    return captureCountForRegex(regex, options, error) >= 0;
}

void StringRegexAdditions::clearStringCache() {
    // The lock is taken here, while flushCachedRegexData leaves locking to flushSubject.
    std::lock_guard lock(cacheLock());
    emptyCaches();
}

void StringRegexAdditions::flushCachedRegexData(const std::string& subject) {
    flushSubject(subject);
}

void SRXLowMemoryWarningObserver::lowMemoryWarning(const platform::foundation::Notification& notification) {
    // try_to_lock keeps the notification from blocking on, or deadlocking against, an operation
    // that already holds the cache lock.
    std::unique_lock lock(cacheLock(), std::try_to_lock);
    if (lock.owns_lock()) {
        emptyCaches();
        return;
    }
    static const int retryTag = 0;
    // When the lock is busy, the same handler is queued on the main loop for 0.1 seconds later
    // with a copy of the notification, and it keeps retrying until it gets the lock.
    platform::foundation::MainLoop::main().performAfterDelay(
        &retryTag, platform::foundation::Seconds(0.1), [notification] { lowMemoryWarning(notification); });
}

namespace {

// Registered once at program load; every program that uses these operations links this file.
const bool lowMemoryObserverRegistered = [] {
    // The exchange from false to true succeeds only once, so the observer is added at most one
    // time.
    static std::atomic<bool> registered{false};
    bool expected = false;
    if (registered.compare_exchange_strong(expected, true))
        platform::foundation::NotificationCenter::defaultCenter().addObserver(
            SRXLowMemoryWarningObserver::NotificationName, nullptr,
            &SRXLowMemoryWarningObserver::lowMemoryWarning);
    return true;
}();

} // namespace

} // namespace vx
