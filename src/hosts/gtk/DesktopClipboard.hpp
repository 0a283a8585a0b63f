#pragma once

#include "platform/pasteboard/ExternalClipboard.hpp"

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
