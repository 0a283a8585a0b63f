#include "ArchiveTestSupport.hpp"

#include "framework/archive/RarArchive.hpp"
#include "framework/archive/UUnRarUtil.hpp"
#include "support/SharedFixtures.hpp"

#include <gmock/gmock.h>

namespace vx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const std::string Fixtures = vx::tests::rarFixtures();

class RarArchiveTest : public ArchiveTest {
protected:
    // Every path below the folder, folders with a trailing "/", links marked with "@".
    std::vector<std::string> tree(const fs::path& folder) {
        std::vector<std::string> entries;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it) {
            auto name = fs::relative(it->path(), folder).string();
            if (it->is_symlink())
                name += "@";
            else if (it->is_directory())
                name += "/";
            entries.push_back(name);
        }
        return entries;
    }
};

TEST_F(RarArchiveTest, EveryFixtureUnpacksAsListedWithoutLinks) {
    struct Case {
        std::string archive;
        std::vector<std::string> tree;
        std::vector<std::pair<std::string, std::size_t>> sizes;
        std::size_t links;
    };
    const std::vector<Case> cases = {
        {"rar.rar",
         {"test.txt", "testdir/", "testdir/test.txt", "testemptydir/"},
         {{"test.txt", 20}, {"testdir/test.txt", 20}},
         1},
        {"rar_compress_best.rar",
         {"LibarchiveAddingTest.html", "testdir/", "testdir/test.txt", "testdir/LibarchiveAddingTest.html",
          "testemptydir/"},
         {{"LibarchiveAddingTest.html", 20111}, {"testdir/LibarchiveAddingTest.html", 20111}},
         1},
        {"rar_unicode.rar",
         {"表だよ/", "表だよ/新しいフォルダ/", "表だよ/新しいフォルダ/新規テキスト ドキュメント.txt",
          "表だよ/漢字長いファイル名long-filename-in-漢字.txt", "abcdefghijklmnopqrsテスト.txt"},
         {{"表だよ/漢字長いファイル名long-filename-in-漢字.txt", 5}, {"abcdefghijklmnopqrsテスト.txt", 16}},
         1},
        {"rar5_compressed.rar", {"test.bin"}, {{"test.bin", 1200}}, 0},
        {"rar5_unicode.rar", {"👋🌎.txt"}, {{"👋🌎.txt", 13}}, 2},
    };
    for (const auto& c : cases) {
        const auto out = root / c.archive;
        const auto result = UUnRarUtil::unRarFile(Fixtures + c.archive, out.string());
        EXPECT_TRUE(result.succeeded()) << c.archive << ": " << result.message();
        EXPECT_EQ(result.skippedLinks.size(), c.links) << c.archive;
        EXPECT_THAT(tree(out), ::testing::UnorderedElementsAreArray(c.tree)) << c.archive;
        for (const auto& [name, size] : c.sizes)
            EXPECT_EQ(fs::file_size(out / name), size) << c.archive << " " << name;
    }
    EXPECT_EQ(readFile(root / "rar.rar/test.txt"), readFile(root / "rar.rar/testdir/test.txt"));
}

TEST_F(RarArchiveTest, DataThatFailsItsCrcLeavesNoFile) {
    // libarchive 3.6 decodes this archive wrongly and says so through the CRC; later ones read it.
    const auto out = root / "lzss";
    const auto result = UUnRarUtil::unRarFile(Fixtures + "rar_multi_lzss_blocks.rar", out.string());
    if (result.succeeded()) {
        EXPECT_EQ(fs::file_size(out / "multi_lzss_blocks_test.txt"), 20131111u);
    } else {
        EXPECT_EQ(result.status, RarExtractResult::Status::Failed);
        EXPECT_THAT(result.failedEntries, ElementsAre("multi_lzss_blocks_test.txt"));
        EXPECT_FALSE(fs::exists(out / "multi_lzss_blocks_test.txt"));
    }
}

TEST_F(RarArchiveTest, EncryptedArchivesFailCleanly) {
    for (const std::string name : {"rar4_encrypted.rar", "rar5_encrypted.rar"}) {
        for (const std::string password : {"", "password"}) {
            const auto out = root / (name + password);
            const auto result = UUnRarUtil::unRarFile(Fixtures + name, out.string(), password, nullptr);
            EXPECT_FALSE(result.succeeded()) << name;
            EXPECT_EQ(result.status, RarExtractResult::Status::WrongPasswordOrUnsupportedEncryption) << name;
            EXPECT_EQ(result.message(), "wrong password or unsupported encryption");
            EXPECT_THAT(result.failedEntries, UnorderedElementsAre("b.txt", "d.txt")) << name;
            // The entries stored without encryption come out whole; the others leave nothing.
            EXPECT_THAT(tree(out), UnorderedElementsAre("a.txt", "c.txt")) << name;
            EXPECT_EQ(fs::file_size(out / "a.txt"), 18u);
        }
    }
}

TEST_F(RarArchiveTest, ListsNamesAndReadsOneEntryIntoMemory) {
    RarArchive archive;
    archive.unrarOpenFile(Fixtures + "rar_unicode.rar");
    EXPECT_THAT(archive.unrarListFiles(), ::testing::Contains("abcdefghijklmnopqrsテスト.txt"));

    RarArchive plain;
    plain.unrarOpenFile(Fixtures + "rar.rar");
    const auto bytes = plain.extractStream("testdir/test.txt");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 20u);
    EXPECT_FALSE(plain.extractStream("nothing.txt").has_value());
    EXPECT_FALSE(archive.extractStream("abcdefghijklmnopqrsテスト.txt").has_value());

    RarArchive missing;
    missing.unrarOpenFile((root / "none.rar").string());
    EXPECT_TRUE(missing.unrarListFiles().empty());
    EXPECT_EQ(missing.extractFileFrom("", (root / "x").string()).status,
              RarExtractResult::Status::CannotOpen);
}

TEST_F(RarArchiveTest, CancellationStopsBeforeTheNextEntryAndProgressIsReported) {
    struct Progress : IActionProgress {
        void progressFinished(std::uint32_t bytes) override {
            ++calls;
            total += bytes;
        }
        int calls = 0;
        std::uint64_t total = 0;
    } progress;
    const auto out = root / "c";
    ArchiveCancellation::setCheck([&] { return fs::exists(out / "test.txt"); });
    const auto result = UUnRarUtil::unRarFile(Fixtures + "rar.rar", out.string(), "", &progress);
    EXPECT_EQ(result.status, RarExtractResult::Status::Cancelled);
    EXPECT_THAT(tree(out), ElementsAre("test.txt"));
    EXPECT_EQ(progress.calls, 1);
    EXPECT_GT(progress.total, 0u);
}

} // namespace
} // namespace vx::test
