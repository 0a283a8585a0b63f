/*
 * Tests RAR extraction through UUnRarUtil::unRarFile and the RarArchive reader against archives
 * that vx::tests::writeRarArchive builds during the test, with most cases repeated for both Rar4
 * and Rar5. Outcomes are judged by the RarExtractResult status, its failedEntries and skippedLinks
 * lists, and the tree helper listing what landed on disk. The cases cover byte-exact output under
 * Unicode names, refusal of names that escape the folder, a name without the Unicode flag,
 * checksum damage, encryption, listing and in-memory reads, and cancellation with progress
 * reporting.
 */
#include "ArchiveTestSupport.hpp"

#include "framework/archive/RarArchive.hpp"
#include "framework/archive/UUnRarUtil.hpp"
#include "support/RarFixtures.hpp"

#include <gmock/gmock.h>

namespace vx::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using vx::tests::RarEntry;
using vx::tests::RarFormat;
using Kind = RarEntry::Kind;

constexpr RarFormat Formats[] = {RarFormat::Rar4, RarFormat::Rar5};

// Sets only the encrypted flag on an otherwise plain entry, so encrypted entries can sit in brace
// lists beside plain ones.
RarEntry encrypted(std::string name, std::string data) {
    RarEntry e{std::move(name), std::move(data)};
    e.encrypted = true;
    return e;
}

// Two plain entries around two encrypted ones.
const std::vector<RarEntry> HalfEncrypted = {{"a.txt", "This is from a.txt"},
                                             encrypted("b.txt", "This is from b.txt"),
                                             {"c.txt", "This is from c.txt"},
                                             encrypted("d.txt", "This is from d.txt")};

class RarArchiveTest : public ArchiveTest {
protected:
    // Every path below the folder, folders with a trailing "/", links marked with "@".
    std::vector<std::string> tree(const fs::path& folder) {
        std::vector<std::string> entries;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it) {
            auto name = fs::relative(it->path(), folder).string();
            // The symlink check comes first because is_directory follows links, so a link to a
            // folder would otherwise be listed with "/".
            if (it->is_symlink())
                name += "@";
            else if (it->is_directory())
                name += "/";
            // Order follows the directory iterator and is unspecified, which is why most checks
            // use unordered matchers.
            entries.push_back(name);
        }
        return entries;
    }
    std::string archive(const std::string& name, RarFormat format, const std::vector<RarEntry>& entries,
                        const vx::tests::RarOptions& options = {}) {
        const auto path = (root / name).string();
        // Files land directly in root; the same name in a later call overwrites the earlier
        // archive.
        vx::tests::writeRarArchive(path, format, entries, options);
        return path;
    }
};

TEST_F(RarArchiveTest, EntriesUnpackByteForByteUnderTheirNamesWithoutLinks) {
    // 300 KiB of seeded random bytes, large enough to need several reads.
    const std::string big = randomBytes(300 * 1024); // read in several blocks
    std::vector<RarEntry> entries = {
        {"test.txt", "test text document\r\n"},
        {"testdir", "", Kind::Folder},
        {"testdir/big.bin", big},
        {"testemptydir", "", Kind::Folder},
        {"testlink", "test.txt", Kind::Symlink},
        {"表だよ/新しいフォルダ", "", Kind::Folder},
        {"表だよ/漢字長いファイル名long-filename-in-漢字.txt", "kanji"},
        {"👋🌎 Привет Ελληνικά עברית.txt", "several scripts, and letters beyond 16 bits"},
        {"empty.txt", ""},
    };
    for (const RarFormat format : Formats) {
        auto these = entries;
        // Only Rar5 gets a hard link, so skippedLinks is expected to hold 2 entries there
        // (testlink and hard) and 1 for Rar4 (testlink).
        if (format == RarFormat::Rar5)
            these.push_back({"hard", "test.txt", Kind::Hardlink});
        const std::string name = vx::tests::formatName(format);
        const auto out = root / ("out " + name);
        const auto result = UUnRarUtil::unRarFile(archive(name + ".rar", format, these), out.string());
        EXPECT_TRUE(result.succeeded()) << name << ": " << result.message();
        EXPECT_EQ(result.skippedLinks.size(), format == RarFormat::Rar5 ? 2u : 1u) << name;
        // Neither link appears on disk, while every folder does, including the empty ones.
        EXPECT_THAT(tree(out),
                    UnorderedElementsAreArray<std::string>(
                        {"test.txt", "testdir/", "testdir/big.bin", "testemptydir/", "表だよ/",
                         "表だよ/新しいフォルダ/", "表だよ/漢字長いファイル名long-filename-in-漢字.txt",
                         "👋🌎 Привет Ελληνικά עברית.txt", "empty.txt"}))
            << name;
        // Walks the original list, without the hard link; a missing file is already caught by the
        // tree check above.
        for (const auto& e : entries)
            if (e.kind == Kind::File && fs::exists(out / e.name)) {
                EXPECT_EQ(readFile(out / e.name), e.data) << name << " " << e.name;
            }
    }
}

TEST_F(RarArchiveTest, NamesThatLeaveTheFolderAreRefused) {
    for (const RarFormat format : Formats) {
        const std::string name = vx::tests::formatName(format);
        // Nesting out one level down means an entry such as "../up.txt" escaping to root/name
        // would show up in tree(root/name).
        const auto out = root / name / "out";
        const auto path = archive(name + ".rar", format,
                                  {{"../up.txt", "x"}, {"in/../../../up2.txt", "x"}, {"kept.txt", "k"}});
        const auto result = UUnRarUtil::unRarFile(path, out.string());
        EXPECT_EQ(result.status, RarExtractResult::Status::Failed) << name;
        // Refused names are reported in archive order, and the refusal does not stop kept.txt from
        // being written.
        EXPECT_THAT(result.failedEntries, ElementsAre("../up.txt", "in/../../../up2.txt")) << name;
        EXPECT_THAT(tree(root / name), UnorderedElementsAre("out/", "out/kept.txt")) << name;
    }
}

TEST_F(RarArchiveTest, ANameThatIsNotUnicodeIsReadAsGb18030) {
    RarEntry legacy{"\xD6\xD0\xCE\xC4.txt", "zhongwen"}; // "中文.txt" in GB 18030, no Unicode flag
    // rawName writes the name bytes as given, without the Unicode flag, so the unpacker must
    // choose the encoding itself.
    legacy.rawName = true;
    const auto out = root / "gb";
    const auto result = UUnRarUtil::unRarFile(archive("gb.rar", RarFormat::Rar4, {legacy}), out.string());
    EXPECT_TRUE(result.succeeded()) << result.message();
    EXPECT_THAT(tree(out), ElementsAre("中文.txt"));
    EXPECT_EQ(readFile(out / "中文.txt"), "zhongwen");
}

// A checksum that does not match: the data's own leaves no file (the others unpack), the header's
// stops the walk where it stands.
TEST_F(RarArchiveTest, ABadChecksumLeavesNoFileForItsEntry) {
    RarEntry badData{"damaged.txt", std::string(5000, 'd')};
    badData.badDataCrc = true;
    RarEntry badHeader{"unreadable.txt", "u"};
    badHeader.badHeaderCrc = true;
    for (const RarFormat format : Formats) {
        const std::string name = vx::tests::formatName(format);
        // Both damaged variants reuse bad.rar but extract into separate folders named after the
        // damaged entry.
        for (const auto& damaged : {badData, badHeader}) {
            const auto out = root / (name + damaged.name);
            const auto path = archive("bad.rar", format, {{"a.txt", "A"}, damaged, {"c.txt", "C"}});
            const auto result = UUnRarUtil::unRarFile(path, out.string());
            EXPECT_EQ(result.status, RarExtractResult::Status::Failed) << name << " " << damaged.name;
            if (damaged.badDataCrc) {
                EXPECT_THAT(result.failedEntries, ElementsAre("damaged.txt")) << name;
                EXPECT_THAT(tree(out), UnorderedElementsAre("a.txt", "c.txt")) << name;
            } else {
                // A header checksum failure is reported under the archive path instead of an entry
                // name, and only a.txt, which comes before the damage, is written.
                EXPECT_THAT(result.failedEntries, ElementsAre(path)) << name;
                EXPECT_THAT(tree(out), ElementsAre("a.txt")) << name;
            }
            // Read into memory, a damaged entry gives nothing.
            RarArchive reader;
            reader.unrarOpenFile(path);
            EXPECT_FALSE(reader.extractStream(damaged.name).has_value()) << name << " " << damaged.name;
        }
    }
}

TEST_F(RarArchiveTest, EncryptedArchivesFailCleanly) {
    for (const RarFormat format : Formats) {
        const std::string name = vx::tests::formatName(format);
        const auto entries = archive(name + " entries.rar", format, HalfEncrypted);
        const auto headers =
            archive(name + " headers.rar", format, HalfEncrypted, {.encryptedHeaders = true});
        // The test expects neither an empty password nor "password" to unlock the entries; both
        // give the same status and message.
        for (const std::string password : {"", "password"}) {
            const auto out = root / (name + password);
            // A null progress pointer must be accepted.
            auto result = UUnRarUtil::unRarFile(entries, out.string(), password, nullptr);
            EXPECT_EQ(result.status, RarExtractResult::Status::WrongPasswordOrUnsupportedEncryption) << name;
            EXPECT_EQ(result.message(), "wrong password or unsupported encryption");
            EXPECT_THAT(result.failedEntries, UnorderedElementsAre("b.txt", "d.txt")) << name;
            // The entries stored without encryption come out whole; the others leave nothing.
            EXPECT_THAT(tree(out), UnorderedElementsAre("a.txt", "c.txt")) << name;
            EXPECT_EQ(readFile(out / "a.txt"), "This is from a.txt") << name;

            // Encrypted headers: not even the names can be read.
            const auto hidden = root / (name + password + " hidden");
            result = UUnRarUtil::unRarFile(headers, hidden.string(), password, nullptr);
            EXPECT_EQ(result.status, RarExtractResult::Status::WrongPasswordOrUnsupportedEncryption) << name;
            EXPECT_THAT(result.failedEntries, ElementsAre(headers)) << name;
            // The output folder may not be created at all, or may be left empty.
            EXPECT_TRUE(!fs::exists(hidden) || fs::is_empty(hidden)) << name;
        }
        RarArchive listing;
        listing.unrarOpenFile(headers);
        // With encrypted headers the listing is empty as well.
        EXPECT_TRUE(listing.unrarListFiles().empty()) << name;
    }
}

TEST_F(RarArchiveTest, ListsNamesAndReadsOneEntryIntoMemory) {
    for (const RarFormat format : Formats) {
        const std::string name = vx::tests::formatName(format);
        const auto path = archive("list.rar", format,
                                  {{"abcdefghijklmnopqrsテスト.txt", "unicode"},
                                   {"testdir", "", Kind::Folder},
                                   {"testdir/test.txt", "test text document\r\n"},
                                   encrypted("secret.txt", "secret")});
        RarArchive archive;
        archive.unrarOpenFile(path);
        EXPECT_THAT(archive.unrarListFiles(),
                    ElementsAre("abcdefghijklmnopqrsテスト.txt", "testdir", "testdir/test.txt", "secret.txt"))
            << name;
        // extractStream returns an optional byte vector; the comparison holds only when it is set
        // and equal byte for byte.
        EXPECT_EQ(archive.extractStream("testdir/test.txt"),
                  (std::vector<std::uint8_t>{'t', 'e', 's', 't', ' ', 't', 'e', 'x', 't',  ' ',
                                             'd', 'o', 'c', 'u', 'm', 'e', 'n', 't', '\r', '\n'}))
            << name;
        EXPECT_FALSE(archive.extractStream("nothing.txt").has_value()) << name;
        // An encrypted entry yields nothing in memory, matching its failure on disk.
        EXPECT_FALSE(archive.extractStream("secret.txt").has_value()) << name;
        // Only ASCII names are looked up.
        EXPECT_FALSE(archive.extractStream("abcdefghijklmnopqrsテスト.txt").has_value()) << name;
    }
    RarArchive missing;
    // Opening a missing archive leaves the listing empty, and a later extraction reports
    // CannotOpen.
    missing.unrarOpenFile((root / "none.rar").string());
    EXPECT_TRUE(missing.unrarListFiles().empty());
    EXPECT_EQ(missing.extractFileFrom("", (root / "x").string()).status,
              RarExtractResult::Status::CannotOpen);
}

TEST_F(RarArchiveTest, CancellationStopsBeforeTheNextEntryAndProgressIsReported) {
    // Counts progressFinished calls and sums the byte counts they report.
    struct Progress : IActionProgress {
        void progressFinished(std::uint32_t bytes) override {
            ++calls;
            total += bytes;
        }
        int calls = 0;
        std::uint64_t total = 0;
    };
    for (const RarFormat format : Formats) {
        const std::string name = vx::tests::formatName(format);
        const auto path = archive("c.rar", format,
                                  {{"test.txt", std::string(4000, 't')},
                                   {"testdir", "", Kind::Folder},
                                   {"testdir/test.txt", "second"}});
        Progress progress;
        const auto out = root / ("c " + name);
        // The check turns true once test.txt exists, so extraction is expected to stop before
        // testdir, leaving one file, one progress call and at least its 4000 bytes reported.
        ArchiveCancellation::setCheck([&] { return fs::exists(out / "test.txt"); });
        const auto result = UUnRarUtil::unRarFile(path, out.string(), "", &progress);
        EXPECT_EQ(result.status, RarExtractResult::Status::Cancelled) << name;
        EXPECT_THAT(tree(out), ElementsAre("test.txt")) << name;
        EXPECT_EQ(readFile(out / "test.txt"), std::string(4000, 't')) << name;
        EXPECT_EQ(progress.calls, 1) << name;
        EXPECT_GE(progress.total, 4000u) << name;
    }
}

} // namespace
} // namespace vx::test
