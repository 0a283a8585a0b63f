#pragma once

#include "common/FileManagerUtil.hpp"
#include "framework/image/ItemPictures.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "support/LetterImage.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

namespace vx::tests {

// Makes thumbnails as the photo code would, writing a small picture into the item's cache folder;
// it can hold every run until released, or cancel the run it is called on and write nothing.
class TestPictureMaker : public image::ItemPictureMaker {
public:
    TestPictureMaker() { image::ItemPictures::setPictureMaker(this); }
    ~TestPictureMaker() override {
        release();
        image::ItemPictures::setPictureMaker(nullptr);
    }

    void generateThumbnailAndScreen(const std::string& path) override {
        ++calls;
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
            --waiting_;
        }
        if (cancelRun) {
            if (auto* worker = platform::foundation::WorkerThread::current())
                worker->cancel();
            return;
        }
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            LetterImage::make()->writeToFile(FileManagerUtil::localThumbnailPath(path, true));
    }
    std::shared_ptr<platform::graphics::Image> createFullScreenItemPicture(const std::string&) override {
        return nullptr;
    }

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // Blocks until a run waits at the hold.
    void waitForHeldRun() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }

    std::atomic<int> calls{0};
    std::atomic<bool> cancelRun{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int waiting_ = 0;
};

} // namespace vx::tests
