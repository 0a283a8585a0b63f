/*
 * Checks how FileOpertion lays out and resolves folders under a temporary home: which paths count
 * as inside the documents folder and what relative part they yield, which working folders each
 * getter creates, and how files, links, temporary folders and background pictures are created,
 * replaced and removed. The FileOpertionLayout fixture supplies the home, its root and its
 * documents path, and touch makes a one-byte file.
 */
#include "common/FileOpertion.hpp"

#include "support/TempHome.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vx::FileOpertion;

namespace {

class FileOpertionLayout : public ::testing::Test {
protected:
    vx::tests::TempHome home;
    // Declared after home so it is initialised from the home already built; the same holds for
    // docs.
    fs::path root = home.root();
    std::string docs = home.documents().string();

    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }
};

TEST_F(FileOpertionLayout, DocumentRelativePaths) {
    struct Case {
        std::string path;
        std::string relative;
    };
    // A path counts only when it equals the documents folder or continues it after a separator. A
    // path that climbs out through ".." yields nothing, while one that stays inside keeps its ".."
    // unresolved.
    const Case cases[] = {
        {docs + "/a/b.txt", "/a/b.txt"},
        {docs + "/Music/a.mp3", "/Music/a.mp3"},
        {docs, ""},
        {"", ""},
        {(root / "tmp/x.txt").string(), ""},
        // Only the folder itself or what lies below it counts.
        {docs + "2/x", ""},
        {"/elsewhere" + docs + "/x", ""},
        {docs + "/../tmp/x", ""},
        {docs + "/a/../b", "/a/../b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileOpertion::getDocumentRelativePath(c.path), c.relative) << c.path;
}

TEST_F(FileOpertionLayout, RelativePathsComparedWithExactCase) {
    std::string upper = (root / "DOCUMENTS/a.txt").string();
    // The comparison is case-sensitive, so an upper-case spelling of the folder gives nothing. The
    // one-argument getRelativePath drops the leading separator that getDocumentRelativePath keeps.
    EXPECT_EQ(FileOpertion::getDocumentRelativePath(upper), "");
    EXPECT_EQ(FileOpertion::getRelativePath(docs + "/x/y.zip"), "x/y.zip");
    EXPECT_EQ(FileOpertion::getRelativePath(upper), "");
    EXPECT_EQ(FileOpertion::getRelativePath(docs), "");
}

TEST_F(FileOpertionLayout, RelativeToGivenFolder) {
    // The result is whatever follows the base, so a base with a trailing slash loses the leading
    // slash. Equal paths, a longer sibling name, a different case or an empty base all give an
    // empty string.
    EXPECT_EQ(FileOpertion::getRelativePath("/p/q/r.txt", "/p"), "/q/r.txt");
    EXPECT_EQ(FileOpertion::getRelativePath("/p/q/r.txt", "/p/"), "q/r.txt");
    EXPECT_EQ(FileOpertion::getRelativePath("/p", "/p"), "");
    EXPECT_EQ(FileOpertion::getRelativePath("/pq/r.txt", "/p"), "");
    EXPECT_EQ(FileOpertion::getRelativePath("/P/r.txt", "/p"), "");
    EXPECT_EQ(FileOpertion::getRelativePath("/p/r.txt", ""), "");
}

TEST_F(FileOpertionLayout, WorkingFoldersAreCreatedOnDemand) {
    EXPECT_EQ(FileOpertion::applicationDocumentsDirectory(), docs);
    // Removing System first shows that asking for each folder recreates it.
    fs::remove_all(docs + "/System");
    EXPECT_EQ(FileOpertion::getTempDirectory(), docs + "/System/Tmp");
    EXPECT_TRUE(fs::is_directory(docs + "/System/Tmp"));
    for (auto [path, name] : {std::pair{FileOpertion::getLocalThumbnailDirectory(), "LocalThumbnail"},
                              std::pair{FileOpertion::getSysThumbnailDirectory(), "SysThumbnail"},
                              std::pair{FileOpertion::getEpubDirectory(), "Epub"}}) {
        EXPECT_EQ(path, docs + "/System/" + name);
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
    // The support folder lies under the home's Library, not under the documents folder.
    EXPECT_EQ(FileOpertion::getSupportSystemDirectory(),
              (root / "Library/Application Support/System").string());
    EXPECT_TRUE(fs::is_directory(root / "Library/Application Support/System"));
}

TEST_F(FileOpertionLayout, BackgroundFoldersAreCreatedOnlyWhenAPictureIsSaved) {
    fs::remove_all(docs + "/System");
    // Each getter creates only its parent: asking for the image folder creates System, asking for
    // the play folder creates Images, and the play folder itself waits until SaveBackgroundImage
    // writes into it.
    EXPECT_EQ(FileOpertion::GetImageDirectory(), docs + "/System/Images");
    EXPECT_TRUE(fs::is_directory(docs + "/System"));
    EXPECT_FALSE(fs::exists(docs + "/System/Images"));

    std::string play = FileOpertion::GetPlayBackgroundDirectory();
    EXPECT_EQ(play, docs + "/System/Images/PlayBackgroundImages");
    EXPECT_TRUE(fs::is_directory(docs + "/System/Images"));
    EXPECT_FALSE(fs::exists(play));
    EXPECT_EQ(FileOpertion::GetOtherBackgroundDirectory(), docs + "/System/Images/OtherBackgroundImages");

    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0};
    FileOpertion::SaveBackgroundImage(png, play, "Default1.png");
    std::ifstream in(play + "/Default1.png", std::ios::binary);
    std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, png);
}

TEST_F(FileOpertionLayout, SavedPictureNameMustBeAPlainName) {
    std::string folder = FileOpertion::GetOtherBackgroundDirectory();
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // A name with a separator, or a name that is "..", is refused, so nothing is written above the
    // target folder.
    FileOpertion::SaveBackgroundImage(bytes, folder, "../escape.png");
    FileOpertion::SaveBackgroundImage(bytes, folder, "..");
    EXPECT_FALSE(fs::exists(docs + "/System/Images/escape.png"));
    EXPECT_TRUE(fs::is_directory(docs + "/System/Images"));
}

TEST_F(FileOpertionLayout, CreateDeleteAndReplace) {
    std::string file = docs + "/f.txt";
    touch(file);
    // On an existing file, createDirectory changes nothing.
    FileOpertion::createDirectory(file);
    EXPECT_TRUE(fs::is_regular_file(file));

    FileOpertion::createDirectory(docs + "/a/b/c");
    EXPECT_TRUE(fs::is_directory(docs + "/a/b/c"));
    // createFile replaces the folder a, with its subfolders, by an empty regular file.
    FileOpertion::createFile(docs + "/a");
    EXPECT_TRUE(fs::is_regular_file(docs + "/a"));
    EXPECT_EQ(fs::file_size(docs + "/a"), 0u);

    // A link is removed itself; what it points to stays.
    fs::create_directories(root / "outside");
    touch(root / "outside/keep.txt");
    fs::create_directory_symlink(root / "outside", docs + "/link");
    FileOpertion::deleteFile(docs + "/link");
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs + "/link")));
    EXPECT_TRUE(fs::exists(root / "outside/keep.txt"));

    // Deleting a missing path is allowed.
    FileOpertion::deleteFile(docs + "/absent");
    FileOpertion::deleteFile(docs + "/a");
    EXPECT_FALSE(fs::exists(docs + "/a"));
}

TEST_F(FileOpertionLayout, TemporaryFoldersAreEmptied) {
    fs::create_directories(root / "tmp/sub");
    touch(root / "tmp/sub/x");
    touch(root / "tmp/y");
    // The system temporary folder is emptied but kept, while the app's own Tmp is removed whole
    // and its parent System stays.
    FileOpertion::removeSystemTempDirectory();
    EXPECT_TRUE(fs::is_directory(root / "tmp"));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));

    touch(FileOpertion::getTempDirectory() + "/zip.part");
    FileOpertion::removeTempDirectory();
    EXPECT_FALSE(fs::exists(docs + "/System/Tmp"));
    EXPECT_TRUE(fs::is_directory(docs + "/System"));
}

} // namespace

TEST_F(FileOpertionLayout, SavedPictureReplacesWhatIsThereWholeOrNotAtAll) {
    const std::string folder = FileOpertion::GetOtherBackgroundDirectory();
    fs::create_directories(folder);
    const std::string outside = docs + "/kept.txt";
    std::ofstream(outside) << "outside";
    // A link under the picture name, pointing at a file outside the background folder.
    fs::create_symlink(outside, folder + "/Default1.png");
    const std::vector<std::uint8_t> bytes{9, 8, 7};
    EXPECT_TRUE(FileOpertion::SaveBackgroundImage(bytes, folder, "Default1.png"));
    // The link itself is replaced; its target is never written through.
    EXPECT_FALSE(fs::is_symlink(folder + "/Default1.png"));
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "outside");

    // A folder in the way is not replaced: the save fails and leaves the folder and its contents.
    fs::create_directories(folder + "/Landscape-Default1.png/inside");
    EXPECT_FALSE(FileOpertion::SaveBackgroundImage(bytes, folder, "Landscape-Default1.png"));
    EXPECT_TRUE(fs::is_directory(folder + "/Landscape-Default1.png/inside"));
    EXPECT_FALSE(FileOpertion::SaveBackgroundImage(bytes, folder, "../escape.png"));
    for (const auto& entry : fs::directory_iterator(folder)) // no temporary file is left behind
        EXPECT_TRUE(entry.path().filename() == "Default1.png" || entry.path().filename() == "Landscape-Default1.png")
            << entry.path();
}
