/*
 * Checks the file-kind predicates and tables of USupportFile and the icon names that CommonUtil
 * picks for a file name or extension. The path forms take the extension from the path and
 * lower-case it, so "a.JPG" and "a.Mp4" match, while the ByExtension form compares its argument as
 * given.
 */
#include "common/USupportFile.hpp"
#include "common/CommonUtil.hpp"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(USupportFile, KindTestsLowerCaseTheExtension) {
    EXPECT_TRUE(USupportFile::isSystemPreview("/x/a.JPG"));
    EXPECT_TRUE(USupportFile::isSystemPreviewByExtension("jpg"));
    // Upper case fails here because only the path forms lower-case the extension.
    EXPECT_FALSE(USupportFile::isSystemPreviewByExtension("JPG"));
    // A name with no dot at all, such as README, still counts as editable text.
    EXPECT_TRUE(USupportFile::isSystemEdit("/x/README"));
    EXPECT_TRUE(USupportFile::isSystemEdit("/x/a.tiff"));
    EXPECT_TRUE(USupportFile::isSystemPreview("/x/a.tiff"));
    EXPECT_TRUE(USupportFile::isSystemEdit("/x/a.RTF"));
    EXPECT_TRUE(USupportFile::isDocumentView("/x/a.rtf"));
    EXPECT_TRUE(USupportFile::isMoveMedia("/x/a.mp4"));
    EXPECT_TRUE(USupportFile::isFFMPEGMedia("/x/a.Mp4"));
    EXPECT_TRUE(USupportFile::isMoveMedia("/x/a.3gp"));
    EXPECT_TRUE(USupportFile::isFFMPEGMedia("/x/a.3gp"));
    EXPECT_FALSE(USupportFile::isMoveMedia("/x/a.mkv"));
    // A file named just "png" has no extension, so it is not taken for an image.
    EXPECT_FALSE(USupportFile::isSystemPreview("/x/png"));
}

TEST(USupportFile, TableSizes) {
    EXPECT_EQ(USupportFile::textExtension().size(), 45u);
    EXPECT_EQ(USupportFile::directlyDisplayType().size(), 53u);
    EXPECT_EQ(USupportFile::imageMimeType().size(), 6u);
    EXPECT_TRUE(USupportFile::imageMimeType().contains("image/vnd.microsoft.icon"));
    // The same address on both calls shows the table is one shared object, not rebuilt on each
    // call.
    EXPECT_EQ(&USupportFile::imageExtension(), &USupportFile::imageExtension());
}

TEST(USupportFile, RowIcons) {
    struct Case {
        std::string name, icon;
    } cases[] = {
        {"a.rar", "rar.png"},  {"a.cbr", "rar.png"},   {"a.7z", "unknow.png"}, {"a.exe", "exec.png"},
        {"a.py", "text.png"},  {"README", "text.png"}, {"a.pdf", "pdf.png"},   {"a.TXT", "txt.png"},
        {"a.rm", "video.png"}, {"a.wav", "audio.png"}, {"a.Dat", "video.png"}, {"a.epub", "epub.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommonUtil::getFileTypeImageByName(c.name), c.icon) << c.name;
    }
    EXPECT_EQ(CommonUtil::getFileTypeImageByExtension("TXT"), "txt.png");
    // With no extension at all the generic "unknow.png" icon comes back.
    EXPECT_EQ(CommonUtil::getFileTypeImageByExtension(std::nullopt), "unknow.png");
}

} // namespace
} // namespace vx
