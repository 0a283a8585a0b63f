/*
 * Plays a file or URL through a GStreamer playbin, and answers without playing whether a file
 * looks playable or decodes. Pipeline owns the playbin. Its bus sync handler and appsink callback
 * run on GStreamer's threads and only log and post tasks to the main loop through a weak pointer,
 * so a player already gone is never reached. The player itself is driven from the main loop:
 * create builds the pipeline, then measures a local file's length on a worker thread, and
 * handleEnd reports the end or failure once. stop drops the pipeline, after which play, pause,
 * seek and late end reports do nothing.
 */
#include "platform/media/MediaPlayback.hpp"

#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/TaskReply.hpp"
#include "platform/media/AudioFile.hpp"

#include <gst/app/gstappsink.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace vx::platform::media {

namespace {

// Guards the audio sink name, which setAudioSinkName writes and start reads.
std::mutex sinkLock;
std::string& audioSinkName() {
    static std::string name = "autoaudiosink";
    return name;
}

bool initialiseGStreamer() {
    // Initialised once per process, thread-safely as a function-local static; a failed
    // initialisation is remembered and never retried.
    static const bool ready = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        if (ok) // the words of what a file lacks
            gst_pb_utils_init();
        return ok;
    }();
    return ready;
}

std::string toURI(const std::string& urlOrPath) {
    // A string that already parses as a URI is kept. Anything else is taken as a file path, a
    // relative one resolved against the current directory. The result is empty when the path
    // cannot be converted.
    if (gst_uri_is_valid(urlOrPath.c_str()))
        return urlOrPath;
    gchar* uri = gst_filename_to_uri(urlOrPath.c_str(), nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

// What the file's first bytes are, as GStreamer's type finders see them; null when none knows.
GstCaps* contentCaps(const std::string& path) {
    foundation::InputFile in(path, std::ios::binary);
    // Reads up to 16 KiB from the start; a missing or empty file gives null, and the caller owns
    // the returned caps.
    std::vector<guint8> head(16384);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.empty())
        return nullptr;
    return gst_type_find_helper_for_data(nullptr, head.data(), head.size(), nullptr);
}

// What a missing-plugin message says is lacking, in GStreamer's words; empty for other messages.
std::string missingPluginOf(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT || !gst_is_missing_plugin_message(message))
        return {};
    gchar* description = gst_missing_plugin_message_get_description(message);
    std::string said = description ? description : "";
    g_free(description);
    // A kind GStreamer does not know at all is described by its bare caps name
    // ("video/x-gst-fourcc-zzzq decoder"): that names nothing a person could install.
    const GstStructure* details = gst_message_get_structure(message);
    GstCaps* caps = nullptr;
    // The caps' type by its function: GST_TYPE_CAPS names a variable of the library, which would link
    // it at start (only functions are loaded on first use).
    if (details && gst_structure_get(details, "detail", gst_caps_get_type(), &caps, nullptr) && caps) {
        const GstStructure* kind = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        if (kind && said.starts_with(gst_structure_get_name(kind)))
            said.clear();
        gst_caps_unref(caps);
    }
    return said;
}

void addOnce(std::vector<std::string>& list, std::string item) {
    // Empty items and repeats are skipped, and the list keeps first-seen order.
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

} // namespace

bool MediaPlayback::canPlayFile(const std::string& path) {
    if (!initialiseGStreamer())
        return false;
    GstCaps* caps = contentCaps(path);
    if (!caps)
        return false;
    // Only sound and pictures in motion: a picture or a text file is someone else's to show.
    const GstStructure* kind = gst_caps_get_structure(caps, 0);
    const std::string name = kind ? gst_structure_get_name(kind) : "";
    const bool media = name.starts_with("audio/") || name.starts_with("video/") || name == "application/ogg";
    bool playable = false;
    if (media) {
        // Takes factories of at least marginal rank that can accept such data. One match is
        // enough, whether or not its sink template covers all of the caps.
        GList* factories = gst_element_factory_list_get_elements(
            GST_ELEMENT_FACTORY_TYPE_DEMUXER | GST_ELEMENT_FACTORY_TYPE_PARSER | GST_ELEMENT_FACTORY_TYPE_DECODER,
            GST_RANK_MARGINAL);
        GList* takers = gst_element_factory_list_filter(factories, caps, GST_PAD_SINK, FALSE);
        playable = takers != nullptr;
        gst_plugin_feature_list_free(takers);
        gst_plugin_feature_list_free(factories);
    }
    gst_caps_unref(caps);
    return playable;
}

bool MediaPlayback::decodesFile(const std::string& path, std::vector<std::string>* missing,
                                std::chrono::milliseconds limit) {
    if (!initialiseGStreamer())
        return false;
    const std::string uri = toURI(path);
    GstElement* playbin = uri.empty() ? nullptr : gst_element_factory_make("playbin", nullptr);
    if (!playbin)
        return false;
    gst_object_ref_sink(playbin);
    // Fake sinks take the decoded output, so the probe shows and plays nothing.
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", gst_element_factory_make("fakesink", nullptr),
                 "audio-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    // Pausing prerolls: the pipeline must decode up to its first data before it reports
    // ASYNC_DONE.
    bool decodes = gst_element_set_state(playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    GstBus* bus = gst_element_get_bus(playbin);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (decodes) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        // When the limit passes before ASYNC_DONE or a failing message, the answer stays true.
        if (left.count() <= 0)
            break;
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, static_cast<GstClockTime>(left.count()),
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ELEMENT));
        if (!message)
            break;
        const auto type = GST_MESSAGE_TYPE(message);
        // A stream without a decoder is said by an element message; the others may still play.
        const std::string lacking = missingPluginOf(message);
        // Tested apart from lacking, which is empty for an unknown kind: such a message still
        // fails the probe but adds nothing to missing.
        const bool lacks = type == GST_MESSAGE_ELEMENT && gst_is_missing_plugin_message(message);
        if (lacks && missing)
            addOnce(*missing, lacking);
        decodes = type != GST_MESSAGE_ERROR && !lacks;
        const bool ready = type == GST_MESSAGE_ASYNC_DONE;
        gst_message_unref(message);
        if (ready)
            break;
    }
    gst_object_unref(bus);
    // The state goes to NULL before the last reference is dropped, as GStreamer requires of an
    // element being freed.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return decodes;
}

// What lives on the streaming threads: the pipeline and a weak way back to the player.
struct MediaPlayback::Pipeline {
    GstElement* playbin = nullptr;
    std::weak_ptr<MediaPlayback> owner;

    ~Pipeline() {
        if (!playbin)
            return;
        // Stopping first ends the streaming threads; clearing the sync handler afterwards keeps
        // any message from reaching this freed Pipeline.
        gst_element_set_state(playbin, GST_STATE_NULL);
        if (GstBus* bus = gst_element_get_bus(playbin)) {
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        gst_object_unref(playbin);
    }

    void toMainLoop(std::function<void(MediaPlayback&)> task) const {
        // The player is looked up when the task runs, so work for a player destroyed meanwhile is
        // dropped.
        foundation::MainLoop::main().post([weak = owner, task = std::move(task)] {
            if (auto player = weak.lock())
                task(*player);
        });
    }

    // Runs on the thread that posted the message, so it only logs and posts. Dropping each message
    // keeps the bus queue from growing, as nothing else reads it.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Pipeline*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            self->toMainLoop([](MediaPlayback& player) {
                foundation::log(foundation::LogLevel::Info, "media: played to the end: " + player.uri());
                player.handleEnd(FinishReason::PlaybackEnded);
            });
            break;
        case GST_MESSAGE_ASYNC_DONE:
            // The pipeline has reached its paused or playing state, so a seek asked for earlier
            // can now take effect.
            self->toMainLoop([](MediaPlayback& player) { player.applyPendingSeek(); });
            break;
        case GST_MESSAGE_ELEMENT:
            // Said before the error it leads to, which comes after it on the same way to the loop.
            if (std::string lacking = missingPluginOf(message); !lacking.empty()) {
                foundation::log(foundation::LogLevel::Warning, "media: missing " + lacking);
                self->toMainLoop([lacking = std::move(lacking)](MediaPlayback& player) {
                    addOnce(player.missing_, lacking);
                });
            }
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            foundation::log(foundation::LogLevel::Warning,
                            std::string("media: ") + (error ? error->message : "playback failed"));
            if (error)
                g_error_free(error);
            self->toMainLoop([](MediaPlayback& player) { player.handleEnd(FinishReason::PlaybackError); });
            break;
        }
        default:
            break;
        }
        return GST_BUS_DROP;
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Pipeline*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstVideoInfo info;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
            gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int width = GST_VIDEO_INFO_WIDTH(&info);
            const int height = GST_VIDEO_INFO_HEIGHT(&info);
            // Rows are copied one at a time because the stride may carry padding past width × 4
            // bytes; for example, a 100-pixel row is 400 bytes under a stride of 416. Rows lying
            // beyond the mapped size are not copied.
            const auto stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            const auto row = static_cast<std::size_t>(width) * 4;
            graphics::Image::Bytes pixels(row * static_cast<std::size_t>(height));
            for (int y = 0; y < height && stride * static_cast<std::size_t>(y) + row <= map.size; ++y)
                std::copy_n(map.data + stride * static_cast<std::size_t>(y), row,
                            pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
            gst_buffer_unmap(buffer, &map);
            if (auto image = graphics::Image::fromPixels(width, height, std::move(pixels), true))
                self->toMainLoop([image](MediaPlayback& player) {
                    player.frame_ = image;
                    if (player.listener_.frame)
                        player.listener_.frame(image);
                });
        }
        gst_sample_unref(sample);
        // Returns OK even when a sample could not be mapped, so playback carries on.
        return GST_FLOW_OK;
    }
};

void MediaPlayback::setAudioSinkName(std::string name) {
    std::lock_guard guard(sinkLock);
    // Takes effect for players created afterwards; running ones keep their sink.
    audioSinkName() = std::move(name);
}

std::shared_ptr<MediaPlayback> MediaPlayback::create(const std::string& urlOrPath, Listener listener) {
    if (!initialiseGStreamer())
        return nullptr;
    const std::string uri = toURI(urlOrPath);
    if (uri.empty())
        return nullptr;
    std::shared_ptr<MediaPlayback> player(new MediaPlayback(uri, std::move(listener)));
    // start and measureLength take weak_from_this, which is only set once the shared_ptr above
    // owns the player, so they run here and not in the constructor.
    if (!player->start())
        return nullptr;
    player->measureLength();
    return player;
}

void MediaPlayback::measureLength() {
    gchar* local = g_filename_from_uri(uri_.c_str(), nullptr, nullptr);
    // g_filename_from_uri gives null for a URI that is not a local file, such as an HTTP one.
    if (!local)
        return; // not a file here: GStreamer's figure
    std::string path = local;
    g_free(local);
    // Until the reply arrives, duration() answers 0 rather than GStreamer's figure.
    measuring_ = true;
    lengthWork_ = foundation::postTaskAndReply(
        weak_from_this(), [path](foundation::WorkerThread&) { return mediaDuration(path); },
        [this](std::optional<double> seconds) {
            measuring_ = false;
            // Only a positive length replaces GStreamer's; a failed or zero measure leaves length_
            // unset.
            if (seconds && *seconds > 0)
                length_ = seconds;
        },
        "media length");
}

MediaPlayback::MediaPlayback(std::string uri, Listener listener)
    : uri_(std::move(uri)), listener_(std::move(listener)) {}

MediaPlayback::~MediaPlayback() = default;

bool MediaPlayback::start() {
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->owner = weak_from_this();
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    if (!pipeline->playbin)
        return false;
    gst_object_ref_sink(pipeline->playbin);

    std::string sinkName;
    {
        std::lock_guard guard(sinkLock);
        sinkName = audioSinkName();
    }
    // When the named sink cannot be made, playbin keeps its own default choice.
    if (GstElement* audio = gst_element_factory_make(sinkName.c_str(), nullptr)) {
        // Set only where the sink has the property, so audio plays in step with the pipeline
        // clock.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(audio), "sync"))
            g_object_set(audio, "sync", TRUE, nullptr);
        g_object_set(pipeline->playbin, "audio-sink", audio, nullptr);
    }
    // Frames come out as RGBA pictures for the painter.
    GstElement* video = gst_element_factory_make("appsink", nullptr);
    // Returning here destroys the Pipeline, whose destructor stops and releases the playbin.
    if (!video)
        return false;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    // At most two frames wait, and older ones are dropped when the main loop falls behind; sync
    // shows each frame at its presentation time.
    g_object_set(video, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Pipeline::onSample;
    // The callbacks get the raw Pipeline, which outlives them because its destructor stops the
    // pipeline before it goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(video), &callbacks, pipeline.get(), nullptr);
    g_object_set(pipeline->playbin, "video-sink", video, "uri", uri_.c_str(), nullptr);

    GstBus* bus = gst_element_get_bus(pipeline->playbin);
    gst_bus_set_sync_handler(bus, &Pipeline::onMessage, pipeline.get(), nullptr);
    gst_object_unref(bus);
    pipeline_ = std::move(pipeline);
    return true;
}

void MediaPlayback::play() {
    // Ended and Failed are final: nothing restarts a finished player.
    if (!pipeline_ || state_ == State::Ended || state_ == State::Failed)
        return;
    // A refused state change counts as a playback error, so the player becomes Failed.
    if (gst_element_set_state(pipeline_->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        handleEnd(FinishReason::PlaybackError);
        return;
    }
    setState(State::Playing);
}

void MediaPlayback::pause() {
    if (!pipeline_ || state_ != State::Playing)
        return;
    gst_element_set_state(pipeline_->playbin, GST_STATE_PAUSED);
    setState(State::Paused);
}

void MediaPlayback::stop() {
    // Destroying the Pipeline stops playback; without it, later play, pause, seek and end reports
    // do nothing.
    pipeline_.reset();
    lengthWork_.reset();
    // Stopped is only reported from Playing or Paused.
    if (state_ == State::Playing || state_ == State::Paused)
        setState(State::Stopped);
}

void MediaPlayback::seek(double seconds) {
    if (!pipeline_)
        return;
    // Negative times clamp to 0, so seek(-3) goes to the start. A pipeline not yet paused or
    // playing keeps the seek until ASYNC_DONE.
    pendingSeek_ = std::max(0.0, seconds);
    GstState current = GST_STATE_NULL;
    gst_element_get_state(pipeline_->playbin, &current, nullptr, 0);
    if (current >= GST_STATE_PAUSED)
        applyPendingSeek();
}

void MediaPlayback::applyPendingSeek() {
    if (!pipeline_ || pendingSeek_ < 0)
        return;
    const auto at = static_cast<gint64>(pendingSeek_ * GST_SECOND);
    // The flush drops queued data, and the key-unit flag lands on the nearest key frame. A seek
    // GStreamer refuses stays pending and is tried again at the next ASYNC_DONE.
    if (gst_element_seek_simple(pipeline_->playbin, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), at))
        pendingSeek_ = -1;
}

double MediaPlayback::currentPlaybackTime() const {
    gint64 position = 0;
    if (!pipeline_ || !gst_element_query_position(pipeline_->playbin, GST_FORMAT_TIME, &position))
        return 0;
    // Converts nanoseconds to seconds; for example, 1500000000 gives 1.5.
    return static_cast<double>(position) / GST_SECOND;
}

double MediaPlayback::duration() const {
    // Returns 0 while the measure runs; the measured length is preferred over GStreamer's query.
    if (!pipeline_ || measuring_)
        return 0;
    if (length_)
        return *length_;
    gint64 length = 0;
    if (!gst_element_query_duration(pipeline_->playbin, GST_FORMAT_TIME, &length))
        return 0;
    return static_cast<double>(length) / GST_SECOND;
}

void MediaPlayback::setState(State state) {
    // Listeners hear only real changes.
    if (state_ == state)
        return;
    state_ = state;
    if (listener_.stateChanged)
        listener_.stateChanged(state);
}

void MediaPlayback::handleEnd(FinishReason reason) {
    // Only the first end is reported, and none after stop, when the pipeline is gone.
    if (state_ == State::Ended || state_ == State::Failed || !pipeline_)
        return;
    setState(reason == FinishReason::PlaybackError ? State::Failed : State::Ended);
    if (listener_.finished)
        listener_.finished(reason);
}

} // namespace vx::platform::media
