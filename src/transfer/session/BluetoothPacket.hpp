#pragma once

#include "transfer/session/BluetoothData.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vx {

// The packet on the peer session: a 4-byte little-endian count L, L bytes of the item, then the
// record's XML (at least one byte).
class BluetoothPacket {
public:
    using Bytes = BluetoothData::Bytes;

    // A chunk larger than this is neither sent nor accepted; chunks are tens of kilobytes.
    static constexpr std::uint32_t kMaxChunkBytes = 4 * 1024 * 1024;

    // fileBytes points into the packet that was parsed: valid while that packet is.
    struct Parsed {
        std::span<const std::uint8_t> fileBytes;
        BluetoothData::Ptr record;
    };

    static constexpr std::uint32_t prefixSize() { return 4; }

    // A data packet of `record` with bytes [start, end) of the file at `path`; a folder record
    // gives a packet without bytes. Nothing for no record, a file that cannot be opened, a range
    // that runs backwards or is larger than kMaxChunkBytes.
    static std::optional<Bytes> generateSendData(const BluetoothData* record, const std::string& path);
    // The same from a file already open for reading (read at the record's offsets; the descriptor's
    // position is left alone). A negative descriptor or a failed read sends nothing for a file
    // record; a file that ends early gives a shorter chunk, its length in the prefix.
    static std::optional<Bytes> generateSendData(const BluetoothData* record, int fd);
    // The count and bytes [start, start + wanted) of the file open as `fd` (fewer where the file
    // ends early, the count saying how many), written over `packet`, whose room is kept; the record's
    // XML goes after them. False when the read fails or `wanted` exceeds kMaxChunkBytes.
    static bool readChunk(int fd, std::uint64_t start, std::size_t wanted, Bytes& packet);
    // Four zero bytes and the record's XML; nothing for no record.
    static std::optional<Bytes> genreateCustomData(const BluetoothData* record);
    // Takes a packet from a peer apart; nothing when it is too short, its count is negative,
    // larger than kMaxChunkBytes or leaves no XML, or the XML is not a record.
    static std::optional<Parsed> parserReceiveData(std::span<const std::uint8_t> packet);
    // A packet that parserReceiveData refused only because its record's text holds characters XML
    // cannot carry (controls written as references), read with each as U+FFFD: enough to answer
    // the item as failed. Nothing for any other packet.
    static std::optional<Parsed> parserDamagedData(std::span<const std::uint8_t> packet);
};

// A file being sent, held open for reading from its first chunk to the item's end.
class SendFile {
public:
    // Empty when the file cannot be opened or is no plain file.
    static std::unique_ptr<SendFile> open(const std::string& path);
    // The file `name` in the folder open as `folder`; `path` is its whole path.
    static std::unique_ptr<SendFile> openAt(int folder, const char* name, const std::string& path);
    ~SendFile();
    SendFile(const SendFile&) = delete;
    SendFile& operator=(const SendFile&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The file's size when it was opened: the item is that long, whatever the file does meanwhile
    // (a file that shrinks shows in a short read).
    std::uint64_t size() const { return size_; }
    // Its modification time when it was opened, in nanoseconds.
    std::int64_t modified() const { return openSeconds_ * 1000000000 + openNanoseconds_; }
    // The chunk [start, start + wanted) as BluetoothPacket::readChunk writes it. Taken from what
    // readAhead read when that was this chunk and the file's size and modification time are still
    // what they were then; read now when they moved (a file changed meanwhile).
    bool chunk(std::uint64_t start, std::size_t wanted, BluetoothPacket::Bytes& packet);
    // Reads the chunk most likely asked for next while the peer still handles the last one: a
    // stop-and-wait transfer then does not wait for the read as well.
    void readAhead(std::uint64_t start, std::size_t wanted);
    // Reads the first chunk as the file is now, just opened (no second look at it): for a file
    // opened while the peer still handles the item before.
    void readFirstAhead(std::size_t wanted);
    // Whether the file's size and modification time are still those it was opened with: a file
    // opened ahead is then the item as if opened now, and its first chunk read ahead is taken
    // without another look.
    bool unchangedSinceOpened();

private:
    SendFile(int fd, std::string path, std::uint64_t size, std::int64_t seconds, long nanoseconds)
        : fd_(fd), path_(std::move(path)), size_(size), openSeconds_(seconds), openNanoseconds_(nanoseconds) {
    }
    // The file's size and modification time, as a read ahead is checked against them.
    bool look(std::uint64_t& size, std::int64_t& seconds, long& nanoseconds) const;
    int fd_;
    std::string path_;
    std::uint64_t size_;
    std::int64_t openSeconds_;
    long openNanoseconds_;
    BluetoothPacket::Bytes ahead_;
    bool hasAhead_ = false;
    // The file was looked at after the read ahead and found as it was.
    bool aheadChecked_ = false;
    std::uint64_t aheadStart_ = 0;
    std::size_t aheadWanted_ = 0;
    std::uint64_t aheadSize_ = 0;
    std::int64_t aheadSeconds_ = 0;
    long aheadNanoseconds_ = 0;
};

// The folder of the items being sent, held open while its items go: the files of a tree are opened by
// their name in it, so the kernel does not walk each one's whole path again.
class SendFolder {
public:
    SendFolder() = default;
    ~SendFolder();
    SendFolder(const SendFolder&) = delete;
    SendFolder& operator=(const SendFolder&) = delete;
    // As SendFile::open.
    std::unique_ptr<SendFile> open(const std::string& path);
    void close();

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace vx
