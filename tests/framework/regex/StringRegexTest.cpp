/*
 * Exercises the StringRegexAdditions functions over the SRX engine: matching, splitting, capture
 * collections, dictionaries, replacement and block enumeration. Positions and ranges are counted
 * in UTF-16 units; pattern compile failures come back as ICU-coded Error values, while misuse such
 * as a bad capture index or range raises RegexException with the platform's exception names.
 * Compiled patterns live in one process-wide, set-associative cache whose compilations
 * `srx::compileCount()` counts, so cache tests clear it first and measure the change. The cache is
 * also checked under threads, after in-place edits of a subject, and when a low-memory
 * notification arrives through the main loop.
 */
#include "framework/regex/SRXEngine.hpp"
#include "framework/regex/StringRegexAdditions.hpp"
#include "platform/foundation/MainLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace vx {
namespace {

using ::testing::ElementsAre;
using R = StringRegexAdditions;

// `\A` anchors the match at the very start, so a header with a leading space fails; capture 1
// takes the boundary value without its optional quotes.
const std::string Boundary = "\\Amultipart/form-data.*boundary=\"?([^\";,]+)\"?";

TEST(StringRegexTest, MultipartBoundaryIsFoundCaselessWithoutQuotes) {
    struct Case {
        std::string header;
        SRXRange range;
    };
    // In the first header "multipart/form-data; boundary=" is 30 units long, so "----X1" is {30,
    // 6}; the quoted form starts one unit later at 31.
    const std::vector<Case> cases = {
        {"multipart/form-data; boundary=----X1", {30, 6}},
        {"MULTIPART/FORM-DATA; BOUNDARY=\"abc\"", {31, 3}},
        {"text/plain", SRXEmptyRange},
        {" multipart/form-data; boundary=x", SRXEmptyRange},
    };
    for (const auto& c : cases) {
        R::Error error;
        EXPECT_EQ(R::rangeOfRegex(c.header, Boundary, SRXCaseless, SRXWholeRange, 1, &error), c.range)
            << c.header;
        // A failed match is not an error: the domain stays empty both on a hit and on no match.
        EXPECT_TRUE(error.domain.empty());
    }
}

TEST(StringRegexTest, ProgrammingErrorsRaiseWithThePlatformNames) {
    try {
        // The pattern has one group, so capture 2 is out of range and raises rather than returning
        // an empty result.
        R::rangeOfRegex("abc", "(b)", 0, SRXWholeRange, 2, nullptr);
        FAIL();
    } catch (const RegexException& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        EXPECT_EQ(e.reason(), "*** -[NSString rangeOfRegex:options:inRange:capture:error:]: The capture "
                              "argument is not valid.");
    }
    // A range of {2, 5} runs past the 3-unit subject; the range check fails before the pattern is
    // compiled, so even the invalid "(" raises NSRangeException.
    for (const std::string pattern : {"b", "("}) {
        try {
            R::rangeOfRegex("abc", pattern, SRXRange{2, 5});
            FAIL() << pattern;
        } catch (const RegexException& e) {
            EXPECT_EQ(e.name(), "NSRangeException");
            EXPECT_THAT(e.reason(), ::testing::EndsWith("Range or index out of bounds."));
        }
    }
    EXPECT_THROW(R::dictionaryByMatchingRegex("a", "a", 0, SRXWholeRange, nullptr, nullptr, nullptr, 0),
                 RegexException);
}

TEST(StringRegexTest, InvalidPatternGivesNoResultAndACompileError) {
    R::Error error;
    // A pattern that does not compile yields the empty range plus an error carrying the ICU code
    // and, in userInfo, where the failure lies and the pattern text.
    EXPECT_EQ(R::rangeOfRegex("abc", "a(b", 0, SRXWholeRange, 0, &error), SRXEmptyRange);
    EXPECT_EQ(error.domain, "SRXICURegexErrorDomain");
    EXPECT_EQ(error.code, U_REGEX_MISMATCHED_PAREN);
    EXPECT_EQ(error.localizedDescription(), "There was an error compiling the regular expression.");
    for (const auto* key :
         {"SRXICURegexLine", "SRXICURegexOffset", "SRXICURegexPreContext", "SRXICURegexPostContext"})
        EXPECT_TRUE(error.userInfo.count(key)) << key;
    EXPECT_EQ(error.userInfo.at("SRXICURegexRegex").asString(), "a(b");
    EXPECT_FALSE(R::componentsSeparatedByRegex("a,b", "(", 0, SRXWholeRange, nullptr).has_value());
    EXPECT_EQ(R::captureCountForRegex("(a)(b)"), 2);
    // An uncompilable pattern reports -1 captures rather than raising.
    EXPECT_EQ(R::captureCountForRegex("("), -1);
    EXPECT_FALSE(R::isRegexValid("[z-a]"));
}

TEST(StringRegexTest, GroupsThatDidNotTakePartAreMissingInEveryFamily) {
    const std::string subject = "key=";
    const std::string pattern = "(\\w+)=(\\d+)?";
    // In "key=" group 2 takes no part, so the range family gives the empty range and the string
    // family gives no value.
    EXPECT_EQ(R::rangeOfRegex(subject, pattern, 2), SRXEmptyRange);
    EXPECT_FALSE(R::stringByMatching(subject, pattern, 2).has_value());
    // Capture arrays keep the missing group's slot as an empty string, while the dictionary below
    // leaves its key out altogether.
    EXPECT_THAT(*R::captureComponentsMatchedByRegex(subject, pattern), ElementsAre("key=", "key", ""));
    const auto dictionary = *R::dictionaryByMatchingRegex(subject, pattern, {{"name", 1}, {"value", 2}});
    EXPECT_EQ(dictionary.size(), 1u);
    EXPECT_EQ(dictionary.at("name"), "key");
}

TEST(StringRegexTest, SplittingDropsOnlyTrailingEmptyPieces) {
    // Trailing empty pieces are dropped, but leading and inner ones are kept; a separator with a
    // group adds the captured text between the pieces.
    EXPECT_THAT(*R::componentsSeparatedByRegex("a,b,,", ","), ElementsAre("a", "b"));
    EXPECT_THAT(*R::componentsSeparatedByRegex(",a", ","), ElementsAre("", "a"));
    EXPECT_THAT(*R::componentsSeparatedByRegex("a,b", "(,)"), ElementsAre("a", ",", "b"));
    EXPECT_THAT(*R::componentsSeparatedByRegex("a,,b", ","), ElementsAre("a", "", "b"));
    EXPECT_THAT(*R::componentsSeparatedByRegex("abc", "x"), ElementsAre("abc"));
}

TEST(StringRegexTest, MatchesCollectionsAndEmptyMatchesAdvance) {
    // After an empty match the search moves on by one unit, so "x*" on "ax" yields the empty match
    // at 0, "x" at 1 and the empty match at the end.
    EXPECT_THAT(*R::componentsMatchedByRegex("ax", "x*"), ElementsAre("", "x", ""));
    EXPECT_THAT(*R::componentsMatchedByRegex("a1 b22 c333", "[a-z](\\d+)", 1), ElementsAre("1", "22", "333"));
    const auto all = *R::arrayOfCaptureComponentsMatchedByRegex("a=1;b=2", "(\\w)=(\\d)");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_THAT(all[1], ElementsAre("b=2", "b", "2"));
    const auto dictionaries =
        *R::arrayOfDictionariesByMatchingRegex("a=1;b=2", "(\\w)=(\\d)", {{"k", 1}, {"v", 2}});
    ASSERT_EQ(dictionaries.size(), 2u);
    EXPECT_EQ(dictionaries[1].at("v"), "2");
    EXPECT_TRUE(R::captureComponentsMatchedByRegex("zzz", "(a)")->empty());
    EXPECT_TRUE(R::dictionaryByMatchingRegex("zzz", "(a)", {{"k", 1}})->empty());
}

TEST(StringRegexTest, DictionaryPairsStopAtSixtyTwo) {
    std::string pattern;
    R::KeysAndCaptures pairs;
    for (int i = 1; i <= 63; ++i) {
        pattern += "(.)";
        pairs.emplace_back("k" + std::to_string(i), i);
    }
    // Sixty-three key/capture pairs are given, but only 62 reach the dictionary and "k63" is left
    // out.
    const auto dictionary = *R::dictionaryByMatchingRegex(std::string(63, 'x'), pattern, pairs);
    EXPECT_EQ(dictionary.size(), 62u);
    EXPECT_FALSE(dictionary.count("k63"));
}

TEST(StringRegexTest, PositionsCountUtf16Units) {
    // "h" and "é" take one UTF-16 unit each, the emoji takes two, so "x" sits at 1 + 1 + 1 + 2 + 1
    // = 6.
    const std::string subject = "h\xC3\xA9 \xF0\x9F\x98\x80 x"; // "hé 😀 x"
    EXPECT_EQ(R::rangeOfRegex(subject, "x"), (SRXRange{6, 1}));
    // {3, 2} covers exactly the emoji's two units, and the match comes back as its four UTF-8
    // bytes.
    EXPECT_EQ(R::stringByMatching(subject, "\\S+", SRXRange{3, 2}), "\xF0\x9F\x98\x80");
}

TEST(StringRegexTest, ReplacementReturnsTheRangeOnlyAndInPlaceChangesTheReceiver) {
    // Only the searched range {4, 3} is returned, replaced, not the whole subject with that part
    // changed.
    EXPECT_EQ(R::stringByReplacingOccurrencesOfRegex("one two three", "(\\w+)", "<$1>", SRXRange{4, 3}),
              "<two>");
    EXPECT_EQ(R::stringByReplacingOccurrencesOfRegex("abc", "x", "y"), "abc");
    // 3000 single-unit matches each doubled give 6000 bytes, checking that a long result is built
    // in full.
    EXPECT_EQ(R::stringByReplacingOccurrencesOfRegex(std::string(3000, 'a'), "a", "bb")->size(), 6000u);

    std::string text = "a-b-c";
    // The in-place form returns the number of replacements and rewrites `text` itself.
    EXPECT_EQ(R::replaceOccurrencesOfRegex(text, "-", "+"), 2);
    EXPECT_EQ(text, "a+b+c");
    // The changed receiver is searched anew, not in its old text.
    EXPECT_EQ(R::rangeOfRegex(text, "\\+"), (SRXRange{1, 1}));
    EXPECT_EQ(R::replaceOccurrencesOfRegex(text, "x", "y"), 0);
    EXPECT_EQ(text, "a+b+c");
}

TEST(StringRegexTest, CacheCompilesOncePerPatternAndOptions) {
    R::clearStringCache();
    const auto before = srx::compileCount();
    // Caseless and plain options on the same text are separate cache entries, so two compilations
    // occur.
    EXPECT_TRUE(R::isMatchedByRegex("Abc", "abc", SRXCaseless, SRXWholeRange, nullptr));
    EXPECT_FALSE(R::isMatchedByRegex("Abc", "abc", 0, SRXWholeRange, nullptr));
    EXPECT_EQ(srx::compileCount() - before, 2u);
    const std::string copy = std::string("ab") + "c"; // another object, the same text
    // A different string object with equal text and options hits the entry made above.
    EXPECT_TRUE(R::isMatchedByRegex("Abc", copy, SRXCaseless, SRXWholeRange, nullptr));
    EXPECT_EQ(srx::compileCount() - before, 2u);
    R::clearStringCache();
    EXPECT_TRUE(R::isMatchedByRegex("Abc", "abc", SRXCaseless, SRXWholeRange, nullptr));
    EXPECT_EQ(srx::compileCount() - before, 3u);
}

TEST(StringRegexTest, FivePatternsOfOneSetEvictTheLeastRecentlyUsed) {
    R::clearStringCache();
    std::vector<std::string> patterns;
    const auto set = srx::stringHash("p0") % srx::CacheSets;
    // Collects six patterns whose hash falls in the same cache set as "p0", so they compete for
    // that set's entries.
    for (int i = 0; patterns.size() < 6; ++i) {
        const std::string p = "p" + std::to_string(i);
        if (srx::stringHash(p) % srx::CacheSets == set)
            patterns.push_back(p);
    }
    const auto compiles = [&](const std::string& p) {
        const auto before = srx::compileCount();
        R::isMatchedByRegex("x", p);
        return srx::compileCount() - before;
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(compiles(patterns[static_cast<std::size_t>(i)]), 1u);
    // After four compilations all four patterns are still cached, which shows the set keeps at
    // least four.
    for (int i = 0; i < 4; ++i) // every way, way 0 included, is a hit
        EXPECT_EQ(compiles(patterns[static_cast<std::size_t>(i)]), 0u);
    EXPECT_EQ(compiles("unrelated pattern"), 1u);
    // A fifth pattern of the set forces out patterns[0], touched longest ago; the unrelated lookup
    // in between did not refresh it.
    EXPECT_EQ(compiles(patterns[4]), 1u); // evicts patterns[0], the least recent
    EXPECT_EQ(compiles(patterns[1]), 0u);
    EXPECT_EQ(compiles("unrelated pattern"), 0u); // another set is untouched
    // The evicted pattern has to be compiled again.
    EXPECT_EQ(compiles(patterns[0]), 1u);
}

TEST(StringRegexTest, ManySubjectsShortAndLongGiveTheirOwnResults) {
    std::vector<std::string> subjects;
    for (int i = 0; i < 12; ++i)
        subjects.push_back(std::string(i % 2 ? 2047 : 5000, 'a') + "#" + std::to_string(i));
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < subjects.size(); ++i)
            EXPECT_EQ(R::stringByMatching(subjects[i], "#(\\d+)", 1), std::to_string(i));
    std::string changing = "abc#1";
    EXPECT_EQ(R::stringByMatching(changing, "#\\d"), "#1");
    changing[4] = '2'; // same object, same length, new text
    // The subject is edited in place at the same length; flushing drops any data cached for it.
    R::flushCachedRegexData(changing);
    EXPECT_EQ(R::stringByMatching(changing, "#\\d"), "#2");
    changing[4] = '3'; // even without a flush the new text is noticed
    EXPECT_EQ(R::stringByMatching(changing, "#\\d"), "#3");
}

TEST(StringRegexTest, ThreadsShareTheCacheSafely) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                const std::string subject =
                    "item-" + std::to_string(t * 1000 + i) + std::string(i % 3 ? 10 : 3000, ' ');
                if (R::stringByMatching(subject, "item-(\\d+)", 1) != std::to_string(t * 1000 + i))
                    ++wrong;
                if (i % 50 == 0)
                    R::clearStringCache();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(StringRegexTest, MemoryWarningEmptiesTheCachesWithoutWaiting) {
    using platform::foundation::MainLoop;
    using platform::foundation::NotificationCenter;
    // Sets up the main loop that the re-posted warning will run on later.
    MainLoop::main();
    const auto compilesOf = [] {
        const auto before = srx::compileCount();
        R::isMatchedByRegex("x", "memory-(warning)");
        return srx::compileCount() - before;
    };
    // The first call warms the cache, so any later compile means the cache was emptied.
    compilesOf();
    NotificationCenter::defaultCenter().postNotification(SRXLowMemoryWarningObserver::NotificationName);
    // The warning emptied the caches at once, so the pattern is compiled again.
    EXPECT_EQ(compilesOf(), 1u);
    // While the caches are busy the warning comes back later instead of waiting.
    {
        std::lock_guard busy(srx::cacheLock());
        NotificationCenter::defaultCenter().postNotification(SRXLowMemoryWarningObserver::NotificationName);
    }
    // The warning posted while the lock was held did not empty the caches, so this lookup still
    // hits.
    EXPECT_EQ(compilesOf(), 0u);
    const auto before = srx::compileCount();
    // Spins the main loop until the re-queued warning has run and emptied the caches, at which
    // point the next lookup compiles again.
    EXPECT_TRUE(MainLoop::main().runUntil([&] {
        R::isMatchedByRegex("x", "memory-(warning)");
        return srx::compileCount() > before;
    }));
}

TEST(StringRegexBlockTest, StopFlagAndSplitWithoutMatches) {
    int calls = 0;
    // Setting `*stop` on the first match ends the enumeration after one call, and the call still
    // reports success.
    EXPECT_TRUE(R::enumerateStringsMatchedByRegex(
        "a1b2c3", "\\d", [&](std::int64_t, const std::string*, const SRXRange*, bool* stop) {
            ++calls;
            *stop = true;
        }));
    EXPECT_EQ(calls, 1);

    std::vector<std::string> pieces;
    std::vector<std::int64_t> counts;
    // With no separator match the block runs once with the whole subject as its single string,
    // range {0, 3}.
    EXPECT_TRUE(R::enumerateStringsSeparatedByRegex(
        "abc", ",", [&](std::int64_t n, const std::string* s, const SRXRange* r, bool*) {
            counts.push_back(n);
            pieces.push_back(s[0]);
            EXPECT_EQ(r[0], (SRXRange{0, 3}));
        }));
    EXPECT_THAT(pieces, ElementsAre("abc"));
    EXPECT_THAT(counts, ElementsAre(1));

    pieces.clear();
    R::enumerateStringsSeparatedByRegex(
        "a,b,,", ",",
        [&](std::int64_t, const std::string* s, const SRXRange*, bool*) { pieces.push_back(s[0]); });
    // Enumerated splitting drops trailing empty pieces just as componentsSeparatedByRegex does.
    EXPECT_THAT(pieces, ElementsAre("a", "b"));
}

TEST(StringRegexBlockTest, ReplacementBlocks) {
    const auto doubled = R::stringByReplacingOccurrencesOfRegex(
        "a1b22", "\\d+",
        [](std::int64_t, const std::string* s, const SRXRange*, bool*) -> std::optional<std::string> {
            return s[0] + s[0];
        });
    EXPECT_EQ(doubled, "a11b2222");
    const auto dropped = R::stringByReplacingOccurrencesOfRegex(
        "a1b2", "\\d",
        [](std::int64_t, const std::string* s, const SRXRange*, bool*) -> std::optional<std::string> {
            // Returning no value deletes the match, so "a1b2" loses its "1" and its "2" becomes
            // "X".
            if (s[0] == "1")
                return std::nullopt;
            return std::string("X");
        });
    EXPECT_EQ(dropped, "abX");

    std::string text = "keep";
    const auto none = [](std::int64_t, const std::string*, const SRXRange*,
                         bool*) -> std::optional<std::string> { return std::string("?"); };
    EXPECT_EQ(R::stringByReplacingOccurrencesOfRegex(text, "z", none), "keep");
    // With no match the block never runs and the in-place call leaves the text unchanged and
    // reports zero.
    EXPECT_EQ(R::replaceOccurrencesOfRegex(text, "z", none), 0);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(R::replaceOccurrencesOfRegex(text, "e", none), 2);
    EXPECT_EQ(text, "k??p");
}

TEST(StringRegexBlockTest, InvalidEnumerationOptionsRaiseBeforeAnythingRuns) {
    bool ran = false;
    const R::MatchBlock block = [&](std::int64_t, const std::string*, const SRXRange*, bool*) { ran = true; };
    // Captured-strings-not-required together with reuse, a replacement-only flag in a plain
    // enumeration, and an unknown bit are each rejected.
    for (const auto options :
         {SRXRegexEnumerationCapturedStringsNotRequired | SRXRegexEnumerationReuseCapturedStrings,
          SRXRegexEnumerationReleaseReplacementString, 0x1000u}) {
        try {
            R::enumerateStringsMatchedByRegex("abc", "b", 0, SRXWholeRange, nullptr, options, block);
            FAIL();
        } catch (const RegexException& e) {
            EXPECT_EQ(e.name(), "NSInvalidArgumentException");
            EXPECT_THAT(e.reason(),
                        ::testing::EndsWith("The SRXRegexEnumerationOptions argument is not valid."));
        }
    }
    // The options are checked before any matching, so the block never ran.
    EXPECT_FALSE(ran);
}

TEST(StringRegexBlockTest, BlocksMayUseRegexesOnTheSameSubject) {
    const std::string subject = "k1=v1;k2=v2";
    std::vector<SRXRange> inner;
    EXPECT_TRUE(R::enumerateStringsMatchedByRegex(
        subject, "(\\w+)=(\\w+)", [&](std::int64_t n, const std::string*, const SRXRange* r, bool*) {
            // Three strings per match: the whole match and its two groups.
            EXPECT_EQ(n, 3);
            // A nested search on the same subject, limited to the outer match's range, finds
            // exactly that range again, so the outer enumeration is not disturbed.
            inner.push_back(R::rangeOfRegex(subject, "(\\w+)=(\\w+)", r[0]));
        }));
    EXPECT_THAT(inner, ElementsAre(SRXRange{0, 5}, SRXRange{6, 5}));
}

} // namespace
} // namespace vx
