#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::media {

// How an audio stream is laid out. Fixed-rate formats (PCM) have one frame per packet; compressed
// formats have a packet size of 0 (packets vary) and the codec's frames per packet.
struct StreamDescription {
    double sampleRate = 0;
    std::uint32_t formatID = 0; // the codec's identifier
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;
};

// Where one packet of a variable-rate stream lies in the bytes a read returned.
struct PacketDescription {
    std::int64_t startOffset = 0;
    std::uint32_t dataByteSize = 0;
};

// An audio file opened for reading packet by packet. Opening checks that the file holds an audio
// stream the FFmpeg libraries can decode (one frame is decoded), so damaged or non-audio files fail
// to open instead of failing later.
class AudioFile {
public:
    using Bytes = std::vector<std::uint8_t>;

    static std::unique_ptr<AudioFile> open(const std::string& path);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    const StreamDescription& dataFormat() const { return format_; }
    // Seconds, from the container or, failing that, the packets found.
    double estimatedDuration() const { return duration_; }
    std::int64_t packetCount() const;
    std::uint32_t packetSizeUpperBound() const { return maxPacketSize_; }
    const Bytes& magicCookie() const { return cookie_; }
    // "title", "artist", "album", … as the file's tags name them (lower case), and
    // "approximate duration in seconds"; empty when the file has none of them.
    const std::map<std::string, std::string>& infoDictionary() const { return info_; }

    // Appends up to `count` packets from `start` that fit in `maxBytes` to `out`; answers how many.
    // Descriptions are added for variable-rate formats when `descriptions` is given.
    std::uint32_t readPackets(std::int64_t start, std::uint32_t count, std::size_t maxBytes, Bytes& out,
                              std::vector<PacketDescription>* descriptions);

private:
    AudioFile() = default;
    struct Packet {
        std::int64_t position;
        std::uint32_t size;
    };
    std::string path_;
    StreamDescription format_;
    double duration_ = 0;
    std::uint32_t maxPacketSize_ = 0;
    Bytes cookie_;
    std::map<std::string, std::string> info_;
    std::vector<Packet> packets_;              // compressed formats
    std::int64_t pcmStart_ = 0, pcmBytes_ = 0; // PCM: one run of frames
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

// The duration in seconds of any media file FFmpeg can open; none when it cannot be opened. A file
// that names no length of its own (an MP3 without a Xing or VBRI header) is read to its end for it:
// call it off the main thread. A worker asked to stop meanwhile gets FFmpeg's guess.
std::optional<double> mediaDuration(const std::string& path);

} // namespace vx::platform::media
