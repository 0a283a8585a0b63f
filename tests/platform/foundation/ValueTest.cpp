/*
 * Checks the Value variant type. It covers which kind each constructor picks, what a read of
 * another kind answers, and how mutable access turns a value into a container. It then checks that
 * property lists written by toXmlPlist come back equal through fromXmlPlist, through the plistutil
 * tool in both XML and binary form, and through writeToFile and contentsOfFile. sampleOfEveryKind
 * builds one dictionary holding each kind with awkward edge values, and the round-trip tests
 * compare it whole against what is read back.
 */
#include "platform/foundation/Value.hpp"

#include "support/TempHome.hpp"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using vx::platform::foundation::Value;
using namespace std::chrono;

namespace {
// Each entry is an edge case the XML writer must escape or encode without loss: non-ASCII text in
// both key and value, markup characters including a CDATA terminator and a comment opener, and
// significant whitespace.
Value sampleOfEveryKind() {
    Value::Dictionary dict;
    dict["text"] = "plain";
    dict["non-ascii \u00e9\u4e2d\U0001F600"] = "caf\u00e9 \u4e2d\u6587 \U0001F600";
    dict["markup"] = "a < b && c > d \"quoted\" 'single' ]]> <!-- -->";
    dict["whitespace"] = "line one\nline two\ttabbed  ";
    dict["empty"] = "";
    dict["zero"] = 0;
    dict["negative"] = -42;
    // This integer is too large for a double to hold exactly, so it only survives if it is written
    // and read back as an integer, never as a real.
    dict["big"] = std::int64_t{9007199254740993};
    dict["min"] = std::numeric_limits<std::int64_t>::min();
    dict["pi"] = 3.141592653589793;
    dict["tiny"] = -1.5e-300;
    dict["yes"] = true;
    dict["no"] = false;
    // A leap day with a time of day, so both the calendar date and the whole seconds must survive
    // the round trip.
    dict["date"] = Value::Date(sys_days{2024y / 2 / 29} + 13h + 5min + 7s);
    dict["old date"] = Value::Date(sys_days{1999y / 12 / 31} + 23h + 59min + 59s);
    dict["bytes"] = Value::Data{0x00, 0xff, 0x10, 0x80, 0x3c};
    dict["no bytes"] = Value::Data{};
    // The nesting mixes kinds and ends with an empty array, so empty containers inside containers
    // are checked as well as the empty dictionary below.
    dict["nested"] =
        Value::Array{Value(1), Value("two"), Value(Value::Dictionary{{"three", 3.5}}), Value::Array{}};
    dict["empty dict"] = Value::Dictionary{};
    return dict;
}
} // namespace

// A string holding digits is not parsed: reads of any other kind give that kind's empty default,
// such as 0, false, an empty container or the epoch date.
TEST(Value, ReadingAsAnotherKindAnswersEmptyDefaults) {
    Value text("12");
    EXPECT_EQ(text.asInteger(), 0);
    EXPECT_FALSE(text.asBool());
    EXPECT_TRUE(text.asArray().empty());
    EXPECT_TRUE(text.asDictionary().empty());
    EXPECT_EQ(text.asDate(), Value::Date{});
    EXPECT_EQ(Value(7).asString(), "");
    EXPECT_TRUE(Value().isNull());
    EXPECT_EQ(Value().find("x"), nullptr);
    // Numbers read as one another.
    EXPECT_EQ(Value(2.9).asInteger(), 2);
    EXPECT_EQ(Value(-2.9).asInteger(), -2);
    EXPECT_DOUBLE_EQ(Value(3).asReal(), 3.0);
    EXPECT_TRUE(Value(5).asBool());
    EXPECT_EQ(Value(true).asInteger(), 1);
    // A real far beyond the int64 range saturates to the largest int64.
    EXPECT_EQ(Value(1e300).asInteger(), std::numeric_limits<std::int64_t>::max());
}

TEST(Value, ConstructorsPickTheExpectedKind) {
    EXPECT_TRUE(Value("text").isString());
    EXPECT_TRUE(Value(std::string_view("text")).isString());
    EXPECT_TRUE(Value(true).isBool());
    EXPECT_TRUE(Value(3u).isInteger());
    EXPECT_TRUE(Value(std::int64_t{3}).isInteger());
    EXPECT_TRUE(Value(3.0f).isReal());
    EXPECT_TRUE(Value(system_clock::now()).isDate());
    EXPECT_TRUE(Value(Value::Data{1}).isData());
}

TEST(Value, MutableAccessReplacesOtherKinds) {
    Value v("text");
    // mutableDictionary discards the string and installs an empty dictionary, so the new key is
    // the only member.
    v.mutableDictionary()["a"] = 1;
    ASSERT_TRUE(v.isDictionary());
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(v.find("a")->asInteger(), 1);
    // The subscript creates a null member, and mutableArray turns that member into an empty array
    // in place.
    v.mutableDictionary()["list"].mutableArray().push_back("x");
    EXPECT_EQ(v.find("list")->asArray().at(0).asString(), "x");
}

TEST(Value, XmlRoundTripKeepsEveryKind) {
    Value original = sampleOfEveryKind();
    std::string xml = original.toXmlPlist();
    auto back = Value::fromXmlPlist(xml);
    ASSERT_TRUE(back.has_value()) << xml;
    // Comparing key by key first makes a failure name the key that differs before the whole-value
    // comparison.
    for (const auto& [key, value] : original.asDictionary()) {
        const Value* found = back->find(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, value) << key << "\n" << xml;
    }
    EXPECT_EQ(*back, original);
}

TEST(Value, NullMembersAreLeftOutAndDatesKeepWholeSeconds) {
    // Null members are dropped from dictionaries and arrays alike, so the array shrinks and 2
    // moves from index 1 to index 0.
    Value::Dictionary dict{{"gone", Value()}, {"kept", 1}, {"list", Value::Array{Value(), Value(2)}}};
    auto back = Value::fromXmlPlist(Value(dict).toXmlPlist());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Value(Value::Dictionary{{"kept", 1}, {"list", Value::Array{Value(2)}}}));

    // The 250 ms fraction is not kept, so only the floored seconds are compared.
    auto withFraction = Value::Date(sys_days{2020y / 1 / 1} + 1s + 250ms);
    auto date = Value::fromXmlPlist(Value(Value::Dictionary{{"d", withFraction}}).toXmlPlist());
    ASSERT_TRUE(date);
    EXPECT_EQ(floor<seconds>(date->find("d")->asDate()), floor<seconds>(withFraction));
}

TEST(Value, RejectsTextThatIsNotAPropertyList) {
    for (const char* text :
         {"", "not xml at all", "<plist><dict><key>a</key>", "<?xml version=\"1.0\"?><html/>"}) {
        EXPECT_FALSE(Value::fromXmlPlist(text).has_value()) << text;
    }
}

TEST(Value, WrittenFileIsReadByPlistutil) {
    vx::tests::TempHome home;
    auto file = home.root() / "sample.plist";
    std::ofstream(file) << sampleOfEveryKind().toXmlPlist();
    // plistutil converts the XML file to binary and back; it fails on anything malformed.
    auto binary = home.root() / "sample.bplist";
    auto again = home.root() / "again.plist";
    // Paths are single-quoted for the shell, and the second conversion runs only if the first
    // succeeds.
    std::string command = "plistutil -i '" + file.string() + "' -o '" + binary.string() +
                          "' && plistutil -i '" + binary.string() + "' -o '" + again.string() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    // contentsOfFile must accept both the XML file and the binary file that plistutil produced.
    auto back = Value::contentsOfFile(again);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleOfEveryKind());
    // The binary form plistutil wrote is read as well.
    auto fromBinary = Value::contentsOfFile(binary);
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(*fromBinary, sampleOfEveryKind());
}

TEST(Value, WriteToFileIsPrivateAndReadBack) {
    vx::tests::TempHome home;
    auto file = home.root() / "Library/value.plist";
    ASSERT_TRUE(sampleOfEveryKind().writeToFile(file));
    // Only the permission bits are compared, and the file must be readable and writable by its
    // owner alone.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Value::contentsOfFile(file), sampleOfEveryKind());
    EXPECT_FALSE(Value::contentsOfFile(home.root() / "missing.plist"));
    std::string error;
    // The failure message has to name the path, so the missing folder appears in it.
    EXPECT_FALSE(Value(1).writeToFile(home.root() / "no such folder/x.plist", &error));
    EXPECT_NE(error.find("no such folder"), std::string::npos);
}
