/*
 * Checks that BluetoothData's XML form survives every path it takes. Records written by xmlData
 * must come back equal through bluetoothWithXmlData, and the written bytes are pinned. The direct
 * writer (xmlData, appendXmlData) must match domXmlData byte for byte. The quick reader must
 * accept and refuse exactly what domBluetoothWithXmlData does. Further tests cover what a peer may
 * send: lenient numbers, refused inputs, names checked by the safe* accessors, broken UTF-8 read
 * as U+FFFD, and control characters read only by bluetoothWithDamagedXmlData.
 */
#include "transfer/session/BluetoothData.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Copies each character into one byte, embedded NULs and non-UTF-8 bytes included, so test inputs
// reach the readers exactly as written.
BluetoothData::Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}
std::string textOf(const BluetoothData::Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Every field is set, so a round trip that drops or alters any field fails the equality check. The
// counts exceed 2^32 (5'000'000'000, 9'000'000'000), so a field cut to 32 bits would show. The
// path mixes non-ASCII letters with &, < and > so that escaping is exercised.
BluetoothData dataMessage(std::int32_t kind) {
    BluetoothData record;
    record.transferType = kind;
    record.transferResult = 5;
    record.start = 40960;
    record.end = 81920;
    record.total = 5'000'000'000ULL;
    record.all = 9'000'000'000ULL;
    record.filepath = "/Holiday/été & <more>.jpg";
    record.peerid = "1234567";
    record.relativePath = "/Pictures";
    record.uniqueid = "17";
    return record;
}

// The name goes to SCOPED_TRACE, so a failing expectation reports which record broke.
struct RoundTrip {
    const char* name;
    BluetoothData record;
};

// Takes the record by value and returns the altered copy, so a table entry can start from
// dataMessage or a default record and change a few fields inline. The captureless lambdas in the
// tables convert to this function pointer.
BluetoothData withChanges(BluetoothData record, void (*change)(BluetoothData&)) {
    change(record);
    return record;
}

TEST(BluetoothDataTest, EveryKindOfMessageComesBackAsItWasWritten) {
    const RoundTrip cases[] = {
        {"files", dataMessage(BluetoothData::kTypeFile)},
        {"photo", withChanges(dataMessage(BluetoothData::kTypePhoto),
                              [](BluetoothData& r) { r.filepath = "IMG_0001.JPG", r.relativePath.clear(); })},
        {"contact",
         withChanges(dataMessage(BluetoothData::kTypeContact),
                     [](BluetoothData& r) { r.filepath = "Ann Lee.vcf", r.relativePath.clear(); })},
        {"folder", withChanges(dataMessage(BluetoothData::kTypeFile),
                               [](BluetoothData& r) { r.isDir = true, r.start = r.end = r.total = 0; })},
        {"reply with rename", withChanges(dataMessage(BluetoothData::kTypeFile),
                                          [](BluetoothData& r) {
                                              // otherName is left out of the XML when empty (see
                                              // OptionalElementsAreLeftOutOnlyWhenEmpty), so this
                                              // case checks that it returns once it is present.
                                              r.transferType = BluetoothData::kTypeReply,
                                              r.transferResult = 1, r.num = 40960, r.otherName = "été 2.jpg";
                                          })},
        {"status",
         withChanges(BluetoothData{}, [](BluetoothData& r) { r.transferType = 1, r.transferResult = 8; })},
        {"a sender's modification time",
         withChanges(dataMessage(BluetoothData::kTypeFile),
                     [](BluetoothData& r) { r.modified = 1'765'000'000'123'456'789LL; })},
        {"largest signed values",
         withChanges(BluetoothData{},
                     [](BluetoothData& r) { r.num = 0x7FFF'FFFF, r.end = 0x7FFF'FFFF'FFFF'FFFFULL; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is written by xmlData and read by the quick reader. A null result means the
        // reader refused its own writer's output, and the ASSERT stops before the dereference.
        const auto parsed = BluetoothData::bluetoothWithXmlData(c.record.xmlData());
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(*parsed, c.record);
    }
}

// Pins the wire form that peers receive. It starts with the declaration line and a newline, then
// the elements in a fixed order with numbers in decimal. é becomes a hexadecimal character
// reference, and &, < and > become entities. The text ends with a newline.
TEST(BluetoothDataTest, TheBytesOfOneMessageAreFixed) {
    auto record = dataMessage(BluetoothData::kTypeFile);
    record.otherName = "x.jpg";
    record.num = 7;
    EXPECT_EQ(textOf(record.xmlData()),
              "<?xml version=\"1.0\"?>\n<r><s>40960</s><e>81920</e><t>5000000000</t><o>9000000000</o>"
              "<n>7</n><tp>0</tp><rs>5</rs><pd>1234567</pd><dr>0</dr>"
              "<f>/Holiday/&#xE9;t&#xE9; &amp; &lt;more&gt;.jpg</f><na>x.jpg</na><p>/Pictures</p><id>17</id>"
              "</r>\n");
    // description returns the same text as the wire bytes.
    EXPECT_EQ(record.description(), textOf(record.xmlData()));
}

TEST(BluetoothDataTest, TheDirectWriterGivesTheDocumentWritersBytes) {
    // Edge inputs for both writers: each integer at its extreme, markup characters, characters of
    // every UTF-8 length, controls, malformed sequences, a surrogate encoded in UTF-8, a sequence
    // cut off at the end and an embedded NUL.
    const RoundTrip cases[] = {
        {"fresh", BluetoothData{}},
        {"file chunk", dataMessage(BluetoothData::kTypeFile)},
        {"file chunk and time",
         withChanges(dataMessage(BluetoothData::kTypeFile), [](BluetoothData& r) { r.modified = -5; })},
        {"folder",
         withChanges(dataMessage(BluetoothData::kTypeFile), [](BluetoothData& r) { r.isDir = true; })},
        {"largest values", withChanges(BluetoothData{},
                                       [](BluetoothData& r) {
                                           // -2147483647 - 1 spells the smallest int32 without an
                                           // out-of-range literal, and ~0ULL sets every bit of the
                                           // unsigned counts.
                                           r.num = -1, r.transferType = -2147483647 - 1,
                                           r.start = r.end = r.total = r.all = ~0ULL;
                                       })},
        {"markup and quotes",
         withChanges(BluetoothData{},
                     [](BluetoothData& r) { r.filepath = "a&b<c>d\"e'f;&amp;", r.otherName = "]]>"; })},
        {"every UTF-8 width",
         withChanges(BluetoothData{},
                     [](BluetoothData& r) { r.filepath = "\u00e9\u4e2d\U0001F600\u07ff\uffff\U0010FFFF"; })},
        {"controls",
         withChanges(BluetoothData{}, [](BluetoothData& r) { r.filepath = "tab\there\nline\rcr\x7f\x01"; })},
        {"broken UTF-8",
         withChanges(BluetoothData{}, [](BluetoothData& r) { r.filepath = "bad\xC3(\xE2\x82\xFF\xC0\x80"; })},
        {"surrogate in UTF-8",
         withChanges(BluetoothData{}, [](BluetoothData& r) { r.peerid = "\xED\xA0\x80"; })},
        {"cut at the end", withChanges(BluetoothData{}, [](BluetoothData& r) { r.uniqueid = "x\xE4\xB8"; })},
        {"NUL inside",
         withChanges(BluetoothData{}, [](BluetoothData& r) { r.relativePath = std::string("a\0b", 3); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(c.record.xmlData()), textOf(c.record.domXmlData()));
        // The buffer starts with a marker, so appendXmlData is shown to add after existing bytes
        // rather than replace them.
        BluetoothData::Bytes appended = bytesOf("before");
        c.record.appendXmlData(appended);
        EXPECT_EQ(textOf(appended), "before" + textOf(c.record.domXmlData()));
    }
}

TEST(BluetoothDataTest, OptionalElementsAreLeftOutOnlyWhenEmpty) {
    // A default record has empty strings, so this shows which elements are dropped when empty.
    const BluetoothData fresh;
    const auto text = textOf(fresh.xmlData());
    EXPECT_EQ(text.find("<na"), std::string::npos);
    EXPECT_EQ(text.find("<id"), std::string::npos);
    // A peer of an earlier version reads the same bytes it always did.
    EXPECT_EQ(text.find("<mt"), std::string::npos);
    // These three are written even when their strings are empty.
    for (const char* always : {"<pd", "<f", "<p"})
        EXPECT_NE(text.find(always), std::string::npos) << always;
}

// Reading is lenient about what a peer may write. Any root name passes, and unknown elements are
// skipped. The first of a repeated element counts. Numbers are read from their leading digits
// after whitespace, with trailing text ignored. Text that is no number gives 0, and CDATA reads as
// plain text.
TEST(BluetoothDataTest, ReadsWhatAPeerMayWrite) {
    struct Case {
        const char* xml;
        std::uint64_t end;
        std::int32_t type;
        bool isDir;
        std::string filepath;
    };
    // Worked values: 99999999999 passes the int32 range and stops at 2147483647. -1 read into the
    // unsigned end wraps to all ones. A directory value of 256 reads as false.
    const Case cases[] = {
        {"<r><e>12</e></r>", 12, 0, false, ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<any><tp>2</tp><x/><e>  7abc</e><e>9</e>"
         "<dr>1</dr><f><![CDATA[/a&b]]></f></any>",
         7, 2, true, "/a&b"},
        {"<r><e>abc</e><dr>256</dr><tp>99999999999</tp></r>", 0, 2147483647, false, ""},
        {"<r><e>-1</e><tp>-3</tp></r>", 0xFFFF'FFFF'FFFF'FFFFULL, -3, false, ""},
        // Read as signed numbers, so values past the signed range stop at its end.
        {"<r><e>18446744073709551615</e><tp>4294967295</tp></r>", 0x7FFF'FFFF'FFFF'FFFFULL, 0x7FFF'FFFF,
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto record = BluetoothData::bluetoothWithXmlData(bytesOf(c.xml));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->end, c.end);
        EXPECT_EQ(record->transferType, c.type);
        EXPECT_EQ(record->isDir, c.isDir);
        EXPECT_EQ(record->filepath, c.filepath);
    }
}

// Refused inputs: empty or non-XML bytes, an unclosed root, and a record with every element but
// the end. Also refused are a document that declares an entity and input longer than kMaxXmlBytes.
TEST(BluetoothDataTest, RefusesBytesThatAreNoRecord) {
    // The payload alone is kMaxXmlBytes long, so with its tags the text passes the limit.
    const std::string tooLarge =
        "<r><e>1</e><f>" + std::string(BluetoothData::kMaxXmlBytes, 'a') + "</f></r>";
    const std::string refused[] = {
        "",
        "garbage",
        "<r><e>1</e>",
        "<r><s>1</s><t>2</t><o>3</o><n>4</n><tp>0</tp><rs>0</rs><pd/><dr>0</dr><f/><p/></r>",
        "<!DOCTYPE r [<!ENTITY x \"1\">]><r><e>&x;</e></r>",
        tooLarge,
    };
    for (const auto& xml : refused) {
        // Only the first 60 characters are traced, so the oversized case does not flood the
        // output.
        SCOPED_TRACE(xml.substr(0, 60));
        EXPECT_EQ(BluetoothData::bluetoothWithXmlData(bytesOf(xml)), nullptr);
    }
}

// Records are read without an XML document when they are laid out as this program writes them: the
// answer is the document reader's, for the writer's own records and for anything near them.
TEST(BluetoothDataTest, TheQuickReaderAnswersAsTheDocumentReader) {
    // The writer's own declaration and root, so each hand-made input below differs from the
    // writer's layout in one point only.
    const std::string head = "<?xml version=\"1.0\"?>\n<r>";
    std::vector<std::string> inputs;
    // Records from the writer itself, with names that need escaping, control characters, a CDATA
    // end marker, and an empty name.
    for (const auto& name : {"plain.txt", "/Holiday/\u00e9t\u00e9 & <more>.jpg", "a]]>b", "tab\there", "",
                             "ctl\x01x", "new\nline"}) {
        auto record = dataMessage(BluetoothData::kTypeFile);
        record.filepath = name;
        record.otherName = name;
        inputs.push_back(textOf(record.xmlData()));
    }
    const std::string writtenTail = "<e>81920</e><f>x</f></r>\n";
    // Hand-made variants: repeated and unknown elements, lenient numbers, a missing end, trailing
    // text, nested elements, attributes, a mismatched tag, references, and raw or broken UTF-8.
    for (const std::string& xml : {
             head + writtenTail,
             head + "<e>1</e><e>2</e><f>first</f><f>second</f></r>\n", // the first of each counts
             head + "<zz>9</zz><e>3</e></r>",                          // unknown names are skipped
             head + "<e>  7abc</e><tp>-3</tp><n>4294967295</n></r>\n",
             head + "<s>1</s></r>\n",                    // no end: no record
             head + "<e>1</e></r>\ntrailing",            // not well formed
             head + "<e>1</e><f>a]]>b</f></r>\n",        // not well formed
             head + "<e>1</e><f><g>x</g></f></r>\n",     // an element inside
             head + "<e>1</e><f a=\"1\">x</f></r>\n",    // an attribute
             head + "<e>1</e><f>x</g></r>\n",            // mismatched end tag
             head + "<e>1</e><f>&#x41;&amp;</f></r>\n",  // references
             head + "<e>1</e><f>caf\xc3\xa9</f></r>\n",  // raw UTF-8
             head + "<e>1</e><f>bad\xff</f></r>\n",       // broken UTF-8
             head + "<e>1</e>",
         })
        inputs.push_back(xml);
    for (const auto& xml : inputs) {
        SCOPED_TRACE(xml);
        const auto quick = BluetoothData::bluetoothWithXmlData(bytesOf(xml));
        const auto document = BluetoothData::domBluetoothWithXmlData(bytesOf(xml));
        // Agreement on refusal is asserted first, so the dereference below runs only when both
        // readers returned a record.
        ASSERT_EQ(quick == nullptr, document == nullptr);
        if (quick) {
            EXPECT_EQ(*quick, *document);
        }
    }
}

// A name from a peer gives nullopt when it cannot stand as a path below the target. Leading and
// doubled slashes are dropped, and a . or .. component or a NUL refuses the path. Worked cases:
// /Sub/a.txt gives Sub/a.txt and the name a.txt. An empty path or / gives an empty relative path
// but no file path or name. ..\\..\\x gives the name x but no path.
TEST(BluetoothDataTest, NamesFromAPeerBecomeSafePathComponents) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
        std::optional<std::string> filePath;
        std::optional<std::string> relativePath;
    };
    const Case cases[] = {
        {"/Sub/a.txt", "a.txt", "Sub/a.txt", "Sub/a.txt"},
        {"plain.vcf", "plain.vcf", "plain.vcf", "plain.vcf"},
        {"//Sub//a.txt", "a.txt", "Sub/a.txt", "Sub/a.txt"},
        {"", std::nullopt, std::nullopt, ""},
        {"/", std::nullopt, std::nullopt, ""},
        {".", std::nullopt, std::nullopt, std::nullopt},
        {"..", std::nullopt, std::nullopt, std::nullopt},
        {"/../../etc/passwd", "passwd", std::nullopt, std::nullopt},
        {"/Sub/../x", "x", std::nullopt, std::nullopt},
        {"/Sub/..", std::nullopt, std::nullopt, std::nullopt},
        {std::string("a\0b", 3), std::nullopt, std::nullopt, std::nullopt},
        {"..\\..\\x", "x", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BluetoothData record;
        // One text goes into all three fields, so each row checks the three accessors on the same
        // input.
        record.otherName = record.filepath = record.relativePath = c.text;
        EXPECT_EQ(record.safeFilePath(), c.filePath);
        EXPECT_EQ(record.safeRelativePath(), c.relativePath);
        EXPECT_EQ(record.safeOtherName(), c.name);
    }
}

// A name that is no UTF-8 (Linux keeps names as bytes) goes as Unicode decodes it: each broken
// sequence one U+FFFD and the characters after it kept, whichever writer writes the record, never
// the bytes after a broken lead taken into one character.
TEST(BluetoothDataTest, BrokenUtf8GoesAsUnicodeDecodesIt) {
    const struct {
        const char* what;
        std::string written, read;
    } cases[] = {
        {"a Latin-1 letter before the extension", "/caf\xE9.txt", "/caf\uFFFD.txt"},
        {"a sequence cut short", "/\xE2\x82.txt", "/\uFFFD.txt"},
        {"a folder and its file", "/d\xFF/x\xF0\x9F\x98.bin", "/d\uFFFD/x\uFFFD.bin"},
        {"and a tab, which the document writer writes", "/caf\xE9\t.txt", "/caf\uFFFD\t.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BluetoothData record;
        record.filepath = c.written;
        record.relativePath = c.written;
        record.otherName = c.written;
        record.end = 1;
        // The bytes of both writers go through the quick reader, and each must yield the same
        // replacements.
        for (const auto& xml : {record.xmlData(), record.domXmlData()}) {
            const auto read = BluetoothData::bluetoothWithXmlData(xml);
            ASSERT_TRUE(read) << textOf(xml);
            EXPECT_EQ(read->filepath, c.read);
            EXPECT_EQ(read->relativePath, c.read);
            EXPECT_EQ(read->otherName, c.read);
        }
    }
}

// A name with a control XML cannot carry still names its item: unreadable as a record, it is read
// with the control as U+FFFD so that the item can be answered; a sound record is no damaged one.
TEST(BluetoothDataTest, ControlsXmlCannotCarryAreReadOnlyAsDamage) {
    BluetoothData record;
    record.filepath = "/bell\x07.txt";
    record.uniqueid = "7";
    record.end = record.total = 4;
    const auto xml = record.xmlData();
    // The quick reader refuses the bell character, so this record can only be read through the
    // damaged reader.
    EXPECT_FALSE(BluetoothData::bluetoothWithXmlData(xml));
    const auto damaged = BluetoothData::bluetoothWithDamagedXmlData(xml);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->filepath, "/bell\uFFFD.txt");
    EXPECT_EQ(damaged->uniqueid, "7");
    EXPECT_EQ(damaged->total, 4u);
    // A raw control byte and a character reference to one are both read as U+FFFD.
    for (const char* raw : {"<r><e>1</e><f>a\x01"
                            "b</f></r>",
                            "<r><e>1</e><f>a&#1;b</f></r>"}) {
        const auto read = BluetoothData::bluetoothWithDamagedXmlData(bytesOf(raw));
        ASSERT_TRUE(read) << raw;
        EXPECT_EQ(read->filepath, "a\uFFFDb");
    }
    record.filepath = "/sound.txt";
    // Once the name is sound, the damaged reader refuses the record, so it answers only for
    // records the ordinary reader refuses.
    EXPECT_FALSE(BluetoothData::bluetoothWithDamagedXmlData(record.xmlData()));
}

} // namespace
} // namespace vx
