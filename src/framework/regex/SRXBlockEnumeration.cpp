/*
 * Runs caller-supplied blocks over the regular-expression matches or split pieces of a string, one
 * match per pass, and can build replacement text. Each call first checks the options, the range
 * and the blocks. It then builds a helper that holds its own clone of the cached compiled
 * expression and its own UTF-16 copy of the subject. The loop asks findRanges for a single match,
 * hands the ranges and strings to the block, and moves the search range forward. It stops when
 * nothing more matches, when the block asks to stop, or at the end of the range. The public
 * overloads differ only in the operation, the block kind and what they return.
 */
#include "framework/regex/SRXEngine.hpp"
#include "framework/regex/StringRegexAdditions.hpp"

namespace vx {

using namespace srx;

namespace {

// Names the block the caller passed: a match block only observes, while a replace block returns
// text that is spliced into the output.
enum SRXBlockEnumerationOp { SRXBlockEnumerationMatchOp = 1, SRXBlockEnumerationReplaceOp = 2 };

// A private clone of the compiled expression and a private copy of the subject: the blocks run
// without the cache lock and may use regular expressions themselves.
class SRXBlockEnumerationHelper {
public:
    // Leaves ready false on any failure; the caller reads pending, status and error to learn which
    // one happened.
    SRXBlockEnumerationHelper(const std::string& pattern, SRXRegexOptions options, const std::string& subject,
                              SRXRange range, StringRegexAdditions::Error* error, Pending& pending,
                              UErrorCode* status) {
        {
            std::lock_guard lock(cacheLock());
            SRXCachedRegex* cached = getCachedRegex(pattern, options, error, pending);
            if (!cached)
                return;
            // The clone has its own matching state, so using it after the lock is released does
            // not disturb the shared cache line.
            cachedRegex.icu_regex = uregex_clone(cached->icu_regex, status);
            cachedRegex.regexString = cached->regexString;
            cachedRegex.regexHash = cached->regexHash;
            cachedRegex.options = cached->options;
            cachedRegex.captureCount = cached->captureCount;
        }
        if (U_FAILURE(*status) || !cachedRegex.icu_regex)
            return;
        // The line's subject pointer aims at this member, not at the caller's string, so the text
        // ICU reads stays valid for the helper's whole life.
        copy = subject;
        text = toUtf16(copy);
        cachedRegex.setToString = &copy;
        cachedRegex.setToLength = static_cast<std::int32_t>(text.size());
        cachedRegex.setToHash = stringHash(copy);
        cachedRegex.setToUniChar = text.data();
        // Recorded in pending rather than thrown; the caller then raises it together with its
        // method name.
        if (range.max() > text.size() || range.max() >= SRXNotFound) {
            pending.set(RegexException::Range, "Range or index out of bounds.");
            return;
        }
        // ICU receives only the slice that starts at range.location, so its offsets are relative
        // to that slice; setToRange lets them be shifted back to whole-subject units.
        cachedRegex.setToRange = range;
        uregex_setText(cachedRegex.icu_regex, text.data() + range.location,
                       static_cast<std::int32_t>(range.length), status);
        ready = !U_FAILURE(*status);
    }
    // Closes only the clone; the shared cache line keeps its own expression.
    ~SRXBlockEnumerationHelper() {
        if (cachedRegex.icu_regex)
            uregex_close(cachedRegex.icu_regex);
    }
    // A copy would close the same clone twice and would leave setToString pointing into the other
    // object's copy.
    SRXBlockEnumerationHelper(const SRXBlockEnumerationHelper&) = delete;
    SRXBlockEnumerationHelper& operator=(const SRXBlockEnumerationHelper&) = delete;

    SRXCachedRegex cachedRegex;
    std::string copy;
    std::u16string text;
    bool ready = false;
};

// Rejects unknown bits, the pair 0x200 and 0x800 set together, and 0x400 on a match enumeration;
// 0x400 passes only with the replace operation.
bool validEnumerationOptions(SRXRegexEnumerationOptions options, int blockOp) {
    constexpr SRXRegexEnumerationOptions known = SRXRegexEnumerationCapturedStringsNotRequired |
                                                 SRXRegexEnumerationReleaseReplacementString |
                                                 SRXRegexEnumerationReuseCapturedStrings;
    if (options & ~known)
        return false;
    if ((options & SRXRegexEnumerationCapturedStringsNotRequired) &&
        (options & SRXRegexEnumerationReuseCapturedStrings))
        return false;
    if ((options & SRXRegexEnumerationReleaseReplacementString) && blockOp == SRXBlockEnumerationMatchOp)
        return false;
    return true;
}

// count is the number of passes and stays -1 until the enumeration succeeds; text is filled only
// for replacements.
struct EnumerationResult {
    std::optional<std::string> text;
    std::int64_t count = -1;
    bool success = false;
};

// Argument errors raise before any matching starts. Errors found while matching are gathered in
// pending or status, the loop ends at once, and they are raised after the loop.
EnumerationResult performEnumerationUsingBlock(bool mutableReceiver, std::string_view selector,
                                               std::uint32_t regexOp, const std::string& pattern,
                                               SRXRegexOptions options, const std::string& subject,
                                               SRXRange range, int blockOp,
                                               SRXRegexEnumerationOptions enumerationOptions,
                                               StringRegexAdditions::Error* error,
                                               const StringRegexAdditions::MatchBlock* matchBlock,
                                               const StringRegexAdditions::ReplaceBlock* replaceBlock) {
    // Appears only in the text of raised exceptions; replaceOccurrencesOfRegex reports the mutable
    // class name.
    const std::string_view className = mutableReceiver ? "NSMutableString" : "NSString";
    if (error)
        *error = StringRegexAdditions::Error{};
    if (!validEnumerationOptions(enumerationOptions, blockOp))
        raise(false, className, selector,
              RegexException(RegexException::InvalidArgument,
                             "The SRXRegexEnumerationOptions argument is not valid."));
    const std::int32_t length = factsOf(subject).length;
    // Resolves the whole-range marker against the UTF-16 length. With 10 units, {3, all ones}
    // becomes {3, 7}, while location 12 becomes {12, 0}, which the next check rejects.
    if (range.length == 0xFFFFFFFFu)
        range.length = static_cast<std::uint32_t>(length) - std::min<std::uint32_t>(range.location, length);
    // The sum is taken in 64 bits so a location near the top of the 32-bit range cannot wrap past
    // this check.
    if (static_cast<std::uint64_t>(range.location) + range.length > static_cast<std::uint64_t>(length))
        raise(false, className, selector,
              RegexException(RegexException::Range, "Range or index out of bounds."));
    if (static_cast<std::uint32_t>(length) >= SRXNotFound)
        raise(false, className, selector,
              RegexException(RegexException::Range, "String length exceeds INT_MAX."));
    // The match form accepts the captures or split operation, the replace form accepts only
    // captures, and in both the other block must be absent.
    const bool validCall =
        (blockOp == SRXBlockEnumerationMatchOp && (regexOp == SRXCapturesArrayOp || regexOp == SRXSplitOp) &&
         matchBlock && *matchBlock && !replaceBlock) ||
        (blockOp == SRXBlockEnumerationReplaceOp && regexOp == SRXCapturesArrayOp && replaceBlock &&
         *replaceBlock && !matchBlock);
    if (!validCall)
        raise(
            false, className, selector,
            RegexException(RegexException::InternalInconsistency, "Invalid parameter not satisfying: block"));

    Pending pending;
    UErrorCode status = U_ZERO_ERROR;
    EnumerationResult result;
    SRXBlockEnumerationHelper helper(pattern, options, subject, range, error, pending, &status);
    // Exceptions recorded by the helper get the method name only when raise adds it.
    if (pending.any())
        raise(false, className, selector, *pending.exception);
    if (U_FAILURE(status))
        throw makeICUException(&pattern, options, status);
    if (!helper.ready)
        return result; // the pattern did not compile; the error out says why

    SRXCachedRegex* line = &helper.cachedRegex;
    const auto captures = static_cast<std::size_t>(line->captureCount);
    std::vector<std::string> strings(captures + 5);
    // On every pass the slots beyond passed are reset to {SRXNotFound, SRXNotFound}; only the
    // first passed entries of either array hold a result.
    std::vector<SRXRange> ranges(5 * captures + 25, SRXRange{SRXNotFound, SRXNotFound});
    std::u16string output;
    // Where the previous match ended, in whole-subject units; the replacement output copies the
    // gap from here up to the next match.
    std::uint32_t previousEnd = range.location;
    SRXRange findInRange = range;
    std::int64_t passes = 0;
    bool stop = false;
    bool failed = false;
    while (!stop) {
        FindAll all;
        all.findInRange = findInRange;
        // Taking one match per pass lets the block's stop flag take effect after any match.
        all.maxMatches = 1;
        // A false return with nothing recorded ends the loop as if the matches had run out, and
        // the enumeration still counts as a success.
        if (!findRanges(line, regexOp, all, pending, &status) || pending.any() || U_FAILURE(status)) {
            failed = pending.any() || U_FAILURE(status);
            break;
        }
        if (all.ranges.empty())
            break;
        // Copies the unmatched text that comes before this match; for "a1b2" with a one-digit
        // pattern, the first pass copies "a".
        if (blockOp == SRXBlockEnumerationReplaceOp)
            output.append(helper.text, previousEnd, all.ranges[0].location - previousEnd);
        // The range added for the split tail is not counted as an extra entry, unless it is the
        // only one.
        std::size_t passed = all.ranges.size() - (all.addedSplitRanges ? 1 : 0);
        if (passed == 0)
            passed = 1; // only the split tail
        if (passed > captures + 1) {
            pending.assertion("Invalid parameter not satisfying: passed <= captureCount + 1");
            failed = true;
            break;
        }
        for (std::size_t i = 0; i < ranges.size(); ++i)
            ranges[i] = i < passed ? all.ranges[i] : SRXRange{SRXNotFound, SRXNotFound};
        // Unmatched or empty captures become empty strings; with CapturedStringsNotRequired the
        // block gets a null strings pointer.
        const bool wantStrings = !(enumerationOptions & SRXRegexEnumerationCapturedStringsNotRequired);
        if (wantStrings)
            for (std::size_t i = 0; i < passed; ++i)
                strings[i] = ranges[i].length == 0 || ranges[i].location == SRXNotFound
                                 ? std::string()
                                 : substring(line, ranges[i]);
        const std::string* handed = wantStrings ? strings.data() : nullptr;
        // If the block sets stop, this pass still finishes its bookkeeping, and then the loop
        // exits.
        if (blockOp == SRXBlockEnumerationMatchOp) {
            (*matchBlock)(static_cast<std::int64_t>(passed), handed, ranges.data(), &stop);
        } else if (auto replacement =
                       (*replaceBlock)(static_cast<std::int64_t>(passed), handed, ranges.data(), &stop)) {
            // Only a returned replacement is appended. When the block returns none, the matched
            // text is dropped, because previousEnd still moves past the match.
            output += toUtf16(*replacement);
        }
        ++passes;
        findInRange = all.lastSearchRange;
        previousEnd = all.ranges[0].max();
        // After a pass that carried only the split tail, the next search is pinned to an empty
        // range at the end of the requested range.
        if (all.addedSplitRanges && passed == 1 && all.ranges.size() == 1)
            findInRange = SRXRange{range.max(), 0};
        if (findInRange.location > range.max() || findInRange.max() > range.max())
            break;
    }
    if (!failed) {
        result.success = true;
        result.count = passes;
        if (blockOp == SRXBlockEnumerationReplaceOp) {
            // With no matches, the text is the requested slice unchanged.
            if (passes == 0) {
                result.text =
                    toUtf8(helper.text.data() + range.location, static_cast<std::int32_t>(range.length));
            } else {
                // Appends the text after the last match. For "a1b2", range {0, 4}, and each digit
                // replaced by "#", the passes append "a#" and "b#" and the tail is empty, giving
                // "a#b#". With range {1, 3} the result is "#b#", the slice alone.
                output.append(helper.text, previousEnd, range.max() - previousEnd);
                result.text = toUtf8(output.data(), static_cast<std::int32_t>(output.size()));
            }
        }
    }
    if (pending.any())
        raise(false, className, selector, *pending.exception);
    if (U_FAILURE(status))
        throw makeICUException(&pattern, options, status);
    // Fills the caller's error only if nothing, such as a failed compile, has set it yet. Flags 1,
    // 2 and 4 add the range, the replaced count and the enumeration options to its user info.
    if ((!result.success || (blockOp == SRXBlockEnumerationReplaceOp && !result.text)) && error &&
        error->domain.empty())
        *error =
            makeICUError(blockOp == SRXBlockEnumerationReplaceOp ? (1 | 2 | 4) : (1 | 4), &pattern, options,
                         nullptr, status, &helper.copy, range, nullptr, result.text ? &*result.text : nullptr,
                         result.count, enumerationOptions, "An unexpected error occurred.");
    return result;
}

} // namespace

// The short forms use no options, the whole subject, no error out and no enumeration options.
bool StringRegexAdditions::enumerateStringsMatchedByRegex(const std::string& subject,
                                                          const std::string& regex, const MatchBlock& block) {
    return enumerateStringsMatchedByRegex(subject, regex, 0, SRXWholeRange, nullptr, 0, block);
}

bool StringRegexAdditions::enumerateStringsMatchedByRegex(const std::string& subject,
                                                          const std::string& regex, SRXRegexOptions options,
                                                          SRXRange range, Error* error,
                                                          SRXRegexEnumerationOptions enumerationOptions,
                                                          const MatchBlock& block) {
    // Returns only whether the loop ended normally; the number of passes is not returned.
    return performEnumerationUsingBlock(
               false, "enumerateStringsMatchedByRegex:options:inRange:error:enumerationOptions:usingBlock:",
               SRXCapturesArrayOp, regex, options, subject, range, SRXBlockEnumerationMatchOp,
               enumerationOptions, error, &block, nullptr)
        .success;
}

bool StringRegexAdditions::enumerateStringsSeparatedByRegex(const std::string& subject,
                                                            const std::string& regex,
                                                            const MatchBlock& block) {
    return enumerateStringsSeparatedByRegex(subject, regex, 0, SRXWholeRange, nullptr, 0, block);
}

bool StringRegexAdditions::enumerateStringsSeparatedByRegex(const std::string& subject,
                                                            const std::string& regex, SRXRegexOptions options,
                                                            SRXRange range, Error* error,
                                                            SRXRegexEnumerationOptions enumerationOptions,
                                                            const MatchBlock& block) {
    // Runs the same loop with the split operation instead of captures.
    return performEnumerationUsingBlock(
               false, "enumerateStringsSeparatedByRegex:options:inRange:error:enumerationOptions:usingBlock:",
               SRXSplitOp, regex, options, subject, range, SRXBlockEnumerationMatchOp, enumerationOptions,
               error, &block, nullptr)
        .success;
}

std::optional<std::string> StringRegexAdditions::stringByReplacingOccurrencesOfRegex(
    const std::string& subject, const std::string& regex, const ReplaceBlock& block) {
    return stringByReplacingOccurrencesOfRegex(subject, regex, 0, SRXWholeRange, nullptr, 0, block);
}

std::optional<std::string> StringRegexAdditions::stringByReplacingOccurrencesOfRegex(
    const std::string& subject, const std::string& regex, SRXRegexOptions options, SRXRange range,
    Error* error, SRXRegexEnumerationOptions enumerationOptions, const ReplaceBlock& block) {
    // Returns the rewritten slice only, not the whole subject, and returns nothing when the
    // enumeration fails.
    return performEnumerationUsingBlock(
               false,
               "stringByReplacingOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:",
               SRXCapturesArrayOp, regex, options, subject, range, SRXBlockEnumerationReplaceOp,
               enumerationOptions, error, nullptr, &block)
        .text;
}

std::int64_t StringRegexAdditions::replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                             const ReplaceBlock& block) {
    return replaceOccurrencesOfRegex(subject, regex, 0, SRXWholeRange, nullptr, 0, block);
}

std::int64_t StringRegexAdditions::replaceOccurrencesOfRegex(std::string& subject, const std::string& regex,
                                                             SRXRegexOptions options, SRXRange range,
                                                             Error* error,
                                                             SRXRegexEnumerationOptions enumerationOptions,
                                                             const ReplaceBlock& block) {
    // The range is resolved here too, because performEnumerationUsingBlock takes it by value and
    // the splice below needs the real length.
    if (range.length == 0xFFFFFFFFu) {
        const auto length = static_cast<std::uint32_t>(factsOf(subject).length);
        range.length = length - std::min(range.location, length);
    }
    auto result = performEnumerationUsingBlock(
        true,
        "replaceOccurrencesOfRegex:options:inRange:error:enumerationOptions:usingBlock:", SRXCapturesArrayOp,
        regex, options, subject, range, SRXBlockEnumerationReplaceOp, enumerationOptions, error, nullptr,
        &block);
    // With zero passes the subject is left alone, even though text holds the unchanged slice.
    if (result.success && result.count > 0 && result.text) {
        std::u16string whole = toUtf16(subject);
        // The splice works in UTF-16 units, the same units as range, before the result is
        // converted back.
        whole.replace(range.location, range.length, toUtf16(*result.text));
        subject = toUtf8(whole.data(), static_cast<std::int32_t>(whole.size()));
        // The subject keeps its address while its bytes change, and cached lines recognise a
        // subject by its address, hash and length.
        flushCachedRegexData(subject);
    }
    // -1 signals failure, and 0 means nothing matched inside the range.
    return result.success ? result.count : -1;
}

} // namespace vx
