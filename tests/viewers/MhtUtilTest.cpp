/*
 * Tests that MhtUtil reads a saved web archive from a file and pulls out the boundary, the
 * charset, the transfer encoding, the location and the title of the first part. It also tests the
 * class's static helpers. A fixture writes each archive into a temporary home, and a fresh MhtUtil
 * is built from that path after every write. Parsing stops at the first missing piece, and every
 * earlier field stays filled.
 */
#include "viewers/MhtUtil.hpp"

#include "common/EncodingUtil.hpp"
#include "support/TempHome.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vx {
namespace {

// CRLF archive in which the boundary and the charset are folded onto tab-indented lines. The
// transfer-encoding value has extra spaces around it, and the HTML title is split by "=" and a
// line break.
const char* const kArchive = "From: <Saved by a browser>\r\n"
                             "Subject: =?utf-8?Q?A_page?=\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: multipart/related;\r\n"
                             "\ttype=\"text/html\";\r\n"
                             "\tboundary=\"----=_NextPart_000_0000_01D00000.ABCDEF00\"\r\n"
                             "\r\n"
                             "This is a multi-part message in MIME format.\r\n"
                             "\r\n"
                             "------=_NextPart_000_0000_01D00000.ABCDEF00\r\n"
                             "Content-Type: text/html;\r\n"
                             "\tcharset=\"windows-1252\"\r\n"
                             "Content-Transfer-Encoding:  quoted-printable \r\n"
                             "Content-Location: file:///etc/passwd\r\n"
                             "\r\n"
                             "<!DOCTYPE html>=?x?=\r\n"
                             "  <html><head><title>Winter=\r\n Walk</title></head><body>Hi</body></html>\r\n"
                             "\r\n"
                             "------=_NextPart_000_0000_01D00000.ABCDEF00\r\n"
                             "Content-Type: image/png\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Content-Location: http://example.com/a.png\r\n"
                             "\r\n"
                             "iVBORw0KGgo=\r\n"
                             "------=_NextPart_000_0000_01D00000.ABCDEF00--\r\n";

class MhtUtilTest : public ::testing::Test {
protected:
    // The file's encoding is saved as UTF-8 before any content exists, and every test reads the
    // file under that setting.
    void SetUp() override {
        setenv("LANG", "en_US.UTF-8", 1);
        path_ = (home_.documents() / "page.mht").string();
        EncodingUtil::saveFileEncoding(path_, "UTF-8");
    }
    // Binary mode keeps the CRLF pairs byte for byte, and trunc lets each case replace the
    // previous one in the same file.
    void write(const std::string& content) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    }

    tests::TempHome home_;
    std::string path_;
};

TEST_F(MhtUtilTest, FindsBoundaryCharsetLocationAndTitleOfTheFirstPart) {
    write(kArchive);
    MhtUtil mht(path_);
    EXPECT_EQ(mht.url(), path_);
    EXPECT_EQ(mht.data().size(), std::string(kArchive).size());
    EXPECT_EQ(mht.boundary(), "----=_NextPart_000_0000_01D00000.ABCDEF00");
    EXPECT_EQ(mht.charset(), "windows-1252");
    // The spaces around the value are trimmed, so "  quoted-printable " becomes
    // "quoted-printable".
    EXPECT_EQ(mht.transferEncoding(), "quoted-printable");
    // The location is kept as text only: nothing is read from it.
    EXPECT_EQ(mht.location(), "file:///etc/passwd");
    // The "=" before the line break is dropped, but the CR, the LF and the leading space stay in
    // the title.
    EXPECT_EQ(mht.title(), "Winter\r\n Walk");
    EXPECT_EQ(mht.resultString(), "");
    EXPECT_TRUE(mht.decodeData());
}

TEST_F(MhtUtilTest, StopsQuietlyAtWhatIsMissing) {
    const std::string archive = kArchive;
    // Removes the first occurrence of cut. Each cut below must occur in the archive, or erase gets
    // npos.
    auto without = [&](const std::string& cut) {
        std::string text = archive;
        text.erase(text.find(cut), cut.size());
        return text;
    };
    struct Case {
        const char* name;
        std::string content;
        bool boundary, charset, location;
    };
    // Each flag tells whether that field should be non-empty. Later fields need the earlier ones:
    // "boundary never used" finds a boundary but no part to take a charset from.
    const Case cases[] = {
        {"empty file", "", false, false, false},
        {"not UTF-8", "boundary=\"x\"\xff\xfe x x", false, false, false},
        {"no boundary", without("\tboundary=\"----=_NextPart_000_0000_01D00000.ABCDEF00\"\r\n"), false, false,
         false},
        {"boundary never used", "boundary=\"zz\" and nothing more", true, false, false},
        {"no location", without("Content-Location: file:///etc/passwd\r\n"), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        MhtUtil mht(path_);
        EXPECT_EQ(!mht.boundary().empty(), c.boundary);
        EXPECT_EQ(!mht.charset().empty(), c.charset);
        EXPECT_EQ(!mht.location().empty(), c.location);
        EXPECT_TRUE(mht.title().empty());
        EXPECT_TRUE(mht.decodeData());
    }
    // A path with no file gives empty data and no boundary rather than an error.
    MhtUtil missing((home_.documents() / "missing.mht").string());
    EXPECT_TRUE(missing.data().empty());
    EXPECT_TRUE(missing.boundary().empty());
}

TEST(MhtUtilStatics, TransferEncodingAndHexBytes) {
    struct EncodingCase {
        const char* part;
        const char* encoding;
    };
    // The header name matches in any case, but the value keeps its case. The value must end at a
    // CR or LF, so "8bit" at the end of the text gives "".
    for (const EncodingCase& c : {EncodingCase{"content-transfer-encoding: BASE64\r\nx", "BASE64"},
                                  EncodingCase{"Content-Transfer-Encoding:7bit\n", "7bit"},
                                  EncodingCase{"Content-Transfer-Encoding: 8bit", ""},
                                  EncodingCase{"Content-Type: text/plain\n", ""}})
        EXPECT_EQ(MhtUtil::getCodeMethodString(c.part), c.encoding) << c.part;

    struct HexCase {
        const char* hex;
        MhtUtil::Bytes bytes;
    };
    // Bytes are read two digits at a time, and an odd last digit is dropped. Each pair keeps only
    // its leading hex digits, so "7g" gives 0x07 and "zz" gives 0x00.
    for (const HexCase& c : {HexCase{"", {}}, HexCase{"a", {}}, HexCase{"0aFF", {0x0a, 0xff}},
                             HexCase{"414", {0x41}}, HexCase{"7g", {0x07}}, HexCase{"zz10", {0x00, 0x10}}})
        EXPECT_EQ(MhtUtil::dataFromHexString(c.hex), c.bytes) << c.hex;
}

} // namespace
} // namespace vx
