#include "transfer/session/BluetoothPacket.hpp"

#include "common/DataUtil.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

// Room for the record after the chunk, so that writing it does not move the chunk: its fixed part
// and two long paths.
constexpr std::size_t kXmlRoom = 16 * 1024;

BluetoothPacket::Bytes packetOf(std::span<const std::uint8_t> fileBytes, const BluetoothData& record) {
    const auto length = DataUtil::intToNSData(static_cast<std::int32_t>(fileBytes.size()));
    // Room for a record with two long paths, so that writing it does not move the packet again and
    // again: most packets are replies, one per item.
    BluetoothPacket::Bytes packet;
    packet.reserve(length.size() + fileBytes.size() + 512 + record.filepath.size() +
                   record.relativePath.size());
    packet.insert(packet.end(), length.begin(), length.end());
    packet.insert(packet.end(), fileBytes.begin(), fileBytes.end());
    record.appendXmlData(packet);
    return packet;
}

} // namespace

std::optional<BluetoothPacket::Bytes> BluetoothPacket::generateSendData(const BluetoothData* record,
                                                                        const std::string& path) {
    if (record && record->isDir)
        return genreateCustomData(record);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto packet = generateSendData(record, fd);
    if (fd >= 0)
        ::close(fd);
    return packet;
}

std::optional<BluetoothPacket::Bytes> BluetoothPacket::generateSendData(const BluetoothData* record, int fd) {
    if (!record)
        return std::nullopt;
    if (record->isDir)
        return genreateCustomData(record);
    if (record->end < record->start)
        return std::nullopt;
    Bytes packet;
    if (!readChunk(fd, record->start, static_cast<std::size_t>(record->end - record->start), packet))
        return std::nullopt;
    record->appendXmlData(packet);
    return packet;
}

bool BluetoothPacket::readChunk(int fd, std::uint64_t start, std::size_t wanted, Bytes& packet) {
    if (fd < 0 || wanted > kMaxChunkBytes)
        return false;
    // The chunk is read straight into the packet, after room for its length.
    packet.reserve(prefixSize() + wanted + kXmlRoom);
    packet.resize(prefixSize() + wanted);
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t read =
            ::pread(fd, packet.data() + prefixSize() + got, wanted - got, static_cast<off_t>(start + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return false; // not a short file: nothing of it may pass for its end
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    // A file shorter than the record says sends what is there; L tells the peer how much.
    const auto length = DataUtil::intToNSData(static_cast<std::int32_t>(got));
    std::copy(length.begin(), length.end(), packet.begin());
    packet.resize(prefixSize() + got);
    return true;
}

std::optional<BluetoothPacket::Bytes> BluetoothPacket::genreateCustomData(const BluetoothData* record) {
    if (!record)
        return std::nullopt;
    return packetOf({}, *record);
}

namespace {

// The chunk and the record after it, the record read by `read` (strict, or tolerant of damage).
template <typename Read>
std::optional<BluetoothPacket::Parsed> parsePacket(std::span<const std::uint8_t> packet, Read read) {
    if (packet.size() <= BluetoothPacket::prefixSize())
        return std::nullopt;
    const std::int32_t length = DataUtil::readInt(packet, 0);
    if (length < 0 || static_cast<std::uint32_t>(length) > BluetoothPacket::kMaxChunkBytes)
        return std::nullopt;
    const std::size_t xmlStart = BluetoothPacket::prefixSize() + static_cast<std::size_t>(length);
    if (xmlStart >= packet.size())
        return std::nullopt;
    auto record = read(packet.subspan(xmlStart));
    if (!record)
        return std::nullopt;
    return BluetoothPacket::Parsed{packet.subspan(BluetoothPacket::prefixSize(), static_cast<std::size_t>(length)),
                                   std::move(record)};
}

} // namespace

std::optional<BluetoothPacket::Parsed>
BluetoothPacket::parserReceiveData(std::span<const std::uint8_t> packet) {
    return parsePacket(packet, [](auto xml) { return BluetoothData::bluetoothWithXmlData(xml); });
}

std::optional<BluetoothPacket::Parsed>
BluetoothPacket::parserDamagedData(std::span<const std::uint8_t> packet) {
    return parsePacket(packet, [](auto xml) { return BluetoothData::bluetoothWithDamagedXmlData(xml); });
}

std::unique_ptr<SendFile> SendFile::open(const std::string& path) {
    return openAt(AT_FDCWD, path.c_str(), path);
}

std::unique_ptr<SendFile> SendFile::openAt(int folder, const char* name, const std::string& path) {
    // Not blocking: a FIFO put in place of the file must not hold the loop. Sending is no reading
    // by the user: the file's access time stays (where the file is someone else's, the kernel
    // refuses that, and the time moves as for any read).
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int fd = ::openat(folder, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::openat(folder, name, flags);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SendFile>(new SendFile(fd, path, static_cast<std::uint64_t>(status.st_size),
                                                  status.st_mtim.tv_sec, status.st_mtim.tv_nsec));
}

SendFile::~SendFile() {
    ::close(fd_);
}

bool SendFile::look(std::uint64_t& size, std::int64_t& seconds, long& nanoseconds) const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        return false;
    size = static_cast<std::uint64_t>(status.st_size);
    seconds = status.st_mtim.tv_sec;
    nanoseconds = status.st_mtim.tv_nsec;
    return true;
}

bool SendFile::chunk(std::uint64_t start, std::size_t wanted, BluetoothPacket::Bytes& packet) {
    const bool checked = std::exchange(aheadChecked_, false);
    if (std::exchange(hasAhead_, false) && start == aheadStart_ && wanted == aheadWanted_) {
        std::uint64_t size = 0;
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        if (checked || (look(size, seconds, nanoseconds) && size == aheadSize_ && seconds == aheadSeconds_ &&
                        nanoseconds == aheadNanoseconds_)) {
            // The room of the packet given serves the next read ahead.
            packet.swap(ahead_);
            return true;
        }
    }
    return BluetoothPacket::readChunk(fd_, start, wanted, packet);
}

void SendFile::readAhead(std::uint64_t start, std::size_t wanted) {
    aheadChecked_ = false;
    hasAhead_ = look(aheadSize_, aheadSeconds_, aheadNanoseconds_) &&
                BluetoothPacket::readChunk(fd_, start, wanted, ahead_);
    aheadStart_ = start;
    aheadWanted_ = wanted;
}

void SendFile::readFirstAhead(std::size_t wanted) {
    // The look at the file when it was opened stands for the one readAhead takes.
    aheadChecked_ = false;
    aheadSize_ = size_;
    aheadSeconds_ = openSeconds_;
    aheadNanoseconds_ = openNanoseconds_;
    hasAhead_ = BluetoothPacket::readChunk(fd_, 0, wanted, ahead_);
    aheadStart_ = 0;
    aheadWanted_ = wanted;
}

bool SendFile::unchangedSinceOpened() {
    // Removed, or replaced by another file moved to its name, it has no name left.
    struct stat status {};
    const bool unchanged = ::fstat(fd_, &status) == 0 && status.st_nlink > 0 &&
                           static_cast<std::uint64_t>(status.st_size) == size_ &&
                           status.st_mtim.tv_sec == openSeconds_ &&
                           status.st_mtim.tv_nsec == openNanoseconds_;
    aheadChecked_ = unchanged && hasAhead_ && aheadSize_ == size_ && aheadSeconds_ == openSeconds_ &&
                    aheadNanoseconds_ == openNanoseconds_;
    return unchanged;
}

SendFolder::~SendFolder() {
    close();
}

void SendFolder::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::unique_ptr<SendFile> SendFolder::open(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
        return SendFile::open(path);
    const std::string_view folder(path.data(), slash);
    if (fd_ < 0 || path_ != folder) {
        close();
        fd_ = ::open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            return SendFile::open(path);
        path_ = folder;
    }
    return SendFile::openAt(fd_, path.c_str() + slash + 1, path);
}

} // namespace vx
