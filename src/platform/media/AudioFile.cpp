/*
 * Opens audio through FFmpeg once to learn the stream's layout and where its packets lie, then
 * serves packets by reading those byte ranges from the file with a plain stream rather than
 * through FFmpeg. open picks the best audio stream and opens its decoder. It then walks every
 * packet once, recording a single byte run for PCM or each packet's position and size otherwise,
 * and requires one frame to decode. The length comes from PacketSpan when FFmpeg only guessed it
 * from the bit rate. mediaDuration applies the same length rule without building an AudioFile.
 */
#include "platform/media/AudioFile.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/NumberText.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/media/FfmpegLog.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <limits>

namespace vx::platform::media {

namespace {

// Deleters for unique_ptr that call FFmpeg's freeing functions, which take a pointer to the
// pointer.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

bool isPcm(AVCodecID id) {
    // Relies on FFmpeg's codec enumeration listing the PCM codecs first among the audio codecs, up
    // to the ADPCM group.
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

void addTags(std::map<std::string, std::string>& info, const AVDictionary* tags) {
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this walks them all.
    while ((entry = av_dict_get(tags, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        std::string key(entry->key);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        // emplace keeps the first value under a lower-cased key, so container tags, added before
        // stream tags, win on a clash such as TITLE against Title.
        info.emplace(key, entry->value);
    }
}

// FFmpeg only guessed the length, from the bit rate of the first frames: an MP3 without a Xing or
// VBRI header, whose loud start over a quiet rest makes the guess far too short (2 s of 3).
bool lengthIsGuessed(const AVFormatContext& context) {
    return context.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

// From the start of the first packet seen to the end of the last: the length the packets tell.
class PacketSpan {
public:
    void add(const AVStream& stream, const AVPacket& packet) {
        // Falls back to the decode time; a packet with neither is left out.
        const std::int64_t at = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (at == AV_NOPTS_VALUE)
            return;
        const double unit = av_q2d(stream.time_base);
        first_ = std::min(first_, static_cast<double>(at) * unit);
        // Example: time base 1/44100, pts 44100 and duration 1152 give a start of 1.0 s and an end
        // of about 1.026 s; negative durations count as 0.
        end_ = std::max(end_, static_cast<double>(at + std::max<std::int64_t>(packet.duration, 0)) * unit);
    }
    std::optional<double> length() const {
        // None when no packet had a timestamp or the span is empty.
        return end_ > first_ ? std::optional(end_ - first_) : std::nullopt;
    }

private:
    double first_ = std::numeric_limits<double>::infinity();
    double end_ = -std::numeric_limits<double>::infinity();
};

} // namespace

struct AudioFile::Reader {
    foundation::InputFile in;
};

AudioFile::~AudioFile() = default;

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path) {
    AVFormatContext* raw = nullptr;
    quietFfmpegLog();
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return nullptr;
    const AVStream* stream = raw->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    // A sample rate of 0 or less is refused, since the packet-count duration below divides by it.
    if (!codec || parameters->sample_rate <= 0)
        return nullptr;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;

    std::unique_ptr<AudioFile> file(new AudioFile);
    file->path_ = path;
    // PCM also needs a block alignment, because it becomes the bytes per packet that packet counts
    // and reads divide by.
    const bool pcm = isPcm(parameters->codec_id) && parameters->block_align > 0;
    auto& f = file->format_;
    f.sampleRate = parameters->sample_rate;
    f.formatID = static_cast<std::uint32_t>(parameters->codec_id);
    f.channelsPerFrame = static_cast<std::uint32_t>(std::max(0, parameters->ch_layout.nb_channels));
    if (pcm) {
        f.bytesPerPacket = f.bytesPerFrame = static_cast<std::uint32_t>(parameters->block_align);
        f.framesPerPacket = 1;
        f.bitsPerChannel = static_cast<std::uint32_t>(av_get_bits_per_sample(parameters->codec_id));
        file->maxPacketSize_ = f.bytesPerPacket;
    } else {
        // This is 0 when the codec does not state it; the first decoded frame fills it in below.
        f.framesPerPacket = static_cast<std::uint32_t>(std::max(0, parameters->frame_size));
    }
    // extradata is the codec's set-up data, kept as the magic cookie.
    if (parameters->extradata_size > 0)
        file->cookie_.assign(parameters->extradata, parameters->extradata + parameters->extradata_size);

    // One pass over the packets: where each lies, and one decoded frame to prove the stream is sound.
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    bool decoded = false;
    PacketSpan span;
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == index && packet->size > 0) {
            span.add(*stream, *packet);
            // A packet without a file position cannot be read back by offset, so the file is
            // refused.
            if (packet->pos < 0)
                return nullptr;
            if (pcm) {
                // PCM packets are taken as one contiguous run from the first packet's position.
                // Example: block_align 4 and three 4096-byte packets give 12288 bytes, which is
                // 3072 packets.
                if (file->pcmBytes_ == 0)
                    file->pcmStart_ = packet->pos;
                file->pcmBytes_ += packet->size;
            } else {
                file->packets_.push_back({packet->pos, static_cast<std::uint32_t>(packet->size)});
                file->maxPacketSize_ =
                    std::max(file->maxPacketSize_, static_cast<std::uint32_t>(packet->size));
            }
            // Decoding runs only until the first frame comes out. A decoder may want several
            // packets before it yields one, so each packet is fed until one does; later packets
            // are only indexed.
            if (!decoded && avcodec_send_packet(decoder.get(), packet.get()) >= 0 &&
                avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
                decoded = true;
                if (f.framesPerPacket == 0)
                    f.framesPerPacket = static_cast<std::uint32_t>(frame->nb_samples);
            }
        }
        av_packet_unref(packet.get());
    }
    // Draining with a null packet gets a frame from decoders that hold their output back until the
    // end.
    if (!decoded && avcodec_send_packet(decoder.get(), nullptr) >= 0 &&
        avcodec_receive_frame(decoder.get(), frame.get()) >= 0)
        decoded = true;
    if (!decoded)
        return nullptr;

    // The container duration is in AV_TIME_BASE units (microseconds). Failing both sources, 100
    // packets of 1152 frames at 44100 Hz, for example, give about 2.61 s.
    if (const auto length = span.length(); length && lengthIsGuessed(*raw))
        file->duration_ = *length;
    else if (raw->duration != AV_NOPTS_VALUE && raw->duration > 0)
        file->duration_ = double(raw->duration) / AV_TIME_BASE;
    else
        file->duration_ = double(file->packetCount()) * f.framesPerPacket / f.sampleRate;
    addTags(file->info_, raw->metadata);
    addTags(file->info_, stream->metadata);
    // Assigned, so it replaces any tag of the same name.
    file->info_["approximate duration in seconds"] = foundation::fixedText(file->duration_, 3);

    file->reader_ = std::make_unique<Reader>();
    // Opened last, for readPackets, which seeks to the recorded positions; failing to open it
    // fails the whole open.
    file->reader_->in.open(path, std::ios::binary);
    if (!file->reader_->in)
        return nullptr;
    return file;
}

std::int64_t AudioFile::packetCount() const {
    if (format_.bytesPerPacket > 0)
        return pcmBytes_ / format_.bytesPerPacket;
    return static_cast<std::int64_t>(packets_.size());
}

std::uint32_t AudioFile::readPackets(std::int64_t start, std::uint32_t count, std::size_t maxBytes,
                                     Bytes& out, std::vector<PacketDescription>* descriptions) {
    auto& in = reader_->in;
    const std::int64_t total = packetCount();
    if (start < 0 || start >= total || count == 0)
        return 0;
    // Appends at the end of out and trims it to what was actually read. clear drops an end-of-file
    // state left by an earlier read so the seek works. The result is true only for a full read.
    const auto readAt = [&](std::int64_t position, std::size_t size) {
        const std::size_t at = out.size();
        out.resize(at + size);
        in.clear();
        in.seekg(position);
        in.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(size));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount()));
        out.resize(at + got);
        return got == size;
    };
    if (format_.bytesPerPacket > 0) {
        // Example: 4-byte frames and maxBytes 10000 fit 2500 packets, while a maxBytes below one
        // frame gives 0. No descriptions are made for PCM.
        const std::int64_t fit = static_cast<std::int64_t>(maxBytes / format_.bytesPerPacket);
        const std::int64_t n = std::min({std::int64_t(count), total - start, fit});
        if (n <= 0 ||
            !readAt(pcmStart_ + start * format_.bytesPerPacket, std::size_t(n * format_.bytesPerPacket)))
            return 0;
        return static_cast<std::uint32_t>(n);
    }
    std::uint32_t n = 0;
    std::size_t used = 0;
    for (std::int64_t i = start; i < total && n < count; ++i, ++n) {
        const Packet& p = packets_[static_cast<std::size_t>(i)];
        // Stops at the first packet that does not fit, so if the first one is too big nothing is
        // read.
        if (used + p.size > maxBytes)
            break;
        const std::size_t before = out.size();
        if (!readAt(p.position, p.size)) {
            out.resize(before);
            break; // the file changed under us: stop as at its end
        }
        if (descriptions)
            descriptions->push_back({static_cast<std::int64_t>(before), p.size});
        used += p.size;
    }
    return n;
}

std::optional<double> mediaDuration(const std::string& path) {
    AVFormatContext* raw = nullptr;
    quietFfmpegLog();
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0 || raw->duration == AV_NOPTS_VALUE ||
        raw->nb_streams == 0)
        return std::nullopt;
    if (lengthIsGuessed(*raw)) {
        // The packets tell: all of them are read (their headers, for an MP3). A worker asked to stop
        // keeps the guess.
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        PacketSpan span;
        bool cancelled = false;
        // Cancellation is checked before each packet; a failed packet allocation skips the loop
        // and keeps the guess.
        while (packet && !(cancelled = foundation::WorkerThread::currentIsCancelled()) &&
               av_read_frame(raw, packet.get()) >= 0) {
            span.add(*raw->streams[packet->stream_index], *packet);
            av_packet_unref(packet.get());
        }
        if (const auto length = span.length(); length && !cancelled)
            return length;
    }
    return double(raw->duration) / AV_TIME_BASE;
}

} // namespace vx::platform::media
