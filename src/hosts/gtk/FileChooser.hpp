#pragma once

typedef struct _GtkWidget GtkWidget;

namespace vx::hosts::gtk {

// Picture pickers the screens open are answered through the desktop's own file chooser (the portal
// where one runs), showing pictures only: the chosen file's bytes are the picked picture, closing
// the chooser is a cancel. Main thread only.
class FileChooser {
public:
    explicit FileChooser(GtkWidget* parent);
    ~FileChooser();
    FileChooser(const FileChooser&) = delete;
    FileChooser& operator=(const FileChooser&) = delete;

private:
    GtkWidget* parent_;
};

} // namespace vx::hosts::gtk
