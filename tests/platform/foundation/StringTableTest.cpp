/*
 * Tests StringTable, the parser and lookup for key-value .strings tables. One sample using every
 * accepted form must parse the same from UTF-8, UTF-8 with a byte order mark and UTF-16 in both
 * byte orders. Malformed texts must fail with a message naming the problem and its line, and load
 * must name a missing file. Localized lookup must read tables from ApplicationHome's resources and
 * fall back to the key, and every shipped table must parse.
 */
#include "platform/foundation/StringTable.hpp"

#include "platform/foundation/ApplicationHome.hpp"
#include "support/TempHome.hpp"

#include <fstream>
#include <gtest/gtest.h>

using vx::platform::foundation::ApplicationHome;
using vx::platform::foundation::StringTable;

namespace {
// Covers quoted and bare tokens, block and line comments, escapes including \U with a surrogate
// pair, raw non-ASCII keys, a key with no value, and a key spanning a line with comments between
// tokens. It also includes a key given twice.
const char* kSample = "/* A table with every form */\n"
                      "\"plain\" = \"Plain text\";\n"
                      "// a line comment \"not\" = \"an entry\";\n"
                      "\"escapes\" = \"say \\\"hi\\\"\\\\ \\n\\ttab\";\n"
                      "\"unicode\" = \"caf\\U00e9 \\U4e2d \\UD83D\\UDE00\";\n"
                      "\"raw \u00e9\u4e2d\" = \"\u00fcber\";\n"
                      "bare_key = bare.value;\n"
                      "\"self\";\n"
                      "\"multi\n line\" /* between */ = /* tokens */ \"value\" ;\n"
                      "\"dup\" = \"first\"; \"dup\" = \"second\";\n";

// Eight entries are expected. The pair inside the line comment is not one, and the second "dup"
// replaces the first rather than adding an entry.
void expectSample(const StringTable& table) {
    struct Case {
        const char* key;
        const char* value;
    };
    for (const Case& c : {Case{"plain", "Plain text"}, Case{"escapes", "say \"hi\"\\ \n\ttab"},
                          Case{"unicode", "caf\u00e9 \u4e2d \U0001F600"},
                          Case{"raw \u00e9\u4e2d", "\u00fcber"}, Case{"bare_key", "bare.value"},
                          Case{"self", "self"}, Case{"multi\n line", "value"}, Case{"dup", "second"}}) {
        EXPECT_EQ(table.lookup(c.key), std::optional<std::string>(c.value)) << c.key;
    }
    EXPECT_FALSE(table.lookup("not"));
    EXPECT_FALSE(table.lookup("missing"));
    EXPECT_EQ(table.entries().size(), 8u);
}

// Re-encodes UTF-8 as UTF-16 in the chosen byte order, led by U+FEFF when mark is set. It assumes
// well-formed input, which holds because every caller passes a literal.
std::string utf16(std::string_view utf8, bool bigEndian, bool mark) {
    // Test input is built from code points through a small UTF-8 decoder.
    std::u32string points;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte alone. For example, 0xE4 is at least 0xE0
        // and below 0xF0, so it starts three bytes and keeps its low four bits.
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        points.push_back(c);
        i += len;
    }
    std::string out;
    auto put = [&](char16_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    if (mark)
        put(0xFEFF);
    for (char32_t c : points) {
        // Code points above U+FFFF become a surrogate pair. For U+1F600, subtracting 0x10000
        // leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
    return out;
}
} // namespace

TEST(StringTable, ParsesEveryFormInEachEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last case has no mark, so the parser must tell little-endian UTF-16 from UTF-8 by the
    // bytes themselves.
    for (const Case& c :
         {Case{"utf-8", kSample}, Case{"utf-8 with mark", std::string("\xEF\xBB\xBF") + kSample},
          Case{"utf-16le", utf16(kSample, false, true)}, Case{"utf-16be", utf16(kSample, true, true)},
          Case{"utf-16le without mark", utf16(kSample, false, false)}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto table = StringTable::parse(c.bytes, &error);
        ASSERT_TRUE(table) << error;
        expectSample(*table);
    }
}

TEST(StringTable, RejectsMalformedTablesWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Errors are matched by substring, so only these phrases must stay in the messages; lines
    // count from 1.
    for (const Case& c : {Case{"\"a\" = \"b\"", "expected ';' after a value at line 1"},
                          Case{"\"a\" = \"b\";\n\"c\" \"d\";", "expected '=' or ';' after a key at line 2"},
                          Case{"\"a\" = \"unterminated;", "unterminated string"},
                          Case{"/* open comment", "unterminated comment"},
                          Case{"\"a\" = \"\\Uzz\";", "bad \\U"}, Case{"\"a\" = ;", "unexpected character"}}) {
        std::string error;
        EXPECT_FALSE(StringTable::parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
    EXPECT_TRUE(StringTable::parse("")); // an empty table is valid
}

TEST(StringTable, LoadReportsAMissingFile) {
    std::string error;
    EXPECT_FALSE(StringTable::load("/nonexistent/Localizable.strings", &error));
    EXPECT_NE(error.find("/nonexistent/Localizable.strings"), std::string::npos);
}

// Builds a temporary resources tree with one UTF-8 table and one UTF-16 table. The cache is
// cleared so tables loaded by earlier tests are not reused.
TEST(StringTable, LocalizedUsesTheResourcesTableAndFallsBackToTheKey) {
    vx::tests::TempHome home;
    auto resources = home.root() / "resources";
    std::filesystem::create_directories(resources / "en.lproj");
    std::ofstream(resources / "en.lproj/Localizable.strings") << "\"Greeting\" = \"Hello\";";
    std::ofstream(resources / "en.lproj/Other.strings", std::ios::binary)
        << utf16("\"k\" = \"v\";", false, true);
    ApplicationHome::setResources(resources);
    StringTable::clearCache();

    EXPECT_EQ(vx::platform::foundation::localizedString("Greeting"), "Hello");
    EXPECT_EQ(vx::platform::foundation::localizedString("NoSuchKey"), "NoSuchKey");
    EXPECT_EQ(StringTable::localized("k", "Other"), "v");
    EXPECT_EQ(StringTable::localized("k", "MissingTable"), "k");

    // The shipped resources are put back and the cache cleared again, so later lookups read the
    // real tables rather than the temporary ones.
    ApplicationHome::setResources(VX_SOURCE_DIR "/resources");
    StringTable::clearCache();
    EXPECT_EQ(vx::platform::foundation::localizedString("Cancel"), "Cancel");
}

TEST(StringTable, ShippedTablesParse) {
    // Walks the whole source resources tree, so a new .strings file is checked without being
    // listed here.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VX_SOURCE_DIR "/resources")) {
        if (entry.path().extension() != ".strings")
            continue;
        std::string error;
        EXPECT_TRUE(StringTable::load(entry.path(), &error)) << error;
    }
}
