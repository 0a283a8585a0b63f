/*
 * Checks the staging entries that a copy writes before the item takes its final name. Names are
 * hidden ".UUID.part" entries made beside the target. A writer's hold marks an entry as in use.
 * removeLeftovers deletes only this program's entries that no writer holds. keep moves a staged
 * file or folder to its name under a Place rule, or refuses with EEXIST. leftBehind forks a child
 * that makes an entry and exits without cleaning up, as a killed copy would.
 */
#include "common/StagingFile.hpp"
#include "TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

// A name of the staging form, with uppercase hex groups, that the tests write as a plain file
// without the staging mark, so it counts as foreign.
constexpr const char* kForeign = ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part";

TEST(StagingFile, NamesAreHiddenUuidPartsAndNothingElse) {
    const std::string made = StagingFile::pathBeside("/some/folder/report.txt");
    EXPECT_EQ(fs::path(made).parent_path(), "/some/folder");
    // Each call gives a new name in the target's own folder.
    EXPECT_TRUE(StagingFile::isStagingName(fs::path(made).filename().string())) << made;
    EXPECT_NE(made, StagingFile::pathBeside("/some/folder/report.txt"));
    // Lowercase hex, no leading dot, a missing or extra suffix and a wrong separator each break
    // the form.
    for (const char* name :
         {"report.txt.part", ".report.part", ".4ceefd4f-1b2c-4d3e-8f40-5a6b7c8d9e0f.part",
          "4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part", ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F",
          ".4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part.txt", ".4CEEFD4F-1B2C-4D3E-8F40X5A6B7C8D9E0F.part"}) {
        EXPECT_FALSE(StagingFile::isStagingName(name)) << name;
        EXPECT_EQ(StagingFile::visibleName(name), name) << "any other name stays as it is";
    }
    EXPECT_TRUE(StagingFile::isStagingName(kForeign));
    // visibleName drops only the leading dot from a staging name.
    EXPECT_EQ(StagingFile::visibleName(kForeign), "4CEEFD4F-1B2C-4D3E-8F40-5A6B7C8D9E0F.part");
}

// Makes a staging entry beside `path` in a process that then dies without a word, as a killed copy
// does, with `inside` written into it (a file's bytes, or a file of that name in a folder). Its path.
std::string leftBehind(const std::string& path, StagedEntry::Kind kind, const std::string& inside) {
    // The pipe carries the staged path from the child back to the parent.
    int link[2];
    if (::pipe(link) != 0)
        return {};
    const pid_t child = ::fork();
    // In the child, StagedEntry makes the entry; _exit skips destructors, so the entry is never
    // cleaned up and no hold is released in an orderly way.
    if (child == 0) {
        StagedEntry staged(path, kind);
        if (kind == StagedEntry::Kind::File) {
            (void)!::write(staged.fd(), inside.data(), inside.size());
        } else {
            // For a folder, the file is made inside it through the folder's descriptor.
            const int fd = ::openat(staged.fd(), inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            (void)!::write(fd, "x", 1);
        }
        (void)!::write(link[1], staged.path().data(), staged.path().size());
        ::_exit(0);
    }
    ::close(link[1]);
    std::string made;
    char buffer[512];
    // Reads until end of file, which comes only when the child's write end closes at exit, since
    // the parent closed its own copy first.
    for (ssize_t n; (n = ::read(link[0], buffer, sizeof buffer)) > 0;)
        made.append(buffer, static_cast<std::size_t>(n));
    ::close(link[0]);
    ::waitpid(child, nullptr, 0);
    // Empty if the pipe failed or the child wrote nothing.
    return made;
}

// What a killed copy left goes; what a live one holds, and entries of the same kind of name that
// this program did not make (a peer's, an archive's, an upload's), stay.
TEST(StagingFile, OnlyLeftoversOfOwnCopiesGoAndOnlyWhenNoWriterHoldsThem) {
    tests::TempFolder dir;
    const std::string leftFile =
        leftBehind(dir.path("a.bin"), StagedEntry::Kind::File, std::string(1000, 'x'));
    const std::string leftFolder = leftBehind(dir.path("album"), StagedEntry::Kind::Folder, "c.txt");
    ASSERT_TRUE(fs::is_regular_file(leftFile)) << leftFile;
    ASSERT_TRUE(fs::is_regular_file(fs::path(leftFolder) / "c.txt")) << leftFolder;
    const std::string foreignFile = dir.write(kForeign, "theirs");
    const std::string foreignFolder =
        fs::path(dir.write(".0123ABCD-1B2C-4D3E-8F40-5A6B7C8D9E0F.part/inner.txt", "theirs too"))
            .parent_path();
    dir.write("report.part", "mine");
    // A live writer whose hold must keep its entry safe from cleanup.
    auto held = std::make_unique<StagedEntry>(dir.path("b.bin"), StagedEntry::Kind::File);
    ASSERT_TRUE(held->made());

    // isOwn accepts entries this program made, whether dead or held; foreign staging names and a
    // plain ".part" file fail.
    for (const auto& own : {leftFile, leftFolder, held->path()})
        EXPECT_TRUE(StagingFile::isOwn(AT_FDCWD, own)) << own;
    for (const auto& theirs : {foreignFile, foreignFolder, dir.path("report.part")})
        EXPECT_FALSE(StagingFile::isOwn(AT_FDCWD, theirs)) << theirs;

    // Only the two dead leftovers go: the held entry and the foreign ones stay.
    EXPECT_EQ(StagingFile::removeLeftovers(dir.path("")), 2u);
    EXPECT_FALSE(fs::exists(leftFile));
    EXPECT_FALSE(fs::exists(leftFolder));
    EXPECT_TRUE(fs::exists(held->path()));
    EXPECT_EQ(tests::TempFolder::read(foreignFile), "theirs");
    EXPECT_EQ(tests::TempFolder::read(foreignFolder + "/inner.txt"), "theirs too");
    // Four remain: the held entry, the foreign file, the foreign folder and report.part.
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 4u);

    // A second hold on the same entry fails while the first writer lives.
    StagingFile::Hold second(::open(held->path().c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(second.held()) << "one writer at a time";
    const std::string heldPath = held->path();
    // Destroying the StagedEntry without keep removes its entry, so nothing is left for cleanup.
    held.reset();
    EXPECT_FALSE(fs::exists(heldPath)) << "an entry never kept goes with its writer";
    EXPECT_EQ(StagingFile::removeLeftovers(dir.path("")), 0u);
    // Three remain: the foreign file, the foreign folder and report.part.
    EXPECT_EQ(tests::TempFolder::entryCount(dir.path()), 3u);
}

// A staged entry takes its place as asked, carries no mark there, and leaves nothing when not kept.
TEST(StagingFile, AStagedEntryIsKeptUnderItsNameOrTheNextFreeOneOrGoes) {
    struct Case {
        const char* what;
        StagedEntry::Kind kind;
        const char* name;
        Place place;
        const char* placed; // nullptr: refused, and nothing is left
    };
    // "a 2.bin" already exists, so NextFree for a.bin skips to "a 3.bin"; "album 2" is free.
    // Replace never puts anything over a folder, and a folder never replaces anything.
    const std::vector<Case> cases = {
        {"a file over a file", StagedEntry::Kind::File, "a.bin", Place::Replace, "a.bin"},
        {"never over a folder", StagedEntry::Kind::File, "album", Place::Replace, nullptr},
        {"never over anything", StagedEntry::Kind::File, "a.bin", Place::NoReplace, nullptr},
        {"a new name", StagedEntry::Kind::File, "new.bin", Place::NoReplace, "new.bin"},
        {"the next free file name", StagedEntry::Kind::File, "a.bin", Place::NextFree, "a 3.bin"},
        {"a folder never over a folder", StagedEntry::Kind::Folder, "album", Place::Replace, nullptr},
        {"the next free folder name", StagedEntry::Kind::Folder, "album", Place::NextFree, "album 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tests::TempFolder dir;
        dir.write("a.bin", "old");
        dir.write("a 2.bin", "old too");
        dir.write("album/kept.txt", "mine");
        {
            // The entry is staged beside the target named by c.name.
            StagedEntry staged(dir.path(c.name), c.kind);
            ASSERT_TRUE(staged.made());
            if (c.kind == StagedEntry::Kind::File) {
                ASSERT_EQ(::write(staged.fd(), "new", 3), 3);
            }
            // The writer is closed before keep is called.
            EXPECT_TRUE(staged.closeWriter());
            std::string placed;
            // errno is reset so that a refusal can be checked for EEXIST and not a stale value.
            errno = 0;
            EXPECT_EQ(staged.keep(dir.path(c.name), c.place, &placed), c.placed != nullptr);
            if (c.placed) {
                EXPECT_EQ(placed, dir.path(c.placed));
                // The staging mark is an extended attribute; getxattr fails when the placed item
                // does not carry it.
                EXPECT_LT(::getxattr(placed.c_str(), "user.vantorilex.staging", nullptr, 0), 0)
                    << "no mark under the item's own name";
                if (c.kind == StagedEntry::Kind::File) {
                    EXPECT_EQ(tests::TempFolder::read(placed), "new");
                }
            } else {
                EXPECT_EQ(errno, EEXIST);
            }
        }
        // Neighbours stay untouched in every case, including a folder that keep refused to
        // replace.
        EXPECT_EQ(tests::TempFolder::read(dir.path("a 2.bin")), "old too");
        EXPECT_EQ(tests::TempFolder::read(dir.path("album/kept.txt")), "mine");
        // a.bin keeps its old bytes unless it was replaced.
        if (c.place != Place::Replace || c.placed == nullptr) {
            EXPECT_EQ(tests::TempFolder::read(dir.path("a.bin")), "old");
        }
        // Counts staging names left once the StagedEntry is out of scope; there must be none,
        // whether it was kept or refused.
        std::size_t staging = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            staging += StagingFile::isStagingName(entry.path().filename().string()) ? 1 : 0;
        EXPECT_EQ(staging, 0u);
    }
}

} // namespace
} // namespace vx
