/*
 * Declares a view controller that serves as its own table data source and delegate. It holds a
 * shared table and an optional array of sections, and the section and row sizes give the counts.
 * Cells are left to derived screens, because cellForRow returns none here. releaseAppTableView
 * detaches the controller from the table before dropping it, and it runs from both viewDidUnload
 * and the destructor.
 */
#pragma once

#include "platform/foundation/Value.hpp"
#include "platform/ui/TableView.hpp"
#include "shell/BaseUIViewController.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::shell {

// A screen whose table is fed from an array of sections; derived screens supply the cells.
class AppTableViewController : public AppOtherUIViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate {
public:
    using Row = platform::foundation::Value;
    using Section = std::vector<Row>;

    using AppOtherUIViewController::AppOtherUIViewController;
    ~AppTableViewController() override;

    const std::shared_ptr<platform::ui::TableView>& defaultTable() const { return defaultTable_; }
    // Only stores the pointer; it does not hook up the data source or delegate, though
    // releaseAppTableView clears both.
    void setDefaultTable(std::shared_ptr<platform::ui::TableView> table) { defaultTable_ = std::move(table); }
    // Empty (none) and a missing array both give a table without sections.
    const std::optional<std::vector<Section>>& sectionArray() const { return sectionArray_; }
    void setSectionArray(std::optional<std::vector<Section>> sections) {
        sectionArray_ = std::move(sections);
    }

    int numberOfSections(platform::ui::TableView&) override;
    int numberOfRows(platform::ui::TableView&, int section) override;
    // Returns no cell, so a subclass that shows rows must override it.
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView&,
                                                            const platform::ui::IndexPath&) override {
        return nullptr;
    }

    void viewDidUnload() override;
    void releaseAppTableView();

private:
    std::shared_ptr<platform::ui::TableView> defaultTable_;
    std::optional<std::vector<Section>> sectionArray_;
};

} // namespace vx::shell
