#pragma once

typedef struct _GtkWidget GtkWidget;

namespace vx::hosts::gtk {

// The print panel of the screens is the desktop's print dialog (GTK's print operation): the
// document's pages are drawn for the printer chosen there, and the dialog's end (printed, cancelled
// or failed) ends the panel. Main thread only.
class PrintDialog {
public:
    explicit PrintDialog(GtkWidget* parent);
    ~PrintDialog();
    PrintDialog(const PrintDialog&) = delete;
    PrintDialog& operator=(const PrintDialog&) = delete;

private:
    GtkWidget* parent_;
};

} // namespace vx::hosts::gtk
