/*
 * Tests the media layer against fixture files: AudioFile opening and reporting format, duration,
 * tags and raw packets, mediaDuration, videoThumbnail, and AudioQueue playing buffers on a
 * TestClock that the test advances by hand. Each test works in its own folder under the build
 * directory, cleared before the test and removed after it. Damaged, empty, missing and wrong-kind
 * files must fail to open.
 */
#include "platform/media/AudioFile.hpp"
#include "platform/media/AudioQueue.hpp"
#include "platform/media/VideoThumbnail.hpp"

#include "../../support/GstMedia.hpp"
#include "../../support/MediaFixtures.hpp"
#include "../../support/TestClock.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vx::platform::media;
namespace fs = std::filesystem;

namespace {

class MediaTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // One folder per test: tests run as parallel processes.
        dir = fs::path(VX_BINARY_DIR) /
              ("media-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Anything left by an earlier run of the same test is removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
};

} // namespace

TEST_F(MediaTest, OpensEncodedAudioWithItsFormatDurationAndTags) {
    const std::map<std::string, std::string> tags = {
        {"title", "Tone"}, {"artist", "Oscillator"}, {"album", "Tests"}};
    // 12000 frames at 8000 Hz is 1.5 s; with two 16-bit channels each packet is 4 bytes.
    vx::tests::writeWav(at("tone.wav"), 8000, 2, 12000);
    ASSERT_TRUE(vx::tests::writeTone(at("tone.mp3"), "libmp3lame", 44100, 2.0, tags));
    ASSERT_TRUE(vx::tests::writeTone(at("tone.m4a"), "aac", 44100, 2.0, tags));
    // PCM has one frame per packet; MP3 packets hold 1152 frames and AAC 1024, and their byte size
    // per packet is 0 because it varies.
    const struct {
        const char* file;
        double rate, seconds;
        std::uint32_t framesPerPacket, bytesPerPacket, channels;
        bool tagged;
    } cases[] = {
        {"tone.wav", 8000, 1.5, 1, 4, 2, false},
        {"tone.mp3", 44100, 2.0, 1152, 0, 1, true},
        {"tone.m4a", 44100, 2.0, 1024, 0, 1, true},
    };
    for (const auto& c : cases) {
        const auto file = AudioFile::open(at(c.file));
        ASSERT_TRUE(file) << c.file;
        EXPECT_EQ(file->dataFormat().sampleRate, c.rate) << c.file;
        EXPECT_EQ(file->dataFormat().framesPerPacket, c.framesPerPacket) << c.file;
        EXPECT_EQ(file->dataFormat().bytesPerPacket, c.bytesPerPacket) << c.file;
        EXPECT_EQ(file->dataFormat().channelsPerFrame, c.channels) << c.file;
        EXPECT_NEAR(file->estimatedDuration(), c.seconds, 0.1) << c.file;
        EXPECT_NEAR(*mediaDuration(at(c.file)), c.seconds, 0.1) << c.file;
        // The duration is also stored as text under this key.
        EXPECT_NEAR(std::stod(file->infoDictionary().at("approximate duration in seconds")), c.seconds, 0.1);
        EXPECT_GT(file->packetSizeUpperBound(), 0u) << c.file;
        for (const auto& [key, value] : tags) {
            const auto found = file->infoDictionary().find(key);
            // A missing tag counts as empty, and the WAV file is expected to carry none.
            EXPECT_EQ(found != file->infoDictionary().end() ? found->second : "", c.tagged ? value : "")
                << c.file << " " << key;
        }
    }
}

TEST_F(MediaTest, DamagedOrNonAudioFilesFailToOpen) {
    vx::tests::writeWav(at("whole.wav"), 8000, 1, 8000);
    std::string wav;
    std::getline(std::ifstream(at("whole.wav"), std::ios::binary), wav, '\0');
    std::ifstream whole(at("whole.wav"), std::ios::binary);
    // The whole file, NUL bytes included, replaces what the line above read.
    wav.assign(std::istreambuf_iterator<char>(whole), {});
    // The first 44 bytes give a header with no samples; 20 bytes cut off inside the header.
    writeBytes("header-only.wav", wav.substr(0, 44));
    writeBytes("cut-header.wav", wav.substr(0, 20));
    writeBytes("text.mp3", std::string(4000, 'x'));
    writeBytes("empty.mp3", "");
    // A video with no sound in it.
    ASSERT_TRUE(vx::tests::writeVideo(at("silent.mp4"), 1.0));
    for (const char* name :
         {"header-only.wav", "cut-header.wav", "text.mp3", "empty.mp3", "silent.mp4", "none.wav"})
        EXPECT_FALSE(AudioFile::open(at(name))) << name;
    // mediaDuration must refuse these three as well.
    for (const char* name : {"text.mp3", "empty.mp3", "none.wav"})
        EXPECT_FALSE(mediaDuration(at(name))) << name;
}

TEST_F(MediaTest, ReadsPacketsAsTheyLieInTheFile) {
    // One 16-bit channel, so each packet is 2 bytes and 100 packets make 200 bytes.
    vx::tests::writeWav(at("tone.wav"), 8000, 1, 1000);
    auto wav = AudioFile::open(at("tone.wav"));
    ASSERT_TRUE(wav);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(wav->readPackets(10, 100, 1 << 20, out, nullptr), 100u);
    ASSERT_EQ(out.size(), 200u);
    for (std::uint32_t i = 0; i < 100; ++i) // the fixture's sample n is n * 7
        EXPECT_EQ(out[2 * i] | out[2 * i + 1] << 8, std::uint16_t((10 + i) * 7)) << i;
    out.clear();
    // From 990, only 10 of the 1000 packets remain.
    EXPECT_EQ(wav->readPackets(990, 100, 1 << 20, out, nullptr), 10u) << "stops at the end";
    EXPECT_EQ(wav->readPackets(1000, 100, 1 << 20, out, nullptr), 0u);
    // A 21-byte limit holds ten 2-byte packets; an eleventh would need 22.
    EXPECT_EQ(wav->readPackets(0, 100, 21, out, nullptr), 10u) << "only what fits";

    ASSERT_TRUE(vx::tests::writeTone(at("tone.mp3"), "libmp3lame", 44100, 1.0));
    auto mp3 = AudioFile::open(at("tone.mp3"));
    ASSERT_TRUE(mp3);
    out.clear();
    std::vector<PacketDescription> descriptions;
    // For MP3 the descriptions give each packet's offset and size within out.
    const auto n = mp3->readPackets(0, 5, 1 << 20, out, &descriptions);
    ASSERT_EQ(n, 5u);
    ASSERT_EQ(descriptions.size(), 5u);
    EXPECT_EQ(out[0], 0xFF) << "an MPEG frame starts each packet";
    for (const auto& d : descriptions) {
        EXPECT_EQ(out[std::size_t(d.startOffset)], 0xFF);
        EXPECT_LE(d.dataByteSize, mp3->packetSizeUpperBound());
    }
    // The last packet must end exactly at the end of out.
    EXPECT_EQ(descriptions.back().startOffset + descriptions.back().dataByteSize, std::int64_t(out.size()));
}

TEST_F(MediaTest, QueuePlaysBuffersOnTheLoopClock) {
    vx::tests::TestClock clock;
    StreamDescription format;
    // At 1000 Hz one clock millisecond is one sample.
    format.sampleRate = 1000;
    std::vector<AudioQueue::Buffer*> returned;
    // The callback receives each buffer once it has been played.
    auto queue =
        AudioQueue::create(format, [&](AudioQueue&, AudioQueue::Buffer& b) { returned.push_back(&b); });
    int runningChanges = 0;
    queue->setRunningListener([&](AudioQueue&) { ++runningChanges; });
    auto* first = queue->allocateBuffer(100);
    auto* second = queue->allocateBuffer(100);
    EXPECT_FALSE(queue->currentSampleTime()) << "not running";
    // The test treats the second argument as a length in frames: at 1000 Hz each of these buffers
    // lasts 500 ms.
    ASSERT_TRUE(queue->enqueue(first, 500));
    ASSERT_TRUE(queue->enqueue(second, 500));
    // 101 bytes exceed the 100-byte capacity, so the enqueue is refused; the size is then reset.
    first->byteSize = 101;
    EXPECT_FALSE(queue->enqueue(first, 1)) << "over capacity";
    first->byteSize = 0;

    queue->start();
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(runningChanges, 1);
    EXPECT_DOUBLE_EQ(*queue->currentSampleTime(), 250);
    queue->pause();
    clock.advance(std::chrono::seconds(5));
    EXPECT_DOUBLE_EQ(*queue->currentSampleTime(), 250) << "time stands while paused";
    EXPECT_TRUE(returned.empty());
    queue->start();
    clock.advance(std::chrono::milliseconds(300));
    // After 250 + 300 samples the first buffer (0 to 500) is done and handed back; the second is
    // still playing.
    EXPECT_EQ(returned, std::vector<AudioQueue::Buffer*>{first});
    EXPECT_DOUBLE_EQ(*queue->currentSampleTime(), 550);

    // The second buffer ends at sample 1000, 450 ms after 550: at 449 ms the queue still runs, and
    // at 451 it has stopped.
    queue->stop(false); // the queued audio finishes first
    EXPECT_TRUE(queue->isRunning());
    clock.advance(std::chrono::milliseconds(449));
    EXPECT_TRUE(queue->isRunning());
    clock.advance(std::chrono::milliseconds(2));
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(runningChanges, 2);
    EXPECT_EQ(returned.size(), 1u) << "buffers of a stopping queue are not asked for again";

    queue->enqueue(first, 500);
    queue->start();
    // Sample time restarts at zero after a stop.
    EXPECT_DOUBLE_EQ(*queue->currentSampleTime(), 0) << "a restarted queue counts from zero";
    // An immediate stop ends playback and drops the queued buffer.
    queue->stop(true);
    EXPECT_FALSE(queue->isRunning());
    EXPECT_EQ(queue->queuedBufferCount(), 0u);
    // After dispose both start and enqueue fail.
    queue->dispose();
    EXPECT_FALSE(queue->start());
    EXPECT_FALSE(queue->enqueue(first, 1));

    // A stop asked before starting (the whole file fitted in the first buffers) still plays them.
    auto early = AudioQueue::create(format, [](AudioQueue&, AudioQueue::Buffer&) {});
    // A 300-frame buffer, so the queue should stop between 299 and 301 ms.
    early->enqueue(early->allocateBuffer(10), 300);
    early->stop(false);
    early->start();
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(early->isRunning());
    EXPECT_DOUBLE_EQ(*early->currentSampleTime(), 299);
    clock.advance(std::chrono::milliseconds(2));
    EXPECT_FALSE(early->isRunning());
}

TEST_F(MediaTest, VideoThumbnailIsTheKeyFrameBeforeTheTime) {
    ASSERT_TRUE(vx::tests::writeVideo(at("clip.mp4"), 2.0));
    EXPECT_NEAR(*mediaDuration(at("clip.mp4")), 2.0, 0.15);
    // Thumbnails are taken half a second into each second of the 2 s clip.
    const auto early = videoThumbnail(at("clip.mp4"), 0.5);
    const auto late = videoThumbnail(at("clip.mp4"), 1.5);
    ASSERT_TRUE(early && late);
    EXPECT_EQ(early->pixelWidth(), 64);
    EXPECT_EQ(early->pixelHeight(), 48);
    // The fixture's grey rises after the first second.
    EXPECT_LT(early->pixel(32, 24)[0] + 30, late->pixel(32, 24)[0]);
    writeBytes("text.mp4", std::string(3000, 't'));
    vx::tests::writeWav(at("tone.wav"), 8000, 1, 800);
    // Text, a file with only audio, and a missing file all yield no thumbnail.
    for (const char* name : {"text.mp4", "tone.wav", "none.mp4"})
        EXPECT_FALSE(videoThumbnail(at(name), 0.5)) << name;
}

// An MP3 that names no length leaves FFmpeg to guess one from its first frames' bit rate: its frames
// are counted instead, whatever lies in them.
TEST_F(MediaTest, AnMp3WithoutALengthHeaderHasTheLengthOfItsFrames) {
    for (const auto& kind : vx::tests::mp3Kinds()) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(vx::tests::writeMp3(kind, at(kind.name)));
        // 3.14 s of sound, and the encoder's delay and last frame's padding: 121 to 123 frames of 1152.
        const auto length = mediaDuration(at(kind.name));
        ASSERT_TRUE(length);
        // Matching the range given above, the length must fall between 3.14 and 3.22 seconds.
        EXPECT_GE(*length, 3.14);
        EXPECT_LE(*length, 3.22);
        const auto file = AudioFile::open(at(kind.name));
        ASSERT_TRUE(file);
        // AudioFile must report the same length as mediaDuration, to within a millisecond.
        EXPECT_NEAR(file->estimatedDuration(), *length, 0.001);
    }
}
