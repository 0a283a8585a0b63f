/*
 * Tests ZipFile directly: reading archives written by Info-ZIP and Python, writing entries at
 * several levels with and without a password, and appending to an existing archive. Reading is
 * locate or goToFirstFileInZip, then readCurrentFileInZip for a stream, then readDataWithBuffer
 * until it returns 0, then finishedReading, which is where a CRC mismatch shows. Writing is
 * writeFileInZipWithName, writeData, finishedWriting and finally close.
 */
#include "ArchiveTestSupport.hpp"

#include "framework/archive/ZipException.hpp"
#include "framework/archive/ZipFile.hpp"
#include "framework/archive/ZipReadStream.hpp"
#include "framework/archive/ZipWriteStream.hpp"

#include <zlib.h>

namespace vx::test {
namespace {

class ZipFileTest : public ArchiveTest {};

TEST_F(ZipFileTest, ReadsWhatInfoZipWrote) {
    writeFile(root / "src/a.txt", std::string(10000, 'a'));
    writeFile(root / "src/b.bin", randomBytes(3000));
    // Two zip runs on one archive: a.txt deflated at level 9, then b.bin added stored at level 0.
    ASSERT_EQ(run("cd '" + root.string() + "/src' && zip -q -9 ../z.zip a.txt && zip -q -0 ../z.zip b.bin"),
              0);
    ZipFile zip((root / "z.zip").string(), ZipFile::ZipFileModeUnzip);
    EXPECT_EQ(zip.numFilesInZip(), 2u);
    const auto infos = zip.listFileInZipInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].name, "a.txt");
    EXPECT_EQ(infos[0].length, 10000u);
    EXPECT_EQ(infos[0].level, 9);
    const std::string a(10000, 'a');
    // The stored CRC must equal zlib's crc32 over the same 10000 bytes.
    EXPECT_EQ(infos[0].crc32, crc32(0, reinterpret_cast<const Bytef*>(a.data()), 10000));
    EXPECT_EQ(infos[1].level, 0);
    EXPECT_FALSE(infos[1].crypted);

    // Lookup is case sensitive, so A.TXT does not find a.txt.
    EXPECT_FALSE(zip.locateFileInZip("A.TXT"));
    ASSERT_TRUE(zip.locateFileInZip("b.bin"));
    auto stream = zip.readCurrentFileInZip();
    std::vector<std::uint8_t> buffer(1000);
    std::string read;
    // The loop appends only the n bytes filled on each read and ends when a read returns 0.
    while (const auto n = stream->readDataWithBuffer(buffer))
        read.append(reinterpret_cast<const char*>(buffer.data()), n);
    stream->finishedReading();
    EXPECT_EQ(read, readFile(root / "src/b.bin"));
    // An archive opened for unzip refuses to start a new entry and throws.
    EXPECT_THROW(zip.writeFileInZipWithName("x", 9), ZipException);
    zip.close();
}

TEST_F(ZipFileTest, CrcMismatchRaisesOnFinishedReading) {
    ASSERT_EQ(
        python("import zipfile\n"
               "with zipfile.ZipFile('s.zip','w',zipfile.ZIP_STORED) as z: z.writestr('bad.txt','A'*100)\n"
               "d=bytearray(open('s.zip','rb').read()); i=d.find(b'A'*100); d[i]=ord('B')\n"
               "open('s.zip','wb').write(d)\n"),
        0);
    ZipFile zip((root / "s.zip").string(), ZipFile::ZipFileModeUnzip);
    zip.goToFirstFileInZip();
    auto stream = zip.readCurrentFileInZip();
    std::vector<std::uint8_t> buffer(4096);
    // Reading the damaged data raises nothing; the loop only drains it.
    while (stream->readDataWithBuffer(buffer) > 0) {
    }
    try {
        stream->finishedReading();
        FAIL() << "no exception";
    } catch (const ZipException& e) {
        // The reason names the entry whose close failed, and error carries a nonzero code.
        EXPECT_EQ(e.reason(), "Error in closing 'bad.txt' in the zipfile");
        EXPECT_NE(e.error(), 0);
    }
}

TEST_F(ZipFileTest, PasswordEntriesOpenWithInfoZipAndAppendKeepsOldEntries) {
    const std::string data = "confidential " + std::string(5000, 'c');
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    {
        ZipFile zip((root / "p.zip").string(), ZipFile::ZipFileModeCreate);
        // The password form takes the data's CRC before any data is written, so the CRC is
        // computed over the whole buffer up front.
        auto stream = zip.writeFileInZipWithName("secret.txt", ZipClock::now(), 9, std::string("pw"),
                                                 static_cast<std::uint32_t>(crc));
        stream->writeData(data.data(), data.size());
        stream->finishedWriting();
        zip.close();
    }
    {
        // Append mode keeps secret.txt and adds a stored entry with a non-ASCII name after it.
        ZipFile zip((root / "p.zip").string(), ZipFile::ZipFileModeAppend);
        auto stream = zip.writeFileInZipWithName("名前.txt", 0);
        stream->writeData("two", 3);
        stream->finishedWriting();
        zip.close();
    }
    EXPECT_TRUE(capture("unzip -p -P pw '" + (root / "p.zip").string() + "' secret.txt") == data);
    EXPECT_EQ(
        python("import zipfile,sys\nz=zipfile.ZipFile('p.zip')\n"
               "sys.exit(0 if z.read('名前.txt')==b'two' and z.getinfo('secret.txt').flag_bits&1 else 1)\n"),
        0);
    // 7 is none of the open modes, so the constructor throws.
    EXPECT_THROW(ZipFile((root / "p.zip").string(), 7), ZipException);
}

// One archive's entries share their compressor: each must start clean whatever came before it
// (level, password, a large or an empty entry).
TEST_F(ZipFileTest, EntriesOfMixedLevelsAndPasswordsInOneArchiveReadBackIntact) {
    struct Entry {
        const char* name;
        std::int32_t level;
        const char* password;
        std::string data;
    };
    // The order alternates large, empty, password, default-level and stored entries, so each one
    // follows a different kind of predecessor.
    const std::vector<Entry> entries = {
        {"big.bin", 9, nullptr, randomBytes(300000)},
        {"text.txt", 9, nullptr, std::string(200000, 't') + "end"},
        {"empty.txt", 9, nullptr, ""},
        {"fast.txt", 1, nullptr, std::string(70000, 'f')},
        {"locked.txt", 9, "pw", std::string(90000, 'l')},
        {"default.txt", -1, nullptr, "after a password " + std::string(1000, 'd')},
        {"stored.bin", 0, nullptr, randomBytes(5000)},
        {"last.txt", 9, nullptr, "tail"},
    };
    {
        ZipFile zip((root / "m.zip").string(), ZipFile::ZipFileModeCreate);
        for (const auto& e : entries) {
            const auto crc =
                crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
            // A password entry also needs a time, its level and the CRC; every other entry needs
            // only a name and a level.
            auto stream = e.password ? zip.writeFileInZipWithName(e.name, ZipClock::now(), e.level,
                                                                  std::string(e.password),
                                                                  static_cast<std::uint32_t>(crc))
                                     : zip.writeFileInZipWithName(e.name, e.level);
            // In two writes, so that an entry's data span calls.
            const std::size_t half = e.data.size() / 2;
            stream->writeData(e.data.data(), half);
            stream->writeData(e.data.data() + half, e.data.size() - half);
            stream->finishedWriting();
        }
        zip.close();
    }
    // unzip checks every entry with the one password; it is used only by locked.txt.
    EXPECT_EQ(run("unzip -tq -P pw '" + (root / "m.zip").string() + "' >/dev/null"), 0);
    ZipFile zip((root / "m.zip").string(), ZipFile::ZipFileModeUnzip);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(zip.locateFileInZip(e.name));
        // The level written, including -1 for the default, reads back unchanged from the entry's
        // info.
        EXPECT_EQ(zip.getCurrentFileInZipInfo().level, e.level == -1 ? -1 : e.level);
        // Entries without a password are opened with an empty one.
        auto stream = zip.readCurrentFileInZipWithPassword(e.password ? e.password : "");
        std::vector<std::uint8_t> buffer(4096);
        std::string read;
        while (const auto n = stream->readDataWithBuffer(buffer))
            read.append(reinterpret_cast<const char*>(buffer.data()), n);
        stream->finishedReading();
        // Compared with EXPECT_TRUE so that a mismatch does not print up to 300000 bytes.
        EXPECT_TRUE(read == e.data);
    }
}

} // namespace
} // namespace vx::test
