#pragma once

#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ViewController.hpp"
#include "shell/IViewController.hpp"
#include "shell/UActivityView.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx::shell {

// The base of nearly every screen: a background picture with the user's transparency behind
// everything, a busy overlay with a text, a notice banner sliding in from the top, the orientation
// lock, keep-awake holds and the standard close buttons. A screen belongs to the main thread: work
// on a worker reaches it only through the answers of its job (platform/dispatch/JobRunner.hpp).
class BaseUIViewController : public platform::ui::ViewController, public IViewController {
public:
    explicit BaseUIViewController(std::string nibName = {});
    ~BaseUIViewController() override;

    const std::shared_ptr<platform::ui::View>& view() override { return ViewController::view(); }
    std::shared_ptr<platform::ui::Label> noticeLbl() const override { return noticeLbl_; }
    void setNoticeLbl(std::shared_ptr<platform::ui::Label> label) override { noticeLbl_ = std::move(label); }

    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    bool isSystemBackground() const { return isSystemBackground_; }
    bool isSearching() const { return isSearching_.load(); }
    const std::shared_ptr<UBezelActivityView>& activityView() const { return activityView_; }

    void viewDidLoad() override;
    void loadBackground();
    // Screens that answer false get the image view but no picture.
    virtual bool initIsLoadBackground() { return true; }
    platform::ui::ImagePtr getBackgroundImage();
    void setBackgroundImageAlpha();
    void setBackgroundImage(platform::ui::ImagePtr image);
    void setBackgroundImage();

    // The busy overlay: shown once however often started; its text "Loading..." until updated.
    void startAnimating();
    void stopAnimating();
    void updateAnimating(const std::string& text);
    void loadAcitivityView();

    // A good notice.
    void showMessage(const std::string& text);
    // Slides in for 0.5 s, stays 3 s, slides out for 0.5 s.
    void showMessage(const std::string& text, bool isOk);
    // Staying `staySeconds` (words that take longer to read than a line).
    void showMessage(const std::string& text, bool isOk, double staySeconds);
    // How long words stay to be read: the usual time, and more for each word past a line's few.
    static double readingSeconds(const std::string& text);
    virtual void noticeAnimationDidStop(bool finished);

    // Keep-awake holds: unLockScreen takes one, lockScreen gives one back.
    void unLockScreen();
    void lockScreen();
    bool isUnLockScreen() const;

    void createCancel();
    void createDone();
    virtual void cancelAct();

    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;
    void viewDidUnload() override;
    void releaseObjectsBaseUI();

    static constexpr double noticeSlideSeconds = 0.5;
    static constexpr double noticeStaySeconds = 3.0;

protected:
    // Sets the busy flag unless it is set already, in one step, so two callers never both get true.
    bool takeBusyFlag();
    void clearBusyFlag() { isSearching_.store(false); }
    // Which showing of the busy overlay is current: each start and stop makes a new one.
    std::uint64_t busyGeneration() const { return busyGeneration_.load(); }

private:
    std::shared_ptr<platform::ui::ImageView> imageView_;
    bool isSystemBackground_ = true;
    std::shared_ptr<platform::ui::Label> noticeLbl_;
    std::atomic<bool> isSearching_{false};
    std::shared_ptr<UBezelActivityView> activityView_;
    // Counts each start and stop of the busy overlay.
    std::atomic<std::uint64_t> busyGeneration_{0};
    std::shared_ptr<std::uint64_t> noticeGeneration_ = std::make_shared<std::uint64_t>(0);
};

// Follows changes of the background transparency.
class AppUIViewController : public BaseUIViewController {
public:
    using BaseUIViewController::BaseUIViewController;
    ~AppUIViewController() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void BackgroundAlphaChange() { setBackgroundImageAlpha(); }
    void BackgroundChange() { setBackgroundImage(); }

private:
    std::uint64_t alphaObserver_ = 0;
};

// Follows changes of the background picture as well.
class AppOtherUIViewController : public AppUIViewController {
public:
    using AppUIViewController::AppUIViewController;
    ~AppOtherUIViewController() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

private:
    std::uint64_t backgroundObserver_ = 0;
};

} // namespace vx::shell
