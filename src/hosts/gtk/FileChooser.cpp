/*
 * Hands each picture request to a modal native file chooser that shows only image formats
 * GdkPixbuf reads, for as long as this object lives. A heap Pending pairs the request with its
 * dialog and goes to the response handler, which reads the chosen file whole, passes its bytes to
 * the picker or cancels it, and then destroys the dialog.
 */
#include "hosts/gtk/FileChooser.hpp"

#include "platform/ui/ImagePickerController.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace vx::hosts::gtk {
using platform::ui::ImagePickerController;

namespace {
// Held weakly, so a picker that is gone before the answer is simply not told.
struct Pending {
    std::weak_ptr<platform::ui::ViewController> picker;
    GtkNativeDialog* dialog;
};

void answered(GtkNativeDialog* dialog, int response, gpointer data) {
    // Takes ownership of the Pending allocated when the dialog opened, freeing it on every return.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    auto* picker = dynamic_cast<ImagePickerController*>(pending->picker.lock().get());
    std::vector<std::uint8_t> bytes;
    bool chosen = false;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
            char* contents = nullptr;
            gsize size = 0;
            // A chosen file that cannot be read counts as a cancel.
            if (g_file_load_contents(file, nullptr, &contents, &size, nullptr, nullptr)) {
                bytes.assign(contents, contents + size);
                chosen = true;
                g_free(contents);
            }
            g_object_unref(file);
        }
    }
    // The dialog is destroyed whether or not the picker still lives.
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    if (!picker)
        return;
    if (chosen)
        picker->pickImageData(bytes);
    else
        picker->cancel();
}
} // namespace

FileChooser::FileChooser(GtkWidget* parent) : parent_(parent) {
    // The chooser captures this; the destructor unregisters it so it is never called afterwards.
    ImagePickerController::setHostChooser([this](ImagePickerController& picker) {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            "Choose a Picture", GTK_WINDOW(parent_), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
        GtkFileFilter* pictures = gtk_file_filter_new();
        gtk_file_filter_set_name(pictures, "Pictures");
        gtk_file_filter_add_pixbuf_formats(pictures);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), pictures);
        g_object_unref(pictures);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        auto* pending = new Pending{picker.weak_from_this(), GTK_NATIVE_DIALOG(chooser)};
        g_signal_connect(chooser, "response", G_CALLBACK(&answered), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

FileChooser::~FileChooser() {
    ImagePickerController::setHostChooser(nullptr);
}

} // namespace vx::hosts::gtk
