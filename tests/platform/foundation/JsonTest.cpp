/*
 * Checks the Json reader and writer against expected values, numbered errors and the depth limit.
 * Each test builds a fresh Json, gives it text or a Value, and compares the result.
 * objectWithString accepts only an array or object at the top level, while fragmentWithString
 * accepts any value. A failed read fills an Error whose code and description are checked. For
 * errors that wrap others, rootCause follows the underlying-error entries down to the innermost
 * one. Writer tests set key sorting and layout first, because key order and spacing are part of
 * the expected text.
 */
#include "platform/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vx {
namespace {

using platform::foundation::Error;
using platform::foundation::Json;
using platform::foundation::Value;

// Appends levels copies of open and then as many of close, so nested(2, "[", "]") gives "[[]]".
// Zero or negative levels give an empty string.
std::string nested(int levels, std::string_view open, std::string_view close) {
    std::string s;
    for (int i = 0; i < levels; ++i) {
        s += open;
    }
    for (int i = 0; i < levels; ++i) {
        s += close;
    }
    return s;
}

// The innermost error of a chain of wrapping ones (walked in place: chains can be thousands deep).
Error rootCause(const Error& e) {
    // Holds a pointer into e's userInfo and moves it down one level per wrapped error, so the walk
    // never copies a dictionary.
    const Value::Dictionary* info = &e.userInfo;
    // Not a copy of e: copying the chain recurses once per level, which a sanitizer build's stack
    // does not hold for the deepest chains.
    Error root;
    root.domain = e.domain;
    root.code = e.code;
    for (;;) {
        // Each wrapped error sits under underlyingErrorKey as a dictionary holding domain, code
        // and userInfo, and each step down reads those three entries.
        const auto it = info->find(std::string(Json::underlyingErrorKey));
        if (it == info->end()) {
            break;
        }
        root.domain = it->second.find("domain")->asString();
        root.code = it->second.find("code")->asInteger();
        info = &it->second.find("userInfo")->asDictionary();
    }
    // Only the innermost localized description is carried over, since the tests compare only code
    // and description; other userInfo entries are dropped.
    if (const auto d = info->find(std::string(Error::localizedDescriptionKey)); d != info->end()) {
        root.userInfo[d->first] = d->second;
    }
    return root;
}

// Every case must read through objectWithString. The cases cover whitespace and separators without
// commas, and a duplicate key where the last value wins (k becomes 2). They cover integers at both
// int64 limits, and numbers read as doubles because of a point, an exponent or a value one past
// INT64_MAX. They also cover string escapes with surrogate pairs and an embedded NUL, and raw
// multi-byte UTF-8.
TEST(Json, ReadsValuesOfEveryKind) {
    struct Case {
        std::string text;
        Value expected;
    } cases[] = {
        {"[1 2]", Value(Value::Array{Value(1), Value(2)})},
        {"[1,2]", Value(Value::Array{Value(1), Value(2)})},
        {" [ ] ", Value(Value::Array{})},
        {"\t{\"a\":true,\"b\":false,\"c\":null}\r\n",
         Value(Value::Dictionary{{"a", Value(true)}, {"b", Value(false)}, {"c", Value()}})},
        {"{\"k\":1,\"k\":2}", Value(Value::Dictionary{{"k", Value(2)}})},
        {"{\"a\":[{}] \"b\":\"x\"}",
         Value(Value::Dictionary{{"a", Value(Value::Array{Value(Value::Dictionary{})})}, {"b", Value("x")}})},
        {"[0, -0, 9223372036854775807, -9223372036854775808]",
         Value(Value::Array{Value(0), Value(0), Value(INT64_MAX), Value(INT64_MIN)})},
        {"[1.5, -0.25, 1e3, 2E-2, 1.0, 9223372036854775808]",
         Value(Value::Array{Value(1.5), Value(-0.25), Value(1000.0), Value(0.02), Value(1.0),
                            Value(9223372036854775808.0)})},
        {R"(["\"\\\/\b\f\n\r\t", "\u00e9\u00C9", "\ud834\udd1e", "\uDBFF\uDFFF", "a\u0000b"])",
         Value(Value::Array{Value("\"\\/\b\f\n\r\t"), Value("\xC3\xA9\xC3\x89"), Value("\xF0\x9D\x84\x9E"),
                            Value("\xF4\x8F\xBF\xBF"), Value(std::string("a\0b", 3))})},
        {"[\"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80\"]",
         Value(Value::Array{Value("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80")})},
    };
    for (const auto& c : cases) {
        Json json;
        Error error;
        const auto v = json.objectWithString(c.text, &error);
        // ASSERT leaves the test on failure, so *v below is not read when empty; the error's
        // description shows which rule fired.
        ASSERT_TRUE(v) << c.text << ": " << error.localizedDescription();
        EXPECT_EQ(*v, c.expected) << c.text;
    }
}

// Top-level scalars read through fragmentWithString, while objectWithString refuses the same text
// with EFRAGMENT.
TEST(Json, FragmentsNeedTheirOwnCall) {
    Json json;
    for (const auto& [text, expected] : std::vector<std::pair<std::string, Value>>{{"12", Value(12)},
                                                                                   {" \"s\" ", Value("s")},
                                                                                   {"null", Value()},
                                                                                   {"true", Value(true)},
                                                                                   {"-1.5", Value(-1.5)}}) {
        EXPECT_EQ(json.fragmentWithString(text), expected) << text;
        Error error;
        EXPECT_FALSE(json.objectWithString(text, &error)) << text;
        EXPECT_EQ(error.code, Json::EFRAGMENT);
        EXPECT_EQ(error.localizedDescription(), "Valid fragment, but not JSON");
    }
}

// Each case gives the expected code and message. Wrapping errors, such as an array whose element
// failed, also give the innermost code and message. In these cases code 2 is number syntax, 3
// values and structure, 5 and 8 characters and escapes, 6 unicode, 9 trailing commas, 10 text
// after the value and 11 end of input.
TEST(Json, RejectsBadInputWithNumberedErrors) {
    struct Case {
        std::string text;
        std::int64_t code;
        std::string message;
        std::int64_t rootCode = 0; // for wrapping errors, the code of the innermost one
        // Message of the innermost error; left empty when rootCode is 0, because then the case's
        // own message is also the root's.
        std::string rootMessage = {};
    } cases[] = {
        {"", 11, "Unexpected end of string"},
        {"  ", 11, "Unexpected end of string"},
        {"[1,]", 9, "Trailing comma disallowed in array"},
        {"{\"a\":1 , }", 9, "Trailing comma disallowed in object"},
        {"[1", 11, "End of input while parsing array"},
        {"{\"a\":1", 11, "End of input while parsing object"},
        {"{} x", 10, "Garbage after JSON"},
        {"[]]", 10, "Garbage after JSON"},
        {"+1", 2, "Leading + disallowed in number"},
        {"01", 2, "Leading 0 disallowed in number"},
        {"-", 2, "No digits after initial minus"},
        {"-x", 2, "No digits after initial minus"},
        {"1.", 2, "No digits after decimal point"},
        {"1.5e", 2, "No digits after exponent"},
        {"1e+", 2, "No digits after exponent"},
        {"1e400", 2, "Failed creating decimal instance"},
        {"-1e400", 2, "Failed creating decimal instance"},
        {"1e-400", 2, "Failed creating decimal instance"},
        {"tru", 3, "Expected 'true'"},
        {"fals", 3, "Expected 'false'"},
        {"nul", 3, "Expected 'null'"},
        {"x", 3, "Unrecognised leading character"},
        {"{1:2}", 3, "Object key string expected"},
        {"{\"a\" 1}", 3, "Expected ':' separating key and value"},
        {"{\"a\":}", 3, "Object value expected for key: a", 3, "Unrecognised leading character"},
        {"[1 x]", 3, "Expected value while parsing array", 3, "Unrecognised leading character"},
        {"\"a\nb\"", 5, "Unescaped control character '0xa'"},
        {"\"abc", 5, "Unescaped control character '0x0'"},
        {"\"ab\\", 5, "Unescaped control character '0x0'"},
        {"\"\\q\"", 8, "Illegal escape sequence '0x71'"},
        {"\"\\u12g4\"", 6, "Missing hex digit in quad"},
        {"\"\\u12", 6, "Missing hex quad"},
        {"\"\\udd1e\"", 6, "Invalid high character in surrogate pair"},
        {"\"\\ud834x\"", 6, "Missing low character in surrogate pair"},
        {"\"\\ud834\\u0041\"", 6, "Invalid low surrogate char"},
        {"\"\\ud834\\ud834\"", 6, "Invalid low surrogate char"},
        {"\"\xC3\"", 6, "Broken unicode character"},
        {"\"\xC0\xAF\"", 6, "Broken unicode character"},         // overlong "/"
        {"\"\xED\xA0\x80\"", 6, "Broken unicode character"},     // encoded surrogate
        {"\"\xF4\x90\x80\x80\"", 6, "Broken unicode character"}, // above U+10FFFF
        {"\"\xFF\"", 6, "Broken unicode character"},
        {"[\"\\q\"]", 3, "Expected value while parsing array", 8, "Illegal escape sequence '0x71'"},
        {"{\"\\q\":1}", 3, "Object key string expected", 8, "Illegal escape sequence '0x71'"},
        {"[[1,]]", 3, "Expected value while parsing array", 9, "Trailing comma disallowed in array"},
    };
    for (const auto& c : cases) {
        Json json;
        Error error;
        // fragmentWithString is used so scalar text such as "01" or "tru" reaches the number and
        // literal rules rather than being refused as a fragment.
        EXPECT_FALSE(json.fragmentWithString(c.text, &error)) << c.text;
        EXPECT_EQ(error.domain, Json::errorDomain);
        EXPECT_EQ(error.code, c.code) << c.text;
        EXPECT_EQ(error.localizedDescription(), c.message) << c.text;
        // For "[\"\\q\"]" the error is 3 from the array, and underlyingError gives the 8 raised by
        // the escape one level down.
        if (c.rootCode) {
            const auto inner = Json::underlyingError(error);
            ASSERT_TRUE(inner) << c.text;
            EXPECT_EQ(inner->code, c.rootCode) << c.text;
        }
        // With a zero rootCode the error wraps nothing, so its root is itself and must match the
        // case's own code and message.
        const Error root = rootCause(error);
        EXPECT_EQ(root.code, c.rootCode ? c.rootCode : c.code) << c.text;
        EXPECT_EQ(root.localizedDescription(), c.rootCode ? c.rootMessage : c.message) << c.text;
    }

    Json json;
    Error error;
    // An empty optional counts as missing input and is reported as EINPUT.
    EXPECT_FALSE(json.objectWithString(std::nullopt, false, &error));
    EXPECT_EQ(error.code, Json::EINPUT);
    EXPECT_EQ(error.localizedDescription(), "Input was 'nil'");
}

// Levels equal to maxDepth read, and one more fails, so the limit counts the outermost container
// too. With maxDepth 0 the reader still stops at hardDepthLimit, which 200000 levels exceed.
TEST(Json, DepthLimitStopsHostileNesting) {
    struct Case {
        std::uint32_t maxDepth;
        int levels;
        bool reads;
    } cases[] = {
        {512, 512, true},
        {512, 513, false},
        {2, 2, true},
        {2, 3, false},
        // No limit still stops short of exhausting the stack.
        {0, static_cast<int>(Json::hardDepthLimit), true},
        {0, 200000, false},
    };
    for (const auto& c : cases) {
        Json json;
        json.setMaxDepth(c.maxDepth);
        const std::string text = nested(c.levels, "[", "]");
        Error error;
        const auto v = json.objectWithString(text, &error);
        EXPECT_EQ(v.has_value(), c.reads) << c.maxDepth << "/" << c.levels;
        if (!c.reads) {
            // The depth error comes back wrapped, so EDEPTH is looked for at the root of the
            // chain.
            EXPECT_EQ(rootCause(error).code, Json::EDEPTH);
            EXPECT_EQ(rootCause(error).localizedDescription(), "Nested too deep");
        } else {
            // Whatever reads must also write back to the identical text, so the writer takes the
            // same depth the reader did.
            EXPECT_EQ(json.stringWithObject(*v), text);
        }
    }

    // Objects count as well as arrays.
    Json json;
    // With limit 3, object, object, array is depth 3 and reads; an object inside that array makes
    // depth 4 and fails.
    json.setMaxDepth(3);
    EXPECT_TRUE(json.objectWithString(R"({"a":{"b":[1]}})"));
    Error error;
    EXPECT_FALSE(json.objectWithString(R"({"a":{"b":[{}]}})", &error));
    EXPECT_EQ(rootCause(error).code, Json::EDEPTH);

    // The writer refuses what the reader would refuse.
    Value deep = Value(Value::Array{});
    // Three wraps of the empty array give four nested arrays, one past the limit of 3 still set on
    // json. The three-level value in the next check writes.
    for (int i = 0; i < 3; ++i) {
        deep = Value(Value::Array{deep});
    }
    EXPECT_TRUE(json.stringWithObject(Value(Value::Array{Value(Value::Array{Value(Value::Array{})})})));
    EXPECT_FALSE(json.stringWithObject(deep, &error));
    EXPECT_EQ(error.code, Json::EDEPTH);
}

TEST(Json, WritesCompactText) {
    const Value dict(Value::Dictionary{
        {"b", Value(Value::Array{Value(1), Value(-2), Value(1.5), Value(2.0), Value(1e300)})},
        {"a", Value("a/b </script> \"q\" \\ \b\t\n\f\r \x01\x1f \xE2\x80\xA8 \xC3\xA9")},
        {"c", Value(Value::Dictionary{})},
        {"d", Value(Value::Array{Value(true), Value(false), Value()})},
    });
    struct Case {
        Value value;
        bool fragment;
        std::string expected;
    } cases[] = {
        {dict, false,
         R"({"a":"a/b <\/script> \"q\" \\ \b\t\n\f\r \u0001\u001f \u2028 )"
         "\xC3\xA9"
         R"(","b":[1,-2,1.5,2.0,1e+300],"c":{},"d":[true,false,null]})"},
        {Value(Value::Array{}), false, "[]"},
        {Value("a/b"), true, "\"a/b\""},
        {Value(42), true, "42"},
        {Value(std::string("x\0y", 3)), true, "\"x\\u0000y\""},
        {Value(Value::Data{0x01, 0x02, 0x03, 0x04, 0xff}), true, "\"<01020304 ff>\""},
    };
    for (const auto& c : cases) {
        Json json;
        json.setSortKeys(true);
        // The middle argument is the fragment flag, which lets a scalar be the top level; nullptr
        // asks for no error.
        EXPECT_EQ(json.stringWithObject(c.value, c.fragment, nullptr), c.expected);
    }
}

// Readable layout puts each element on its own line, indented two spaces per level, and writes " :
// " between key and value. Empty containers stay on one line as [] and {}.
TEST(Json, WritesHumanReadableText) {
    Json json;
    json.setHumanReadable(true);
    json.setSortKeys(true);
    const Value v(Value::Dictionary{
        {"z", Value(Value::Array{Value(1), Value(Value::Dictionary{{"k", Value("v")}})})},
        {"a", Value(Value::Array{})},
        {"m", Value(Value::Dictionary{})},
    });
    EXPECT_EQ(json.stringWithObject(v), "{\n"
                                        "  \"a\" : [],\n"
                                        "  \"m\" : {},\n"
                                        "  \"z\" : [\n"
                                        "    1,\n"
                                        "    {\n"
                                        "      \"k\" : \"v\"\n"
                                        "    }\n"
                                        "  ]\n"
                                        "}");
    // And it reads back to the same value.
    EXPECT_EQ(json.objectWithString(*json.stringWithObject(v)), v);
}

// Without the fragment flag only arrays and objects may be the top level (code 4). NaN, infinities
// and invalid UTF-8 give code 1. A bad value inside an object is reported by its key, and a key
// that is not valid UTF-8 is reported as not a string.
TEST(Json, RefusesWhatItCannotWrite) {
    struct Case {
        Value value;
        bool fragment;
        std::int64_t code;
        std::string message;
    } cases[] = {
        {Value("s"), false, 4, "Not valid type for JSON"},
        {Value(1), false, 4, "Not valid type for JSON"},
        {Value(), false, 4, "Not valid type for JSON"},
        {Value(Value::Array{Value(std::nan(""))}), false, 1, "JSON serialisation not supported for nan"},
        {Value(HUGE_VAL), true, 1, "JSON serialisation not supported for inf"},
        {Value(Value::Dictionary{{"k", Value(-HUGE_VAL)}}), false, 1,
         "Unsupported value for key k in object"},
        {Value("\xC3"), true, 1, "JSON serialisation not supported for invalid UTF-8 text"},
        {Value(Value::Dictionary{{"\xFF", Value(1)}}), false, 1, "JSON object key must be string"},
    };
    for (const auto& c : cases) {
        Json json;
        Error error;
        EXPECT_FALSE(json.stringWithObject(c.value, c.fragment, &error)) << c.message;
        EXPECT_EQ(error.code, c.code) << c.message;
        EXPECT_EQ(error.localizedDescription(), c.message);
    }
}

// Values easily lost on the way are all here: a fraction with no exact binary form, negative zero,
// INT64_MIN, an embedded NUL and text holding "</", which the writer escapes. Both layouts must
// read back to an equal value.
TEST(Json, RoundTripsThroughText) {
    const Value v(Value::Array{
        Value(Value::Dictionary{{"name", Value("caf\xC3\xA9 \xF0\x9D\x84\x9E </b>")}, {"n", Value(-7)}}),
        Value(0.1),
        Value(-0.0),
        Value(123456789.125),
        Value(INT64_MIN),
        Value(std::string("\0\x7f", 2)),
    });
    for (const bool readable : {false, true}) {
        Json json;
        json.setHumanReadable(readable);
        const auto text = json.stringWithObject(v);
        ASSERT_TRUE(text);
        EXPECT_EQ(json.objectWithString(*text), v) << *text;
    }
}

} // namespace
} // namespace vx
