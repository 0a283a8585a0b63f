#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

namespace vx::tests {

// Writes real encoded media with a GStreamer pipeline of test sources (gst-launch syntax);
// true once the pipeline has run to its end.
inline bool makeMedia(const std::string& description) {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// Two seconds of 64x48 motion JPEG video in a QuickTime file, which the media stack's standard
// plug-ins play.
inline bool writeQuickTimeMovie(const std::string& path) {
    return makeMedia("videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
                     "jpegenc ! qtmux ! filesink location=\"" +
                     path + "\"");
}

// Two seconds of 64x48 VP8 video in a WebM file as a browser's recorder leaves it: a live stream's
// file, with no duration and no index.
inline bool writeRecordedWebm(const std::string& path) {
    return makeMedia("videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
                     "vp8enc ! webmmux streamable=true ! filesink location=\"" +
                     path + "\"");
}

// MP3s of 3.14 s as encoders leave them without a length header (Xing or VBRI), so that a player
// must find their length itself: a steady tone at a constant bit rate, a tone at lame's default
// variable rate, and speech-like sound (loud, then quiet for the rest) at that rate, bare and after
// an ID3 tag. Each is a pipeline without its sink.
struct Mp3Kind {
    std::string name;
    std::string pipeline;
};
inline std::vector<Mp3Kind> mp3Kinds() {
    const std::string caps = " ! audio/x-raw,rate=44100,channels=2";
    // 3.14 s of samples in one buffer; the loud start is its first 0.8 s.
    const std::string tone =
        "audiotestsrc wave=sine samplesperbuffer=138474 num-buffers=1" + caps + " ! audioconvert";
    const std::string speech =
        "audiotestsrc wave=white-noise volume=0.8 samplesperbuffer=35280 num-buffers=1" + caps +
        " ! c.  audiotestsrc wave=sine volume=0.02 samplesperbuffer=103194 num-buffers=1" + caps +
        " ! c.  concat name=c ! audioconvert";
    return {
        {"constant.mp3", tone + " ! lamemp3enc target=bitrate cbr=true bitrate=128"},
        {"tone.mp3", tone + " ! lamemp3enc"},
        {"speech.mp3", speech + " ! lamemp3enc"},
        {"tagged speech.mp3", speech + " ! lamemp3enc ! id3v2mux"},
    };
}
inline bool writeMp3(const Mp3Kind& kind, const std::string& path) {
    return makeMedia(kind.pipeline + " ! filesink location=\"" + path + "\"");
}

} // namespace vx::tests
