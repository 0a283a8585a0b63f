/*
 * Joins the application's general pasteboard to the GDK clipboard of the given widget in both
 * directions. The constructor wires two paths through the shared State. A pasteboard observer
 * posts offer() to the main loop, and offer() puts the pasteboard's text or copy list on the
 * clipboard. The clipboard's "changed" signal runs outsideChanged(), which reads another program's
 * text asynchronously and stores it through takeText(), whose flag keeps that text from being
 * offered back. Files and pictures are read only on request in fetchItems(); each read owns a heap
 * Request that its final callback frees after calling `received` once.
 */
#include "hosts/gtk/DesktopClipboard.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/MainLoop.hpp"
#include "platform/pasteboard/Pasteboard.hpp"
#include "shell/CommonUtil.hpp"

#include <gtk/gtk.h>

#include <iterator>

namespace vx::hosts::gtk {
namespace fs = std::filesystem;
using platform::foundation::log;
using platform::foundation::LogLevel;
using platform::foundation::MainLoop;
using platform::pasteboard::Pasteboard;

// Held by shared_ptr so that async callbacks and posted tasks can keep a weak_ptr: once the
// DesktopClipboard is destroyed, their lock() fails and they touch nothing.
struct DesktopClipboard::State : std::enable_shared_from_this<State> {
    GdkClipboard* clipboard = nullptr;
    // Kept so the destructor can disconnect the handler, which holds a raw State pointer, before
    // State is released.
    gulong changedHandler = 0;
    // Set while text from another program is put on the pasteboard, so it is not offered back.
    bool taking = false;
    std::function<void()> outsideChangedHook;

    void offer() {
        const auto text = Pasteboard::generalPasteboard().string();
        // With no text on the pasteboard, the clipboard is emptied rather than left holding an
        // older offer.
        if (!text) {
            gdk_clipboard_set_content(clipboard, nullptr);
            return;
        }
        const auto list = copyListOffer();
        if (!list) {
            gdk_clipboard_set_text(clipboard, text->c_str());
            return;
        }
        // g_bytes_new copies the strings, so the local Offer may go. The providers take their own
        // references, so these are released at the end.
        GBytes* uris = g_bytes_new(list->uriList.data(), list->uriList.size());
        GBytes* copied = g_bytes_new(list->copiedFiles.data(), list->copiedFiles.size());
        GdkContentProvider* parts[] = {
            gdk_content_provider_new_for_bytes(kCopiedFilesType, copied),
            gdk_content_provider_new_for_bytes("text/uri-list", uris),
            gdk_content_provider_new_typed(G_TYPE_STRING, list->names.c_str()),
        };
        // The union takes ownership of the three parts. A reader picks whichever format it
        // understands: file managers the copied-files form, others the URI list, and text readers
        // the names.
        GdkContentProvider* all = gdk_content_provider_new_union(parts, std::size(parts));
        gdk_clipboard_set_content(clipboard, all);
        g_object_unref(all);
        g_bytes_unref(copied);
        g_bytes_unref(uris);
    }

    // Puts text on the pasteboard without offering it back to the clipboard.
    void takeText(const std::string& text) {
        // The observer set in the constructor reads this flag on the main thread. It is reset at
        // once, so only this one change goes unoffered.
        taking = true;
        Pasteboard::generalPasteboard().setString(text);
        taking = false;
    }

    // Another program copied something: its text becomes the pasteboard's.
    void outsideChanged() {
        // Offers made by this program also fire "changed". A local clipboard means the change came
        // from here, so it is ignored.
        if (gdk_clipboard_is_local(clipboard))
            return;
        // Runs for every outside change, including an emptied clipboard and non-text content,
        // before any of the checks below.
        if (outsideChangedHook)
            outsideChangedHook();
        GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
        // Emptied by another program: file managers do so once they pasted a cut, and a cut made here
        // then no longer waits to be pasted again.
        bool isCopy = true;
        // No MIME types and no GTypes means the clipboard was emptied. The pasteboard text is
        // cleared only when its copy list is a cut; a copy stays.
        if (gdk_content_formats_get_mime_types(formats, nullptr) == nullptr &&
            gdk_content_formats_get_gtypes(formats, nullptr) == nullptr &&
            shell::CommonUtil::getCopySystemPath(&isCopy) && !isCopy) {
            log(LogLevel::Info, "clipboard: the cut was pasted in another program");
            takeText({});
        }
        // Without a string form (a picture alone, say), the pasteboard is left as it was; such
        // items are fetched only when pasted.
        if (!gdk_content_formats_contain_gtype(formats, G_TYPE_STRING))
            return;
        // The weak_ptr goes on the heap as user data, and the callback adopts it into a unique_ptr
        // so that it is freed on every path.
        auto* weak = new std::weak_ptr<State>(weak_from_this());
        gdk_clipboard_read_text_async(
            clipboard, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<State>> owner(static_cast<std::weak_ptr<State>*>(data));
                char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
                auto self = owner->lock();
                // The text is dropped if the read failed, or if this program offered its own
                // content while the read was pending, since that text is no longer on the
                // clipboard.
                if (self && text && !gdk_clipboard_is_local(self->clipboard)) {
                    log(LogLevel::Info, "clipboard: took the text another program copied");
                    self->takeText(text);
                }
                g_free(text);
            },
            weak);
    }
};

DesktopClipboard::DesktopClipboard(GtkWidget* widget, std::function<void()> outsideChanged)
    : state_(std::make_shared<State>()) {
    state_->clipboard = gtk_widget_get_clipboard(widget);
    state_->outsideChangedHook = std::move(outsideChanged);
    // The extra reference keeps the clipboard alive until the destructor releases it.
    g_object_ref(state_->clipboard);
    state_->changedHandler =
        g_signal_connect(state_->clipboard, "changed", G_CALLBACK(&DesktopClipboard::changed), state_.get());
    // Copies may be made on worker threads; the clipboard is offered from the main thread. Text just
    // taken from another program is not offered: it is theirs on the clipboard already, and offering
    // it would take the clipboard from them (a second instance then takes it back, and so on, each
    // time as text alone). The offer runs later, so whether it is taken is known only here.
    std::weak_ptr<State> weak = state_;
    // Off the main thread the flag is not read, and the offer is always posted.
    Pasteboard::generalPasteboard().setObserver([weak](const std::optional<std::string>&) {
        if (MainLoop::main().isMainThread())
            if (const auto self = weak.lock(); self && self->taking)
                return;
        // The posted task may run after destruction; the weak lock then fails and nothing is
        // offered.
        MainLoop::main().post([weak] {
            if (auto self = weak.lock())
                self->offer();
        });
    });
}

DesktopClipboard::~DesktopClipboard() {
    // Clearing the observer first stops new offers from being posted while the clipboard is torn
    // down.
    Pasteboard::generalPasteboard().setObserver(nullptr);
    g_signal_handler_disconnect(state_->clipboard, state_->changedHandler);
    g_object_unref(state_->clipboard);
}

// Trampoline for the GObject signal; the user data is the State passed at connection.
void DesktopClipboard::changed(GdkClipboard*, void* state) {
    static_cast<State*>(state)->outsideChanged();
}

std::optional<DesktopClipboard::Offer> DesktopClipboard::copyListOffer() {
    bool isCopy = true;
    const auto paths = shell::CommonUtil::getCopySystemPath(&isCopy);
    if (!paths)
        return std::nullopt;
    Offer offer;
    offer.copiedFiles = isCopy ? "copy" : "cut";
    for (const std::string& path : *paths) {
        if (char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
            offer.uriList += uri;
            // The text/uri-list format ends each line with CRLF.
            offer.uriList += "\r\n";
            offer.copiedFiles += "\n";
            offer.copiedFiles += uri;
            g_free(uri);
        }
        if (!offer.names.empty())
            offer.names += "\n";
        offer.names += fs::path(path).filename().string();
    }
    return offer;
}

std::optional<DesktopClipboard::CopiedFiles> DesktopClipboard::readCopiedFiles(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Some writers end lines with CR or the text with a NUL.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    if (lines.front() != "copy" && lines.front() != "cut")
        return std::nullopt;
    CopiedFiles files;
    files.cut = lines.front() == "cut";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string uri(lines[i]);
        // g_filename_from_uri returns null for URIs that are not local files, so those are left
        // out.
        if (char* path = uri.empty() ? nullptr : g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
            files.paths.emplace_back(path);
            g_free(path);
        }
    }
    return files;
}

// The text is cleared through takeText so that the empty string is not offered. The clipboard is
// then emptied directly.
void DesktopClipboard::cutPasted() {
    log(LogLevel::Info, "clipboard: the cut was pasted here");
    state_->takeText({});
    gdk_clipboard_set_content(state_->clipboard, nullptr);
}

bool DesktopClipboard::hasItems() const {
    GdkClipboard* clipboard = state_->clipboard;
    // Local content is this program's own offer, not items from another program.
    if (gdk_clipboard_is_local(clipboard))
        return false;
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    return gdk_content_formats_contain_mime_type(formats, kCopiedFilesType) ||
           gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST) ||
           gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE);
}

// On false, `received` is never called. On true, it is called once later, with empty Items if the
// read fails.
bool DesktopClipboard::fetchItems(std::function<void(Items)> received) {
    if (!hasItems())
        return false;
    GdkClipboard* clipboard = state_->clipboard;
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    struct Request {
        std::function<void(Items)> received;
    };
    // Each callback adopts the Request into a unique_ptr, so it is freed whichever path completes.
    auto* request = new Request{std::move(received)};
    // Read first where it is offered: only it tells a cut, which a paste moves.
    if (gdk_content_formats_contain_mime_type(formats, kCopiedFilesType)) {
        static const char* types[] = {kCopiedFilesType, nullptr};
        gdk_clipboard_read_async(
            clipboard, types, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GInputStream* stream =
                    gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
                // A failed read still answers, with empty Items.
                if (!stream) {
                    std::unique_ptr<Request> request(static_cast<Request*>(data));
                    request->received({});
                    return;
                }
                GOutputStream* memory = g_memory_output_stream_new_resizable();
                // The memory stream gathers the whole content, and the flags close both streams
                // when it is done. The Request pointer passes on to the inner callback.
                g_output_stream_splice_async(
                    memory, stream,
                    static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                          G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                    G_PRIORITY_DEFAULT, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<Request> request(static_cast<Request*>(data));
                        GOutputStream* memory = G_OUTPUT_STREAM(source);
                        Items items;
                        // The result is -1 on error. Zero bytes give empty text, which
                        // readCopiedFiles rejects, so the Items stay empty.
                        if (g_output_stream_splice_finish(memory, result, nullptr) >= 0) {
                            auto* memoryStream = G_MEMORY_OUTPUT_STREAM(memory);
                            const std::string_view text(
                                static_cast<const char*>(g_memory_output_stream_get_data(memoryStream)),
                                g_memory_output_stream_get_data_size(memoryStream));
                            if (const auto files = readCopiedFiles(text)) {
                                // Only this format carries whether the files were cut; the
                                // file-list path below leaves `cut` at its default.
                                items.files.assign(files->paths.begin(), files->paths.end());
                                items.cut = files->cut;
                            }
                        }
                        request->received(std::move(items));
                    },
                    data);
                g_object_unref(memory);
                g_object_unref(stream);
            },
            request);
        return true;
    }
    if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST)) {
        gdk_clipboard_read_value_async(
            clipboard, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Request> request(static_cast<Request*>(data));
                const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
                Items items;
                if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
                    GSList* files =
                        gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
                    // Files with no local path are skipped. The list's elements are not owned by
                    // the caller, so only the list itself is freed.
                    for (GSList* item = files; item; item = item->next)
                        if (char* path = g_file_get_path(G_FILE(item->data))) {
                            items.files.emplace_back(path);
                            g_free(path);
                        }
                    g_slist_free(files);
                }
                request->received(std::move(items));
            },
            request);
        return true;
    }
    if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE)) {
        gdk_clipboard_read_texture_async(
            clipboard, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Request> request(static_cast<Request*>(data));
                GdkTexture* texture =
                    gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
                Items items;
                if (texture) {
                    // Whatever the source picture's format, it reaches the caller as PNG bytes.
                    if (GBytes* png = gdk_texture_save_to_png_bytes(texture)) {
                        gsize size = 0;
                        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
                        items.picture.assign(data, data + size);
                        g_bytes_unref(png);
                    }
                    g_object_unref(texture);
                }
                request->received(std::move(items));
            },
            request);
        return true;
    }
    delete request;
    return false;
}

} // namespace vx::hosts::gtk
