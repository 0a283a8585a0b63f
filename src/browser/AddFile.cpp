#include "browser/AddFile.hpp"

#include "common/CommonUtil.hpp"
#include "common/EncodingUtil.hpp"
#include "common/SettingsKeys.hpp"
#include "common/StringUtil.hpp"
#include "platform/foundation/AsciiText.hpp"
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
#include <fstream>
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
    if (addType_ == 1)
        shell::CommonUtil::createRightSystemItem(
            *this, [this] { actionMethod(); }, ui::SystemItemAction);
    else
        shell::CommonUtil::createRightDoneItem(*this, [this] { saveCategory(); });
    createCancel();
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
    oldName_ = extension_.empty() ? mynewFileName_ : mynewFileName_ + "." + extension_;
    extensionField_->setText(extension_);
    filenameTxt_->setText(mynewFileName_);
    // Any window's keyboard: the view has none yet when it loads.
    observers_.emplace_back(std::string(ui::KeyboardWillShowNotification), nullptr,
                            [this](const Notification& n) { keyboardWillShow(n); });
    observers_.emplace_back(std::string(ui::KeyboardWillHideNotification), nullptr,
                            [this](const Notification& n) { keyboardWillHide(n); });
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
    const ui::Rect fitted(0, top, view()->bounds().width(), std::max(0.0, bottom - top));
    ui::Animation::animate(duration, [&] { fileContent_->setFrame(fitted); });
}

void AddFile::loadData() {
    if (addType_ != 1 || !fileContent_)
        return;
    std::ifstream in(fullpath_, std::ios::binary);
    const EncodingUtil::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        fileContent_->setText({});
        return;
    }
    auto text = EncodingUtil::decodeBytes(bytes, EncodingUtil::getEncodingPath(fullpath_));
    const std::string remembered = lowerAscii(EncodingUtil::getFileEncoding(fullpath_));
    // A Chinese-speaking user's files are most often GB 18030 when they are not what was remembered.
    if ((!text || text->empty()) && CommonUtil::isChinaAll() && remembered != "gbk" &&
        remembered != "gb18030")
        text = EncodingUtil::decodeBytes(bytes, "GB18030");
    fileContent_->setText(text.value_or(std::string()));
    if (!text || text->empty())
        showMessage(localizedString("DefaultEncodingIsNotSystemEncoding"));
}

bool AddFile::textFieldShouldReturn(ui::TextField& field) {
    if (&field == filenameTxt_.get())
        extensionField_->becomeFirstResponder();
    else if (&field == extensionField_.get())
        fileContent_->becomeFirstResponder();
    return true;
}

void AddFile::dismissActionSheet() {
    if (actionSheet_ && actionSheet_->isVisible())
        actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), true);
    actionSheet_.reset();
}

void AddFile::actionMethod() {
    dismissActionSheet();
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
    presentModalViewController(std::make_shared<ui::NavigationController>(picker), true);
}

void AddFile::saveCategory() {
    const std::string name = StringUtil::trim(filenameTxt_->text(), " \t");
    if (name.empty()) {
        shell::MessageUtil::alertMsg(localizedString("NameNotNull"));
        return;
    }
    for (const auto& field : {filenameTxt_, extensionField_, fileContent_})
        field->resignFirstResponder();
    extension_ = extensionField_->text();
    const std::string fileName = extension_.empty() ? name : name + "." + extension_;
    const auto answered = [weak = weak_from_this(), this](bool written) {
        if (weak.expired())
            return;
        if (written)
            cancelAct();
        else
            shell::MessageUtil::alertMsg(localizedString("FileExists"));
    };
    if (!delegate_) {
        answered(false);
        return;
    }
    delegate_->CreateFile(fileName, fileContent_->text(), addType_,
                          addType_ == 1 ? std::optional(oldName_) : std::nullopt, answered);
}

} // namespace vx::browser
