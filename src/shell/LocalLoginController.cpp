#include "shell/LocalLoginController.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/TableViewCell.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/IAppDelegate.hpp"
#include "shell/LoginPasswordUtil.hpp"
#include "shell/SoftUtil.hpp"

namespace vx::shell {

using platform::foundation::localizedString;
namespace ui = platform::ui;

namespace {
constexpr std::string_view kFieldCell = "LoginFieldCell";
constexpr std::string_view kButtonCell = "LoginButtonCell";
} // namespace

LocalLoginController::LocalLoginController(std::string nibName)
    : AppOtherUIViewController(std::move(nibName)) {}

LocalLoginController::~LocalLoginController() {
    releaseObjectsLogin();
}

void LocalLoginController::registerScreens() {
    auto& registry = ui::ScreenRegistry::shared();
    for (std::string_view name : {kNibName, kNibNameTablet})
        registry.registerScreen(std::string(name), [](const std::string& nibName) {
            return std::make_shared<LocalLoginController>(nibName);
        });
}

void LocalLoginController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    const auto& root = view();
    // While the lock shows, nothing beneath it may be touched or typed into.
    root->setInputBarrier(true);
    if (!defaultTable_) {
        defaultTable_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
        defaultTable_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(defaultTable_);
    }
    defaultTable_->setDataSource(this);
    defaultTable_->setDelegate(this);
    labels_ = {localizedString("Password")};
    placeholders_ = {"", ""};
    // The blank header pushes the form down the screen.
    const double headerHeight = ui::Application::sharedApplication().isPad() ? 200 : 44;
    defaultTable_->setTableHeaderView(
        std::make_shared<ui::View>(ui::Rect(0, 0, root->bounds().width(), headerHeight)));
    defaultTable_->setBackgroundColor(ui::Color::clear());

    if (!exitButton_) {
        // The lock covers the whole screen, the status bar's strip too: the button lies below it.
        const auto& app = ui::Application::sharedApplication();
        const double top = 6 + (app.isStatusBarHidden() ? 0 : ui::StatusBar::height);
        exitButton_ = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect,
                                                   ui::Rect(root->bounds().width() - 90, top, 80, 32));
        exitButton_->setTitle(localizedString("Exit"));
        exitButton_->setAutoresizingMask(ui::FlexibleLeftMargin);
        exitButton_->addTarget(
            this, [this](ui::Control&) { exitSystem(); }, ui::ControlEventTouchUpInside);
        root->addSubview(exitButton_);
    }
}

void LocalLoginController::viewDidAppear(bool animated) {
    AppOtherUIViewController::viewDidAppear(animated);
    // Loaded at another size than it is shown at (a viewer had hidden the status bar), or put up
    // while the window was hidden, nothing else would make the table lay out its rows: the lock
    // would show no field and no Login.
    if (defaultTable_) {
        defaultTable_->setNeedsLayout();
        defaultTable_->layoutIfNeeded();
    }
    if (txtField_)
        txtField_->becomeFirstResponder();
}

void LocalLoginController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseObjectsLogin();
}

void LocalLoginController::releaseObjectsLogin() {
    dismissActionSheet();
    if (wrongAlert_) {
        wrongAlert_->setDelegate(nullptr);
        wrongAlert_.reset();
    }
    if (defaultTable_) {
        defaultTable_->setDataSource(nullptr);
        defaultTable_->setDelegate(nullptr);
    }
    defaultTable_.reset();
    labels_.clear();
    placeholders_.clear();
    txtField_.reset();
    exitButton_.reset();
}

int LocalLoginController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(labels_.size()) + 1;
}

std::optional<std::string> LocalLoginController::titleForHeader(ui::TableView&, int) {
    return localizedString("LocalLoginPassword");
}

std::shared_ptr<ui::TableViewCell> LocalLoginController::cellForRow(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
    if (indexPath.row < static_cast<int>(labels_.size())) {
        auto reused =
            std::dynamic_pointer_cast<MultiTextfieldCell>(table.dequeueReusableCell(std::string(kFieldCell)));
        auto cell = reused ? reused
                           : std::make_shared<MultiTextfieldCell>(ui::TableViewCellStyle::Default,
                                                                  std::string(kFieldCell));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setCaption(labels_[static_cast<std::size_t>(indexPath.row)]);
        const auto& field = cell->rightTextField();
        field->setText("");
        field->setSecureTextEntry(true);
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        cell->setIndexPath(indexPath);
        cell->setDelegate(this);
        txtField_ = field;
        return cell;
    }
    if (auto reused = table.dequeueReusableCell(std::string(kButtonCell)))
        return reused;
    auto cell =
        std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(kButtonCell));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto& content = cell->contentView();
    const ui::Rect frame(10, content->frame().y(), 135, content->frame().height() - 1);
    auto button = ControlUtil::buttonWithTitle(
        "Login", this, [this] { LoginSystem(); }, frame,
        platform::graphics::Image::imageNamed("whiteButton.png"), nullptr, true);
    button->setTitle("Login"); // the literal word, whatever the string table says
    content->addSubview(button);
    return cell;
}

MultiTextfieldCell* LocalLoginController::fieldCell(const ui::IndexPath& indexPath) const {
    return defaultTable_ ? dynamic_cast<MultiTextfieldCell*>(defaultTable_->cellForRow(indexPath).get())
                         : nullptr;
}

void LocalLoginController::LoginSystem() {
    if (!takeBusyFlag())
        return;
    // The delegate drops this screen on success; keep it alive until this call is over.
    const auto keep = weak_from_this().lock();
    std::string typed;
    if (auto* cell = fieldCell({0, 0})) {
        const auto& field = cell->rightTextField();
        if (field->isFirstResponder())
            field->resignFirstResponder();
        typed = field->text();
    }
    // Checked against the stored record, never against a clear copy of the passcode.
    if (!typed.empty() && LoginPasswordUtil::checkLocalPassword(typed)) {
        if (delegate_)
            delegate_->loginWithPassword();
        return; // the busy flag stays: this screen is done with
    }
    // A wrong passcode is not left behind as dots to type after.
    if (auto* cell = fieldCell({0, 0}))
        cell->rightTextField()->setText("");
    // Heard by this screen, so that its OK gives the field the keyboard again; shown over the lock
    // all the same, as the lock's own question.
    if (wrongAlert_)
        wrongAlert_->setDelegate(nullptr);
    wrongAlert_ = ui::AlertView::create(SoftUtil::title().value_or(""), localizedString("PasswordIsError"),
                                        this, localizedString("OK"));
    wrongAlert_->show();
    clearBusyFlag();
}

void LocalLoginController::clickedButtonAtIndex(ui::AlertView& alert, int) {
    if (&alert != wrongAlert_.get())
        return;
    if (auto* cell = fieldCell({0, 0}))
        cell->rightTextField()->becomeFirstResponder();
}

void LocalLoginController::textFieldDidReturnWithIndexPath(const ui::IndexPath& indexPath) {
    const bool last = indexPath.row >= static_cast<int>(labels_.size()) - 1;
    // At a desktop keyboard Return on the passcode unlocks, as the button does.
    if (last && ui::Application::sharedApplication().isInDesktopWindow()) {
        LoginSystem();
        return;
    }
    if (!last) {
        const ui::IndexPath next{indexPath.section, indexPath.row + 1};
        if (auto* cell = fieldCell(next))
            cell->rightTextField()->becomeFirstResponder();
        defaultTable_->scrollToRow(next, ui::TableViewScrollPosition::Top, true);
        return;
    }
    if (auto* cell = fieldCell(indexPath))
        cell->rightTextField()->resignFirstResponder();
}

void LocalLoginController::textFieldDidBeginEditingWithIndexPath(const ui::IndexPath& indexPath) {
    if (!defaultTable_)
        return;
    defaultTable_->setContentInset({0, 0, kBeginEditingBottomInset, 0});
    defaultTable_->scrollToRow(indexPath, ui::TableViewScrollPosition::Top, true);
}

void LocalLoginController::updateTextLabelAtIndexPath(const ui::IndexPath& indexPath,
                                                      const std::string& text) {
    // Never the typed text itself: this field holds a passcode.
    platform::foundation::log(platform::foundation::LogLevel::Debug,
                              "See input (" + std::to_string(text.size()) +
                                  " bytes) from section: " + std::to_string(indexPath.section) + " row: " +
                                  std::to_string(indexPath.row) + ", should update models appropriately");
}

void LocalLoginController::exitSystem() {
    dismissActionSheet();
    // Nothing is lost by quitting: no choice is drawn as destructive.
    auto sheet = ui::ActionSheet::create(localizedString("ExitApp"), this, "", "");
    sheet->addButtonWithTitle(localizedString("Cancel"));
    sheet->addButtonWithTitle(localizedString("OK"));
    action_Sheet_ = sheet;
    sheet->showInView(defaultTable_ ? defaultTable_.get() : view().get());
}

void LocalLoginController::dismissActionSheet() {
    if (!action_Sheet_)
        return;
    if (action_Sheet_->isVisible())
        action_Sheet_->dismissWithClickedButtonIndex(0, true);
    action_Sheet_->setDelegate(nullptr);
    action_Sheet_.reset();
}

void LocalLoginController::clickedButtonAtIndex(ui::ActionSheet&, int index) {
    if (index != 1)
        return;
    if (auto* appDelegate = IAppDelegate::sharedAppDelegate())
        appDelegate->exitCurrentApplication();
}

} // namespace vx::shell
