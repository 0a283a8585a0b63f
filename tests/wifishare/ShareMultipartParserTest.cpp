/*
 * Exercises a streaming multipart/form-data parser that reports one uploaded file through three
 * callbacks: a name when a file part starts, its bytes in pieces, and its end. The collector turns
 * those callbacks into a Collected record, and body() builds a form whose plain field comes before
 * the file part. The tests cut that form in every possible place and feed it byte by byte, vary
 * the part head until only a filename marks a file, check that a second file is ignored and that
 * an overlong head fails, and read the boundary out of Content-Type values.
 */
#include "wifishare/ShareMultipartParser.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

// What the callbacks saw: each begun file's name in order, the file bytes joined, and how many
// files ended.
struct Collected {
    std::vector<std::string> names;
    std::string bytes;
    int ends = 0;
};

// Every callback captures out by reference, so the Collected must outlive the parser; beginFile
// and fileData return true in every case.
ShareMultipartParser::Events collector(Collected& out) {
    ShareMultipartParser::Events events;
    events.beginFile = [&out](const std::string& name) {
        out.names.push_back(name);
        return true;
    };
    events.fileData = [&out](std::span<const std::uint8_t> bytes) {
        out.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    };
    events.endFile = [&out] { ++out.ends; };
    return events;
}

// A view over the text's own bytes, with no copy, so the text must live until append returns.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string kBoundary = "----WebKitFormBoundaryX3";

// The plain "note" field comes first, so the parser has to pass over a part without a filename
// before it reaches the file. The CRLF before each delimiter belongs to the delimiter: for content
// "DATA" the body holds "\r\n\r\nDATA\r\n--" + kBoundary + "--\r\n", and the tests expect exactly
// "DATA".
std::string body(const std::string& fileHead, const std::string& content) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--" + kBoundary +
           "\r\n" + fileHead + "\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
}

TEST(ShareMultipartParserTest, FileBytesSurviveEverySplitOfTheBody) {
    // Content that holds line breaks, dashes and a near-boundary, so a split anywhere tests the search.
    const std::string content = "line\r\n--" + kBoundary.substr(0, 10) + "\r\n-\r\n--\x00\xff end";
    const std::string text =
        body("Content-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\nContent-Type: "
             "application/octet-stream",
             content);
    // split runs up to text.size() inclusive, so both the all-in-one-call case and the
    // empty-first-call case are covered.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        Collected out;
        ShareMultipartParser parser(kBoundary, collector(out));
        ASSERT_TRUE(parser.append(bytesOf(std::string_view(text).substr(0, split))));
        ASSERT_TRUE(parser.append(bytesOf(std::string_view(text).substr(split))));
        EXPECT_EQ(out.names, std::vector<std::string>{"a.bin"}) << split;
        EXPECT_EQ(out.bytes, content) << "split at " << split;
        EXPECT_EQ(out.ends, 1) << split;
        EXPECT_TRUE(parser.fileComplete());
    }
}

// Each append carries one byte, so the delimiter and the head end must be recognised across many
// calls.
TEST(ShareMultipartParserTest, ByteByByte) {
    const std::string content(5000, 'z');
    const std::string text = body("Content-Disposition: form-data; name=\"f\"; filename=\"z.txt\"", content);
    Collected out;
    ShareMultipartParser parser(kBoundary, collector(out));
    for (char c : text)
        ASSERT_TRUE(parser.append(bytesOf(std::string_view(&c, 1))));
    EXPECT_EQ(out.bytes, content);
    EXPECT_TRUE(parser.fileComplete());
}

TEST(ShareMultipartParserTest, FilePartIsKnownByItsFileNameWhateverItsType) {
    struct Case {
        std::string head;
        std::optional<std::string> name;
    };
    // Cases cover the Content-Type line coming first, a lower-case header name, a Windows path cut
    // to its last name, filename* taking precedence over filename, and a part with no filename,
    // which must give no callbacks at all.
    const Case cases[] = {
        {"Content-Disposition: form-data; name=\"f\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg",
         "photo.jpg"},
        {"Content-Type: text/plain\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n.txt\"", "n.txt"},
        {"content-disposition: form-data; filename=\"C:\\Users\\me\\report.doc\"", "report.doc"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"x\"; filename*=UTF-8''%E4%B8%AD.txt",
         "\xE4\xB8\xAD.txt"},
        {"Content-Disposition: form-data; name=\"f\"", std::nullopt},
    };
    for (const auto& c : cases) {
        Collected out;
        ShareMultipartParser parser(kBoundary, collector(out));
        // The return value of append is not checked here; only the callbacks are.
        parser.append(bytesOf(body(c.head, "DATA")));
        if (c.name) {
            EXPECT_EQ(out.names, std::vector<std::string>{*c.name}) << c.head;
            EXPECT_EQ(out.bytes, "DATA");
        } else {
            EXPECT_TRUE(out.names.empty()) << c.head;
            EXPECT_TRUE(out.bytes.empty());
        }
    }
}

TEST(ShareMultipartParserTest, OnlyTheFirstFileIsKeptAndEmptyFilesWork) {
    // The first part's head ends in "\r\n\r\n" and is followed at once by "\r\n--", so the first
    // file is empty. The closing delimiter has no trailing CRLF.
    const std::string text = "--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"a\"; filename=\"first\"\r\n\r\n\r\n--" +
                             kBoundary + "\r\nContent-Disposition: form-data; name=\"b\"; filename=\"second\"\r\n\r\n" +
                             "SECOND\r\n--" + kBoundary + "--";
    Collected out;
    ShareMultipartParser parser(kBoundary, collector(out));
    parser.append(bytesOf(text));
    EXPECT_EQ(out.names, std::vector<std::string>{"first"});
    EXPECT_EQ(out.bytes, "");
    EXPECT_EQ(out.ends, 1);
}

// After the opening delimiter, a head that never reaches its blank line and grows past
// kMaxHeadBytes must make append return false and leave failed() set.
TEST(ShareMultipartParserTest, AnEndlessHeadFails) {
    Collected out;
    ShareMultipartParser parser(kBoundary, collector(out));
    parser.append(bytesOf("--" + kBoundary + "\r\n"));
    const std::string junk(ShareMultipartParser::kMaxHeadBytes + 10, 'h');
    EXPECT_FALSE(parser.append(bytesOf(junk)));
    EXPECT_TRUE(parser.failed());
}

// The media type is matched without regard to case, a quoted boundary may hold a space and a
// semicolon, and a non-multipart type or a missing boundary parameter gives nullopt.
TEST(ShareMultipartParserTest, BoundaryOfContentType) {
    EXPECT_EQ(ShareMultipartParser::boundaryOf("multipart/form-data; boundary=abc"), "abc");
    EXPECT_EQ(ShareMultipartParser::boundaryOf("Multipart/Form-Data; charset=utf-8; boundary=\"a b;c\""), "a b;c");
    EXPECT_EQ(ShareMultipartParser::boundaryOf("application/octet-stream"), std::nullopt);
    EXPECT_EQ(ShareMultipartParser::boundaryOf("multipart/form-data"), std::nullopt);
}

} // namespace
} // namespace vx
