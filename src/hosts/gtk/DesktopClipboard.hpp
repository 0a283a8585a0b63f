#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkClipboard GdkClipboard;

namespace vx::hosts::gtk {

// The application's pasteboard and the desktop's clipboard as one: what the application copies is
// offered to other programs (a copied item list as a file list, "text/uri-list", with the items'
// names as text; other text as text), and text other programs copy becomes the pasteboard's text.
// Files and pictures copied in other programs are fetched on request for pasting into a folder.
// Main thread only.
class DesktopClipboard {
public:
    // `outsideChanged` runs when another program puts something on the clipboard.
    explicit DesktopClipboard(GtkWidget* widget, std::function<void()> outsideChanged = {});
    ~DesktopClipboard();
    DesktopClipboard(const DesktopClipboard&) = delete;
    DesktopClipboard& operator=(const DesktopClipboard&) = delete;

    // Whether another program's files or a picture are on the clipboard now.
    bool hasOutsideFiles() const;
    // When another program's files or a picture are on the clipboard, fetches them and answers true;
    // `paste` gets the files' paths, or the picture as PNG bytes, later on the main thread.
    using Bytes = std::vector<std::uint8_t>;
    bool
    fetchOutsideFiles(std::function<void(std::vector<std::filesystem::path> files, Bytes picture)> paste);

    // What to offer for the pasteboard's copy list: the items' file URIs ("text/uri-list") and their
    // names one a line; nullopt when the pasteboard holds no copy list (its text goes as it is).
    struct Offer {
        std::string uriList;
        std::string names;
    };
    static std::optional<Offer> copyListOffer();

private:
    static void changed(GdkClipboard* clipboard, void* state);
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vx::hosts::gtk
