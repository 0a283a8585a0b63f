/*
 * Produces small real media files for tests. media_detail::Output owns the FFmpeg format and codec
 * contexts. writeTone and writeVideo fill in a codec context, call open, feed frames through send,
 * flush with send(nullptr), then write the trailer. Output's destructor releases whatever was
 * allocated on any early return. writeWav builds its file byte by byte without FFmpeg.
 */
#pragma once

// Writes small media files with the FFmpeg libraries, for tests that need real encoded audio/video.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vx::tests {

namespace media_detail {

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    ~Output() {
        avcodec_free_context(&codec);
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
    // Feeds one frame, then drains every packet the encoder has ready, moving timestamps from the
    // codec's time base to the stream's. A null frame flushes, and the loop then empties the
    // encoder. Write errors go unreported.
    bool send(AVFrame* frame) {
        if (avcodec_send_frame(codec, frame) < 0)
            return false;
        AVPacket* packet = av_packet_alloc();
        while (avcodec_receive_packet(codec, packet) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
        av_packet_free(&packet);
        return true;
    }
    // The codec has to be opened before its parameters are copied, because opening settles
    // frame_size and any global header. Tags are set before the header because the header carries
    // them.
    bool open(const std::string& path, const AVCodec* encoder,
              const std::map<std::string, std::string>& tags) {
        if (avcodec_open2(codec, encoder, nullptr) < 0)
            return false;
        stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(stream->codecpar, codec);
        // Only a request: avformat_write_header may choose another base, which is why send
        // rescales.
        stream->time_base = codec->time_base;
        for (const auto& [key, value] : tags)
            av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0);
        return avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
               avformat_write_header(format, nullptr) >= 0;
    }
};

} // namespace media_detail

// `seconds` of a mono tone encoded by `encoderName` ("libmp3lame", "aac", "pcm_s16le", …) into a file
// whose container follows the extension, with the given tags. False when this FFmpeg cannot do it.
inline bool writeTone(const std::string& path, const char* encoderName, int sampleRate, double seconds,
                      const std::map<std::string, std::string>& tags = {}) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder)
        return false;
    media_detail::Output out;
    if (avformat_alloc_output_context2(&out.format, nullptr, nullptr, path.c_str()) < 0)
        return false;
    out.codec = avcodec_alloc_context3(encoder);
    out.codec->sample_rate = sampleRate;
    av_channel_layout_default(&out.codec->ch_layout, 1);
    // Uses the first sample format the encoder lists, or S16 when it lists none.
    out.codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    out.codec->bit_rate = 64000;
    out.codec->time_base = {1, sampleRate};
    // Some containers want codec headers in extradata rather than in the stream.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!out.open(path, encoder, tags))
        return false;
    // Uses the encoder's fixed frame size, else 1024 when any size is taken (frame_size 0). For
    // aac at 44100 Hz for 1 s: 44 frames, 45056 samples, so the file runs slightly past `seconds`.
    const int perFrame = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    const auto total = static_cast<std::int64_t>(seconds * sampleRate);
    AVFrame* frame = av_frame_alloc();
    for (std::int64_t at = 0; at < total; at += perFrame) {
        frame->nb_samples = perFrame;
        frame->format = out.codec->sample_fmt;
        frame->sample_rate = sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &out.codec->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int i = 0; i < perFrame; ++i) {
            // A 440 Hz sine at 0.3 amplitude. Its phase comes from the absolute sample index, so
            // frame boundaries leave no jumps.
            const double v = 0.3 * std::sin(2 * M_PI * 440 * double(at + i) / sampleRate);
            // With one channel, planar and packed layouts coincide, so writing data[0] serves
            // both.
            switch (av_get_packed_sample_fmt(out.codec->sample_fmt)) {
            case AV_SAMPLE_FMT_S16:
                reinterpret_cast<std::int16_t*>(frame->data[0])[i] = std::int16_t(v * 32767);
                break;
            case AV_SAMPLE_FMT_S32:
                reinterpret_cast<std::int32_t*>(frame->data[0])[i] = std::int32_t(v * 2147483647.0);
                break;
            default:
                reinterpret_cast<float*>(frame->data[0])[i] = float(v);
            }
        }
        // Counted in samples, as the time base is 1/sampleRate.
        frame->pts = at;
        out.send(frame);
        // Drops the buffer so the next av_frame_get_buffer allocates a fresh one instead of
        // writing into one the encoder may still hold.
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    out.send(nullptr);
    return av_write_trailer(out.format) >= 0;
}

// `seconds` of 64x48 video at 10 frames a second (a key frame each half second) whose grey level
// rises each second, encoded as MPEG-4 part 2.
inline bool writeVideo(const std::string& path, double seconds) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder)
        return false;
    media_detail::Output out;
    if (avformat_alloc_output_context2(&out.format, nullptr, nullptr, path.c_str()) < 0)
        return false;
    out.codec = avcodec_alloc_context3(encoder);
    out.codec->width = 64;
    out.codec->height = 48;
    out.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    out.codec->time_base = {1, 10};
    out.codec->framerate = {10, 1};
    // At 10 frames a second, 5 frames make a key frame every half second.
    out.codec->gop_size = 5;
    out.codec->bit_rate = 200000;
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!out.open(path, encoder, {}))
        return false;
    AVFrame* frame = av_frame_alloc();
    for (int n = 0; n < int(seconds * 10); ++n) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = 64;
        frame->height = 48;
        av_frame_get_buffer(frame, 0);
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? 48 : 24;
            // Luma steps with n / 10: frames 0–9 are 40, 10–19 are 100. Chroma stays at 128.
            const int value = plane == 0 ? 40 + 60 * (n / 10) : 128;
            for (int y = 0; y < rows; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], value,
                            std::size_t(frame->linesize[plane]));
        }
        // Counted in frames, as the time base is 1/10.
        frame->pts = n;
        out.send(frame);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    out.send(nullptr);
    return av_write_trailer(out.format) >= 0;
}

// A 16-bit PCM WAV file written byte by byte.
inline void writeWav(const std::string& path, int sampleRate, int channels, std::uint32_t frames) {
    // Two bytes per sample per channel: 1000 stereo frames give 4000 bytes.
    const std::uint32_t dataBytes = frames * 2u * std::uint32_t(channels);
    std::vector<std::uint8_t> b;
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    const auto u16 = [&](std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    const auto text = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    // 36 + dataBytes counts everything after the 8-byte RIFF header: "WAVE" (4), the fmt chunk
    // (24) and the data chunk header (8). Format 1 means PCM.
    text("RIFF"), u32(36 + dataBytes), text("WAVE"), text("fmt "), u32(16), u16(1),
        u16(std::uint16_t(channels));
    // Byte rate, block align (bytes per frame), then 16 bits per sample.
    u32(std::uint32_t(sampleRate)), u32(std::uint32_t(sampleRate * channels * 2)),
        u16(std::uint16_t(channels * 2)), u16(16), text("data"), u32(dataBytes);
    // Interleaved samples of i * 7 kept to 16 bits, so the content is fixed for a given size.
    for (std::uint32_t i = 0; i < frames * std::uint32_t(channels); ++i)
        u16(std::uint16_t(i * 7));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

} // namespace vx::tests
