#pragma once

#include "platform/ui/TableView.hpp"

#include <memory>
#include <string_view>

namespace vx::platform::ui {
class Button;
class Label;
} // namespace vx::platform::ui

namespace vx::platform::peer {

class PeerPickerController;

// The picker as a person sees it: a modal panel over the key window with a title, a table of the
// peers found (a tap on a row invites that peer), the status line (with the code while inviting)
// and Cancel. It lives as long as its picker and is on screen only between present and remove.
class PeerPickerView : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr std::string_view titleText = "Choose a Device";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr int visibleRows = 4;

    explicit PeerPickerView(PeerPickerController& picker);
    ~PeerPickerView() override;
    PeerPickerView(const PeerPickerView&) = delete;
    PeerPickerView& operator=(const PeerPickerView&) = delete;

    // Into the key window (nothing without one), then follows the picker's rows and status.
    void present();
    void reload();
    void remove();

    // The shade holding the panel while it shows, else null.
    ui::View* panelView() const { return shade_.get(); }
    ui::TableView* tableView() const { return table_.get(); }
    ui::Label* statusLabel() const { return status_.get(); }
    // Where the rows would be: what the user can do, while nobody is found for a while.
    ui::Label* adviceLabel() const { return advice_.get(); }
    // "Code 123 456" while inviting, else hidden.
    ui::Label* codeLabel() const { return code_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }

    // TableViewDataSource, TableViewDelegate
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table,
                                                  const ui::IndexPath& indexPath) override;
    bool canEditRow(ui::TableView&, const ui::IndexPath&) override { return false; }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

private:
    PeerPickerController& picker_;
    std::shared_ptr<ui::View> shade_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::Label> status_;
    std::shared_ptr<ui::Label> advice_;
    std::shared_ptr<ui::Label> code_;
    std::shared_ptr<ui::Button> cancel_;
};

} // namespace vx::platform::peer
