/*
 * A table cell holding a raw, initially null delegate pointer that it does not own. The delegate's
 * one hook receives the cell and does nothing unless a subclass overrides it.
 */
#pragma once

#include "platform/ui/TableViewCell.hpp"

namespace vx::shell {

class CopyableTableViewCell;

class CopyableTableViewCellDelegate {
public:
    virtual ~CopyableTableViewCellDelegate() = default;
    virtual void copyableTableViewCellDidCopy(CopyableTableViewCell&) {}
};

class CopyableTableViewCell : public platform::ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    CopyableTableViewCellDelegate* delegate() const { return delegate_; }
    void setDelegate(CopyableTableViewCellDelegate* delegate) { delegate_ = delegate; }

private:
    CopyableTableViewCellDelegate* delegate_ = nullptr;
};

} // namespace vx::shell
