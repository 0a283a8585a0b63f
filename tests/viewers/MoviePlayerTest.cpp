/*
 * Tests that a UMoviePlayer built over a presenting view controller plays real sound and film
 * files to the end, then dismisses its screen, releases the screen hold it took on creation, and
 * shows an alert only when a file cannot play. The fixture points the loop at the real clock and
 * the audio output at a fake sink for each test, and makes short WAV and AVI files with GStreamer
 * or MP3 and MP4 files with ffmpeg. Tests run the main loop until the player stops holding the
 * screen and then check the playback state, the time label, the decoded frames and any alert.
 */
#include "viewers/UMoviePlayer.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/media/MediaPlayback.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Button.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/GstMedia.hpp"

#include <cstdlib>
#include <fstream>
#include <set>

namespace vx {
namespace {

using platform::media::MediaPlayback;
using tests::makeMedia;

// Each test gets a fresh presenter as the window's root, so any player's modal screen is presented
// from it and can be checked there.
class MoviePlayerTest : public tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Playback runs in real time: the loop follows the real clock here.
        loop().useTestClock(false);
        // Sends sound to a sink that plays nothing, so playback needs no audio device; TearDown
        // restores the default sink so later tests are unaffected.
        MediaPlayback::setAudioSinkName("fakesink");
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
    }
    void TearDown() override {
        MediaPlayback::setAudioSinkName("autoaudiosink");
        presenter.reset();
        ShellTest::TearDown();
    }

    // Makes 20 buffers of 4410 samples at 44100 Hz: 88200 samples, or 2.0 seconds of tone.
    std::string tone() {
        const std::string path = (home.documents() / "tone.wav").string();
        EXPECT_TRUE(makeMedia("audiotestsrc num-buffers=20 samplesperbuffer=4410 ! "
                              "audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=\"" +
                              path + "\""));
        return path;
    }
    // Makes 50 frames of 64x48 JPEG pictures at 25 frames a second in AVI: 2.0 seconds of film.
    std::string movie() {
        const std::string path = (home.documents() / "movie.avi").string();
        EXPECT_TRUE(makeMedia("videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
                              "jpegenc ! avimux ! filesink location=\"" +
                              path + "\""));
        return path;
    }

    // The player's hold on the screen is seen through the application's idle timer: disabled while
    // any player holds it.
    static bool awake() { return app().isIdleTimerDisabled(); }

    std::shared_ptr<platform::ui::ViewController> presenter;
};

TEST_F(MoviePlayerTest, RealMediaPlaysToTheEndAndGivesTheScreenBack) {
    struct Case {
        std::string name;
        bool video;
    } cases[] = {{"tone", false}, {"movie", true}, {"recorded", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A browser's recording names no duration.
        const std::string recorded = (home.documents() / "recorded.webm").string();
        if (c.name == "recorded") {
            ASSERT_TRUE(tests::writeRecordedWebm(recorded));
        }
        // Only the recorded case uses the prewritten WebM; the other cases make a film or a tone
        // on demand.
        const std::string path = c.name == "recorded" ? recorded : c.video ? movie() : tone();
        auto player = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + path);
        EXPECT_TRUE(awake()) << "the hold is taken on creation";
        player->play();
        auto screen = player->moviePlayer();
        // play() presents the player's screen modally from the presenter at once, before the loop
        // has run.
        ASSERT_EQ(presenter->modalViewController(), screen);
        ASSERT_TRUE(screen->moviePlayer());
        const auto& playback = *screen->moviePlayer();

        double seenPosition = 0;
        double seenDuration = 0;
        // runUntil gives false if the player still holds the screen after 60 seconds, which the
        // next assertion reports.
        const bool ended = loop().runUntil(
            [&] {
                // The largest time and length seen are kept, so a value that resets at the end of
                // playback cannot hide one that was reached.
                seenPosition = std::max(seenPosition, playback.currentPlaybackTime());
                seenDuration = std::max(seenDuration, playback.duration());
                return !player->holdsScreen();
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(ended) << "the end of the file is reached";
        EXPECT_EQ(playback.state(), MediaPlayback::State::Ended);
        // Both generated files last 2.0 seconds (88200 samples at 44100 Hz, or 50 frames at 25 a
        // second); the 0.2 margin allows for an estimated length.
        EXPECT_NEAR(seenDuration, 2.0, 0.2);
        EXPECT_GT(seenPosition, 1.0) << "time moved with the playback";
        EXPECT_EQ(presenter->modalViewController(), nullptr) << "the finished player is dismissed";
        EXPECT_FALSE(awake());
        EXPECT_FALSE(platform::ui::AlertView::frontAlert()) << "a file that plays says nothing";
        if (c.video) {
            ASSERT_TRUE(screen->movieView());
            const auto& frame = screen->movieView()->frameImage();
            ASSERT_TRUE(frame) << "decoded frames reach the view";
            EXPECT_EQ(frame->width(), 64);
            EXPECT_EQ(frame->height(), 48);
        }
    }
}

// Media as phones, cameras and shops make it, made by ffmpeg: false when ffmpeg is missing or fails.
bool ffmpegMakes(const std::string& arguments, const std::string& path) {
    // std::system returns 0 only when ffmpeg ran and succeeded; -y overwrites an earlier file,
    // -nostdin keeps ffmpeg from reading the test's input, and the path is single-quoted for the
    // shell.
    return std::system(("ffmpeg -nostdin -v error -y " + arguments + " '" + path + "'").c_str()) == 0;
}

// A second and a half of a moving test picture (160x120, H.264 in MP4, with AAC sound), or of a tone.
constexpr const char* kPhoneVideo = "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440 "
                                    "-t 1.5 -c:v libx264 -pix_fmt yuv420p -c:a aac";
// A film with no sound track, so the only decoder it can lack is the picture's.
constexpr const char* kSilentPhoneVideo = "-f lavfi -i testsrc=size=160x120:rate=25 -t 1.5 -c:v libx264 "
                                          "-pix_fmt yuv420p";

// How many of a frame's pixels are not black.
long litPixels(const platform::graphics::Image& frame) {
    long lit = 0;
    for (int y = 0; y < frame.pixelHeight(); ++y)
        for (int x = 0; x < frame.pixelWidth(); ++x) {
            const auto p = frame.pixel(x, y);
            // A pixel counts as lit when its red, green and blue add up to more than 60.
            lit += p[0] + p[1] + p[2] > 60 ? 1 : 0;
        }
    return lit;
}

// What phones, cameras and music shops make (H.264 pictures with AAC sound in MP4, MP3, AAC) plays
// to its end on a machine set up by scripts/setup: its time moves on with the sound, and a film's
// pictures come out as pictures, not black.
TEST_F(MoviePlayerTest, OrdinaryRecordingsPlayTheirPicturesAndSound) {
    struct Case {
        std::string name;
        std::string arguments;
        bool video;
    } cases[] = {{"phone.mp4", kPhoneVideo, true},
                 {"song.mp3", "-f lavfi -i sine=frequency=440 -t 1.5 -c:a libmp3lame", false},
                 {"song.aac", "-f lavfi -i sine=frequency=440 -t 1.5 -c:a aac", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (home.documents() / c.name).string();
        ASSERT_TRUE(ffmpegMakes(c.arguments, path))
            << "ffmpeg (scripts/setup installs it) made no " << c.name;
        auto player = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + path);
        player->play();
        const auto screen = player->moviePlayer();
        ASSERT_TRUE(screen && screen->moviePlayer());
        const auto& playback = *screen->moviePlayer();
        double seenPosition = 0;
        long lit = 0;
        ASSERT_TRUE(loop().runUntil(
            [&] {
                seenPosition = std::max(seenPosition, playback.currentPlaybackTime());
                if (c.video && screen->movieView() && screen->movieView()->frameImage())
                    lit = std::max(lit, litPixels(*screen->movieView()->frameImage()));
                return !player->holdsScreen();
            },
            std::chrono::seconds(60)))
            << "played to the end";
        EXPECT_EQ(playback.state(), MediaPlayback::State::Ended);
        EXPECT_FALSE(platform::ui::AlertView::frontAlert())
            << platform::ui::AlertView::frontAlert()->message();
        EXPECT_GT(seenPosition, 1.0) << "time moved with the sound";
        if (c.video) {
            // More than half of the 160x120 = 19200 pixels, that is over 9600, must be lit in at
            // least one frame seen.
            EXPECT_GT(lit, 160 * 120 / 2) << "the pictures were drawn, not black";
        }
    }
}

// A film whose decoder this computer lacks says which one, in GStreamer's words, not that it may be
// damaged.
TEST_F(MoviePlayerTest, AFilmWhoseDecoderIsMissingSaysWhichOneItLacks) {
    const std::string path = (home.documents() / "phone.mp4").string();
    ASSERT_TRUE(ffmpegMakes(kSilentPhoneVideo, path)) << "ffmpeg (scripts/setup installs it) made no film";
    // GStreamer must be initialised before its registry of element factories is queried.
    gst_init(nullptr, nullptr);
    // This computer without GStreamer's H.264 decoders: none is chosen for a stream.
    std::vector<std::pair<GstPluginFeature*, guint>> hidden;
    // Lists every decoder factory, since GST_RANK_NONE is the lowest rank, so no H.264 decoder is
    // missed.
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    GstCaps* h264 = gst_caps_from_string("video/x-h264");
    for (GList* item = decoders; item; item = item->next) {
        auto* factory = GST_ELEMENT_FACTORY(item->data);
        if (gst_element_factory_can_sink_any_caps(factory, h264)) {
            auto* feature = GST_PLUGIN_FEATURE(factory);
            // Each hidden factory is referenced so it outlives the list freed below, and its rank
            // is kept so it can be restored.
            hidden.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(feature)),
                                gst_plugin_feature_get_rank(feature));
            // Automatic decoder selection skips factories of rank NONE, so no H.264 stream finds a
            // decoder.
            gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
        }
    }
    gst_caps_unref(h264);
    gst_plugin_feature_list_free(decoders);
    ASSERT_FALSE(hidden.empty()) << "an H.264 decoder is installed (gstreamer1.0-libav)";
    auto player = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + path);
    player->play();
    const bool ended = loop().runUntil([&] { return !player->holdsScreen(); }, std::chrono::seconds(60));
    std::vector<std::string> missing;
    // Asked while the decoders are still hidden, so this check sees the same lack as the player.
    const bool decodes = MediaPlayback::decodesFile(path, &missing);
    // Ranks are restored before any ASSERT can leave the test early, so later tests find the
    // decoders again.
    for (const auto& [feature, rank] : hidden) {
        gst_plugin_feature_set_rank(feature, rank);
        gst_object_unref(feature);
    }
    ASSERT_TRUE(ended);
    const auto alert = platform::ui::AlertView::frontAlert();
    ASSERT_TRUE(alert) << "the failure is said";
    EXPECT_NE(alert->message().find("H.264"), std::string::npos) << alert->message();
    EXPECT_EQ(alert->message().find("damaged"), std::string::npos) << alert->message();
    EXPECT_FALSE(decodes) << "the web preview's check says it does not decode";
    // The film has no sound, so exactly one decoder is reported missing.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].find("H.264"), std::string::npos) << missing[0];
}

// The player shows an MP3's whole length from the start, not a guess from its first frames, which
// for sound that starts loud and goes quiet is far too short.
TEST_F(MoviePlayerTest, AnMp3WithoutALengthHeaderShowsItsWholeLengthWhilePlaying) {
    for (const auto& kind : tests::mp3Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = (home.documents() / kind.name).string();
        ASSERT_TRUE(tests::writeMp3(kind, path));
        auto player = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + path);
        player->play();
        const auto screen = player->moviePlayer();
        ASSERT_TRUE(screen && screen->timeLabel());
        const auto time = screen->timeLabel();
        std::set<std::string> lengths;
        ASSERT_TRUE(loop().runUntil(
            [&] {
                const std::string shown = time->text();
                // The label reads "position / length"; the text after the three characters of " /
                // " is the length shown.
                if (const auto slash = shown.find(" / "); slash != std::string::npos)
                    lengths.insert(shown.substr(slash + 3));
                return !player->holdsScreen();
            },
            std::chrono::seconds(60)))
            << "played to the end";
        // The label shows "0:00" while the length is not yet known, so that value is not counted.
        lengths.erase("0:00"); // not known yet
        // Exactly one length, "0:03", may appear: any earlier guess would add a second entry to
        // the set.
        EXPECT_EQ(lengths, std::set<std::string>{"0:03"}) << "the lengths shown";
    }
}

// Both close the player; a file that does not play says so in words.
TEST_F(MoviePlayerTest, LeavingEarlyOrAFileThatDoesNotPlayEndsLikeTheEnd) {
    const std::string broken = (home.documents() / "broken.mp4").string();
    // A text file with a film's name, which no decoder accepts.
    std::ofstream(broken) << "not a movie";
    auto first = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + tone());
    // Both players are created before either plays, so both take their holds at once and each must
    // give back only its own.
    auto second = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + broken);
    first->play();
    // The person leaves with the player's Done button.
    platform::ui::Button* doneButton = nullptr;
    // Finds the Done button among the player screen's subviews by its title; if several match, the
    // last one is used.
    for (const auto& view : first->moviePlayer()->view()->subviews())
        if (auto* button = dynamic_cast<platform::ui::Button*>(view.get());
            button && button->currentTitle() == "Done")
            doneButton = button;
    ASSERT_TRUE(doneButton);
    doneButton->tap();
    // Tapping Done ends the player and dismisses its screen at once, without the loop running.
    EXPECT_FALSE(first->holdsScreen());
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    EXPECT_TRUE(awake()) << "the second player still holds";
    EXPECT_FALSE(platform::ui::AlertView::frontAlert()) << "leaving is no failure";

    second->play();
    ASSERT_TRUE(loop().runUntil([&] { return !second->holdsScreen(); }, std::chrono::seconds(60)));
    EXPECT_EQ(presenter->modalViewController(), nullptr);
    EXPECT_FALSE(awake()) << "each player gave its own hold back";
    const auto alert = platform::ui::AlertView::frontAlert();
    ASSERT_TRUE(alert) << "the failure is said";
    // A file that fails to decode shows the general localized "MovieCannotPlay" message.
    EXPECT_EQ(alert->message(), platform::foundation::localizedString("MovieCannotPlay"));
}

TEST_F(MoviePlayerTest, APlayerNeverPlayedGivesItsHoldBackWhenReleased) {
    auto player = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + tone());
    EXPECT_TRUE(awake());
    // Dropping the last reference releases the hold even though play() was never called.
    player.reset();
    EXPECT_FALSE(awake());
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(MoviePlayerTest, AScreenPresentedByItsOpenerEndsTheSameWay) {
    // The screen is presented by the test, not by a UMoviePlayer, and must still release its hold
    // and dismiss itself at the end.
    auto screen = UMoviePlayer::playingScreen("file://" + tone());
    EXPECT_TRUE(awake());
    presenter->presentModalViewController(screen, false);
    std::weak_ptr<MoviePlayerViewController> watched = screen;
    // After this reset only the presenter keeps the screen, so expiry below shows that nothing
    // else kept it after the dismissal.
    screen.reset();
    ASSERT_TRUE(loop().runUntil([&] { return !awake(); }, std::chrono::seconds(60)));
    EXPECT_EQ(presenter->modalViewController(), nullptr) << "dismissed at the end";
    EXPECT_TRUE(watched.expired()) << "nothing keeps the finished player";
}

} // namespace
} // namespace vx
