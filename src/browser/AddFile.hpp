#pragma once

#include "browser/ICreateFile.hpp"
#include "platform/dispatch/JobRunner.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/ActionSheet.hpp"
#include "platform/ui/TextField.hpp"
#include "shell/BaseUIViewController.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx::browser {

// The modal screen on which the user writes a new text file or edits one: a name, an extension and
// the text. The browser that opened it writes the file (ICreateFile); an edited file is read in its
// remembered encoding, which the user may change.
class AddFile : public shell::AppOtherUIViewController,
                public platform::ui::ActionSheetDelegate,
                public platform::ui::TextFieldDelegate {
public:
    static constexpr std::string_view kNibName = "AddFile";
    static constexpr int kActionSheetTag = 1000;
    static constexpr int kSaveSheetTag = 1001;

    explicit AddFile(std::string nibName = std::string(kNibName));
    ~AddFile() override;
    static void registerScreens();

    void setAddType(std::int32_t type) { addType_ = type; }
    std::int32_t addType() const { return addType_; }
    void setMynewFileName(std::string name) { mynewFileName_ = std::move(name); }
    void setFullpath(std::string path) { fullpath_ = std::move(path); }
    const std::string& fullpath() const { return fullpath_; }
    void setExtension(std::string extension) { extension_ = std::move(extension); }
    void setDelegate(ICreateFile* delegate) { delegate_ = delegate; }
    const std::string& oldName() const { return oldName_; }

    const std::shared_ptr<platform::ui::TextField>& filenameTxt() const { return filenameTxt_; }
    const std::shared_ptr<platform::ui::TextField>& extensionField() const { return extensionField_; }
    const std::shared_ptr<platform::ui::TextField>& fileContent() const { return fileContent_; }
    const std::shared_ptr<platform::ui::ActionSheet>& actionSheet() const { return actionSheet_; }

    void viewDidLoad() override;
    // Edit mode: the file's text in its remembered encoding, read on a worker.
    void loadData();
    // The file's text is being read: the text and the Done item wait for it.
    bool isReading() const { return static_cast<bool>(reading_); }
    void saveCategory();
    void actionMethod();
    void actionSaveFile();
    void changeEncoding();
    void dismissActionSheet();
    void clickedButtonAtIndex(platform::ui::ActionSheet& sheet, int index) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    // The text area ends where the keyboard begins while it shows, at the view's bottom once it hides.
    void keyboardWillShow(const platform::foundation::Notification& notification);
    void keyboardWillHide(const platform::foundation::Notification& notification);

private:
    void fitTextArea(double bottom, double duration);
    void setReading(bool reading);

    std::int32_t addType_ = 0;
    std::string mynewFileName_;
    std::string fullpath_;
    std::string extension_;
    std::string oldName_;
    ICreateFile* delegate_ = nullptr;
    std::shared_ptr<platform::ui::TextField> filenameTxt_;
    std::shared_ptr<platform::ui::TextField> extensionField_;
    std::shared_ptr<platform::ui::TextField> fileContent_;
    std::shared_ptr<platform::ui::ActionSheet> actionSheet_;
    std::vector<platform::foundation::ScopedObserver> observers_;
    platform::dispatch::Job reading_;
};

} // namespace vx::browser
