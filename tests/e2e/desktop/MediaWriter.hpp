/*
 * Writes a test media file by running a GStreamer pipeline description with a filesink appended,
 * waiting for it to finish, and reporting whether a non-empty file resulted.
 */
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vx::tests {

// Writes a media file through a GStreamer pipeline ending in a file sink; true once it has ended.
inline bool writeMedia(const std::string& pipeline, const std::filesystem::path& file) {
    GError* error = nullptr;
    GstElement* element =
        gst_parse_launch((pipeline + " ! filesink location=\"" + file.string() + "\"").c_str(), &error);
    if (error) {
        ADD_FAILURE() << pipeline << ": " << error->message;
        g_error_free(error);
        return false;
    }
    gst_element_set_state(element, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(element);
    // Blocks for up to a minute for the first end-of-stream or error message; on timeout the
    // message is null, so ended stays false.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_SECOND * 60,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // Moving to the NULL state before releasing the pipeline makes the sink close its file before
    // the size is read.
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
    return ended && std::filesystem::file_size(file) > 0;
}

} // namespace vx::tests
