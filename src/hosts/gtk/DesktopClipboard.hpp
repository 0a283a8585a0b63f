#pragma once

#include "platform/pasteboard/ExternalClipboard.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkClipboard GdkClipboard;

namespace vx::hosts::gtk {

// The application's pasteboard and the desktop's clipboard as one: what the application copies is
// offered to other programs (a copied item list as a file list, "text/uri-list", and as desktop file
// managers offer one, saying whether it was copied or cut, with the items' names as text; other text
// as text), and text other programs copy becomes the pasteboard's text, never offered back. Files and
// pictures copied in other programs are fetched on request for pasting into a folder. Main thread only.
class DesktopClipboard : public platform::pasteboard::ExternalClipboard {
public:
    // `outsideChanged` runs when another program puts something on the clipboard.
    explicit DesktopClipboard(GtkWidget* widget, std::function<void()> outsideChanged = {});
    ~DesktopClipboard() override;
    DesktopClipboard(const DesktopClipboard&) = delete;
    DesktopClipboard& operator=(const DesktopClipboard&) = delete;

    // ExternalClipboard: another program's files, else its picture (as PNG bytes).
    bool hasItems() const override;
    bool fetchItems(std::function<void(Items)> received) override;
    // Empties the clipboard, and the pasteboard text its offer left here (the cut items' names).
    void cutPasted() override;

    // What to offer for the pasteboard's copy list: the items' file URIs ("text/uri-list"), the same
    // after "copy" or "cut" as desktop file managers read them (kCopiedFilesType), and their names one
    // a line; nullopt when the pasteboard holds no copy list (its text goes as it is).
    struct Offer {
        std::string uriList;
        std::string copiedFiles;
        std::string names;
    };
    static std::optional<Offer> copyListOffer();

    // The format in which GNOME's, Xfce's and other desktops' file managers say whether files were
    // cut: "copy" or "cut", then a file URI a line.
    static constexpr const char* kCopiedFilesType = "x-special/gnome-copied-files";
    // Files another program offers in that format: their local paths (other URIs left out), and
    // whether they were cut; nullopt when the text does not start with "copy" or "cut".
    struct CopiedFiles {
        std::vector<std::string> paths;
        bool cut = false;
    };
    static std::optional<CopiedFiles> readCopiedFiles(std::string_view text);

private:
    static void changed(GdkClipboard* clipboard, void* state);
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vx::hosts::gtk
