#include "webserver/http/HTTPText.hpp"

#include <gtest/gtest.h>

#include <string_view>

using namespace vx;

TEST(HTTPTextTest, ComparesAsciiWithoutCaseAndOtherBytesExactly) {
    struct Case {
        std::string_view a, b;
        bool equal, aStartsWithB;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true, true},
        {"CHUNKED", "chunked", true, true},
        {"chunked", "chunke", false, true},
        {"chunke", "chunked", false, false},
        {"", "", true, true},
        {"Digest abc", "digest ", false, true},
        {"Digest", "Basic ", false, false},
        // '@' and '`' sit next to the letters: a bit trick that folds them must not match.
        {"@", "`", false, false},
        {"[", "{", false, false},
        // Non-ASCII letters are bytes to HTTP: no folding of "É" to "é".
        {"\xc3\x89", "\xc3\xa9", false, false},
        {"\xc9", "\xe9", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
        EXPECT_EQ(startsWithIgnoringCase(c.a, c.b), c.aStartsWithB) << c.a << " / " << c.b;
    }
}
