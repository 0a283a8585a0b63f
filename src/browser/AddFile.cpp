/*
 * Runs the screen that creates a text file, or edits one when addType_ is 1. viewDidLoad builds
 * the name, extension and text fields, chooses the right bar item by mode, loads the text, records
 * oldName_ and observes the keyboard and encoding-change notifications. In edit mode loadData
 * reads and decodes the file in a job, and the text and the right item stay disabled until its
 * reply arrives. Saving trims the name, joins it with the extension and hands name, text, mode
 * and, in edit mode, the old name to delegate_, then closes the screen or reports that the file
 * exists. The two action sheets are told apart by tag, and only one is kept at a time.
 */
#include "browser/AddFile.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/AsciiText.hpp"
#include "platform/foundation/FileStream.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/MessageUtil.hpp"
#include "shell/PickSystemLanguage.hpp"

#include <algorithm>
#include <iterator>

namespace vx::browser {

namespace ui = platform::ui;
using platform::foundation::localizedString;
using platform::foundation::lowerAscii;
using platform::foundation::Notification;

AddFile::AddFile(std::string nibName) : AppOtherUIViewController(std::move(nibName)) {}

AddFile::~AddFile() {
    observers_.clear();
    dismissActionSheet();
}

void AddFile::registerScreens() {
    ui::ScreenRegistry::shared().registerScreen(
        std::string(kNibName), [](const std::string& nibName) { return std::make_shared<AddFile>(nibName); });
}

void AddFile::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // Edit mode gets an action item that opens the ChangeEncoding/Done sheet; every other mode
    // saves straight from Done.
    if (addType_ == 1)
        shell::CommonUtil::createRightSystemItem(
            *this, [this] { actionMethod(); }, ui::SystemItemAction);
    else
        shell::CommonUtil::createRightDoneItem(*this, [this] { saveCategory(); });
    createCancel();
    // On a 320-point-wide view the name field spans x 10–230, the extension field spans x 235–310,
    // and the text fills everything below y 50.
    const double width = view()->bounds().size.width;
    filenameTxt_ = std::make_shared<ui::TextField>(ui::Rect(10, 10, width - 100, 31));
    extensionField_ = std::make_shared<ui::TextField>(ui::Rect(width - 85, 10, 75, 31));
    fileContent_ = std::make_shared<ui::TextField>(ui::Rect(0, 50, width, view()->bounds().size.height - 50));
    fileContent_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    fileContent_->setBackgroundColor(ui::Color::rgb(240.0 / 255, 240.0 / 255, 250.0 / 255));
    for (const auto& field : {filenameTxt_, extensionField_, fileContent_}) {
        field->setDelegate(this);
        view()->addSubview(field);
    }
    fileContent_->setReturnKeyType(ui::ReturnKeyType::Done);
    loadData();
    // Taken from the names the opener set, before any editing: "notes" and "txt" give "notes.txt",
    // and an empty extension gives "notes".
    oldName_ = extension_.empty() ? mynewFileName_ : mynewFileName_ + "." + extension_;
    extensionField_->setText(extension_);
    filenameTxt_->setText(mynewFileName_);
    // Any window's keyboard: the view has none yet when it loads.
    observers_.emplace_back(std::string(ui::KeyboardWillShowNotification), nullptr,
                            [this](const Notification& n) { keyboardWillShow(n); });
    observers_.emplace_back(std::string(ui::KeyboardWillHideNotification), nullptr,
                            [this](const Notification& n) { keyboardWillHide(n); });
    // A change of encoding reads the file again with the newly remembered encoding.
    observers_.emplace_back(std::string(keys::USEncodingChangeNotication), nullptr,
                            [this](const Notification&) { loadData(); });
}

void AddFile::keyboardWillShow(const Notification& notification) {
    const ui::Rect keyboard =
        view()->convertRectFrom(ui::Application::keyboardEndFrame(notification), nullptr);
    fitTextArea(keyboard.y(), ui::Application::keyboardAnimationDuration(notification));
}

void AddFile::keyboardWillHide(const Notification& notification) {
    fitTextArea(view()->bounds().height(), ui::Application::keyboardAnimationDuration(notification));
}

void AddFile::fitTextArea(double bottom, double duration) {
    if (!fileContent_)
        return;
    const double top = fileContent_->frame().y();
    // The height never goes below zero: a top of 50 with a keyboard starting at 40 gives a height
    // of 0.
    const ui::Rect fitted(0, top, view()->bounds().width(), std::max(0.0, bottom - top));
    ui::Animation::animate(duration, [&] { fileContent_->setFrame(fitted); });
}

void AddFile::loadData() {
    // Only edit mode reads a file, and only once viewDidLoad has made the text field, so an
    // encoding notification that arrives earlier does nothing.
    if (addType_ != 1 || !fileContent_)
        return;
    // Read and decoded on a worker: a large file would hold the window. Until its text shows, it can
    // be neither edited nor saved, so that a text not yet read never replaces the file.
    struct Read {
        std::optional<std::string> text;
        bool empty = true;
    };
    // The encoding and the remembered name are looked up here on the calling thread; the job gets
    // copies of the path, the encoding and the flag.
    const EncodingUtil::StringEncoding encoding = EncodingUtil::getEncodingPath(fullpath_);
    const std::string remembered = lowerAscii(EncodingUtil::getFileEncoding(fullpath_));
    // A Chinese-speaking user's files are most often GB 18030 when they are not what was remembered.
    const bool orGb18030 = CommonUtil::isChinaAll() && remembered != "gbk" && remembered != "gb18030";
    // Any read still running is cancelled before the new one starts, e.g. when the encoding
    // changes during a read.
    reading_.cancel();
    setReading(true);
    reading_ = platform::dispatch::startJob(
        weak_from_this(), "text file",
        [path = fullpath_, encoding, orGb18030](platform::dispatch::JobContext<>&) {
            platform::foundation::InputFile in(path, std::ios::binary);
            const EncodingUtil::Bytes bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
            Read read;
            // An empty file is not decoded: its text stays nullopt, and the reply shows empty text
            // without a message.
            read.empty = bytes.empty();
            if (read.empty)
                return read;
            read.text = EncodingUtil::decodeBytes(bytes, encoding);
            // GB 18030 is tried only when the first decode gave no text or empty text.
            if ((!read.text || read.text->empty()) && orGb18030)
                read.text = EncodingUtil::decodeBytes(bytes, "GB18030");
            return read;
        },
        {.reply = [this](Read read) {
            // Clearing the job makes isReading false, so saving is allowed again.
            reading_ = {};
            setReading(false);
            fileContent_->setText(read.text.value_or(std::string()));
            // The message appears only when the file had bytes but no text came out of them.
            if (!read.empty && (!read.text || read.text->empty()))
                showMessage(localizedString("DefaultEncodingIsNotSystemEncoding"));
        }});
}

void AddFile::setReading(bool reading) {
    fileContent_->setEnabled(!reading);
    // This is the action item in edit mode and the Done item otherwise; either way it stays off
    // while reading.
    if (const auto& done = navigationItem().rightBarButtonItem())
        done->setEnabled(!reading);
}

bool AddFile::textFieldShouldReturn(ui::TextField& field) {
    // Return moves focus from the name to the extension and from the extension to the text; in the
    // text it moves nowhere.
    if (&field == filenameTxt_.get())
        extensionField_->becomeFirstResponder();
    else if (&field == extensionField_.get())
        fileContent_->becomeFirstResponder();
    return true;
}

void AddFile::dismissActionSheet() {
    // The sheet is dismissed through its cancel button index.
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), true);
    // The sheet is dropped even when it was no longer visible.
    actionSheet_.reset();
}

void AddFile::actionMethod() {
    dismissActionSheet();
    // clickedButtonAtIndex reads index 0 as ChangeEncoding and 1 as Done, in the order given here.
    actionSheet_ = ui::ActionSheet::create({}, this, localizedString("Cancel"), {},
                                           {localizedString("ChangeEncoding"), localizedString("Done")});
    actionSheet_->setTag(kActionSheetTag);
    actionSheet_->showFromBarButtonItem(navigationItem().rightBarButtonItem().get(), true);
}

void AddFile::actionSaveFile() {
    dismissActionSheet();
    actionSheet_ =
        ui::ActionSheet::create({}, this, localizedString("Cancel"), {}, {localizedString("Confirm")});
    actionSheet_->setTag(kSaveSheetTag);
    actionSheet_->showFromBarButtonItem(navigationItem().rightBarButtonItem().get(), true);
}

void AddFile::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() == kActionSheetTag) {
        if (index == 0)
            changeEncoding();
        else if (index == 1)
            actionSaveFile();
    } else if (sheet.tag() == kSaveSheetTag && index == 0) {
        saveCategory();
    }
}

void AddFile::changeEncoding() {
    auto picker = std::make_shared<shell::PickSystemLanguage>();
    picker->setFullpath(fullpath_);
    picker->setIsCancel(true);
    // The picker gets the file's path and is shown modally inside its own navigation controller.
    presentModalViewController(std::make_shared<ui::NavigationController>(picker), true);
}

void AddFile::saveCategory() {
    // Nothing is saved while the text is still being read, so text that was never read cannot
    // replace the file.
    if (isReading())
        return;
    // Only spaces and tabs are trimmed, so a name made of nothing but those counts as empty.
    const std::string name = StringUtil::trim(filenameTxt_->text(), " \t");
    if (name.empty()) {
        shell::MessageUtil::alertMsg(localizedString("NameNotNull"));
        return;
    }
    for (const auto& field : {filenameTxt_, extensionField_, fileContent_})
        field->resignFirstResponder();
    extension_ = extensionField_->text();
    const std::string fileName = extension_.empty() ? name : name + "." + extension_;
    // The reply may come later, so the weak pointer is checked before this is used; true closes
    // the screen, false shows FileExists.
    const auto answered = [weak = weak_from_this(), this](bool written) {
        if (weak.expired())
            return;
        if (written)
            cancelAct();
        else
            shell::MessageUtil::alertMsg(localizedString("FileExists"));
    };
    if (!delegate_) {
        // With no delegate to write the file, the user sees the same FileExists alert as for a
        // failed write.
        answered(false);
        return;
    }
    // The old name goes along only in edit mode; a new file passes nullopt.
    delegate_->CreateFile(fileName, fileContent_->text(), addType_,
                          addType_ == 1 ? std::optional(oldName_) : std::nullopt, answered);
}

} // namespace vx::browser
