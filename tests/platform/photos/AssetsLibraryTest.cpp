/*
 * Exercises the photo library over a temporary media folder: folders become albums, files become
 * assets with stable URLs, picture and video facts are read from the files, pictures decode only
 * within limits, and writes go into the Saved Photos album. Asynchronous calls answer on the
 * library's queue, so each test gives its callbacks an Answer and waits on it instead of sleeping.
 * The fixture gives every test an empty folder and a library rooted there, and Saved Photos is
 * listed first in each enumeration here.
 */
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/photos/AssetsLibrary.hpp"
#include "platform/photos/MediaImage.hpp"

#include "common/TempFolder.hpp"
#include "support/MediaFixtures.hpp"
#include "support/PhotoFixtures.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using vx::platform::foundation::Error;
using vx::platform::graphics::Image;
using vx::platform::graphics::Orientation;
using vx::platform::photos::Asset;
using vx::platform::photos::AssetsGroup;
using vx::platform::photos::AssetsLibrary;
using vx::platform::photos::readPictureFacts;
using vx::tests::TempFolder;

// Waits for something a library queue sets; never sleeps a fixed time.
template <class T> class Answer {
public:
    // Keeps the latest value and wakes every waiter; a second set replaces a value not yet read.
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        ready_.notify_all();
    }
    std::optional<T> wait() {
        std::unique_lock lock(mutex_);
        // The 60-second bound turns a callback that never comes into an empty result, which the
        // tests' ASSERTs then report instead of hanging; the predicate also covers a set that
        // landed before the wait began.
        ready_.wait_for(lock, std::chrono::seconds(60), [&] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

// The file clock's epoch need not match time_t's, so this steps back from the file clock's now by
// how far the wanted time lies before time_t's now. For 1000000000 with time(nullptr) at
// 1700000000 it steps back 700000000 seconds; the two readings of now differ by under a second.
void setModified(const std::string& path, std::time_t seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() -
                                  std::chrono::seconds(std::time(nullptr) - seconds));
}

class PhotoLibrary : public ::testing::Test {
protected:
    TempFolder media_;
    // Made before any test writes its files, so the queries below see files added afterwards.
    std::shared_ptr<AssetsLibrary> library_ = AssetsLibrary::create(media_.path());
};

TEST_F(PhotoLibrary, AlbumsAreFoldersWithSavedPhotosFirstAndOnlyMediaFilesAsItems) {
    // Only the visible real folders Zoo and Beach are expected as albums: .hidden, the loose file
    // and the symlink Linked to Beach are left out.
    media_.folder("Zoo");
    media_.folder("Beach");
    media_.folder(".hidden");
    media_.write("loose.jpg");
    media_.link("Linked", media_.path("Beach"));
    ASSERT_TRUE(vx::tests::writePicture(media_.path("Beach/b.jpg"), 8, 8));
    ASSERT_TRUE(vx::tests::writePicture(media_.path("Beach/a.png"), 8, 8));
    ASSERT_TRUE(vx::tests::writeVideo(media_.path("Beach/clip.mp4"), 1.0));
    media_.write("Beach/notes.txt", "x");
    // Of Beach's entries only the three media files are expected as items: notes.txt, the hidden
    // .secret.jpg and the symlink link.jpg are not.
    media_.write("Beach/.secret.jpg", "x");
    media_.link("Beach/link.jpg", media_.path("Beach/b.jpg"));
    // b.jpg is 100 seconds older than the other two, which share one time so that their order
    // falls to their names.
    setModified(media_.path("Beach/b.jpg"), 1000000000);
    setModified(media_.path("Beach/a.png"), 1000000100);
    setModified(media_.path("Beach/clip.mp4"), 1000000100);

    auto groups = library_->groups();
    ASSERT_TRUE(groups);
    std::vector<std::string> names;
    for (const auto& group : *groups)
        names.push_back(group->name());
    // Saved Photos leads, then the folders by name: Beach before Zoo although Zoo was made first.
    EXPECT_EQ(names, (std::vector<std::string>{"Saved Photos", "Beach", "Zoo"}));

    auto& beach = *(*groups)[1];
    std::vector<std::string> items;
    for (const auto& asset : beach.assets())
        items.push_back(asset->defaultRepresentation().filename());
    // Oldest first, then by name for equal times.
    EXPECT_EQ(items, (std::vector<std::string>{"b.jpg", "a.png", "clip.mp4"}));

    struct Case {
        AssetsGroup::Filter filter;
        std::size_t count;
    };
    // Each filter changes the count of the same group in place: 2 pictures, 1 video, 3 in all.
    for (auto [filter, count] : {Case{AssetsGroup::Filter::Photos, 2}, Case{AssetsGroup::Filter::Videos, 1},
                                 Case{AssetsGroup::Filter::All, 3}}) {
        beach.setAssetsFilter(filter);
        EXPECT_EQ(beach.numberOfAssets(), count);
    }
}

TEST_F(PhotoLibrary, UrlsAreStableAndFindTheirAsset) {
    ASSERT_TRUE(vx::tests::writePicture(media_.path("Trip/IMG_1.JPG"), 4, 4));
    ASSERT_TRUE(vx::tests::writePicture(media_.path("Other/IMG_1.JPG"), 4, 4));
    // The same file read twice gives the same URL, while the same name in another album gives a
    // different one.
    auto first = Asset::atPath(media_.path("Trip/IMG_1.JPG"), "Trip");
    auto again = Asset::atPath(media_.path("Trip/IMG_1.JPG"), "Trip");
    auto other = Asset::atPath(media_.path("Other/IMG_1.JPG"), "Other");
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(first->url(), again->url());
    EXPECT_NE(first->url(), other->url());
    EXPECT_TRUE(first->url().starts_with("assets-library://asset/asset.JPG?id="));
    EXPECT_TRUE(first->url().ends_with("&ext=JPG"));

    auto found = library_->assetForURLNow(other->url());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), fs::path(media_.path("Other/IMG_1.JPG")));
    // A well-formed URL whose id matches no file finds nothing.
    EXPECT_FALSE(library_->assetForURLNow("assets-library://asset/asset.JPG?id=0&ext=JPG"));

    Answer<std::shared_ptr<Asset>> answer;
    // The asynchronous lookup delivers the asset to the callback; its album name comes from the
    // folder the file sits in.
    library_->assetForURL(first->url(), [&](const auto& asset) { answer.set(asset); }, {});
    auto delivered = answer.wait();
    ASSERT_TRUE(delivered && *delivered);
    EXPECT_EQ((*delivered)->albumName(), "Trip");
}

TEST_F(PhotoLibrary, GroupEnumerationEndsWithNullOrFailsForAnUnreadableFolder) {
    media_.folder("A");
    Answer<std::vector<std::string>> names;
    std::vector<std::string> seen;
    // Enumeration calls back once per group and then once with null; only that null publishes the
    // names gathered, so the wait sees the full list.
    library_->enumerateGroups(
        [&](const std::shared_ptr<AssetsGroup>& group) {
            if (group)
                seen.push_back(group->name());
            else
                names.set(seen);
        },
        [&](const Error&) { names.set({"failed"}); });
    EXPECT_EQ(names.wait(), (std::vector<std::string>{"Saved Photos", "A"}));

    // A library rooted at a plain file answers through the failure callback; a group delivered
    // instead would set 0 and fail the check.
    auto broken = AssetsLibrary::create(media_.write("file-not-folder"));
    Answer<std::int64_t> failure;
    broken->enumerateGroups([&](const auto&) { failure.set(0); },
                            [&](const Error& e) { failure.set(e.code); });
    EXPECT_EQ(failure.wait(), AssetsLibrary::DataUnavailableError);
}

TEST_F(PhotoLibrary, RepresentationReadsTheStoredBytesInPieces) {
    // 20000 varied bytes, more than two buffers' worth, so a piece read out of place would show.
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content.push_back(char(i * 7));
    media_.write("A/movie.mov", content);
    auto asset = Asset::atPath(media_.path("A/movie.mov"), "A");
    ASSERT_TRUE(asset);
    const auto& representation = asset->defaultRepresentation();
    EXPECT_EQ(representation.size(), content.size());
    EXPECT_EQ(representation.url(), asset->url());
    std::string copied;
    std::vector<std::uint8_t> buffer(8192);
    // Reads 8192, 8192, then 3616 bytes; the read at offset 20000 returns 0 and ends the loop.
    for (std::uint64_t offset = 0;;) {
        Error error;
        std::size_t n = representation.getBytes(buffer.data(), offset, buffer.size(), &error);
        if (n == 0)
            break;
        copied.append(reinterpret_cast<char*>(buffer.data()), n);
        offset += n;
    }
    EXPECT_EQ(copied, content);

    // Once the file is gone the same representation reports size 0 and a failed read, so neither
    // is fixed when the representation is made.
    fs::remove(media_.path("A/movie.mov"));
    Error error;
    EXPECT_EQ(representation.getBytes(buffer.data(), 0, buffer.size(), &error), 0u);
    EXPECT_EQ(error.code, AssetsLibrary::DataUnavailableError);
    EXPECT_EQ(representation.size(), 0u);
}

TEST_F(PhotoLibrary, AnExifDateTheClockCannotHoldIsNoDate) {
    const struct {
        const char* text;
        bool read;
    } cases[] = {
        {"2011:03:04 05:06:07", true},
        {"2262:01:01 00:00:00", true},
        {"9999:12:31 23:59:59", false},
        {"1000:01:01 00:00:00", false},
    };
    // Each date goes into its own file named after its text; 2011 and a date early in 2262 are
    // read, while years 9999 and 1000 give no date at all.
    for (const auto& c : cases) {
        const std::string path = media_.path(std::string("dated/") + c.text + ".jpg");
        ASSERT_TRUE(vx::tests::writeJpegWithExif(path, 4, 4, 1, c.text));
        EXPECT_EQ(readPictureFacts(path).dateTaken.has_value(), c.read) << c.text;
    }
}

TEST_F(PhotoLibrary, PhotoFactsComeFromExifAndVideosFromTheirStream) {
    // A 40 by 20 JPEG with EXIF orientation 6 and a date; orientation 6 is expected to read as
    // Right.
    ASSERT_TRUE(vx::tests::writeJpegWithExif(media_.path("A/turned.jpg"), 40, 20, 6, "2011:03:04 05:06:07"));
    ASSERT_TRUE(vx::tests::writePicture(media_.path("A/plain.png"), 4, 4));
    ASSERT_TRUE(vx::tests::writeVideo(media_.path("A/clip.mp4"), 2.0));

    auto turned = Asset::atPath(media_.path("A/turned.jpg"), "A");
    EXPECT_EQ(turned->type(), Asset::Type::Photo);
    EXPECT_EQ(turned->orientation(), Orientation::Right);
    // tm counts years from 1900 and months from 0, so 111 and 2 mean 2011 and March; timegm reads
    // the fields as UTC, so the EXIF time is expected to be taken as UTC.
    std::tm taken{};
    taken.tm_year = 111, taken.tm_mon = 2, taken.tm_mday = 4, taken.tm_hour = 5, taken.tm_min = 6,
    taken.tm_sec = 7;
    EXPECT_EQ(turned->date(), std::chrono::system_clock::from_time_t(timegm(&taken)));
    EXPECT_FALSE(turned->duration());
    // The full picture is shown upright: 20 wide, 40 high.
    auto full = turned->defaultRepresentation().fullResolutionImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixelWidth(), 20);
    EXPECT_EQ(full->pixelHeight(), 40);

    auto plain = Asset::atPath(media_.path("A/plain.png"), "A");
    EXPECT_EQ(plain->orientation(), Orientation::Up);
    EXPECT_TRUE(plain->date()); // the file's own time

    auto clip = Asset::atPath(media_.path("A/clip.mp4"), "A");
    EXPECT_EQ(clip->type(), Asset::Type::Video);
    ASSERT_TRUE(clip->duration());
    EXPECT_NEAR(*clip->duration(), 2.0, 0.3);
    // A thumbnail is a square of the side asked for, 30 by 30 here even from a video.
    auto square = clip->thumbnail(30);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixelWidth(), 30);
    EXPECT_EQ(square->pixelHeight(), 30);
}

TEST_F(PhotoLibrary, DamagedOrOversizedPicturesDecodeToNothing) {
    using vx::platform::photos::loadImage;
    // Fitting 300 by 100 into 60 scales by 0.2 to 60 by 20; with the third argument true the
    // result is a 50 by 50 square.
    ASSERT_TRUE(vx::tests::writePicture(media_.path("good.jpg"), 300, 100));
    auto fitted = loadImage(media_.path("good.jpg"), 60);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->pixelWidth(), 60);
    EXPECT_EQ(fitted->pixelHeight(), 20);
    auto square = loadImage(media_.path("good.jpg"), 50, true);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixelWidth(), 50);
    EXPECT_EQ(square->pixelHeight(), 50);
    // A small picture is never enlarged when only fitted.
    EXPECT_EQ(loadImage(media_.path("good.jpg"), 4000)->pixelWidth(), 300);

    ASSERT_TRUE(vx::tests::writePicture(media_.path("cut.png"), 400, 400));
    // Each bad file fails another way: half its data cut off, a header claiming 200000 by 200000,
    // a real 10001 by 10000 picture, a 3000 by 3000 header with nothing after, text, an empty
    // file, a missing file.
    vx::tests::truncateToHalf(media_.path("cut.png"));
    vx::tests::writeBytes(media_.path("giant.png"), vx::tests::pngHeaderOnly(200000, 200000));
    // Decodable, and small on disk, but more pixels than any picture the library decodes.
    ASSERT_TRUE(vx::tests::writePngBomb(media_.path("over.png"), 10001, 10000));
    // Keeps over.png a test of pixel count rather than file size.
    ASSERT_LT(std::filesystem::file_size(media_.path("over.png")), 1u << 20);
    vx::tests::writeBytes(media_.path("claims.png"), vx::tests::pngHeaderOnly(3000, 3000));
    media_.write("noise.jpg", "this is not a picture");
    media_.write("empty.jpg");
    for (const char* name :
         {"cut.png", "giant.png", "over.png", "claims.png", "noise.jpg", "empty.jpg", "missing.jpg"})
        EXPECT_FALSE(loadImage(media_.path(name), 75)) << name;
}

TEST_F(PhotoLibrary, WritesLandInSavedPhotosOneAtATime) {
    auto picture = Image::fromPixels(4, 2, std::vector<std::uint8_t>(4 * 2 * 3, 250), false);
    // Hold the library's queue so that the first write is still pending when the second arrives.
    std::mutex gate;
    // The test holds the gate, then queues a task that needs it; the library's queue waits on that
    // task until hold.unlock(), so both writes are queued while it waits.
    std::unique_lock hold(gate);
    library_->queue()->async([&] { std::lock_guard wait(gate); });

    Answer<std::pair<std::string, std::int64_t>> first, second;
    // Builds a callback that stores the URL and the error code, 0 when none, in the given Answer,
    // which must outlive the write; each is waited on below.
    auto record = [](Answer<std::pair<std::string, std::int64_t>>& answer) {
        return [&answer](const std::string& url, const std::optional<Error>& error) {
            answer.set({url, error ? error->code : 0});
        };
    };
    library_->writeImageToSavedPhotosAlbum(picture, Orientation::Left, record(first));
    library_->writeImageToSavedPhotosAlbum(picture, Orientation::Up, record(second));
    hold.unlock();

    // The second write, made while the first was pending, is refused with WriteBusyError and an
    // empty URL.
    auto busy = second.wait();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->second, AssetsLibrary::WriteBusyError);
    EXPECT_TRUE(busy->first.empty());
    auto written = first.wait();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->second, 0);
    auto asset = library_->assetForURLNow(written->first);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->albumName(), "Saved Photos");
    EXPECT_EQ(asset->path().filename(), "IMG_0001.JPG");
    // Stored turned as asked: a 4 x 2 picture turned a quarter is 2 x 4.
    auto stored = Image::fromFile(asset->path());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pixelWidth(), 2);
    EXPECT_EQ(stored->pixelHeight(), 4);

    // Free again once answered; nothing but the item is left in the album.
    Answer<std::int64_t> third;
    // A write made after the first was answered is accepted, so the busy state ends with the
    // answer; it becomes IMG_0002.JPG, and the album then holds just the two items.
    library_->writeImageToSavedPhotosAlbum(
        picture, Orientation::Up,
        [&](const std::string&, const std::optional<Error>& e) { third.set(e ? e->code : 0); });
    EXPECT_EQ(third.wait(), 0);
    EXPECT_EQ(TempFolder::entryCount(media_.path("Saved Photos")), 2u);
    EXPECT_TRUE(fs::exists(media_.path("Saved Photos/IMG_0002.JPG")));
}

TEST_F(PhotoLibrary, VideosAreCheckedAndCopiedWhole) {
    media_.folder("in");
    ASSERT_TRUE(vx::tests::writeVideo(media_.path("in/clip.mp4"), 1.0));
    media_.write("in/fake.mp4", "not a film");
    ASSERT_TRUE(vx::tests::writePicture(media_.path("in/still.jpg"), 4, 4));
    // Judged by content: a real clip passes, while a text file named .mp4, a still picture and a
    // missing file do not.
    EXPECT_TRUE(library_->videoAtPathIsCompatibleWithSavedPhotosAlbum(media_.path("in/clip.mp4")));
    EXPECT_FALSE(library_->videoAtPathIsCompatibleWithSavedPhotosAlbum(media_.path("in/fake.mp4")));
    EXPECT_FALSE(library_->videoAtPathIsCompatibleWithSavedPhotosAlbum(media_.path("in/still.jpg")));
    EXPECT_FALSE(library_->videoAtPathIsCompatibleWithSavedPhotosAlbum(media_.path("in/none.mp4")));

    Answer<std::string> url;
    library_->writeVideoAtPathToSavedPhotosAlbum(media_.path("in/clip.mp4"),
                                                 [&](const std::string& u, const auto&) { url.set(u); });
    auto written = url.wait();
    ASSERT_TRUE(written && !written->empty());
    auto asset = library_->assetForURLNow(*written);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->type(), Asset::Type::Video);
    EXPECT_EQ(TempFolder::read(asset->path()), TempFolder::read(media_.path("in/clip.mp4")));

    Answer<std::int64_t> failed;
    // A missing source fails with WriteFailedError, and the album keeps only the clip written
    // before.
    library_->writeVideoAtPathToSavedPhotosAlbum(
        media_.path("in/gone.mp4"),
        [&](const std::string&, const std::optional<Error>& e) { failed.set(e ? e->code : 0); });
    EXPECT_EQ(failed.wait(), AssetsLibrary::WriteFailedError);
    EXPECT_EQ(TempFolder::entryCount(media_.path("Saved Photos")), 1u); // no half-written leftovers
}

} // namespace
