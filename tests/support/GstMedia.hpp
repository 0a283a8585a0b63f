#pragma once

#include <gst/gst.h>

#include <string>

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

} // namespace vx::tests
