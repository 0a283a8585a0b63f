/*
 * Keeps compiled ICU expressions and their UTF-16 subjects in small process-wide caches, and wraps
 * ICU's search, error and conversion calls. Compiled expressions live in a set-associative table
 * picked by pattern hash xor options, with one 16-bit LRU word per set and a shortcut to the last
 * line used. Subject texts live in two four-way buffer families: short ones in fixed storage, long
 * ones on the heap. getCachedRegex finds or compiles a line, getCachedRegexSetToString points it
 * at a subject and a range, and search and groupRange report matches in whole-subject UTF-16
 * offsets. Only flushSubject takes cacheLock itself.
 */
#include "framework/regex/SRXEngine.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vx::srx {

using platform::foundation::Value;

namespace {

// Indexed as set * CacheWays + way; each line owns its ICU expression until resetCachedRegex
// closes it.
std::array<SRXCachedRegex, CacheLines> lines;
// One LRU word per set, in the row-per-way form that touch and leastRecent read.
std::array<std::uint16_t, CacheSets> cacheSets = [] {
    std::array<std::uint16_t, CacheSets> sets{};
    sets.fill(LruStart);
    return sets;
}();
// The shortcut checked before the set lookup; resetCachedRegex clears it when it resets that line.
SRXCachedRegex* lastCachedRegex = nullptr;

// Subjects shorter than FixedBufferUnits go to these four buffers, each backed by the matching row
// of fixedStorage. Longer subjects go to the dynamic buffers, whose storage is resized for each
// subject. Each family has its own LRU word.
std::array<SRXTextBuffer, 4> fixedBuffers;
std::array<std::array<UChar, FixedBufferUnits>, 4> fixedStorage;
std::uint16_t fixedBufferSet = LruStart;
std::array<SRXTextBuffer, 4> dynamicBuffers;
std::uint16_t dynamicBufferSet = LruStart;

// Counts every uregex_open attempt, failed ones included; it is atomic, so compileCount can read
// it at any time.
std::atomic<std::uint64_t> compilations{0};

// Prints the broken condition with this file and the given line, then aborts.
[[noreturn]] void internalFailure(const char* condition, int line) {
    std::fprintf(stderr, "%s:%d: Invalid parameter not satisfying: %s\n", __FILE__, line, condition);
    std::abort();
}

// Touching way w makes it the most recent: its row becomes 1111 and every row forgets that it was
// newer than w.
void touch(std::uint16_t& word, int way) {
    if (way < 0 || way > 3)
        internalFailure("way >= 0 && way <= 3", __LINE__);
    // Row w is nibble w. The mask clears bit 3 - w of every nibble, which is the column for w,
    // including in w's own row. Starting from 0, touch(0) gives 0x0007, then touch(1) gives
    // 0x00B3, touch(2) gives 0x0D91 and touch(3) gives 0xEC80, whose rows for ways 0 to 3 are 0,
    // 8, C and E.
    word = static_cast<std::uint16_t>((word | (0xF << (4 * way))) & ~(0x1111 << (3 - way)));
}

// Scans from way 3 downward for an all-zero row, meaning every other way was touched after it. In
// 0xEC80 only way 0's row is zero, so way 0 is chosen.
int leastRecent(std::uint16_t word) {
    for (int way = 3; way >= 0; --way)
        if (((word >> (4 * way)) & 0xF) == 0)
            return way;
    internalFailure("lru row of 0000 present", __LINE__);
}

// A line counts as compiled only when it has a pattern, an ICU expression and a group count;
// resetCachedRegex sets that count to -1.
bool compiled(const SRXCachedRegex* line) {
    return line->regexString && line->icu_regex && line->captureCount >= 0;
}

// Always drops the buffer's identity (string, hash, length and bytes), so holds() fails until the
// buffer is refilled. Freeing releases heap storage and clears uniChar only for dynamic buffers; a
// fixed buffer keeps pointing at its fixedStorage row.
void resetBuffer(SRXTextBuffer* buffer, bool freeStorage) {
    if (!buffer)
        internalFailure("buffer != NULL", __LINE__);
    if (freeStorage) {
        buffer->dynamicStorage.clear();
        buffer->dynamicStorage.shrink_to_fit();
        if (buffer->uniChar && !(buffer >= fixedBuffers.data() && buffer < fixedBuffers.data() + 4))
            buffer->uniChar = nullptr;
    }
    buffer->string = nullptr;
    buffer->hash = 0;
    buffer->length = 0;
    buffer->bytes.clear();
}

// A buffer matches only if it was filled for the same string object, hash and UTF-16 length, and
// its saved bytes still equal the subject. A string changed in place at the same address therefore
// does not pass as its old text.
bool holds(const SRXTextBuffer* buffer, const SRXCachedRegex* line, const std::string& subject) {
    return buffer->string && buffer->string == line->setToString && buffer->hash == line->setToHash &&
           buffer->length == line->setToLength && buffer->bytes == subject;
}

// Works out the family and the way from the pointer's position in its array.
void touchBuffer(SRXTextBuffer* buffer) {
    if (buffer >= fixedBuffers.data() && buffer < fixedBuffers.data() + 4)
        touch(fixedBufferSet, static_cast<int>(buffer - fixedBuffers.data()));
    else if (buffer >= dynamicBuffers.data() && buffer < dynamicBuffers.data() + 4)
        touch(dynamicBufferSet, static_cast<int>(buffer - dynamicBuffers.data()));
    else
        internalFailure("buffer in a table", __LINE__);
}

// Uses the same set as getCachedRegex, since xor is symmetric, and takes the low two bits of the
// index as the way, matching set * CacheWays + way with four ways.
void touchLine(SRXCachedRegex* line) {
    const auto index = static_cast<int>(line - lines.data());
    touch(cacheSets[((line->options ^ line->regexHash) % CacheSets)], index & 3);
}

// Chooses the UTF-16 text for the line's subject (a buffer of its family), then gives ICU the range.
bool setCachedRegexToString(SRXCachedRegex* line, const std::string& subject, SRXRange range,
                            Pending& pending, UErrorCode* status) {
    // Needs the subject identity already recorded by getCachedRegexSetToString, and a real range.
    if (!line->setToString || range == SRXEmptyRange) {
        pending.assertion("Invalid parameter not satisfying: (cachedRegex->setToString != NULL)");
        return false;
    }
    // A length below FixedBufferUnits leaves room for the terminator that the conversion writes at
    // setToLength.
    const bool fixed = line->setToLength < FixedBufferUnits;
    auto& family = fixed ? fixedBuffers : dynamicBuffers;
    auto& familyWord = fixed ? fixedBufferSet : dynamicBufferSet;
    SRXTextBuffer* found = nullptr;
    // The line's own buffer is tried first, then every way of the family, so lines on the same
    // subject share one converted text.
    if (line->buffer && holds(line->buffer, line, subject)) {
        found = line->buffer;
    } else {
        line->buffer = nullptr;
        for (int way = 3; way >= 0; --way)
            if (holds(&family[static_cast<std::size_t>(way)], line, subject)) {
                found = &family[static_cast<std::size_t>(way)];
                break;
            }
    }
    if (found) {
        if (!found->uniChar && line->setToLength > 0) {
            pending.assertion("Invalid parameter not satisfying: (buffer->uniChar != NULL)");
            return false;
        }
        // Text found at a different address means ICU's text is stale; clearing setToRange forces
        // uregex_setText below.
        if (found->uniChar != line->setToUniChar) {
            line->setToUniChar = found->uniChar;
            line->setToRange = SRXEmptyRange;
        }
        line->buffer = found;
        touchBuffer(found);
    } else {
        line->setToUniChar = nullptr;
        line->setToRange = SRXEmptyRange;
        const int way = leastRecent(familyWord);
        SRXTextBuffer* buffer = &family[static_cast<std::size_t>(way)];
        // Lines still reading the old text of this buffer must set their text again.
        for (auto& other : lines)
            if (other.buffer == buffer && &other != line)
                resetCachedRegexText(&other);
        // The storage is kept, so a dynamic buffer can reuse its allocation when resized.
        resetBuffer(buffer, false);
        buffer->string = line->setToString;
        buffer->hash = line->setToHash;
        buffer->length = line->setToLength;
        buffer->bytes = subject;
        if (fixed) {
            buffer->uniChar = fixedStorage[static_cast<std::size_t>(way)].data();
        } else {
            // One unit more than the text, for the terminator the conversion appends.
            buffer->dynamicStorage.resize(static_cast<std::size_t>(line->setToLength) + 1);
            buffer->uniChar = buffer->dynamicStorage.data();
        }
        UErrorCode convert = U_ZERO_ERROR;
        std::int32_t written = 0;
        u_strFromUTF8WithSub(buffer->uniChar, line->setToLength + 1, &written, subject.data(),
                             static_cast<std::int32_t>(subject.size()), 0xFFFD, nullptr, &convert);
        // Invalid UTF-8 becomes U+FFFD, as in factsOf, so the count must equal setToLength or the
        // buffer is discarded.
        if (U_FAILURE(convert) || written != line->setToLength) {
            resetBuffer(buffer, false);
            pending.assertion("Failed to set up UTF16 buffer.");
            return false;
        }
        line->setToUniChar = buffer->uniChar;
        line->buffer = buffer;
        touchBuffer(buffer);
    }
    // With the same range as before, ICU keeps its text and match position, so search can go on
    // with findNext.
    if (range == line->setToRange)
        return true;
    if (!compiled(line) || range.max() > static_cast<std::uint32_t>(line->setToLength)) {
        pending.assertion("Invalid parameter not satisfying: NSMaxRange(range) <= setToLength");
        return false;
    }
    // uregex_setText restarts ICU's matching, so the remembered find and match no longer hold.
    line->lastMatchRange = SRXEmptyRange;
    line->lastFindRange = SRXEmptyRange;
    line->setToRange = range;
    static const UChar empty[1] = {0};
    // ICU sees only the slice that starts at range.location, and search and groupRange add
    // setToRange.location back. An empty subject with no buffer text uses a static empty string.
    uregex_setText(line->icu_regex, line->setToUniChar ? line->setToUniChar + range.location : empty,
                   static_cast<std::int32_t>(range.length), status);
    if (U_FAILURE(*status)) {
        line->setToRange = SRXEmptyRange;
        return false;
    }
    return true;
}

} // namespace

// Xors each byte into the hash and multiplies by the constant, wrapping modulo 2^32; equal bytes
// at different addresses give equal hashes.
std::uint32_t stringHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The first conversion call gets no buffer, so ICU only counts. length is the UTF-16 length with
// invalid UTF-8 counted as U+FFFD, and the overflow status this reports is ignored.
SubjectFacts factsOf(const std::string& subject) {
    SubjectFacts facts;
    facts.hash = stringHash(subject);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, subject.data(), static_cast<std::int32_t>(subject.size()),
                         0xFFFD, nullptr, &status);
    facts.length = length;
    return facts;
}

// One process-wide mutex covers lines and buffers. flushSubject locks it, and std::mutex is not
// recursive, so flushSubject must not be called while the mutex is held.
std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

std::uint64_t compileCount() {
    return compilations.load();
}

// Returns null at once if pending already holds an exception. Compile errors go to error, not to
// pending; only a pattern of INT_MAX units or more is raised through pending.
SRXCachedRegex* getCachedRegex(const std::string& pattern, SRXRegexOptions options, Error* error,
                               Pending& pending) {
    if (pending.any())
        return nullptr;
    // The shortcut compares the options and the full pattern but not the hash, and it leaves the
    // LRU word untouched.
    if (lastCachedRegex && lastCachedRegex->options == options && compiled(lastCachedRegex) &&
        *lastCachedRegex->regexString == pattern)
        return lastCachedRegex;
    lastCachedRegex = nullptr;
    const std::uint32_t hash = stringHash(pattern);
    const int set = static_cast<int>((hash ^ options) % CacheSets);
    // The hash rejects most wrong lines before the full string comparison.
    for (int way = 3; way >= 0; --way) {
        SRXCachedRegex* line = &lines[static_cast<std::size_t>(set * CacheWays + way)];
        if (line->regexHash == hash && line->options == options && compiled(line) &&
            *line->regexString == pattern) {
            lastCachedRegex = line;
            touchLine(line);
            return line;
        }
    }
    // Miss: the set's least recently used way is compiled anew.
    SRXCachedRegex* line = &lines[static_cast<std::size_t>(
        set * CacheWays + leastRecent(cacheSets[static_cast<std::size_t>(set)]))];
    // Closes whatever expression the evicted way held and detaches its subject.
    resetCachedRegex(line);
    line->regexString = pattern;
    line->regexHash = hash;
    line->options = options;
    UParseError parseError{};
    // -1 marks a parse error with no position, which makeErrorUserInfo checks before it reads the
    // context.
    parseError.line = -1;
    parseError.offset = -1;
    const std::u16string text = toUtf16(pattern);
    if (text.size() >= SRXNotFound) {
        pending.set(RegexException::Range, "Regex string length exceeds INT_MAX");
        resetCachedRegex(line);
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    line->icu_regex =
        uregex_open(text.data(), static_cast<std::int32_t>(text.size()), options, &parseError, &status);
    // Counted before the result is checked, so failed compiles are counted too.
    ++compilations;
    if (line->icu_regex && !U_FAILURE(status)) {
        line->captureCount = uregex_groupCount(line->icu_regex, &status);
        if (!U_FAILURE(status)) {
            lastCachedRegex = line;
            touchLine(line);
        }
    }
    // On failure the line is emptied and its LRU row is not touched, so it stays the set's first
    // choice for eviction.
    if (U_FAILURE(status)) {
        resetCachedRegex(line);
        lastCachedRegex = nullptr;
        if (error)
            *error = makeICUError(0, &pattern, options, &parseError, status, nullptr, SRXEmptyRange, nullptr,
                                  nullptr, 0, 0, "There was an error compiling the regular expression.");
        return nullptr;
    }
    return line;
}

// Sets length to the UTF-16 length and resolves the whole-range marker before anything else. When
// the range lies past the subject it returns null without recording anything, so callers must
// check that case themselves.
SRXCachedRegex* getCachedRegexSetToString(const std::string& pattern, SRXRegexOptions options,
                                          const std::string& subject, std::int32_t* length, SRXRange* range,
                                          Error* error, Pending& pending, UErrorCode* status) {
    const SubjectFacts facts = factsOf(subject);
    *length = facts.length;
    if (range->length == 0xFFFFFFFFu)
        range->length =
            static_cast<std::uint32_t>(facts.length) - std::min<std::uint32_t>(range->location, facts.length);
    SRXCachedRegex* line = getCachedRegex(pattern, options, error, pending);
    if (!line)
        return nullptr;
    if (static_cast<std::uint64_t>(range->location) + range->length >
        static_cast<std::uint64_t>(facts.length))
        return nullptr;
    // The same string object with the same length and hash keeps its conversion; anything else,
    // even equal bytes at another address, records a new identity.
    const bool sameObject = line->setToString == &subject;
    const bool alreadySet = sameObject && line->setToLength == facts.length && line->setToHash == facts.hash;
    if (!alreadySet) {
        if (line->setToString)
            resetCachedRegexText(line);
        line->setToString = &subject;
        line->setToUniChar = nullptr;
        line->setToNeedsConversion = true;
        line->setToHash = facts.hash;
        line->setToLength = facts.length;
        line->setToRange = SRXEmptyRange;
    }
    // Any failure leaves the line with no range, no find, no match and no buffer, and makes sure
    // pending says why unless ICU's status already does.
    if (!setCachedRegexToString(line, subject, *range, pending, status)) {
        line->setToRange = SRXEmptyRange;
        line->lastFindRange = SRXEmptyRange;
        line->lastMatchRange = SRXEmptyRange;
        line->buffer = nullptr;
        if (!pending.any() && !U_FAILURE(*status))
            pending.assertion("Failed to set up UTF16 buffer.");
        return nullptr;
    }
    return line;
}

// Finds the next match inside searchRange, which must lie within setToRange. Results are kept in
// lastFindRange and lastMatchRange, so a repeat call with the same range answers without asking
// ICU, except after an empty match. With update, searchRange moves past the match, or becomes
// empty at its own end when nothing is found.
bool search(SRXCachedRegex* line, SRXRange* searchRange, bool update, Pending& pending, UErrorCode* status) {
    const SRXRange last = line->lastMatchRange;
    const bool emptyFound = last.length == 0 && last.location != SRXNotFound;
    bool found;
    if (*searchRange == line->lastFindRange && !emptyFound) {
        found = last.location != SRXNotFound;
    } else {
        const SRXRange set = line->setToRange;
        if (searchRange->location < set.location || searchRange->max() > set.max()) {
            pending.assertion("Invalid parameter not satisfying: NSLocationInRange(searchRange, setToRange)");
            return false;
        }
        const std::int32_t findLocation = static_cast<std::int32_t>(searchRange->location - set.location);
        line->lastFindRange = *searchRange;
        // ICU's findNext moves on by itself after an empty match, so the continuation point is one
        // unit further unless that passes the end of the text. For example, a last match of {4, 0}
        // in text {0, 10} lets a search starting at 5 use findNext.
        const std::uint32_t bump = (emptyFound && last.location < set.max()) ? 1 : 0;
        if (last.location != SRXNotFound && last.max() + bump == searchRange->location)
            found = uregex_findNext(line->icu_regex, status) != 0;
        else
            found = uregex_find(line->icu_regex, findLocation, status) != 0;
        if (found && !U_FAILURE(*status)) {
            const std::int32_t start = uregex_start(line->icu_regex, 0, status);
            const std::int32_t end = uregex_end(line->icu_regex, 0, status);
            line->lastMatchRange = start < 0 ? SRXEmptyRange
                                             : SRXRange{static_cast<std::uint32_t>(start) + set.location,
                                                        static_cast<std::uint32_t>(end - start)};
            // A match beyond the search range does not count.
            if (line->lastMatchRange.location == SRXNotFound ||
                line->lastMatchRange.max() > searchRange->max())
                found = false;
        }
    }
    if (found && !U_FAILURE(*status)) {
        if (update) {
            const SRXRange match = line->lastMatchRange;
            const std::uint32_t oldMax = searchRange->max();
            // An empty match moves the start one unit on so the next search cannot find it again.
            // Match {4, 0} in search {0, 10} leaves {5, 5}, and match {2, 3} leaves {5, 5} too.
            const std::uint32_t next =
                (match.length == 0 && match.max() < line->setToRange.max()) ? match.max() + 1 : match.max();
            *searchRange = SRXRange{next, oldMax > next ? oldMax - next : 0};
        }
        return true;
    }
    // A miss forgets the cached results, so the next call asks ICU again.
    line->lastFindRange = SRXEmptyRange;
    line->lastMatchRange = SRXEmptyRange;
    if (update)
        *searchRange = SRXRange{searchRange->max(), 0};
    return false;
}

// ICU reports -1 for a group that took no part in the match. That case, like any ICU error,
// becomes SRXEmptyRange; otherwise offsets are shifted back to whole-subject units.
SRXRange groupRange(SRXCachedRegex* line, std::int32_t group, UErrorCode* status) {
    const std::int32_t start = uregex_start(line->icu_regex, group, status);
    const std::int32_t end = uregex_end(line->icu_regex, group, status);
    if (U_FAILURE(*status) || start < 0)
        return SRXEmptyRange;
    return SRXRange{static_cast<std::uint32_t>(start) + line->setToRange.location,
                    static_cast<std::uint32_t>(end - start)};
}

// Points ICU at a static empty text so it holds no pointer into a buffer that may be overwritten,
// then clears every subject field; the compiled expression stays.
void resetCachedRegexText(SRXCachedRegex* line) {
    if (!line)
        internalFailure("cachedRegex != NULL", __LINE__);
    if (line->icu_regex) {
        static const UChar empty[1] = {0};
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(line->icu_regex, empty, 0, &status);
    }
    line->setToString = nullptr;
    line->setToRange = SRXEmptyRange;
    line->lastFindRange = SRXEmptyRange;
    line->lastMatchRange = SRXEmptyRange;
    line->setToNeedsConversion = false;
    line->setToUniChar = nullptr;
    line->setToHash = 0;
    line->setToLength = 0;
    line->buffer = nullptr;
}

// Detaches the subject first, then closes the expression; a captureCount of -1 makes compiled()
// false for the emptied line.
void resetCachedRegex(SRXCachedRegex* line) {
    resetCachedRegexText(line);
    if (lastCachedRegex == line)
        lastCachedRegex = nullptr;
    if (line->icu_regex)
        uregex_close(line->icu_regex);
    line->icu_regex = nullptr;
    line->captureCount = -1;
    line->regexString.reset();
    line->regexHash = 0;
    line->options = 0;
}

// Resets every line and buffer, and dynamic buffers also give back their heap storage; it does not
// take cacheLock.
void emptyCaches() {
    lastCachedRegex = nullptr;
    for (auto& line : lines)
        resetCachedRegex(&line);
    for (auto& buffer : fixedBuffers)
        resetBuffer(&buffer, false);
    for (auto& buffer : dynamicBuffers)
        resetBuffer(&buffer, true);
}

// Matches lines and buffers by address, or by length plus hash, so another string with equal
// contents is flushed too.
void flushSubject(const std::string& subject) {
    const SubjectFacts facts = factsOf(subject);
    std::lock_guard lock(cacheLock());
    for (auto& line : lines)
        if (line.setToString == &subject ||
            (line.setToLength == facts.length && line.setToHash == facts.hash))
            resetCachedRegexText(&line);
    for (auto* family : {&fixedBuffers, &dynamicBuffers})
        for (auto& buffer : *family)
            if (buffer.string == &subject || (buffer.length == facts.length && buffer.hash == facts.hash))
                resetBuffer(&buffer, false);
}

// The identity is copied first because the second loop also resets this line and clears its
// fields. Buffers must match on all three fields, lines only on the address.
void forgetSubjectOf(SRXCachedRegex* line) {
    const auto* subject = line->setToString;
    const auto hash = line->setToHash;
    const auto length = line->setToLength;
    for (auto* family : {&fixedBuffers, &dynamicBuffers})
        for (auto& buffer : *family)
            if (buffer.string == subject && buffer.hash == hash && buffer.length == length)
                resetBuffer(&buffer, false);
    for (auto& other : lines)
        if (other.setToString == subject)
            resetCachedRegexText(&other);
}

// Bits of flags choose extra keys: 1 adds the range written as {location, length}, 2 the replaced
// count, 4 the enumeration options. For range {3, 7} the value is "{3, 7}".
Value::Dictionary makeErrorUserInfo(unsigned flags, const std::string* pattern, SRXRegexOptions options,
                                    const UParseError* parseError, std::int32_t status,
                                    const std::string* subject, SRXRange range,
                                    const std::string* replacement, const std::string* replaced,
                                    std::int64_t replacedCount,
                                    SRXRegexEnumerationOptions enumerationOptions) {
    Value::Dictionary info;
    const std::string name = u_errorName(static_cast<UErrorCode>(status));
    info["SRXICURegexRegex"] = pattern ? *pattern : std::string("<NULL regex>");
    info["SRXICURegexRegexOptions"] = static_cast<std::int64_t>(options);
    info["SRXICURegexErrorCode"] = static_cast<std::int64_t>(status);
    info["SRXICURegexErrorName"] = name;
    if (subject)
        info["SRXICURegexSubjectString"] = *subject;
    if (flags & 1)
        info["SRXICURegexSubjectRange"] =
            "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
    if (replacement)
        info["SRXICURegexReplacementString"] = *replacement;
    if (replaced)
        info["SRXICURegexReplacedString"] = *replaced;
    if (flags & 2)
        info["SRXICURegexReplacedCount"] = replacedCount;
    if (flags & 4)
        info["SRXICURegexEnumerationOptions"] = static_cast<std::int64_t>(enumerationOptions);
    // The position, and the context around <<HERE>>, are added only when the parse error has a
    // line.
    if (parseError && parseError->line != -1) {
        const std::string pre = toUtf8(parseError->preContext, u_strlen(parseError->preContext));
        const std::string post = toUtf8(parseError->postContext, u_strlen(parseError->postContext));
        info["SRXICURegexLine"] = static_cast<std::int64_t>(parseError->line);
        info["SRXICURegexOffset"] = static_cast<std::int64_t>(parseError->offset);
        info["SRXICURegexPreContext"] = pre;
        info["SRXICURegexPostContext"] = post;
        info["NSLocalizedFailureReason"] =
            "The error " + name + " occurred at line " + std::to_string(parseError->line) + ", column " +
            std::to_string(parseError->offset) + ": " + pre + "<<HERE>>" + post;
    } else {
        info["NSLocalizedFailureReason"] = "The error " + name + " occurred.";
    }
    return info;
}

Error makeICUError(unsigned flags, const std::string* pattern, SRXRegexOptions options,
                   const UParseError* parseError, std::int32_t status, const std::string* subject,
                   SRXRange range, const std::string* replacement, const std::string* replaced,
                   std::int64_t replacedCount, SRXRegexEnumerationOptions enumerationOptions,
                   std::string description) {
    // An empty description is built from the status, or becomes a fixed sentence when the status
    // is zero.
    if (description.empty())
        description = status != 0 ? "ICU regular expression error #" + std::to_string(status) + ", " +
                                        u_errorName(static_cast<UErrorCode>(status)) + "."
                                  : "No description of this error is available.";
    Error error;
    error.domain = "SRXICURegexErrorDomain";
    error.code = status;
    error.userInfo = makeErrorUserInfo(flags, pattern, options, parseError, status, subject, range,
                                       replacement, replaced, replacedCount, enumerationOptions);
    // Written after the user info is built, so it overrides any entry with the same key.
    error.userInfo[std::string(Error::localizedDescriptionKey)] = description;
    return error;
}

// Carries only the pattern, options and status, with no subject, range or parse position.
RegexException makeICUException(const std::string* pattern, SRXRegexOptions options, std::int32_t status) {
    return RegexException(RegexException::ICURegex,
                          "ICU regular expression error #" + std::to_string(status) + ", " +
                              u_errorName(static_cast<UErrorCode>(status)) + ".",
                          makeErrorUserInfo(0, pattern, options, nullptr, status, nullptr, SRXEmptyRange,
                                            nullptr, nullptr, 0, 0));
}

// Builds "*** -[Class selector]: message", with + for a class method: (false, "X", "y:", "m")
// gives "*** -[X y:]: m". Empty names become placeholders.
std::string formatMethodMessage(bool classMethod, std::string_view className, std::string_view selector,
                                const std::string& message) {
    return std::string("*** ") + (classMethod ? '+' : '-') + "[" +
           std::string(className.empty() ? "<NULL>" : className) + " " +
           std::string(selector.empty() ? ":NULL:" : selector) + "]: " + message;
}

// Always throws. ICU exceptions pass through unchanged; others are rethrown with the method prefix
// on their reason and the same user info.
void raise(bool classMethod, std::string_view className, std::string_view selector, RegexException e) {
    if (e.name() == RegexException::ICURegex)
        throw e;
    throw RegexException(e.name(), formatMethodMessage(classMethod, className, selector, e.reason()),
                         e.userInfo());
}

// Works in two passes: the first only measures, the second fills a string of exactly that length;
// invalid UTF-8 becomes U+FFFD.
std::u16string toUtf16(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, nullptr, text.data(), static_cast<std::int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    return out;
}

// A zero or negative length gives an empty string without calling ICU. Otherwise it measures, then
// converts, with unpaired surrogates becoming U+FFFD.
std::string toUtf8(const UChar* units, std::int32_t length) {
    if (length <= 0)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t bytes = 0;
    u_strToUTF8WithSub(nullptr, 0, &bytes, units, length, 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), bytes, nullptr, units, length, 0xFFFD, nullptr, &status);
    return out;
}

} // namespace vx::srx
