/*
 * A contact list with several rows selectable, grouped into A–Z and "#" sections sorted by name.
 * The selection is a list of records that is matched by record ID whenever the book is re-read, so
 * it survives an external change. The toolbar offers sending the chosen people (through the
 * delegate), backing them up as vCards and deleting them. Backup and delete run on a worker with a
 * book of their own and only record IDs. Their progress reaches the screen through a JobState, and
 * their answer comes back to finishBackup or finishDelete. Starting a job cancels the previous
 * one.
 */
#include "contacts/PickMultiplePeopleController.hpp"

#include "common/CommonUtil.hpp"
#include "common/FileUtil.hpp"
#include "contacts/ABContact.hpp"
#include "contacts/ContactsUtil.hpp"
#include "contacts/VcardToContact.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/foundation/StringTable.hpp"
#include "platform/foundation/WorkerThread.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/ScreenRegistry.hpp"
#include "shell/CommonUtil.hpp"
#include "shell/ControlUtil.hpp"
#include "shell/MessageUtil.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace vx {

namespace ui = platform::ui;
namespace ab = platform::addressbook;
namespace fs = std::filesystem;
using platform::foundation::localizedString;
using platform::foundation::MainLoop;
using platform::foundation::WorkerThread;

namespace {

// Counts jobs across all screens: raised in startThread and lowered by the deleter of the
// `counted` handle.
std::atomic<int> gRunningJobs{0};

// 27 titles. The last one, "#", takes every name whose section number is out of range.
constexpr std::string_view kSectionTitles[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                               "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                               "S", "T", "U", "V", "W", "X", "Y", "Z", "#"};

// Fills "%d" and "%@" of a localised format in order; other text is kept as it is, so a translated
// format can never read arguments it was not given.
std::string fillFormat(std::string_view format, const std::vector<std::string>& args) {
    // Worked example: "%@(%d)" with {"All Contacts", "12"} gives "All Contacts(12)". A placeholder
    // with no argument left becomes empty, and spare arguments are ignored.
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == '@')) {
            if (next < args.size())
                out += args[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

int compareCaseInsensitive(const std::string& a, const std::string& b) {
    // Compares after ICU case folding, so "alice" and "Alice" compare equal.
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT);
}

bool sameRecord(const ab::RecordRef& a, const ab::RecordRef& b) {
    if (a == b)
        return true;
    // Records rebuilt by a re-read are different objects, so a valid matching record ID also
    // counts as the same person. Two records with invalid IDs match only as the same object.
    return a && b && a->recordID() != ab::kInvalidRecordID && a->recordID() == b->recordID();
}

// The backup folder, made when missing; empty unless it is a real folder (not a link to elsewhere).
std::string backupFolder() {
    const auto folder = ContactsUtil::getContactsBakDirectory();
    if (folder.empty())
        return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    // symlink_status makes a link to a folder fail the check. An error from create_directories is
    // ignored because this check decides.
    return fs::is_directory(fs::symlink_status(folder, ec)) ? folder : std::string();
}

// Moves the finished cards from the staging folder into the backup folder. A card of the same name
// left there by an earlier backup is replaced in one step; a folder of that name is kept and the card
// takes a free name beside it.
bool moveCards(const std::vector<std::string>& cards, const std::string& folder) {
    for (const auto& card : cards) {
        const fs::path source(card);
        // Each card keeps its file name, and rename replaces an existing file of that name.
        fs::path target = fs::path(folder) / source.filename();
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(target, ec)))
            target = FileUtil::getCreateFileName(folder, source.stem().string(), ContactsUtil::kExtension);
        fs::rename(source, target, ec);
        if (ec) {
            platform::foundation::log(platform::foundation::LogLevel::Warning,
                                      "backup card not moved: " + ec.message());
            // Stops at the first card that cannot move; cards moved before it stay in the backup
            // folder.
            return false;
        }
    }
    return true;
}

} // namespace

// The progress of one job. Its work never holds the screen: figures reach the main thread through
// the job's progress, which stops with the job or the screen.
struct PickMultiplePeopleController::JobState : IActionProgress {
    // Weak, so a running job never keeps a closed screen alive.
    std::weak_ptr<PickMultiplePeopleController> screen; // read on the main thread only
    std::atomic<std::uint64_t> currentSize{0};
    std::atomic<std::uint64_t> totalSize{0};
    // Set by the worker while it runs, so progress from the worker thread can go through the job's
    // own channel.
    platform::dispatch::JobContext<std::string>* context = nullptr; // while the work runs

    static bool isCancelled() { return WorkerThread::currentIsCancelled(); }
    void progressFinished(std::uint32_t count) override {
        currentSize += count;
        // Example: with totalSize 4 and one card done, the text reads "Loading... 25.0%..."
        // (localised).
        auto text = progressText(currentSize.load(), totalSize.load(), {});
        if (!MainLoop::main().isMainThread()) {
            if (context)
                context->progress(std::move(text));
        } else if (auto s = screen.lock(); s && s->currentJob_.get() == this) {
            s->updateAnimating(text);
        }
    }
    unsigned answeredOperations() const override { return ProgressFinished; }
};

PickMultiplePeopleController::PickMultiplePeopleController() : AppOtherUIViewController() {
    // The address book is opened on construction, so configurationSections has people to read once
    // the view loads.
    initParameter();
}

PickMultiplePeopleController::~PickMultiplePeopleController() {
    // Dropping the liveness token first stops the change callback from reaching a screen being
    // destroyed, even before it is unregistered.
    alive_.reset();
    releaseAddressBook();
    deleteBarItem_.reset();
    restoreBarButtonItem_.reset();
    // The job is cancelled, so it sends no reply or progress to this screen.
    cancelThread();
    dismissActionSheet();
    releasePickMultiplePeopleController();
    selectedRows_.clear();
}

void PickMultiplePeopleController::registerScreens() {
    // Every name registered maps to a new screen; the name passed in is not used.
    ui::ScreenRegistry::shared().registerScreen(std::string(kNibName), [](const std::string&) {
        return std::make_shared<PickMultiplePeopleController>();
    });
}

void PickMultiplePeopleController::initParameter() {
    selectedRows_.clear();
    createAddressBook();
}

void PickMultiplePeopleController::createAddressBook() {
    platform::foundation::Error error;
    addressBook_ = ab::AddressBook::create(&error);
    if (!addressBook_) {
        platform::foundation::log(platform::foundation::LogLevel::Warning, "address book not opened");
        return;
    }
    // Registered before the screen is owned by anyone, so the callback reaches it by address, guarded
    // by the liveness token.
    changeToken_ = addressBook_->registerExternalChangeCallback([this, alive = std::weak_ptr<bool>(alive_)] {
        // Only reloads while the screen is alive.
        if (alive.lock())
            reloadData();
    });
}

void PickMultiplePeopleController::releaseAddressBook() {
    // A zero token means no callback is registered.
    if (addressBook_ && changeToken_)
        addressBook_->unregisterExternalChangeCallback(changeToken_);
    changeToken_ = 0;
    addressBook_.reset();
}

void PickMultiplePeopleController::releasePickMultiplePeopleController() {
    tableView_.reset();
    sectionsArray_.clear();
    collation_.clear();
    list_.clear();
    actionItem_.reset();
    selectAllItem_.reset();
    listOrCancelButton_.reset();
}

// ---- screen set-up ----

void PickMultiplePeopleController::viewDidLoad() {
    AppOtherUIViewController::viewDidLoad();
    // Sections are built before the table is made, so its first reloadData has rows to show.
    configurationSections();
    setNavigationTitle();
    loadTableView();
    createCancel();
    createToolbarItems();
    if (auto* nav = navigationController())
        nav->setToolbarHidden(false);
    shell::CommonUtil::createRightDoneItem(*this, [this] { completedSelected(); });
    // Kept aside; setEditItemOrCancelItemThread puts it in place of the right item only while
    // searching.
    listOrCancelButton_ = shell::ControlUtil::createSystemBarButtonItem(
        ui::SystemItemCancel, [this] { cancelAction(); }, this);
    // Runs again after the toolbar items exist, because the earlier call from setNavigationTitle
    // found no action item yet.
    setRightItemEnalbed();
}

void PickMultiplePeopleController::loadTableView() {
    tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleLeftMargin |
                                    ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                    ui::FlexibleBottomMargin);
    view()->addSubview(tableView_);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

void PickMultiplePeopleController::createToolbarItems() {
    actionItem_ = shell::ControlUtil::createSystemBarButtonItem(
        ui::SystemItemAction, [this] { action(); }, this);
    // The select-all toggle's state is the name of the image it shows.
    selectAllImage_ = std::string(kSelectAllImage);
    selectAllItem_ = shell::ControlUtil::createCustomBarButtonItem(
        selectAllImage_, [this] { allSelectFile(); }, this);
    // Made only once and not released by releasePickMultiplePeopleController, so it outlives view
    // reloads.
    if (!deleteBarItem_)
        deleteBarItem_ = shell::ControlUtil::createSystemBarButtonItem(
            ui::SystemItemTrash, [this] { deleteItems(); }, this);
    setToolbarItems({actionItem_, shell::ControlUtil::createSpaceItem(), selectAllItem_});
}

void PickMultiplePeopleController::viewWillAppear(bool animated) {
    AppOtherUIViewController::viewWillAppear(animated);
    // Shows the toolbar again when coming back from a pushed person card.
    if (auto* nav = navigationController(); nav && nav->isToolbarHidden())
        nav->setToolbarHidden(false, animated);
}

void PickMultiplePeopleController::viewWillDisappear(bool animated) {
    AppOtherUIViewController::viewWillDisappear(animated);
    // Hides the toolbar so screens pushed over this one do not inherit it.
    if (auto* nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

void PickMultiplePeopleController::viewDidUnload() {
    // Drops views and lists but keeps the address book and the selection.
    releasePickMultiplePeopleController();
    AppOtherUIViewController::viewDidUnload();
}

// ---- sections ----

void PickMultiplePeopleController::configurationSections() {
    // With no address book, the list is empty and every section is dropped below.
    list_ = addressBook_ ? ContactsUtil::allPeople(addressBook_) : std::vector<RecordRef>{};
    // The full title list is restored on each call, because empty sections are removed from it
    // below.
    collation_.assign(std::begin(kSectionTitles), std::end(kSectionTitles));

    struct Named {
        std::string name;
        RecordRef person;
    };
    std::vector<Named> sorted;
    sorted.reserve(list_.size());
    for (const auto& person : list_)
        sorted.push_back({ContactsUtil::getPersonName(person), person});
    // Stable, so people with names that compare equal keep the book's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Named& a, const Named& b) {
        return compareCaseInsensitive(a.name, b.name) < 0;
    });

    std::vector<std::vector<RecordRef>> sections(collation_.size());
    for (const auto& entry : sorted) {
        const int number = vx::CommonUtil::getSectionNumber(entry.name, true);
        const auto index = number >= 0 && number < static_cast<int>(sections.size())
                               ? static_cast<std::size_t>(number)
                               : sections.size() - 1;
        sections[index].push_back(entry.person);
    }
    // Walks backwards so each erase leaves the indices not yet visited in place. The titles are
    // erased with their sections, so each header stays matched to its rows.
    for (std::size_t i = sections.size(); i-- > 0;)
        if (sections[i].empty()) {
            sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
            collation_.erase(collation_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    sectionsArray_ = std::move(sections);

    // The records were read again: the choice follows the people, and those gone leave it.
    std::vector<RecordRef> kept;
    // The selection keeps its order but takes the newly read records, and anyone no longer in the
    // book drops out.
    for (const auto& chosen : selectedRows_) {
        const auto it = std::find_if(list_.begin(), list_.end(),
                                     [&](const RecordRef& person) { return sameRecord(person, chosen); });
        if (it != list_.end())
            kept.push_back(*it);
    }
    selectedRows_ = std::move(kept);
}

void PickMultiplePeopleController::reloadData() {
    configurationSections();
    if (tableView_)
        tableView_->reloadData();
    if (isViewLoaded())
        setNavigationTitle();
}

PickMultiplePeopleController::RecordRef
PickMultiplePeopleController::getItem(const ui::IndexPath& indexPath) const {
    // An out-of-range section or row gives a null record, which every caller checks.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sectionsArray_.size()))
        return {};
    const auto& section = sectionsArray_[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(section.size()))
        return {};
    return section[static_cast<std::size_t>(indexPath.row)];
}

// ---- title and enabling ----

std::string PickMultiplePeopleController::navigationTitle(std::size_t chosen, std::size_t all) {
    if (chosen > 0)
        return fillFormat(localizedString("ItemsSelected"), {std::to_string(chosen)});
    return fillFormat("%@(%d)", {localizedString("All Contacts"), std::to_string(all)});
}

void PickMultiplePeopleController::setNavigationTitle() {
    // Enables the items for the current selection each time the title changes.
    setRightItemEnalbed();
    const auto title = navigationTitle(selectedRows_.size(), list_.size());
    setTitle(title);
    navigationItem().setTitle(title);
}

void PickMultiplePeopleController::setRightItemEnalbed() {
    const bool any = !selectedRows_.empty();
    // Done, action and delete are enabled only while at least one person is chosen.
    if (const auto& right = navigationItem().rightBarButtonItem())
        right->setEnabled(any);
    if (actionItem_)
        actionItem_->setEnabled(any);
    if (deleteBarItem_)
        deleteBarItem_->setEnabled(any);
}

// ---- table ----

int PickMultiplePeopleController::numberOfSections(ui::TableView&) {
    return static_cast<int>(sectionsArray_.size());
}

int PickMultiplePeopleController::numberOfRows(ui::TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sectionsArray_.size()))
        return 0;
    return static_cast<int>(sectionsArray_[static_cast<std::size_t>(section)].size());
}

std::optional<std::string> PickMultiplePeopleController::titleForHeader(ui::TableView&, int section) {
    // Out-of-range sections have no header.
    if (section < 0 || section >= static_cast<int>(collation_.size()))
        return std::nullopt;
    return collation_[static_cast<std::size_t>(section)];
}

std::vector<std::string> PickMultiplePeopleController::sectionIndexTitles(ui::TableView&) {
    return collation_;
}

std::shared_ptr<ui::TableViewCell> PickMultiplePeopleController::cellForRow(ui::TableView& table,
                                                                            const ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell(std::string(kCellIdentifier), ui::TableViewCellStyle::Subtitle);
    // No highlight, because the checkmark accessory shows the choice.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const auto person = getItem(indexPath);
    if (!person)
        return cell;
    cell->textLabel()->setText(ContactsUtil::getPersonName(person));
    std::string phone;
    // Shows the first phone number only when it is a string; otherwise the subtitle is empty.
    if (const auto phones = ABContact(person).phoneArray();
        phones && !phones->empty() && phones->front().isString())
        phone = phones->front().asString();
    if (cell->detailTextLabel())
        cell->detailTextLabel()->setText(phone);
    isSelectedTableViewCell(*cell, person);
    return cell;
}

bool PickMultiplePeopleController::isSelected(const RecordRef& person) const {
    return std::any_of(selectedRows_.begin(), selectedRows_.end(),
                       [&](const RecordRef& chosen) { return sameRecord(chosen, person); });
}

void PickMultiplePeopleController::isSelectedTableViewCell(ui::TableViewCell& cell,
                                                           const RecordRef& person) const {
    // Unchosen rows show the detail button, which opens the person card through
    // accessoryButtonTapped.
    cell.setAccessoryType(isSelected(person) ? ui::TableViewCellAccessoryType::Checkmark
                                             : ui::TableViewCellAccessoryType::DetailDisclosureButton);
}

void PickMultiplePeopleController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) {
    const auto person = getItem(indexPath);
    if (!person)
        return;
    // The cell is null when the row is off screen. The selection still toggles, and cellForRow
    // sets the accessory when the row is drawn.
    const auto cell = table.cellForRow(indexPath);
    const auto it = std::find_if(selectedRows_.begin(), selectedRows_.end(),
                                 [&](const RecordRef& chosen) { return sameRecord(chosen, person); });
    if (it != selectedRows_.end()) {
        selectedRows_.erase(it);
        if (cell)
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
    } else {
        selectedRows_.push_back(person);
        if (cell)
            cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    }
    setNavigationTitle();
}

void PickMultiplePeopleController::accessoryButtonTapped(ui::TableView&, const ui::IndexPath& indexPath) {
    const auto person = getItem(indexPath);
    auto* nav = navigationController();
    if (!person || !nav)
        return;
    // An editable card with this screen as its delegate, pushed onto the same navigation stack.
    auto card = std::make_shared<ABPersonViewController>(person);
    card->setShowsAllProperties(true);
    card->setAllowsEditing(true);
    card->setAllowsActions(true);
    card->setPersonViewDelegate(this);
    nav->pushViewController(card, true);
}

void PickMultiplePeopleController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath& indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    const auto person = getItem(indexPath);
    if (!person)
        return;
    // The person leaves the selection before the deletion, which stays so even if the deletion
    // fails.
    std::erase_if(selectedRows_, [&](const RecordRef& chosen) { return sameRecord(chosen, person); });
    setNavigationTitle();
    if (!addressBook_)
        return;
    // The row's record is looked up again by identifier: the book may have been re-read since the row
    // was drawn.
    const auto record = addressBook_->personWithRecordID(person->recordID());
    // Nothing more happens if the record is gone or cannot be removed.
    if (!record || !addressBook_->removeRecord(record))
        return;
    if (addressBook_->save())
        reloadData();
    else
        addressBook_->revert(); // a removal that did not reach the store must not ride on a later save
}

// ---- select all ----

void PickMultiplePeopleController::allSelectFile() {
    // From "SelectAll.png", the press selects everyone and the image becomes "DeselectAll.png";
    // the next press clears everyone.
    const bool select = selectAllImage_ == kSelectAllImage;
    selectAllImage_ = std::string(select ? kDeselectAllImage : kSelectAllImage);
    if (selectAllItem_)
        if (auto button = std::dynamic_pointer_cast<ui::Button>(selectAllItem_->customView()))
            button->setImage(platform::graphics::Image::imageNamed(selectAllImage_), ui::ControlStateNormal);
    selectAllPeopleTableView(select);
    setNavigationTitle();
}

void PickMultiplePeopleController::selectAllPeopleTableView(bool select) {
    selectedRows_.clear();
    // Selecting copies the whole list, so the selection holds everyone, including people in rows
    // not drawn.
    if (select)
        selectedRows_ = list_;
    if (!tableView_)
        return;
    for (int section = 0; section < tableView_->numberOfSections(); ++section)
        for (int row = 0; row < tableView_->numberOfRows(section); ++row) {
            const ui::IndexPath path{section, row};
            // Only cells the table returns are updated here. Others get their accessory from
            // isSelectedTableViewCell when drawn.
            if (auto cell = tableView_->cellForRow(path)) {
                cell->setAccessoryType(select ? ui::TableViewCellAccessoryType::Checkmark
                                              : ui::TableViewCellAccessoryType::DetailDisclosureButton);
                tableView_->deselectRow(path, true);
            }
        }
}

// ---- send ----

void PickMultiplePeopleController::completedSelected() {
    // The bars stay disabled while the delegate takes a copy of the selection. They come back if
    // there is no delegate or it answers false.
    setBarsUserInteractionEnabled(false);
    const std::vector<RecordRef> people = selectedRows_;
    const bool taken = delegate_ && delegate_->PickMultiplePeopleControllerFinished(people);
    if (!taken)
        setBarsUserInteractionEnabled(true);
}

// ---- action sheets ----

void PickMultiplePeopleController::action() {
    alertActionSheet();
}

void PickMultiplePeopleController::alertActionSheet() {
    dismissActionSheet();
    // Button 0 syncs, button 1 backs up and button 2 cancels. A tablet adds an untitled fourth
    // button.
    auto sheet = ui::ActionSheet::create("", this, "", "",
                                         {localizedString("Sync address book via bluetooth"),
                                          localizedString("Bak address book"), localizedString("Cancel")});
    sheet->setCancelButtonIndex(2);
    sheet->setTag(kActionSheetTag);
    if (ui::Application::sharedApplication().isPad())
        sheet->addButtonWithTitle("");
    actionSheet_ = sheet;
    sheet->showFromBarButtonItem(actionItem_.get(), true);
}

void PickMultiplePeopleController::deleteItems() {
    deleteFileActionSheet();
}

void PickMultiplePeopleController::deleteFileActionSheet() {
    dismissActionSheet();
    auto sheet = ui::ActionSheet::create(localizedString("ConfirmDelete"), this, "", "",
                                         {localizedString("OK"), localizedString("Cancel")});
    sheet->setCancelButtonIndex(1);
    sheet->setTag(kDeleteSheetTag);
    if (ui::Application::sharedApplication().isPad())
        sheet->addButtonWithTitle("");
    actionSheet_ = sheet;
    sheet->showFromBarButtonItem(deleteBarItem_.get(), true);
}

void PickMultiplePeopleController::dismissActionSheet() {
    // actionSheet_ is moved out first, so it is empty before a visible sheet is dismissed through
    // its cancel button.
    if (auto sheet = std::move(actionSheet_); sheet && sheet->isVisible())
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
    actionSheet_.reset();
}

void PickMultiplePeopleController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Buttons are matched by title, not index, so the tablet's extra button changes nothing.
    if (index == sheet.cancelButtonIndex())
        return;
    const auto title = sheet.buttonTitleAtIndex(index);
    if (sheet.tag() == kActionSheetTag) {
        if (title == localizedString("Sync address book via bluetooth"))
            completedSelected();
        else if (title == localizedString("Bak address book"))
            startThread(Job::Backup);
    } else if (sheet.tag() == kDeleteSheetTag) {
        // Only the confirming button deletes; the tablet's untitled filler button does nothing.
        if (title == localizedString("OK"))
            startThread(Job::Delete);
    }
}

// ---- jobs ----

int PickMultiplePeopleController::runningJobs() {
    return gRunningJobs.load();
}

bool PickMultiplePeopleController::isJobRunning() const {
    return currentJob_ && !job_.isFinished();
}

std::vector<PickMultiplePeopleController::RecordID> PickMultiplePeopleController::selectedIDs() const {
    // People without a valid ID are left out, because the worker could not find them again in its
    // own book.
    std::vector<RecordID> ids;
    for (const auto& person : selectedRows_)
        if (person && person->recordID() != ab::kInvalidRecordID)
            ids.push_back(person->recordID());
    return ids;
}

void PickMultiplePeopleController::startThread(Job job) {
    // Only one job runs per screen at a time.
    cancelThread();
    auto state = std::make_shared<JobState>();
    // Needs the screen to be held by a shared_ptr.
    state->screen = std::static_pointer_cast<PickMultiplePeopleController>(shared_from_this());
    currentJob_ = state;
    startAnimating();
    setEditItemOrCancelItemThread();
    // The worker gets the chosen people by identifier and reads them from a book of its own.
    auto people = selectedIDs();
    ++gRunningJobs;
    // Counted down once the work's answer is on its way: the work lets go of it last.
    std::shared_ptr<void> counted(nullptr, [](void*) { --gRunningJobs; });
    // Progress text from the worker is shown by updateAnimating. A cancelled job delivers none.
    const auto showProgress = [this](std::string text) { updateAnimating(text); };
    if (job == Job::Backup)
        job_ = platform::dispatch::startJob<std::string>(
            alive_, "contacts.backup",
            [state, people = std::move(people),
             counted](platform::dispatch::JobContext<std::string>& context) {
                state->context = &context;
                // The state's context is set only while the work runs.
                auto end = bakAddressBook(*state, people);
                state->context = nullptr;
                return end;
            },
            {.reply = [this](BackupEnd end) { finishBackup(end.cancelled, end.failed); },
             .progress = showProgress});
    else
        job_ = platform::dispatch::startJob<std::string>(
            alive_, "contacts.delete",
            [state, people = std::move(people),
             counted](platform::dispatch::JobContext<std::string>& context) {
                state->context = &context;
                const bool failed = deletePeople(*state, people);
                state->context = nullptr;
                return failed;
            },
            {.reply = [this](bool failed) { finishDelete(failed); }, .progress = showProgress});
}

void PickMultiplePeopleController::cancelThread() {
    // A cancelled job answers nothing, its progress included.
    job_.cancel();
    // The handle and the current job are cleared, so isJobRunning is false and progress arriving
    // late on the main thread finds no matching job.
    job_ = {};
    currentJob_.reset();
}

void PickMultiplePeopleController::cancelAction() {
    cancelThread();
    stopAnimating();
    setEditItemOrCancelItemThread();
}

void PickMultiplePeopleController::setEditItemOrCancelItemThread() {
    auto& item = navigationItem();
    // While searching, the current right item is saved and the Cancel item shown. After searching,
    // the saved item comes back once. Otherwise an Edit item toggles the table's editing mode.
    if (isSearching()) {
        if (listOrCancelButton_ && item.rightBarButtonItem() != listOrCancelButton_) {
            restoreBarButtonItem_ = item.rightBarButtonItem();
            item.setRightBarButtonItem(listOrCancelButton_);
        }
    } else if (restoreBarButtonItem_) {
        if (item.rightBarButtonItem() != restoreBarButtonItem_)
            item.setRightBarButtonItem(restoreBarButtonItem_);
        restoreBarButtonItem_.reset();
    } else {
        if (!editItem_)
            editItem_ = shell::ControlUtil::createSystemBarButtonItem(
                ui::SystemItemEdit,
                [this] {
                    if (tableView_)
                        tableView_->setEditing(!tableView_->isEditing(), true);
                },
                this);
        item.setRightBarButtonItem(editItem_);
    }
}

// ---- progress ----

std::string PickMultiplePeopleController::progressText(std::uint64_t done, std::uint64_t total,
                                                       std::string_view text) {
    // Example: 1 of 3 gives "33.3". A zero total gives 0.0, and the value is capped at 100.
    float percent = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total) * 100.0f;
    percent = std::min(percent, 100.0f);
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", static_cast<double>(percent));
    return localizedString("Loading...") + " " + number + "%..." + std::string(text);
}

void PickMultiplePeopleController::progressFinished(std::uint32_t count) {
    // Does nothing when no job runs.
    if (currentJob_)
        currentJob_->progressFinished(count);
}

// ---- backup ----

PickMultiplePeopleController::BackupEnd
PickMultiplePeopleController::bakAddressBook(JobState& state, const std::vector<RecordID>& people) {
    state.currentSize = 0;
    // One unit per person, so progress counts cards, not bytes.
    state.totalSize = people.size();
    bool failed = false;
    // The worker opens its own book and reads people only by ID, never sharing the screen's
    // records.
    const auto book = ab::AddressBook::create();
    const auto folder = backupFolder();
    std::string staging;
    if (!book || folder.empty()) {
        failed = true;
    } else {
        // The cards are made in a private folder inside the backup folder and moved out only when all
        // of them were written, so a failed or cancelled backup leaves nothing behind.
        staging = (fs::path(folder) / ".backup-XXXXXX").string();
        // mkdtemp fills in the X's in place, and data() is writable since C++17. On failure the
        // staging name is cleared so no removal is tried.
        if (!::mkdtemp(staging.data())) {
            staging.clear();
            failed = true;
        }
    }
    std::vector<std::string> cards;
    // Stops at the first failure or a cancel.
    for (std::size_t i = 0; !failed && i < people.size() && !state.isCancelled(); ++i) {
        // Someone who left the book since being chosen has nothing left to back up.
        if (const auto person = book->personWithRecordID(people[i])) {
            if (auto card = ContactsUtil::personToVCFInFolder(person, staging))
                cards.push_back(std::move(*card));
            else
                failed = true;
        }
        if (!failed)
            state.progressFinished(1);
    }
    // Checked again after the loop, so a cancel at the very end also keeps the cards out of the
    // backup folder.
    const bool cancelled = state.isCancelled();
    if (!failed && !cancelled)
        failed = !moveCards(cards, folder);
    // The staging folder is removed in every case; after a successful move it holds nothing the
    // backup needs.
    if (!staging.empty()) {
        std::error_code ec;
        fs::remove_all(staging, ec);
    }
    return {cancelled, failed};
}

void PickMultiplePeopleController::finishBackup(bool cancelled, bool failed) {
    stopAnimating();
    setEditItemOrCancelItemThread();
    // A cancelled backup ends silently. A failure shows an alert, and success ends with cancelAct.
    if (cancelled)
        return;
    if (failed) {
        shell::MessageUtil::alertMsg(localizedString("Failure"));
        return;
    }
    cancelAct();
}

// ---- multi-delete ----

bool PickMultiplePeopleController::deletePeople(JobState& state, const std::vector<RecordID>& people) {
    bool failed = false;
    // A job cancelled before it starts deletes nothing and does not report a failure.
    if (!state.isCancelled()) {
        const auto book = ab::AddressBook::create();
        std::vector<RecordRef> persons;
        if (book)
            for (const auto id : people)
                if (auto person = book->personWithRecordID(id))
                    persons.push_back(std::move(person));
        // People no longer in the book are skipped, and a book that cannot be opened counts as a
        // failure.
        failed = !book || !VcardToContact::deletePerson(persons, book);
    }
    return failed;
}

void PickMultiplePeopleController::finishDelete(bool failed) {
    // The deletion was saved by another book: read the store again before listing.
    if (addressBook_ && !addressBook_->hasUnsavedChanges())
        addressBook_->revert();
    // The deleted people may have been chosen, so the selection is emptied before the lists are
    // rebuilt.
    selectedRows_.clear();
    reloadData();
    stopAnimating();
    setNavigationTitle();
    setEditItemOrCancelItemThread();
    if (failed)
        shell::MessageUtil::alertMsg(localizedString("Failure"));
}

} // namespace vx
