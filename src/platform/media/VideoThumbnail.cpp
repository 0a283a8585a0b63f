/*
 * Decodes one picture from a file's best video stream with FFmpeg and returns it as packed RGB in
 * an Image. The container is opened, its streams probed, a decoder opened for the chosen stream,
 * and the stream sought backward to the key frame at or before the requested time. Packets are
 * then read until the decoder yields a frame, and the decoder is drained at end of file. Every
 * return after the open goes through one cleanup lambda that frees all FFmpeg objects.
 */
#include "platform/media/VideoThumbnail.hpp"
#include "platform/media/FfmpegLog.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace vx::platform::media {

std::shared_ptr<graphics::Image> videoThumbnail(const std::string& path, double atSeconds) {
    AVFormatContext* format = nullptr;
    quietFfmpegLog();
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::shared_ptr<graphics::Image> image;
    // Each free call takes the address of its pointer and accepts a null one, so this cleanup fits
    // every early exit; it returns `image`, which is still empty unless conversion succeeded.
    const auto done = [&] {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return image;
    };
    if (avformat_find_stream_info(format, nullptr) < 0)
        return done();
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return done();
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec || !(decoder = avcodec_alloc_context3(codec)) ||
        avcodec_parameters_to_context(decoder, stream->codecpar) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0)
        return done();
    // Converts seconds into units of the stream's time base, e.g. 5 s with a time base of 1/90000
    // gives 450000.
    const auto target = static_cast<std::int64_t>(atSeconds / av_q2d(stream->time_base));
    // When the seek fails, the stream is read from its start instead.
    if (av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(format, index, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(decoder);
    bool got = false;
    // A decoder may need several packets before its first frame; each packet is unreferenced so
    // the next read can reuse it.
    while (!got && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
            got = avcodec_receive_frame(decoder, frame) >= 0;
        av_packet_unref(packet);
    }
    // Sending a null packet starts draining, so a decoder that held back its only frame until end
    // of input still gives it out.
    if (!got && avcodec_send_packet(decoder, nullptr) >= 0)
        got = avcodec_receive_frame(decoder, frame) >= 0;
    if (!got || frame->width <= 0 || frame->height <= 0)
        return done();
    SwsContext* scaler =
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return done();
    graphics::Image::Bytes pixels(static_cast<std::size_t>(frame->width) * frame->height * 3);
    std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    // Rows are packed with no padding, matching the buffer size: a 640×360 frame gives 1920-byte
    // rows and 691200 bytes.
    int strides[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    image = graphics::Image::fromPixels(frame->width, frame->height, std::move(pixels), false);
    return done();
}

} // namespace vx::platform::media
