/*
 * Checks BluetoothPacket's framing. A packet is a 4-byte count from DataUtil, then that many file
 * bytes, then a record's XML. generateSendData reads the chunk a record names; genreateCustomData
 * frames a record with a zero count; parserReceiveData splits a packet back, refusing any count
 * that leaves no whole record. SendFolder opens each item of a tree, leaves access times alone,
 * and discards a read-ahead chunk once the file changes. SourceFile writes bytes to a temporary
 * file and removes it when destroyed.
 */
#include "transfer/session/BluetoothPacket.hpp"

#include "common/DataUtil.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

using Bytes = BluetoothPacket::Bytes;

// Builds a packet by hand with any count, including counts that disagree with the bytes after
// them.
Bytes withPrefix(std::int32_t length, const Bytes& rest) {
    auto packet = DataUtil::intToNSData(length);
    packet.insert(packet.end(), rest.begin(), rest.end());
    return packet;
}

// Byte i is (i*7+3) mod 256. Since 7 is odd, the pattern repeats only every 256 bytes, so a chunk
// read from a wrong offset shows different bytes.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

class SourceFile {
public:
    explicit SourceFile(const Bytes& content)
        : path_(std::filesystem::temp_directory_path() / ("vx-packet-" + std::to_string(::getpid()))) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }
    ~SourceFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Chunks are [start, end) of a 100'000-byte file. The third case asks for 81920..122880, but the
// file ends first, so 100'000 - 81920 = 18080 bytes go. A folder sends no bytes whatever its
// range.
TEST(BluetoothPacketTest, ADataPacketCarriesTheChunkAndComesApartAgain) {
    const auto content = patterned(100'000);
    const SourceFile file(content);
    struct Case {
        const char* name;
        std::uint64_t start, end;
        bool isDir;
        std::size_t expected;
    };
    const Case cases[] = {
        {"first chunk", 0, 40960, false, 40960},
        {"middle chunk", 40960, 81920, false, 40960},
        {"file shorter than the record says", 81920, 122880, false, 100'000 - 81920},
        {"empty file", 0, 0, false, 0},
        {"folder", 0, 40960, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BluetoothData record;
        record.start = c.start, record.end = c.end, record.isDir = c.isDir, record.filepath = "/f.bin";
        const auto packet = BluetoothPacket::generateSendData(&record, file.path());
        ASSERT_TRUE(packet);
        // The count holds the bytes actually read, not end - start.
        EXPECT_EQ(DataUtil::readInt(*packet, 0), static_cast<std::int32_t>(c.expected));
        const auto parsed = BluetoothPacket::parserReceiveData(*packet);
        ASSERT_TRUE(parsed);
        // For a folder the expected range is empty, so start plays no part.
        const auto from = content.begin() + static_cast<std::ptrdiff_t>(c.isDir ? 0 : c.start);
        EXPECT_EQ(Bytes(parsed->fileBytes.begin(), parsed->fileBytes.end()),
                  Bytes(from, from + static_cast<std::ptrdiff_t>(c.expected)));
        // The record comes back equal, so the XML after the file bytes is the record unchanged.
        EXPECT_EQ(*parsed->record, record);
    }
}

TEST(BluetoothPacketTest, SendingRefusesWhatCannotBeSent) {
    // Refused: a null record, end before start, a range one byte over kMaxChunkBytes, a missing
    // file, and a null record for a custom packet.
    const SourceFile file(patterned(10));
    BluetoothData backwards;
    backwards.start = 8, backwards.end = 4;
    BluetoothData huge;
    huge.end = BluetoothPacket::kMaxChunkBytes + 1ULL;
    BluetoothData fine;
    fine.end = 4;
    EXPECT_FALSE(BluetoothPacket::generateSendData(nullptr, file.path()));
    EXPECT_FALSE(BluetoothPacket::generateSendData(&backwards, file.path()));
    EXPECT_FALSE(BluetoothPacket::generateSendData(&huge, file.path()));
    EXPECT_FALSE(BluetoothPacket::generateSendData(&fine, file.path() + ".missing"));
    EXPECT_FALSE(BluetoothPacket::genreateCustomData(nullptr));
}

TEST(BluetoothPacketTest, ACustomPacketIsFourZeroBytesAndTheXml) {
    BluetoothData status;
    status.transferType = BluetoothData::kTypeReply;
    status.transferResult = 8;
    const auto packet = BluetoothPacket::genreateCustomData(&status);
    ASSERT_TRUE(packet);
    // A custom packet is a zero count followed by the record's XML exactly as xmlData writes it.
    EXPECT_EQ(*packet, withPrefix(0, status.xmlData()));
}

TEST(BluetoothPacketTest, BrokenPacketsAreDropped) {
    const auto xml = [] {
        BluetoothData record;
        record.end = 3;
        return record.xmlData();
    }();
    struct Case {
        const char* name;
        Bytes packet;
    };
    // Each packet fails to leave a whole record after its counted bytes. A count equal to the
    // XML's size leaves none, and some counts run past the end, exceed kMaxChunkBytes or are
    // negative. Two bytes followed by pattern is no XML, and the last case lacks its final 8
    // bytes.
    const Case cases[] = {
        {"empty", {}},
        {"only the prefix", withPrefix(0, {})},
        {"count leaves no XML", withPrefix(static_cast<std::int32_t>(xml.size()), xml)},
        {"count past the end", withPrefix(0x7FFF'FFFF, xml)},
        {"count above the chunk limit",
         withPrefix(static_cast<std::int32_t>(BluetoothPacket::kMaxChunkBytes + 1),
                    patterned(BluetoothPacket::kMaxChunkBytes + 200))},
        {"negative count", withPrefix(-1, xml)},
        {"garbage after the bytes", withPrefix(2, patterned(50))},
        {"truncated XML", withPrefix(0, Bytes(xml.begin(), xml.end() - 8))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(BluetoothPacket::parserReceiveData(c.packet));
    }
}

// With a count of 40960, the XML begins right after 40960 patterned bytes. An off-by-one split
// would leave pattern bytes in front of the XML, and the parse would fail.
TEST(BluetoothPacketTest, ByteCountDecidesWhereTheXmlBegins) {
    BluetoothData record;
    record.end = 40960;
    const auto chunk = patterned(40960);
    auto body = chunk;
    const auto xml = record.xmlData();
    body.insert(body.end(), xml.begin(), xml.end());
    const auto packet = withPrefix(40960, body);
    const auto parsed = BluetoothPacket::parserReceiveData(packet);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Bytes(parsed->fileBytes.begin(), parsed->fileBytes.end()), chunk);
    // Taken in place, not copied.
    EXPECT_EQ(parsed->fileBytes.data(), packet.data() + BluetoothPacket::prefixSize());
    EXPECT_EQ(parsed->record->end, 40960u);
}

// The items of a tree are opened by name in their folder, held open while its items go: each opens
// the right file whatever folder came before, and only plain files (a link to one included) open.
TEST(BluetoothPacketTest, ASendFolderOpensEachItemOfATree) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vx-send-folder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    auto write = [&](const char* name, std::size_t size) {
        std::ofstream(root / name, std::ios::binary) << std::string(size, 'x');
    };
    // Sizes 1, 22 and 333 tell the files apart, and the link in a points to b's file.
    write("a/one.txt", 1), write("a/two.txt", 22), write("b/three.txt", 333);
    fs::create_symlink(root / "b/three.txt", root / "a/link.txt");
    // A named pipe, which is no plain file, so opening it must give nullptr.
    ASSERT_EQ(::mkfifo((root / "b/pipe").c_str(), 0600), 0);
    struct Case {
        const char* item;
        std::optional<std::uint64_t> size;
    };
    // The order alternates folders and returns to a after b, so each open must find its own folder
    // rather than the one used last. The folder b, the pipe and a missing name give nullptr.
    const Case cases[] = {
        {"a/one.txt", 1},  {"a/two.txt", 22},        {"b/three.txt", 333}, {"a/link.txt", 333},
        {"a/one.txt", 1},  {"b/pipe", std::nullopt}, {"b", std::nullopt},  {"b/missing", std::nullopt},
        {"a/two.txt", 22},
    };
    SendFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const auto file = folder.open((root / c.item).string());
        ASSERT_EQ(file != nullptr, c.size.has_value());
        if (!file)
            continue;
        EXPECT_EQ(file->size(), *c.size);
        EXPECT_EQ(file->path(), (root / c.item).string());
        char byte = 0;
        // pread at offset 0 reads through the descriptor and checks that it names one of the
        // x-filled files.
        EXPECT_EQ(::pread(file->fd(), &byte, 1, 0), 1);
        EXPECT_EQ(byte, 'x');
    }
    fs::remove_all(root);
}

// Sending a file is no reading by the user: its access time stays.
TEST(BluetoothPacketTest, SendingLeavesAFilesAccessTime) {
    const SourceFile file(patterned(100));
    // Both times are set to a fixed second, so a changed access time would show in the stat below.
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.path().c_str(), old, 0), 0);
    SendFolder folder;
    const auto sent = folder.open(file.path());
    ASSERT_TRUE(sent);
    BluetoothData record;
    record.end = 100;
    // The chunk is read through the descriptor that SendFolder opened, not by path.
    ASSERT_TRUE(BluetoothPacket::generateSendData(&record, sent->fd()));
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, 1'000'000'000);
}

// A chunk read ahead is sent only while the file is as it was when read: a file that changed since
// (its size, or its bytes with its modification time), or another chunk asked for, is read anew.
TEST(BluetoothPacketTest, AChunkReadAheadIsTakenOnlyWhileTheFileIsUnchanged) {
    const Bytes before = patterned(300);
    Bytes after = before;
    for (auto& byte : after)
        byte = static_cast<std::uint8_t>(byte ^ 0xff);
    struct Case {
        const char* name;
        bool rewrite;         // other bytes of the same length, the modification time moved
        std::size_t truncate; // 0: the length stays
        std::uint64_t asked;  // the chunk's start
        Bytes sent;
    } cases[] = {
        {"unchanged", false, 0, 100, Bytes(before.begin() + 100, before.begin() + 200)},
        {"rewritten", true, 0, 100, Bytes(after.begin() + 100, after.begin() + 200)},
        {"cut inside the chunk", false, 150, 100, Bytes(before.begin() + 100, before.begin() + 150)},
        {"another chunk asked", false, 0, 200, Bytes(before.begin() + 200, before.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceFile file(before);
        // A fixed starting time, so the rewrite case can move it forward by exactly one second.
        const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.path().c_str(), old, 0), 0);
        SendFolder folder;
        const auto sent = folder.open(file.path());
        ASSERT_TRUE(sent);
        sent->readAhead(100, 100);
        if (c.rewrite) {
            std::fstream(file.path(), std::ios::in | std::ios::out | std::ios::binary)
                .write(reinterpret_cast<const char*>(after.data()),
                       static_cast<std::streamsize>(after.size()));
            const timespec later[2] = {{1'000'000'001, 0}, {1'000'000'001, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.path().c_str(), later, 0), 0);
        }
        if (c.truncate) {
            ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(c.truncate)), 0);
        }
        Bytes packet;
        ASSERT_TRUE(sent->chunk(c.asked, 100, packet));
        // chunk yields only the count and the file bytes, with no XML after them.
        EXPECT_EQ(packet, withPrefix(static_cast<std::int32_t>(c.sent.size()), c.sent));
    }
}

} // namespace
} // namespace vx
