/*
 * Checks the audio viewer's helpers and player against files that the fixtures write into a fresh
 * folder for each test, with a test clock driving playback time. The pure helpers, duration text
 * and buffer sizing, are checked from tables of cases. The player tests walk through play, pause,
 * flushing pause, seek, finish and stop, reading packet and time state after each clock step. A
 * delegate records every finish report, so a test can tell whether the player finished and how
 * often. Damaged, foreign and missing files must leave every query at its empty value and never
 * start.
 */
#include "viewers/UAudioPlayer.hpp"
#include "viewers/UAudioUtil.hpp"

#include "../support/MediaFixtures.hpp"
#include "../support/TestClock.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using vx::UAudioPlayer;
using vx::UAudioUtil;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Keeps one entry per finish report, in order, holding its success flag, so a test can compare the
// whole history against a vector such as {true}.
struct Finished : vx::IUAudioPlayer {
    std::vector<bool> calls;
    void audioPlayerDidFinishPlaying(UAudioPlayer&, bool successfully) override {
        calls.push_back(successfully);
    }
};

class UAudioPlayerTest : public ::testing::Test {
protected:
    fs::path dir;
    vx::tests::TestClock clock;
    void SetUp() override {
        // One folder per test: tests run as parallel processes.
        dir = fs::path(VX_BINARY_DIR) /
              ("uaudioplayer-test-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clearing first removes anything left by an earlier run of the same test, so each test
        // starts from an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // What the player sounds goes nowhere in tests.
        vx::platform::media::MediaPlayback::setAudioSinkName("fakesink");
    }
    void TearDown() override {
        // Undoes the sink change made in SetUp before the folder goes.
        vx::platform::media::MediaPlayback::setAudioSinkName("autoaudiosink");
        fs::remove_all(dir);
    }
    std::string at(const std::string& name) const { return (dir / name).string(); }
};

} // namespace

// Durations are cut to whole seconds, not rounded: 59.9 gives 0:59. An hours field appears only
// from 3600 on, and a negative length shows as 0:00.
TEST(UAudioUtil, DurationTextCutsToWholeSeconds) {
    const std::pair<double, const char*> cases[] = {{0, "0:00"},         {59.9, "0:59"},    {61, "1:01"},
                                                    {3599, "59:59"},     {3600, "1:00:00"}, {3725, "1:02:05"},
                                                    {36000, "10:00:00"}, {-5, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(UAudioUtil::getDurationText(seconds), text) << seconds;
}

// The expected values follow a half-second rule. At 44100 / 1152 packets a second, half a second
// is about 19.14 packets, times 1045 bytes is 20001 bytes, which holds 19 whole packets (bytes /
// maxPacket). Small results are raised to 16384 bytes: 8000 / 1152 * 0.5 * 100 is only 347. Large
// ones are capped at 0x50000, and with no frames-per-packet count the cap is used directly. A
// packet larger than the cap gets a buffer of exactly one packet.
TEST(UAudioPlayerBuffers, HalfASecondOfPacketsWithinBounds) {
    const auto format = [](double rate, std::uint32_t framesPerPacket) {
        vx::platform::media::StreamDescription f;
        f.sampleRate = rate;
        f.framesPerPacket = framesPerPacket;
        return f;
    };
    const struct {
        const char* name;
        double rate;
        std::uint32_t framesPerPacket, maxPacket, bytes, packets;
    } cases[] = {
        {"mp3 at 320 kbit/s", 44100, 1152, 1045, 20001, 19},
        {"small half second", 8000, 1152, 100, 16384, 163},
        {"pcm", 8000, 1, 2, 16384, 8192},
        {"large half second", 96000, 1, 24, 0x50000, 0x50000 / 24},
        {"unknown frames per packet", 44100, 0, 1000, 0x50000, 0x50000 / 1000},
        {"packet larger than the cap", 44100, 0, 0x60000, 0x60000, 1},
    };
    for (const auto& c : cases) {
        const auto size = UAudioPlayer::deriveBufferSize(format(c.rate, c.framesPerPacket), c.maxPacket);
        EXPECT_EQ(size.bytes, c.bytes) << c.name;
        EXPECT_EQ(size.packets, c.packets) << c.name;
    }
}

TEST_F(UAudioPlayerTest, ThumbnailAndDurationOfAVideo) {
    ASSERT_TRUE(vx::tests::writeVideo(at("clip.mp4"), 2.0));
    double duration = -1;
    const auto image = UAudioUtil::getGenerateThumbNailDataWithVideo(at("clip.mp4"), &duration);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 64);
    EXPECT_NEAR(duration, 2.0, 0.15);
    std::ofstream(at("junk.mp4")) << std::string(2000, 'j');
    for (const char* name : {"junk.mp4", "none.mp4"}) {
        duration = -1;
        EXPECT_FALSE(UAudioUtil::getGenerateThumbNailDataWithVideo(at(name), &duration)) << name;
        EXPECT_EQ(duration, -1) << "left as it was: " << name;
    }
}

// 16000 mono samples at 8000 Hz make two seconds. After 0.25 s of play, a 5 s pause and 1.7 s
// more, the position is 1.95, and the next 100 ms crosses the end. Finishing rewinds to packet 0
// and time 0 and reports success once.
TEST_F(UAudioPlayerTest, PlaysPausesAndFinishesOnTheClock) {
    vx::tests::writeWav(at("tone.wav"), 8000, 1, 16000); // two seconds
    auto finished = std::make_shared<Finished>();
    UAudioPlayer player(at("tone.wav"));
    player.setDelegate(finished);
    EXPECT_EQ(player.paqData()->mDataFormat.sampleRate, 8000);
    EXPECT_FALSE(player.isPlaying()) << "no queue yet";

    player.setCurrentTime(1.0);
    EXPECT_EQ(player.startTime(), 0) << "a seek before the duration was asked does nothing";
    EXPECT_DOUBLE_EQ(player.duration(), 2.0);

    ASSERT_TRUE(player.play());
    EXPECT_TRUE(player.playing());
    clock.advance(milliseconds(250));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.25);
    EXPECT_TRUE(player.pause());
    EXPECT_TRUE(player.isPause);
    EXPECT_FALSE(player.playing());
    clock.advance(milliseconds(5000));
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.25) << "time stands while paused";
    EXPECT_TRUE(finished->calls.empty());

    ASSERT_TRUE(player.play());
    EXPECT_FALSE(player.isPause);
    clock.advance(milliseconds(1700));
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.95);
    EXPECT_TRUE(finished->calls.empty());
    clock.advance(milliseconds(100));
    EXPECT_EQ(finished->calls, std::vector<bool>{true});
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.paqData()->mCurrentPacket, 0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0);

    // Played again from the start after finishing.
    ASSERT_TRUE(player.play());
    clock.advance(milliseconds(500));
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.5);
    // Unlike finishing, stop sends no report, even after the clock passes the file's end.
    EXPECT_TRUE(player.stop());
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.isPause);
    clock.advance(milliseconds(3000));
    EXPECT_EQ(finished->calls.size(), 1u) << "a stopped player does not report finishing";
}

// 40000 samples at 8000 Hz last five seconds, and PCM has one frame per packet, so 1.5 s of play
// is packet 12000. A flushing pause empties the queue, yet playing again resumes at 1.5 s. It
// reaches 4.99 after 3.49 s and finishes within the next 20 ms.
TEST_F(UAudioPlayerTest, PlayingAfterAFlushingPauseGoesOnFromThePausedPoint) {
    vx::tests::writeWav(at("tone.wav"), 8000, 1, 40000); // five seconds: more than three buffers
    auto finished = std::make_shared<Finished>();
    UAudioPlayer player(at("tone.wav"));
    player.setDelegate(finished);
    ASSERT_TRUE(player.play());
    clock.advance(milliseconds(1500));
    EXPECT_TRUE(player.pause(true));
    EXPECT_EQ(player.paqData()->mCurrentPacket, 12000);
    EXPECT_EQ(player.paqData()->mQueue->queuedBufferCount(), 0u);
    ASSERT_TRUE(player.play());
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5);
    clock.advance(milliseconds(3490));
    EXPECT_DOUBLE_EQ(player.currentTime(), 4.99);
    EXPECT_TRUE(finished->calls.empty());
    clock.advance(milliseconds(20));
    EXPECT_EQ(finished->calls, std::vector<bool>{true});
}

TEST_F(UAudioPlayerTest, SeekingMovesThePacketAndTheTime) {
    ASSERT_TRUE(vx::tests::writeTone(at("tone.mp3"), "libmp3lame", 44100, 3.0));
    UAudioPlayer player(at("tone.mp3"));
    // The duration is asked before seeking, so the seeks below take effect.
    ASSERT_NEAR(player.duration(), 3.0, 0.1);
    player.setCurrentTime(1.0);
    EXPECT_EQ(player.paqData()->mCurrentPacket, 38); // floor(44100 / 1152 * 1)
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0);
    ASSERT_TRUE(player.play());
    clock.advance(milliseconds(400));
    // 2 s at 44100 / 1152 packets a second is floor(76.56) = 76. A seek while playing restarts the
    // time count from the new point, so 250 ms later the position reads 2.25.
    player.setCurrentTime(2.0);
    EXPECT_EQ(player.paqData()->mCurrentPacket, 76);
    EXPECT_NEAR(player.currentTime(), 2.0, 1e-9);
    clock.advance(milliseconds(250));
    EXPECT_NEAR(player.currentTime(), 2.25, 1e-9);
}

TEST_F(UAudioPlayerTest, EncodedFilesGiveTheirTagsAndPlayToTheEnd) {
    const std::map<std::string, std::string> tags = {
        {"title", "Tone"}, {"artist", "Oscillator"}, {"album", "Tests"}};
    // Both encodings must play with packet descriptions in use. Time is stepped 100 ms at a time
    // up to a 4 s limit, so a file that never finishes fails the test instead of looping forever.
    for (const auto& [name, encoder] : {std::pair{"tone.mp3", "libmp3lame"}, std::pair{"tone.m4a", "aac"}}) {
        ASSERT_TRUE(vx::tests::writeTone(at(name), encoder, 44100, 2.0, tags)) << name;
        auto finished = std::make_shared<Finished>();
        UAudioPlayer player(at(name));
        player.setDelegate(finished);
        EXPECT_EQ(player.getMusicInfoTitle(), "Tone") << name;
        EXPECT_EQ(player.getMusicInfoSingerName(), "Oscillator") << name;
        EXPECT_EQ(player.getMusicInfoAlbum(), "Tests") << name;
        EXPECT_NEAR(player.getMusicInfoDuration(), 2.0, 0.1) << name;
        ASSERT_TRUE(player.play()) << name;
        EXPECT_TRUE(player.paqData()->usesPacketDescs) << name;
        const auto deadline = clock.now() + std::chrono::seconds(4);
        while (finished->calls.empty() && clock.now() < deadline)
            clock.advance(milliseconds(100));
        EXPECT_EQ(finished->calls, std::vector<bool>{true}) << name;
        EXPECT_FALSE(player.playing()) << name;
    }
}

// A WAV cut to 30 bytes, text named .mp3 and an absent path must all fail to open. stop still
// returns true on each.
TEST_F(UAudioPlayerTest, DamagedOrMissingFilesNeverPlay) {
    vx::tests::writeWav(at("whole.wav"), 8000, 1, 8000);
    fs::resize_file(at("whole.wav"), 30);
    std::ofstream(at("text.mp3")) << std::string(5000, 'x');
    for (const char* name : {"whole.wav", "text.mp3", "none.mp3"}) {
        UAudioPlayer player(at(name));
        EXPECT_FALSE(player.initFile()) << name;
        EXPECT_FALSE(player.play()) << name;
        EXPECT_FALSE(player.playing()) << name;
        EXPECT_FALSE(player.isPlaying()) << name;
        EXPECT_EQ(player.duration(), 0) << name;
        EXPECT_EQ(player.getMusicInfoTitle(), "") << name;
        EXPECT_EQ(player.getMusicInfoDuration(), 0) << name;
        EXPECT_TRUE(player.stop()) << name;
    }
}

// The sound output exists only between play and stop. pause keeps it in the Paused state, and play
// returns it to Playing.
TEST_F(UAudioPlayerTest, TheFileIsHeardThroughTheMediaStackFollowingPlayPauseAndStop) {
    using State = vx::platform::media::MediaPlayback::State;
    vx::tests::writeWav(at("tone.wav"), 8000, 1, 16000);
    UAudioPlayer player(at("tone.wav"));
    EXPECT_FALSE(player.soundOutput()) << "nothing sounds before playing";
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(player.soundOutput());
    EXPECT_EQ(player.soundOutput()->state(), State::Playing);
    EXPECT_TRUE(player.pause());
    EXPECT_EQ(player.soundOutput()->state(), State::Paused);
    ASSERT_TRUE(player.play());
    EXPECT_EQ(player.soundOutput()->state(), State::Playing);
    EXPECT_TRUE(player.stop());
    EXPECT_FALSE(player.soundOutput()) << "a stopped player lets the sound go";
}
