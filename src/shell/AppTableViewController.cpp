/*
 * Answers the table's section and row counts from the stored section array. It also detaches and
 * drops the table when the view unloads or the controller is destroyed.
 */
#include "shell/AppTableViewController.hpp"

namespace vx::shell {

AppTableViewController::~AppTableViewController() {
    releaseAppTableView();
}

int AppTableViewController::numberOfSections(platform::ui::TableView&) {
    return sectionArray_ ? static_cast<int>(sectionArray_->size()) : 0;
}

int AppTableViewController::numberOfRows(platform::ui::TableView&, int section) {
    // A section index outside the array, such as 3 when there are three sections, or a negative
    // one, gives zero rows instead of reading past the end.
    if (!sectionArray_ || section < 0 || section >= static_cast<int>(sectionArray_->size()))
        return 0;
    return static_cast<int>((*sectionArray_)[static_cast<std::size_t>(section)].size());
}

void AppTableViewController::viewDidUnload() {
    AppOtherUIViewController::viewDidUnload();
    releaseAppTableView();
}

void AppTableViewController::releaseAppTableView() {
    if (defaultTable_) {
        defaultTable_->setDataSource(nullptr);
        defaultTable_->setDelegate(nullptr);
    }
    defaultTable_.reset();
    sectionArray_.reset();
}

} // namespace vx::shell
