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
    EXPECT_EQ(infos[0].crc32, crc32(0, reinterpret_cast<const Bytef*>(a.data()), 10000));
    EXPECT_EQ(infos[1].level, 0);
    EXPECT_FALSE(infos[1].crypted);

    EXPECT_FALSE(zip.locateFileInZip("A.TXT"));
    ASSERT_TRUE(zip.locateFileInZip("b.bin"));
    auto stream = zip.readCurrentFileInZip();
    std::vector<std::uint8_t> buffer(1000);
    std::string read;
    while (const auto n = stream->readDataWithBuffer(buffer))
        read.append(reinterpret_cast<const char*>(buffer.data()), n);
    stream->finishedReading();
    EXPECT_EQ(read, readFile(root / "src/b.bin"));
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
    while (stream->readDataWithBuffer(buffer) > 0) {
    }
    try {
        stream->finishedReading();
        FAIL() << "no exception";
    } catch (const ZipException& e) {
        EXPECT_EQ(e.reason(), "Error in closing 'bad.txt' in the zipfile");
        EXPECT_NE(e.error(), 0);
    }
}

TEST_F(ZipFileTest, PasswordEntriesOpenWithInfoZipAndAppendKeepsOldEntries) {
    const std::string data = "confidential " + std::string(5000, 'c');
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    {
        ZipFile zip((root / "p.zip").string(), ZipFile::ZipFileModeCreate);
        auto stream = zip.writeFileInZipWithName("secret.txt", ZipClock::now(), 9, std::string("pw"),
                                                 static_cast<std::uint32_t>(crc));
        stream->writeData(data.data(), data.size());
        stream->finishedWriting();
        zip.close();
    }
    {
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
    EXPECT_THROW(ZipFile((root / "p.zip").string(), 7), ZipException);
}

} // namespace
} // namespace vx::test
