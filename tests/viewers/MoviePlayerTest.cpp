#include "viewers/UMoviePlayer.hpp"

#include "platform/foundation/StringTable.hpp"
#include "platform/media/MediaPlayback.hpp"
#include "platform/ui/AlertView.hpp"
#include "platform/ui/Button.hpp"
#include "shell/ShellTestSupport.hpp"
#include "support/GstMedia.hpp"

#include <fstream>
#include <set>

namespace vx {
namespace {

using platform::media::MediaPlayback;
using tests::makeMedia;

class MoviePlayerTest : public tests::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Playback runs in real time: the loop follows the real clock here.
        loop().useTestClock(false);
        MediaPlayback::setAudioSinkName("fakesink");
        presenter = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(presenter);
    }
    void TearDown() override {
        MediaPlayback::setAudioSinkName("autoaudiosink");
        presenter.reset();
        ShellTest::TearDown();
    }

    std::string tone() {
        const std::string path = (home.documents() / "tone.wav").string();
        EXPECT_TRUE(makeMedia("audiotestsrc num-buffers=20 samplesperbuffer=4410 ! "
                              "audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location=\"" +
                              path + "\""));
        return path;
    }
    std::string movie() {
        const std::string path = (home.documents() / "movie.avi").string();
        EXPECT_TRUE(makeMedia("videotestsrc num-buffers=50 ! video/x-raw,width=64,height=48,framerate=25/1 ! "
                              "jpegenc ! avimux ! filesink location=\"" +
                              path + "\""));
        return path;
    }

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
        const std::string path = c.name == "recorded" ? recorded : c.video ? movie() : tone();
        auto player = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + path);
        EXPECT_TRUE(awake()) << "the hold is taken on creation";
        player->play();
        auto screen = player->moviePlayer();
        ASSERT_EQ(presenter->modalViewController(), screen);
        ASSERT_TRUE(screen->moviePlayer());
        const auto& playback = *screen->moviePlayer();

        double seenPosition = 0;
        double seenDuration = 0;
        const bool ended = loop().runUntil(
            [&] {
                seenPosition = std::max(seenPosition, playback.currentPlaybackTime());
                seenDuration = std::max(seenDuration, playback.duration());
                return !player->holdsScreen();
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(ended) << "the end of the file is reached";
        EXPECT_EQ(playback.state(), MediaPlayback::State::Ended);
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
                if (const auto slash = shown.find(" / "); slash != std::string::npos)
                    lengths.insert(shown.substr(slash + 3));
                return !player->holdsScreen();
            },
            std::chrono::seconds(60)))
            << "played to the end";
        lengths.erase("0:00"); // not known yet
        EXPECT_EQ(lengths, std::set<std::string>{"0:03"}) << "the lengths shown";
    }
}

// Both close the player; a file that does not play says so in words.
TEST_F(MoviePlayerTest, LeavingEarlyOrAFileThatDoesNotPlayEndsLikeTheEnd) {
    const std::string broken = (home.documents() / "broken.mp4").string();
    std::ofstream(broken) << "not a movie";
    auto first = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + tone());
    auto second = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + broken);
    first->play();
    // The person leaves with the player's Done button.
    platform::ui::Button* doneButton = nullptr;
    for (const auto& view : first->moviePlayer()->view()->subviews())
        if (auto* button = dynamic_cast<platform::ui::Button*>(view.get());
            button && button->currentTitle() == "Done")
            doneButton = button;
    ASSERT_TRUE(doneButton);
    doneButton->tap();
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
    EXPECT_EQ(alert->message(), platform::foundation::localizedString("MovieCannotPlay"));
}

TEST_F(MoviePlayerTest, APlayerNeverPlayedGivesItsHoldBackWhenReleased) {
    auto player = std::make_shared<UMoviePlayer>(presenter.get(), "file://" + tone());
    EXPECT_TRUE(awake());
    player.reset();
    EXPECT_FALSE(awake());
}

} // namespace
} // namespace vx

namespace vx {
namespace {

TEST_F(MoviePlayerTest, AScreenPresentedByItsOpenerEndsTheSameWay) {
    auto screen = UMoviePlayer::playingScreen("file://" + tone());
    EXPECT_TRUE(awake());
    presenter->presentModalViewController(screen, false);
    std::weak_ptr<MoviePlayerViewController> watched = screen;
    screen.reset();
    ASSERT_TRUE(loop().runUntil([&] { return !awake(); }, std::chrono::seconds(60)));
    EXPECT_EQ(presenter->modalViewController(), nullptr) << "dismissed at the end";
    EXPECT_TRUE(watched.expired()) << "nothing keeps the finished player";
}

} // namespace
} // namespace vx
