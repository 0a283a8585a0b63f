#include "wifishare/ShareFileResponse.hpp"

#include "platform/mime/MediaTypes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;
using platform::mime::MediaTypes;

class ShareContentTypeTest : public ::testing::Test {
protected:
    fs::path table = fs::temp_directory_path() / ("vx-share-types-" + std::to_string(::getpid()));

    void SetUp() override {
        // The system's table in small: the share takes its types from it, and only for safe kinds.
        std::ofstream(table) << "image/png png\n"
                                "image/jpeg jpeg jpg jpe\n"
                                "audio/x-wav wav\n"
                                "text/plain txt text\n"
                                "text/html html htm\n"
                                "image/svg+xml svg\n"
                                "application/javascript js\n"
                                "application/pdf pdf\n";
        MediaTypes::useTables({table.string()});
    }
    void TearDown() override {
        MediaTypes::useTables({});
        fs::remove(table);
    }
};

TEST_F(ShareContentTypeTest, SafeKindsGetTheSystemTypeEverythingElseIsOpaque) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"photo.png", "image/png"},
        {"PHOTO.JPG", "image/jpeg"},
        {"a.b.jpeg", "image/jpeg"},
        {"sound.wav", "audio/x-wav"},
        {"notes.txt", "text/plain; charset=utf-8"},
        {"paper.pdf", "application/pdf"},
        // Named by the table, but a browser would run them with the share's origin.
        {"page.html", "application/octet-stream"},
        {"page.HTM", "application/octet-stream"},
        {"logo.svg", "application/octet-stream"},
        {"app.js", "application/octet-stream"},
        // Not in the table, or no extension at all.
        {"clip.mp4", "application/octet-stream"},
        {"archive.unknown", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        // Matched whole and in any ASCII case, never by a part or a longer kin.
        {"Photo.JpEg", "image/jpeg"},
        {"photo.pn", "application/octet-stream"},
        {"photo.pngx", "application/octet-stream"},
        {"photo.xpng", "application/octet-stream"},
        {"photo.jpegs", "application/octet-stream"},
        {"photo.p\xC3\xA9g", "application/octet-stream"},
        {"photo.png.exe", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareFileResponse::contentTypeFor(c.name), c.type) << c.name;
    EXPECT_EQ(ShareFileResponse::contentTypeFor(std::string_view("photo.\0png", 10)),
              "application/octet-stream");
}

// Letters, digits and a few marks go as they are; their neighbours in ASCII, and every byte of a
// UTF-8 name, go as upper-case escapes.
TEST(SharePercentEncodingTest, OnlyLettersDigitsAndTheSafeMarksStayPlain) {
    EXPECT_EQ(ShareFileResponse::percentEncoded("AZaz09!#$&+-.^_`|~"), "AZaz09!#$&+-.^_`|~");
    EXPECT_EQ(ShareFileResponse::percentEncoded("@[{/:\"' ;=%\x7f\x01"),
              "%40%5B%7B%2F%3A%22%27%20%3B%3D%25%7F%01");
    EXPECT_EQ(ShareFileResponse::percentEncoded("caf\xC3\xA9"), "caf%C3%A9");
}

// The quoted name keeps printable ASCII but the quote and the backslash; the extended one escapes
// every byte but letters, digits and the safe marks.
TEST(ShareContentDispositionTest, QuotedAndExtendedNamesOfEveryKindOfByte) {
    const struct {
        std::string_view name;
        std::string_view quoted;
        std::string_view extended;
    } cases[] = {
        {"plain.txt", "plain.txt", "plain.txt"},
        {"", "", ""},
        {"quote\"back\\slash.pdf", "quote_back_slash.pdf", "quote%22back%5Cslash.pdf"},
        {"tab\there\x7f\x1f.bin", "tab_here__.bin", "tab%09here%7F%1F.bin"},
        {"~ !#$&+-.^_`|", "~ !#$&+-.^_`|", "~%20!#$&+-.^_`|"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr____e", "Gr%C3%BC%C3%9Fe"},
        {std::string_view("nul\0.txt", 8), "nul_.txt", "nul%00.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareFileResponse::contentDisposition(c.name),
                  "attachment; filename=\"" + std::string(c.quoted) + "\"; filename*=UTF-8''" +
                      std::string(c.extended))
            << c.name;
}

// The fields a download sets straight on its head are those its field map lists, in the map's order
// and with the same values, whatever the name, with or without its type, on a new head or on one
// that carried the answer before: a browser sees the same head either way.
TEST_F(ShareContentTypeTest, DownloadFieldsOnTheHeadAreThoseOfItsFieldMap) {
    const fs::path file = table.string() + ".bin";
    std::ofstream(file) << "body";
    HTTPMessage reused;
    for (const char* name : {"notes.txt", "photo.PNG", "quote\"back\\slash.pdf", "Grüße – ünïcode.bin",
                             "README", "semi;colon, comma.page.html"}) {
        for (const bool withType : {true, false}) {
            auto response = ShareFileResponse::create(UniqueFd(::open(file.c_str(), O_RDONLY)), name, {});
            ASSERT_TRUE(response) << name;
            HTTPMessage direct(200, std::nullopt, "HTTP/1.1"), mapped(200, std::nullopt, "HTTP/1.1");
            response->addHeaderFields(direct, withType);
            response->HTTPResponse::addHeaderFields(mapped, withType);
            EXPECT_EQ(direct.messageData(), mapped.messageData()) << name << " " << withType;
            reused.resetResponse(200);
            response->addHeaderFields(reused, withType);
            EXPECT_EQ(reused.messageData(), mapped.messageData()) << name << " " << withType;
            EXPECT_EQ(direct.headerField("Content-Type").has_value(), withType) << name;
        }
    }
    fs::remove(file);
}

// A download reads its pieces into buffers it takes back once the connection is done with them: a
// piece still held (queued to be written) keeps its bytes however many pieces are read after it.
TEST(ShareFileResponseTest, PiecesStillHeldKeepTheirBytesWhileLaterOnesAreRead) {
    const fs::path file = fs::temp_directory_path() / ("vx-share-pieces-" + std::to_string(::getpid()));
    std::string bytes(12 * 1000, '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at)
        bytes[at] = static_cast<char>(at * 7 / 1000 + at);
    std::ofstream(file, std::ios::binary) << bytes;
    auto response = ShareFileResponse::create(UniqueFd(::open(file.c_str(), O_RDONLY)), "pieces.bin", {});
    ASSERT_TRUE(response);
    std::vector<std::pair<std::size_t, ResponseData>> held;
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
        auto piece = response->readDataOfLength(1000);
        ASSERT_TRUE(piece && piece->size() == 1000);
        held.emplace_back(at, std::move(piece));
        // Some are written (and let go) at once, some wait behind others.
        if (at % 3000 == 0)
            held.erase(held.begin());
        for (const auto& [offset, data] : held)
            EXPECT_EQ(std::string(data->begin(), data->end()), bytes.substr(offset, 1000))
                << "piece at " << offset;
    }
    fs::remove(file);
}

} // namespace
} // namespace vx
