/*
 * Implements a chain of controller bases. BaseUIViewController adds a background image view kept
 * behind all other views, a busy overlay guarded by an atomic flag, and a notice label that slides
 * in from above and back out after a stay. AppUIViewController adds an observer for the
 * background-alpha notification, and AppOtherUIViewController adds one for the other-background
 * change. Each level calls its parent's viewDidLoad and viewDidUnload first, then replaces or
 * removes its own observer.
 */
#include "shell/BaseUIViewController.hpp"

#include "common/CommonUtil.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/ThreadCheck.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TextMeasurer.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/GlobalUtil.hpp"
#include "shell/OrientationLock.hpp"

#include <cmath>

namespace vx::shell {

using namespace platform::ui;
using platform::foundation::localizedString;
using platform::foundation::NotificationCenter;

namespace {

constexpr std::string_view BackgroundAlphaNotification = "MFBackgroundAlphaNotication";
constexpr std::string_view OtherBackgroundChangeNotification = "MFOtherBackgroundChangeNotification";

} // namespace

BaseUIViewController::BaseUIViewController(std::string nibName) : ViewController(std::move(nibName)) {}

BaseUIViewController::~BaseUIViewController() {
    releaseObjectsBaseUI();
}

void BaseUIViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    loadBackground();
}

void BaseUIViewController::loadBackground() {
    const auto& root = view();
    imageView_ = std::make_shared<ImageView>(root->bounds());
    imageView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    imageView_->setContentMode(ContentMode::ScaleAspectFill);
    // When initIsLoadBackground returns false, the image view is added without a picture.
    if (initIsLoadBackground())
        setBackgroundImage(getBackgroundImage());
    root->addSubview(imageView_);
    // Sent to the back so that views already present and views added later both draw over the
    // picture.
    root->sendSubviewToBack(imageView_.get());
}

ImagePtr BaseUIViewController::getBackgroundImage() {
    // isSystemBackground_ is handed over by address. setBackgroundImageAlpha reads it to choose
    // between full opacity and the stored transparency.
    return CommonUtil::getOtherBackgroundImagePath(&isSystemBackground_);
}

void BaseUIViewController::setBackgroundImageAlpha() {
    if (!imageView_)
        return;
    // The system background is fully opaque; any other picture takes the stored transparency at
    // float precision.
    imageView_->setAlpha(isSystemBackground_ ? 1.0
                                             : static_cast<double>(static_cast<float>(
                                                   vx::CommonUtil::getSystemTransparency())));
}

void BaseUIViewController::setBackgroundImage(ImagePtr image) {
    setBackgroundImageAlpha();
    if (imageView_)
        imageView_->setImage(std::move(image));
}

// Works like the overload above, but fetches the image first, so isSystemBackground_ is current
// before the alpha is chosen.
void BaseUIViewController::setBackgroundImage() {
    auto image = getBackgroundImage();
    setBackgroundImageAlpha();
    if (imageView_)
        imageView_->setImage(std::move(image));
}

bool BaseUIViewController::takeBusyFlag() {
    // compare_exchange_strong sets the flag only when it was false, so of two racing callers
    // exactly one gets true.
    bool idle = false;
    return isSearching_.compare_exchange_strong(idle, true);
}

void BaseUIViewController::startAnimating() {
    VX_ASSERT_MAIN_THREAD();
    if (!takeBusyFlag())
        return;
    ++busyGeneration_;
    if (activityView_)
        activityView_->startAnimating();
    else
        loadAcitivityView();
    activityView_->activityLabel()->setText(localizedString("Loading..."));
}

void BaseUIViewController::loadAcitivityView() {
    const auto& root = view();
    const double factor = Application::sharedApplication().isPad() ? 0.5 : 0.8;
    // The overlay is half the view's width on a pad and 80 percent elsewhere, so a 768-point view
    // gives 384.
    const auto width = static_cast<unsigned>(root->bounds().width() * factor);
    activityView_ = UBezelActivityView::initForView(root, localizedString("Loading..."), width);
    activityView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->addSubview(activityView_);
}

void BaseUIViewController::stopAnimating() {
    VX_ASSERT_MAIN_THREAD();
    if (activityView_)
        activityView_->stopAnimating();
    ++busyGeneration_;
    // Clearing the flag last lets the next startAnimating take it again.
    isSearching_.store(false);
}

void BaseUIViewController::updateAnimating(const std::string& text) {
    VX_ASSERT_MAIN_THREAD();
    if (activityView_)
        activityView_->activityLabel()->setText(text);
}

void BaseUIViewController::showMessage(const std::string& text) {
    showMessage(text, true);
}

void BaseUIViewController::showMessage(const std::string& text, bool isOk) {
    showMessage(text, isOk, noticeStaySeconds);
}

double BaseUIViewController::readingSeconds(const std::string& text) {
    // About four words a second, past the first eight a glance takes in; never so long that a
    // notice outstays its use.
    constexpr std::size_t kGlanced = 8;
    constexpr double kWordsPerSecond = 4.0, kLongest = 12.0;
    std::size_t words = 0;
    bool inWord = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        // A word is counted at each non-space character that follows a space or the start of the
        // text, so a run of spaces separates words only once.
        words += !space && !inWord ? 1 : 0;
        inWord = !space;
    }
    // With 20 words, the 12 past the glance divided by 4 give 3 extra seconds on top of
    // noticeStaySeconds, and the total is then capped at 12.
    const double more = words > kGlanced ? static_cast<double>(words - kGlanced) / kWordsPerSecond : 0.0;
    return std::min(kLongest, noticeStaySeconds + more);
}

void BaseUIViewController::showMessage(const std::string& text, bool isOk, double staySeconds) {
    VX_ASSERT_MAIN_THREAD();
    const auto& root = view();
    const double W = root->bounds().width();
    const bool pad = Application::sharedApplication().isPad();
    if (!noticeLbl_) {
        // Created on first use just above the view's top edge and 44 high, so it starts out of
        // sight.
        noticeLbl_ = std::make_shared<Label>(Rect(0, -44, W, 44));
        root->addSubview(noticeLbl_);
        noticeLbl_->setTextAlignment(TextAlignment::Center);
        noticeLbl_->setAutoresizingMask(FlexibleWidth);
        noticeLbl_->setLineBreakMode(LineBreakMode::WordWrap);
        noticeLbl_->setNumberOfLines(0);
        noticeLbl_->setBorderColor(Color::rgb(173 / 255.0, 205 / 255.0, 60 / 255.0));
        noticeLbl_->setBorderWidth(3.0);
    }
    // Brought to the front each time, so views added since the last notice do not cover it.
    root->bringSubviewToFront(noticeLbl_.get());
    const Font font = Font::boldSystemFont(pad ? 20.0 : 15.0);
    noticeLbl_->setFont(font);
    noticeLbl_->setBackgroundColor(isOk ? Color::rgb(242 / 255.0, 253 / 255.0, 219 / 255.0)
                                        : Color::rgb(1.0, 245 / 255.0, 250 / 255.0));
    // The height is the wrapped text height at full width plus 20 of padding. The frame is then
    // placed its own height above the top.
    const double H = TextMeasurer::measure(text, font, {W, 0}, LineBreakMode::WordWrap).height + 20.0;
    noticeLbl_->setFrame({0, -H, W, H});
    noticeLbl_->setText(text);
    noticeLbl_->setHidden(false);

    // A newer notice takes the label over; the older notice's endings must not hide it. The endings
    // hold the label and the shared count, never the screen, which may be gone by then.
    const std::uint64_t generation = ++*noticeGeneration_;
    const auto label = noticeLbl_;
    auto stillCurrent = [counter = noticeGeneration_, generation] { return *counter == generation; };
    Animation::animate(
        noticeSlideSeconds, 0, AnimationOptionAllowUserInteraction,
        [label] { label->setFrame(label->frame().offsetBy(0, label->frame().height())); },
        [label, stillCurrent, staySeconds](bool finished) {
            // An interrupted slide-in skips the slide-out and hides the label at once, unless a
            // newer notice owns it.
            if (!finished) {
                if (stillCurrent())
                    label->setHidden(true);
                return;
            }
            Animation::animate(
                noticeSlideSeconds, staySeconds, AnimationOptionAllowUserInteraction,
                [label] { label->setFrame(label->frame().offsetBy(0, -label->frame().height())); },
                [label, stillCurrent](bool finished) {
                    if (!stillCurrent())
                        return;
                    label->setHidden(true);
                    // The text is cleared only after a completed slide-out; an interrupted one
                    // hides the label but keeps its text.
                    if (finished)
                        label->setText("");
                });
        });
}

void BaseUIViewController::noticeAnimationDidStop(bool) {
    if (noticeLbl_)
        noticeLbl_->setAlpha(0);
}

void BaseUIViewController::unLockScreen() {
    vx::GlobalUtil::unLockScreen();
}

void BaseUIViewController::lockScreen() {
    vx::GlobalUtil::lockScreen();
}

bool BaseUIViewController::isUnLockScreen() const {
    // Reports unlocked while the application's idle timer is disabled.
    return Application::sharedApplication().isIdleTimerDisabled();
}

void BaseUIViewController::createCancel() {
    navigationItem().setLeftBarButtonItem(ControlUtil::createCustomBarButtonItem(
        "back.png", [this] { cancelAct(); }, this));
}

void BaseUIViewController::createDone() {
    navigationItem().setLeftBarButtonItem(ControlUtil::createSystemBarButtonItem(
        SystemItemDone, [this] { cancelAct(); }, this));
}

void BaseUIViewController::cancelAct() {
    // Both the back button and the Done button end here and close this screen as a modal.
    dismissModalViewControllerAnimated(true);
}

bool BaseUIViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return allowsOrientation(orientation);
}

void BaseUIViewController::viewDidUnload() {
    ViewController::viewDidUnload();
    releaseObjectsBaseUI();
}

void BaseUIViewController::releaseObjectsBaseUI() {
    // Invalidates in-flight notice endings before the label is dropped.
    ++*noticeGeneration_;
    imageView_.reset();
    noticeLbl_.reset();
    activityView_.reset();
}

AppUIViewController::~AppUIViewController() {
    NotificationCenter::defaultCenter().removeObserver(alphaObserver_);
}

void AppUIViewController::viewDidLoad() {
    BaseUIViewController::viewDidLoad();
    // Removing the earlier observer first leaves a single registration after a repeated load, so
    // each alpha notification is handled once.
    NotificationCenter::defaultCenter().removeObserver(alphaObserver_);
    alphaObserver_ = NotificationCenter::defaultCenter().addObserver(
        std::string(BackgroundAlphaNotification), nullptr, [this](const auto&) { BackgroundAlphaChange(); });
}

void AppUIViewController::viewDidUnload() {
    BaseUIViewController::viewDidUnload();
    NotificationCenter::defaultCenter().removeObserver(alphaObserver_);
    // Zeroed so that the destructor finds no earlier id left over.
    alphaObserver_ = 0;
}

AppOtherUIViewController::~AppOtherUIViewController() {
    NotificationCenter::defaultCenter().removeObserver(backgroundObserver_);
}

void AppOtherUIViewController::viewDidLoad() {
    AppUIViewController::viewDidLoad();
    // Follows the same replace-then-add pattern as AppUIViewController, here for the
    // other-background change.
    NotificationCenter::defaultCenter().removeObserver(backgroundObserver_);
    backgroundObserver_ = NotificationCenter::defaultCenter().addObserver(
        std::string(OtherBackgroundChangeNotification), nullptr, [this](const auto&) { BackgroundChange(); });
}

void AppOtherUIViewController::viewDidUnload() {
    AppUIViewController::viewDidUnload();
    NotificationCenter::defaultCenter().removeObserver(backgroundObserver_);
    backgroundObserver_ = 0;
}

} // namespace vx::shell
