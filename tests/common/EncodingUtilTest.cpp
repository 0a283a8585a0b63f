/*
 * Tests EncodingUtil: guessing a text encoding from bytes, mapping picker names to converter
 * names, and a per-file record of picked encodings. Guessing checks byte order marks first, then
 * tries candidates chosen from the preferred language and the time zone, decoding strictly and
 * moving on at the first invalid byte. Each fixture sets TZ to Europe/Berlin and restores the
 * earlier value in TearDown. useLanguage stores a one-element AppleLanguages list. Files live
 * under the TempHome documents folder, and SYSTEM_ENCODING_HISTORY keys them by their path
 * relative to it with a leading slash, purged on a fifteen-day cycle.
 */
#include "common/EncodingUtil.hpp"

#include "platform/foundation/UserDefaults.hpp"
#include "support/TempHome.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::EncodingUtil;
using vx::platform::foundation::UserDefaults;
using vx::platform::foundation::Value;
using Bytes = EncodingUtil::Bytes;
using namespace std::chrono_literals;

namespace {

// A string_view made from a literal ends at its first zero byte, so texts that contain zeros are
// passed as a std::string with an explicit length, as in the UTF-16 case below.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

class EncodingUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The earlier TZ is copied, as TearDown needs it after setenv has changed the variable.
        if (const char* tz = std::getenv("TZ"))
            oldTz_ = tz;
        useTimeZone("Europe/Berlin");
    }
    void TearDown() override {
        if (oldTz_)
            ::setenv("TZ", oldTz_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // tzset makes the C time functions pick up the new zone at once.
    static void useTimeZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    static void useLanguage(const char* language) {
        UserDefaults::standardUserDefaults().setObject(Value(Value::Array{Value(language)}),
                                                       "AppleLanguages");
    }
    std::string doc(const std::string& relative) const { return (home_.documents() / relative).string(); }

    vx::tests::TempHome home_;
    std::optional<std::string> oldTz_;
};

TEST_F(EncodingUtilTest, ByteOrderMarksDecideWhateverTheLanguage) {
    useLanguage("ja");
    std::string encoding;
    // The mark decides even with Japanese as the language, which would otherwise put Shift_JIS
    // first.
    auto text = EncodingUtil::autoDetectReturnString(bytes("\xEF\xBB\xBFh\xC3\xA9"), &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "h\xC3\xA9"); // the mark itself is not part of the text
    EXPECT_EQ(encoding, "UTF-8");

    text = EncodingUtil::autoDetectReturnString(Bytes{0xFF, 0xFE, 'h', 0, 0xE9, 0}, &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "h\xC3\xA9");
    EXPECT_EQ(encoding, "UTF-16LE");

    text = EncodingUtil::autoDetectReturnString(Bytes{0xFE, 0xFF, 0, 'h', 0, 0xE9}, &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "h\xC3\xA9");
    EXPECT_EQ(encoding, "UTF-16BE");

    std::vector<std::string> candidates;
    EXPECT_EQ(EncodingUtil::autoDetectEncoding(Bytes{0xFF, 0xFE, 'a', 0}, &candidates), "UTF-16LE");
    // A mark gives a sure answer, so no further candidates are added.
    EXPECT_TRUE(candidates.empty());
    // Two bytes are too few for the mark test.
    EXPECT_EQ(EncodingUtil::autoDetectEncoding(Bytes{0xFF, 0xFE}, &candidates), "Shift_JIS");
}

// autoDetectEncoding returns a first guess and appends further candidates. Japanese gives
// Shift_JIS and its own list; every other case gives UTF-8, then encodings for the language, then
// the common tail. Language names match regardless of case ("JA", "zh-hant"). With "en" the zone
// adds GBK and Big5 for Asia/Shanghai, while "zh-hant" in the same zone gets only its own list.
TEST_F(EncodingUtilTest, CandidatesFollowLanguageAndTimeZone) {
    struct Case {
        const char* language;
        const char* zone;
        std::string guess;
        std::vector<std::string> candidates;
    };
    const std::vector<std::string> tail{"Macintosh", "Windows-1252", "UTF-16LE"};
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"JA", "Europe/Berlin", "Shift_JIS", {"UTF-8", "EUC-JP", "ISO-2022-JP"}},
        {"zh-Hans", "Europe/Berlin", "UTF-8", with({"GBK", "GB18030"})},
        {"zh-hant", "Asia/Shanghai", "UTF-8", with({"Big5", "Big5-HKSCS"})},
        {"ko", "Europe/Berlin", "UTF-8", with({"Korean"})},
        {"ru", "Europe/Berlin", "UTF-8", with({"Cyrillic1251"})},
        {"el", "Europe/Berlin", "UTF-8", with({"Greek7", "Greek1253"})},
        {"en", "Asia/Shanghai", "UTF-8", with({"GBK", "Big5"})},
        {"en", "Europe/Berlin", "UTF-8", tail},
        {"en-US", "Europe/Berlin", "UTF-8", tail},
    };
    for (const Case& c : cases) {
        useLanguage(c.language);
        useTimeZone(c.zone);
        // "kept" is removed below: if the list were replaced rather than appended to, the
        // comparison would fail.
        std::vector<std::string> candidates{"kept"};
        EXPECT_EQ(EncodingUtil::autoDetectEncoding(bytes("plain"), &candidates), c.guess) << c.language;
        candidates.erase(candidates.begin()); // the list is appended to, not replaced
        EXPECT_EQ(candidates, c.candidates) << c.language << " " << c.zone;
    }
}

TEST_F(EncodingUtilTest, StrictDecodingMovesOnToTheNextCandidate) {
    useLanguage("zh-Hans");
    const Bytes gbk{0xD6, 0xD0, 0xCE, 0xC4}; // "中文" in GBK, not valid UTF-8
    std::string encoding = "unchanged";
    // The bytes are not valid UTF-8, so the first candidate fails and GBK, next in the Chinese
    // list, decodes them.
    auto text = EncodingUtil::autoDetectReturnString(gbk, &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(encoding, "GBK");

    // A four-byte GB 18030 sequence is not GBK: the next candidate takes it.
    const Bytes gb18030{0x81, 0x30, 0x81, 0x30};
    // GBK rejects this four-byte sequence, so the following candidate, GB18030, decodes it.
    text = EncodingUtil::autoDetectReturnString(gb18030, &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(encoding, "GB18030");
    EXPECT_EQ(*text, "\xC2\x80");

    // Invalid bytes never become replacement characters.
    EXPECT_FALSE(EncodingUtil::decodeBytes(bytes("a\xC3"), "UTF-8").has_value());
    // The literal is split so the "a" is not read as part of the hex escape; one byte after the
    // mark leaves an odd length, which fails.
    EXPECT_FALSE(EncodingUtil::decodeBytes(bytes("\xFF\xFE"
                                                 "a"),
                                           "UTF-16LE")
                     .has_value()); // odd length
    EXPECT_EQ(EncodingUtil::decodeBytes(bytes("\xC3\xA9"), "UTF-8"), "\xC3\xA9");
    // detectWithCharsets tries names in order: "caf\xE9" fails UTF-8 and ISO-8859-1 takes it; an
    // empty list gives none.
    EXPECT_EQ(EncodingUtil::detectWithCharsets({"UTF-8", "ISO-8859-1"}, bytes("caf\xE9")), "caf\xC3\xA9");
    EXPECT_FALSE(EncodingUtil::detectWithCharsets({}, bytes("x")).has_value());
}

TEST_F(EncodingUtilTest, JapaneseFallsBackFromShiftJis) {
    useLanguage("ja");
    // 日本あ in EUC-JP: neither valid Shift_JIS nor valid UTF-8.
    const Bytes euc{0xC6, 0xFC, 0xCB, 0xDC, 0xA4, 0xA2};
    std::string encoding;
    // Shift_JIS is tried first for Japanese; these bytes fail it and UTF-8, and EUC-JP decodes
    // them.
    auto text = EncodingUtil::autoDetectReturnString(euc, &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(encoding, "EUC-JP");
    EXPECT_EQ(*text, "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x82"); // 日本あ

    const Bytes sjis{0x93, 0xFA, 0x96, 0x7B}; // 日本 in Shift_JIS
    text = EncodingUtil::autoDetectReturnString(sjis, &encoding);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(encoding, "Shift_JIS");
    EXPECT_EQ(*text, "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST_F(EncodingUtilTest, NamesTheConverterOrFallsBackToUtf8) {
    for (const char* name : {"Korean", "Cyrillic1251", "Turkish", "Greek7", "Greek1253", "Thai", "Vietnamese",
                             "Macintosh", "GBK", "Shift_JIS", "Big5-HKSCS", "cp1251", "ISO-8859-11"}) {
        // Each picker name maps to a converter name other than the UTF-8 fallback, which is kept
        // for unknown or empty names.
        EXPECT_NE(EncodingUtil::convertStringToNSStringEncoding(name), "UTF-8") << name;
    }
    EXPECT_EQ(EncodingUtil::convertStringToNSStringEncoding("no-such-charset"), "UTF-8");
    EXPECT_EQ(EncodingUtil::convertStringToNSStringEncoding(""), "UTF-8");
    // The picker's names decode what they say.
    EXPECT_EQ(
        EncodingUtil::decodeBytes({0xC0}, EncodingUtil::convertStringToNSStringEncoding("Cyrillic1251")),
        "\xD0\x90");
    EXPECT_EQ(EncodingUtil::decodeBytes({0xE1}, EncodingUtil::convertStringToNSStringEncoding("Greek1253")),
              "\xCE\xB1");
}

TEST_F(EncodingUtilTest, RememberedEncodings) {
    std::string file = doc("Books/a.txt");
    // Lookup order: a remembered pick for the file, then SYSTEM_DEFAULT_Encoding, then "UTF-8".
    EXPECT_EQ(EncodingUtil::getFileEncoding(file), "UTF-8");
    UserDefaults::standardUserDefaults().setObject(Value("Big5"), "SYSTEM_DEFAULT_Encoding");
    EXPECT_EQ(EncodingUtil::getFileEncoding(file), "Big5");
    EncodingUtil::saveFileEncoding(file, "GBK");
    EXPECT_EQ(EncodingUtil::getFileEncoding(file), "GBK");
    EXPECT_EQ(EncodingUtil::getEncodingPath(file), EncodingUtil::convertStringToNSStringEncoding("GBK"));
    auto history = UserDefaults::standardUserDefaults().dictionaryForKey("SYSTEM_ENCODING_HISTORY");
    ASSERT_TRUE(history.has_value());
    // The history key is the path relative to the documents folder: ".../Documents/Books/a.txt"
    // becomes "/Books/a.txt".
    EXPECT_EQ(history->at("/Books/a.txt"), Value("GBK"));

    // Saving an empty name leaves no pick, so the default shows through again.
    EncodingUtil::saveFileEncoding(file, "");
    EXPECT_EQ(EncodingUtil::getFileEncoding(file), "Big5"); // an empty name counts as none
    EncodingUtil::saveFileEncoding(file, "GBK");
    EncodingUtil::removeFileEncoding(file);
    EXPECT_EQ(EncodingUtil::getFileEncoding(file), "Big5");
    // A path outside the documents folder would have an empty relative key, and must not be stored
    // under "".
    EncodingUtil::saveFileEncoding("/etc/motd", "GBK"); // outside: never stored under ""
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey("SYSTEM_ENCODING_HISTORY")->count(""),
              0u);
}

// A file nobody picked an encoding for is guessed from its bytes before the default is used: Latin-1
// text reads "Café crème", not "Caf\uFFFD cr\uFFFDme".
TEST_F(EncodingUtilTest, AnUnpickedFileIsGuessedBeforeTheDefault) {
    const std::string latin1 = "Caf\xE9 cr\xE8me, cr\xE8me br\xFBl\xE9""e et d\xE9j\xE0 vu \xE0 la gare de Li\xE8ge.\n";
    const std::string windowsQuotes = "\x93""Caf\xE9 cr\xE8me\x94 \x96 the \x80 price of a caf\xE9 au lait.\n";
    const std::string utf8Cut = std::string(65535, 'a') + "\xC3\xA9tude"; // the sample ends inside "é"
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> guess;
        std::string decoded; // start of the text in the shown encoding
    } cases[] = {
        {"valid UTF-8", "Caf\xC3\xA9 cr\xC3\xA8me", "UTF-8", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"Latin-1", latin1, "ISO-8859-1", "Caf\xC3\xA9 cr\xC3\xA8me, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9""e"},
        {"Windows quotes", windowsQuotes, "windows-1252", "\xE2\x80\x9C""Caf\xC3\xA9 cr\xC3\xA8me\xE2\x80\x9D"},
        {"UTF-16 with its mark", std::string("\xFF\xFEh\0i\0", 6), "UTF-16LE", "hi"},
        {"UTF-8 cut by the sample", utf8Cut, "UTF-8", std::string(65535, 'a') + "\xC3\xA9tude"},
        {"empty", "", std::nullopt, ""},
        // Four bytes tell nothing sure: ICU would call them UTF-16.
        {"too short to tell", "\xD6\xD0\xCE\xC4", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto guess = EncodingUtil::guessEncoding(bytes(c.bytes));
        EXPECT_EQ(guess, c.guess);
        if (!guess)
            continue;
        // The guessed name goes through convertStringToNSStringEncoding before decoding, so the
        // guess has to be a name the converters know.
        const auto text = EncodingUtil::decodeBytes(bytes(c.bytes), EncodingUtil::convertStringToNSStringEncoding(*guess));
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->starts_with(c.decoded)) << *text;
    }

    // The user's pick wins over the guess; without either the default is used.
    const std::string file = doc("menu.txt");
    // With no remembered pick the encoding is guessed from the bytes given; with no bytes the
    // default, UTF-8, is used.
    EXPECT_EQ(EncodingUtil::shownFileEncoding(file, bytes(latin1)), "ISO-8859-1");
    EXPECT_EQ(EncodingUtil::shownFileEncoding(file, {}), "UTF-8");
    // Guessing stores nothing: only saveFileEncoding records a pick.
    EXPECT_EQ(EncodingUtil::rememberedFileEncoding(file), std::nullopt);
    EncodingUtil::saveFileEncoding(file, "macintosh");
    EXPECT_EQ(EncodingUtil::shownFileEncoding(file, bytes(latin1)), "macintosh");
    EXPECT_EQ(EncodingUtil::rememberedFileEncoding(file), "macintosh");
}

// The start of a longer text is UTF-8 although it ends inside a character, whatever its size; a
// whole text ending in a lead byte is not.
TEST_F(EncodingUtilTest, TheStartOfAUtf8TextMayEndInsideACharacter) {
    const struct {
        const char* what;
        std::string character;
    } characters[] = {
        {"two bytes", "\xCE\xB1"},           // alpha
        {"three bytes", "\xE2\x82\xAC"},      // euro sign
        {"four bytes", "\xF0\x9F\x98\x80"}, // an emoji
    };
    const std::string words = "\xD0\xBF\xD1\x80\xD0\xB8\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x8C Gr\xC3\xBC\xC3\x9F""e\n";
    std::string lines;
    while (lines.size() < 200000)
        lines += words;
    for (const std::size_t size : {std::size_t{200}, std::size_t{65536}, std::size_t{200000}}) {
        for (const auto& c : characters) {
            for (std::size_t kept = 1; kept < c.character.size(); ++kept) {
                SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(kept) + " kept, " + std::to_string(size));
                // Exactly `size` bytes: the whole line before the character, padded.
                std::string text = lines.substr(0, lines.rfind('\n', size - 8) + 1);
                text.append(size - kept - text.size(), 'a');
                const auto start = bytes(text + c.character.substr(0, kept));
                ASSERT_EQ(start.size(), size);
                // utf8CutCharacterStart gives the offset where the unfinished character begins,
                // here the length of the text before it.
                EXPECT_EQ(EncodingUtil::utf8CutCharacterStart(start), text.size());
                // Passing true marks the bytes as the start of a longer text, so a character cut
                // at the end does not rule out UTF-8.
                EXPECT_EQ(EncodingUtil::guessEncoding(start, true), "UTF-8");
            }
        }
        const std::string whole = lines.substr(0, size) + "\xE2\x82\xAC";
        // A text ending on a complete character has nothing cut, so the full length comes back.
        EXPECT_EQ(EncodingUtil::utf8CutCharacterStart(bytes(whole)), whole.size());
    }
    // "Caf\xE9" in Latin-1: only as the start of a longer text can its last byte begin a character.
    EXPECT_NE(EncodingUtil::guessEncoding(bytes("Caf\xE9"), false), "UTF-8");
    EXPECT_EQ(EncodingUtil::guessEncoding(bytes("Caf\xE9"), true), "UTF-8");
}

TEST_F(EncodingUtilTest, PurgeRunsEveryFifteenDaysAndKeepsExistingFiles) {
    fs::create_directories(home_.documents() / "Books");
    std::ofstream(doc("Books/kept.txt")) << "x";
    EncodingUtil::saveFileEncoding(doc("Books/kept.txt"), "GBK");
    EncodingUtil::saveFileEncoding(doc("Books/gone.txt"), "Big5");

    // The first call finds no date, stores the current time and does not purge.
    EXPECT_FALSE(EncodingUtil::removeMoreTimeCache()); // first call stores now
    auto first = EncodingUtil::getEncodingDate();
    EXPECT_EQ(EncodingUtil::getEncodingDate(), first);

    // Sixteen days back is past the fifteen-day limit, so the next call purges: the entry for the
    // missing file goes, the one for the existing file stays.
    EncodingUtil::saveEncodingDate(std::chrono::system_clock::now() - 16 * 24h);
    EXPECT_TRUE(EncodingUtil::removeMoreTimeCache());
    auto history = *UserDefaults::standardUserDefaults().dictionaryForKey("SYSTEM_ENCODING_HISTORY");
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.count("/Books/kept.txt"), 1u);
    // The purge stored a new date, so an immediate second call is not due.
    EXPECT_FALSE(EncodingUtil::removeMoreTimeCache());

    // Due again but the documents folder is unreadable: the date moves, the entries stay.
    EncodingUtil::saveFileEncoding(doc("Books/gone.txt"), "Big5");
    EncodingUtil::saveEncodingDate(std::chrono::system_clock::now() - 16 * 24h);
    // With the documents folder moved away, the purge still counts as run and moves the date, but
    // drops nothing, as it cannot tell which files are gone.
    fs::rename(home_.documents(), home_.root() / "away");
    EXPECT_TRUE(EncodingUtil::removeMoreTimeCache());
    fs::rename(home_.root() / "away", home_.documents());
    EXPECT_EQ(UserDefaults::standardUserDefaults().dictionaryForKey("SYSTEM_ENCODING_HISTORY")->size(), 2u);
}

TEST(EncodingUtilLcid, Table) {
    // getCharsetFromLCID gives a charset name for the listed ids, none for 0x042A and "UTF-8" for
    // 0x7FFF. getEncodingFromLCID turns no charset into UTF-8's converter name.
    EXPECT_EQ(EncodingUtil::getCharsetFromLCID(0x0804), "GBK");
    EXPECT_EQ(EncodingUtil::getCharsetFromLCID(0x0409), "ISO-8859-1");
    EXPECT_EQ(EncodingUtil::getCharsetFromLCID(0x0411), "cp932");
    EXPECT_EQ(EncodingUtil::getCharsetFromLCID(0x4001), "ISO-8859-6");
    EXPECT_EQ(EncodingUtil::getCharsetFromLCID(0x0C1A), "cp1251");
    EXPECT_EQ(EncodingUtil::getCharsetFromLCID(0x042A), std::nullopt);
    EXPECT_EQ(EncodingUtil::getCharsetFromLCID(0x7FFF), "UTF-8");
    EXPECT_EQ(EncodingUtil::getEncodingFromLCID(0x042A),
              EncodingUtil::convertStringToNSStringEncoding("UTF-8"));
    EXPECT_EQ(EncodingUtil::getEncodingFromLCID(0x0804),
              EncodingUtil::convertStringToNSStringEncoding("GBK"));
}

} // namespace
