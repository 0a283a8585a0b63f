#include "wifishare/ShareFileResponse.hpp"

#include "platform/mime/MediaTypes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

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
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareFileResponse::contentTypeFor(c.name), c.type) << c.name;
}

} // namespace
} // namespace vx
