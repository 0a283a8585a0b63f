/*
 * Tests OutsideImport, which brings items named by full paths from outside into a shown folder and
 * reports what it added, removed and could not take. Each test runs in its own mkdtemp folder
 * holding an outside folder and a shown one, and TearDown removes it. The cases cover free names
 * on clashes, links and special files refused at the top and left out inside folders, and missing
 * items. They also cover a folder going into itself, moves within and across file systems,
 * unreadable files, and the notice text built from failures.
 */
#include "browser/jobs/OutsideImport.hpp"
#include "support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using vx::browser::OutsideImport;
using Failures = std::vector<OutsideImport::Failure>;
namespace fs = std::filesystem;
using vx::tests::readText;
using vx::tests::writeText;

namespace {

// Reasons are compared as exact strings against the failures OutsideImport reports, so these must
// match its wording.
const std::string kGone = "no longer there";
const std::string kLink = "a link, which is never followed";
const std::string kSpecial = "not a file or folder";

struct OutsideImportTest : ::testing::Test {
    fs::path root;
    fs::path outside, shown;
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern lives in a writable string and
        // becomes the root afterwards.
        std::string pattern = (fs::temp_directory_path() / "vx-import-XXXXXX").string();
        // An assert in SetUp stops the test before any path under an empty root is used.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        outside = root / "outside";
        shown = root / "shown";
        fs::create_directories(outside);
        fs::create_directories(shown);
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(OutsideImportTest, CopiesFilesAndTreesUnderFreeNamesAndNeverFollowsLinks) {
    writeText(outside / "photo.jpg", "new photo");
    // 'photo.jpg' and 'photo 2.jpg' are already taken, so the incoming copy must land as 'photo
    // 3.jpg'.
    writeText(shown / "photo.jpg", "old photo");
    writeText(shown / "photo 2.jpg", "older photo");
    writeText(outside / "album" / "a.jpg", "a");
    writeText(outside / "album" / "deep" / "b.jpg", "b");
    writeText(root / "secret.txt", "not for the share");
    // Two links inside the album lead out of the share, one to a file and one back up to the root.
    // A copy that followed them would bring in the secret or loop into itself.
    fs::create_symlink(root / "secret.txt", outside / "album" / "link.txt");
    fs::create_directory_symlink(root, outside / "album" / "up");
    fs::create_symlink(root / "secret.txt", outside / "top link.txt");
    // A named pipe is neither a file nor a folder.
    ASSERT_EQ(::mkfifo((outside / "pipe").c_str(), 0600), 0);

    const auto result =
        OutsideImport::copyInto({outside / "photo.jpg", outside / "album", outside / "top link.txt",
                                 outside / "pipe", outside / "gone.txt"},
                                shown);

    // Only the photo and the album are added, in input order, under the names they got in the
    // shown folder.
    EXPECT_EQ(result.added,
              (std::vector<std::string>{(shown / "photo 3.jpg").string(), (shown / "album").string()}));
    // Failures carry only the item's file name and come in input order.
    EXPECT_EQ(result.failed, (Failures{{"top link.txt", kLink}, {"pipe", kSpecial}, {"gone.txt", kGone}}));
    EXPECT_EQ(readText(shown / "photo.jpg"), "old photo");
    EXPECT_EQ(readText(shown / "photo 3.jpg"), "new photo");
    EXPECT_EQ(readText(shown / "album" / "deep" / "b.jpg"), "b");
    // symlink_status checks the link itself, so a link copied as a link would still be found here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(shown / "album" / "link.txt"))) << "links inside are skipped";
    EXPECT_FALSE(fs::exists(fs::symlink_status(shown / "album" / "up")));
    EXPECT_TRUE(fs::exists(outside / "photo.jpg")) << "copied, never moved";
}

TEST_F(OutsideImportTest, AFolderIsNeverCopiedOrMovedIntoItself) {
    writeText(outside / "a.txt", "a");
    for (const auto take : {&OutsideImport::copyInto, &OutsideImport::moveInto}) {
        // A pointer to a function cannot carry default arguments, so the third argument is given
        // as {} here while the other calls leave it out.
        const auto result = take({outside}, outside / "sub", {});
        EXPECT_TRUE(result.added.empty());
        EXPECT_TRUE(result.removed.empty());
        // Both calls refuse the whole folder and touch nothing, so the same failure and unchanged
        // contents are expected each time.
        EXPECT_EQ(result.failed, (Failures{{"outside", "a folder cannot go inside itself"}}));
        EXPECT_EQ(readText(outside / "a.txt"), "a");
    }
}

// What another program cut is moved under a free name, a folder with what is in it; an item already
// in the folder stays as it is, and what cannot be taken is named and stays where it was.
TEST_F(OutsideImportTest, CutItemsAreMovedAndWhatCannotBeTakenStays) {
    writeText(outside / "photo.jpg", "new photo");
    writeText(shown / "photo.jpg", "old photo");
    writeText(outside / "album" / "a.jpg", "a");
    // A relative link inside the folder, which a move must carry along as a link.
    fs::create_symlink("a.jpg", outside / "album" / "link.jpg");
    // An item already in the shown folder: moving it onto itself must neither fail nor make 'here
    // 2.txt'.
    writeText(shown / "here.txt", "here");
    writeText(root / "secret.txt", "secret");
    fs::create_symlink(root / "secret.txt", outside / "top link.txt");

    const auto result = OutsideImport::moveInto({outside / "photo.jpg", outside / "album", shown / "here.txt",
                                                 outside / "top link.txt", outside / "gone.txt"},
                                                shown);

    // Only 'photo.jpg' exists in the shown folder, so the first free name is 'photo 2.jpg'.
    EXPECT_EQ(result.added,
              (std::vector<std::string>{(shown / "photo 2.jpg").string(), (shown / "album").string()}));
    // Removed lists the original paths, which no longer exist; 'here.txt' appears in none of the
    // three lists.
    EXPECT_EQ(result.removed,
              (std::vector<std::string>{(outside / "photo.jpg").string(), (outside / "album").string()}));
    EXPECT_EQ(result.failed, (Failures{{"top link.txt", kLink}, {"gone.txt", kGone}}));
    EXPECT_EQ(readText(shown / "photo.jpg"), "old photo");
    EXPECT_EQ(readText(shown / "photo 2.jpg"), "new photo");
    EXPECT_EQ(readText(shown / "album" / "a.jpg"), "a");
    EXPECT_TRUE(fs::is_symlink(shown / "album" / "link.jpg")) << "a folder moves whole, as it is";
    EXPECT_FALSE(fs::exists(outside / "photo.jpg"));
    EXPECT_FALSE(fs::exists(outside / "album"));
    EXPECT_EQ(readText(shown / "here.txt"), "here");
    EXPECT_FALSE(fs::exists(shown / "here 2.txt"));
    EXPECT_TRUE(fs::is_symlink(outside / "top link.txt"));
}

// From another file system a cut item is copied, and its original removed only when every part of it
// came: a folder with a link inside (which a copy leaves out) stays where it was.
TEST_F(OutsideImportTest, ACutFromAnotherFileSystemRemovesOnlyWhatWasWhollyCopied) {
    std::string pattern = "/dev/shm/vx-import-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        GTEST_SKIP() << "no /dev/shm to write in";
    const fs::path far = pattern;
    struct stat farStat {
    }, shownStat{};
    // Equal st_dev means /dev/shm and the shown folder share a file system. The cross-file-system
    // path would then not be reached, so the test skips.
    if (::stat(far.c_str(), &farStat) != 0 || ::stat(shown.c_str(), &shownStat) != 0 ||
        farStat.st_dev == shownStat.st_dev) {
        // far lies outside root, so TearDown never removes it; each way out cleans it up by hand.
        fs::remove_all(far);
        GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
    }
    writeText(far / "note.txt", "note");
    writeText(far / "plain" / "deep" / "b.txt", "b");
    writeText(far / "linked" / "c.txt", "c");
    // 'linked' gets a link inside, which the copy leaves out, so that folder does not arrive
    // whole.
    fs::create_symlink("c.txt", far / "linked" / "link.txt");

    const auto result = OutsideImport::moveInto({far / "note.txt", far / "plain", far / "linked"}, shown);

    // All three arrive in the shown folder, 'linked' without its link.
    EXPECT_EQ(result.added,
              (std::vector<std::string>{(shown / "note.txt").string(), (shown / "plain").string(),
                                        (shown / "linked").string()}));
    // Only the wholly copied items are removed from far. 'linked' stays and is not reported as a
    // failure either.
    EXPECT_EQ(result.removed,
              (std::vector<std::string>{(far / "note.txt").string(), (far / "plain").string()}));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(readText(shown / "note.txt"), "note");
    EXPECT_EQ(readText(shown / "plain" / "deep" / "b.txt"), "b");
    EXPECT_EQ(readText(shown / "linked" / "c.txt"), "c");
    EXPECT_FALSE(fs::exists(far / "note.txt"));
    EXPECT_FALSE(fs::exists(far / "plain"));
    EXPECT_TRUE(fs::is_symlink(far / "linked" / "link.txt")) << "kept: its link was not copied";
    EXPECT_EQ(readText(far / "linked" / "c.txt"), "c");
    fs::remove_all(far);
}

TEST(OutsideImportNotice, NamesEachFailureAndWhy) {
    // Failures are joined as the quoted name with its reason in brackets, separated by commas,
    // after one leading phrase.
    EXPECT_EQ(OutsideImport::failureNotice({{"a.txt", kLink}, {"b c", kGone}}),
              "Not imported: \"a.txt\" (a link, which is never followed), \"b c\" (no longer there)");
}

// A file that cannot be read is named with the system's reason.
TEST_F(OutsideImportTest, AFileThatCannotBeReadIsNamedWithTheReason) {
    // Root ignores the mode bits, so the unreadable file could still be read.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    writeText(outside / "secret.txt", "secret");
    // perms::none removes every read bit, so opening the file fails.
    fs::permissions(outside / "secret.txt", fs::perms::none);
    const auto result = OutsideImport::copyInto({outside / "secret.txt"}, shown);
    // The reason is the system's error text in lower case, not one of the fixed reasons above.
    EXPECT_EQ(result.failed, (Failures{{"secret.txt", "permission denied"}}));
    EXPECT_TRUE(result.added.empty());
    EXPECT_TRUE(fs::is_empty(shown)) << "nothing half-made is left";
}

} // namespace
