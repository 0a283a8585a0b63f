#pragma once

#include "platform/ui/MenuItem.hpp"
#include "platform/ui/TableView.hpp"

namespace vx::shell {

// A menu entry that remembers the table row it acts on.
class EmailMenuItem : public platform::ui::MenuItem {
public:
    using MenuItem::MenuItem;
    const platform::ui::IndexPath& indexPath() const { return indexPath_; }
    void setIndexPath(platform::ui::IndexPath path) { indexPath_ = path; }

private:
    platform::ui::IndexPath indexPath_;
};

} // namespace vx::shell
