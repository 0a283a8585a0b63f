/*
 * Turns the image names that screens use into pictures. Each name goes through an explicit table,
 * then a file-kind lookup by extension, then a list of images drawn in code. Symbolic SVG icons
 * from the theme folder are rendered with librsvg and used as a mask filled with one colour.
 * Results are kept as ARGB surfaces keyed by base name, pixel size and packed tint. draw() renders
 * at the target's device resolution. image() wraps a rendered surface in an Image at the table
 * size, and made_ and byName_ let nameOf and later image() calls find those Images again while
 * someone still holds them.
 */
#include "render/IconSet.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/graphics/Image.hpp"
#include "render/CairoPainter.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <array>
#include <cmath>
#include <filesystem>

namespace vx::render {

namespace {

// Turns 0–255 channels into the 0–1 values that ui::Color and cairo use, fully opaque.
constexpr ui::Color rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0, 1};
}

// Also works as a marker: rendered() draws entries of exactly this size with a margin, and every
// extension match gets it.
constexpr ui::Size fileIcon{40, 40};
constexpr ui::Size barIcon{28, 28};

struct Row {
    std::string_view name;
    IconSet::Entry entry;
};

// Every image name the screens use, by the freedesktop icon that stands for it.
const std::array<Row, 52> table{{
    {"Folder.png", {"folder-symbolic", fileIcon, rgb(74, 144, 217)}},
    {"text.png", {"text-x-generic-symbolic", fileIcon, rgb(110, 117, 125)}},
    {"unknow.png", {"x-office-document-symbolic", fileIcon, rgb(140, 146, 153)}},
    {"audio.png", {"audio-x-generic-symbolic", fileIcon, rgb(230, 97, 0)}},
    {"video.png", {"video-x-generic-symbolic", fileIcon, rgb(192, 28, 40)}},
    {"video_flag.png", {"video-x-generic-symbolic", {16, 16}, rgb(255, 255, 255)}},
    {"rar.png", {"package-x-generic-symbolic", fileIcon, rgb(152, 106, 68)}},
    {"exec.png", {"application-x-executable-symbolic", fileIcon, rgb(97, 53, 131)}},
    {"PhotoThumbnail.png", {"image-x-generic-symbolic", fileIcon, rgb(38, 162, 105)}},
    {"AlbumThumbnail.png", {"image-x-generic-symbolic", {75, 75}, rgb(38, 162, 105)}},
    {"Placeholder.png", {"image-x-generic-symbolic", {75, 75}, rgb(154, 153, 150)}},
    {"address-book.png", {"x-office-address-book-symbolic", barIcon, rgb(0, 122, 255)}},
    {"history.png", {"document-open-recent-symbolic", barIcon, rgb(0, 122, 255)}},
    {"wifi.png", {"network-wireless-symbolic", barIcon, rgb(0, 122, 255)}},
    {"OpenImage.png", {"image-x-generic-symbolic", barIcon, rgb(0, 122, 255)}},
    {"mailto.png", {"mail-send-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Back.png", {"go-previous-symbolic", barIcon, rgb(0, 122, 255)}},
    {"back.png", {"go-previous-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Copy.png", {"edit-copy-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Cut.png", {"edit-cut-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Paste.png", {"edit-paste-symbolic", barIcon, rgb(0, 122, 255)}},
    {"NewFolder.png", {"folder-new-symbolic", barIcon, rgb(0, 122, 255)}},
    {"NewFile.png", {"document-new-symbolic", barIcon, rgb(0, 122, 255)}},
    {"SelectAll.png", {"edit-select-all-symbolic", barIcon, rgb(0, 122, 255)}},
    {"DeselectAll.png", {"edit-clear-all-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Compression.png", {"package-x-generic-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Decompression.png", {"document-open-symbolic", barIcon, rgb(0, 122, 255)}},
    {"order_asc.png", {"view-sort-ascending-symbolic", barIcon, rgb(0, 122, 255)}},
    {"order_dec.png", {"view-sort-descending-symbolic", barIcon, rgb(0, 122, 255)}},
    {"now_play.png", {"media-playback-start-symbolic", {20, 20}, rgb(0, 122, 255)}},
    {"playVideo.png", {"media-playback-start-symbolic", {60, 60}, rgb(255, 255, 255)}},
    {"NewBookmark.png", {"bookmark-new-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Enlarge.png", {"zoom-in-symbolic", barIcon, rgb(0, 122, 255)}},
    {"Decrease.png", {"zoom-out-symbolic", barIcon, rgb(0, 122, 255)}},
    {"rewindWeb.png", {"go-previous-symbolic", barIcon, rgb(0, 122, 255)}},
    {"forwardWeb.png", {"go-next-symbolic", barIcon, rgb(0, 122, 255)}},
    {"select.png", {"object-select-symbolic", {24, 24}, rgb(38, 162, 105)}},
    {"delete.png", {"process-stop-symbolic", {24, 24}, rgb(192, 28, 40)}},
    {"bar-add", {"list-add-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-compose", {"document-edit-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-reply", {"mail-reply-sender-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-action", {"send-to-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-organize", {"folder-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-bookmarks", {"user-bookmarks-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-search", {"system-search-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-refresh", {"view-refresh-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-stop", {"process-stop-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-camera", {"camera-photo-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-trash", {"user-trash-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-play", {"media-playback-start-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-rewind", {"media-seek-backward-symbolic", barIcon, rgb(0, 122, 255)}},
    {"bar-fast-forward", {"media-seek-forward-symbolic", barIcon, rgb(0, 122, 255)}},
}};

// Images drawn rather than taken from the theme.
const std::array<Row, 7> drawnIcons{{
    {"Background.png", {"", {320, 480}, rgb(239, 239, 244)}},
    {"Default1.png", {"", {320, 480}, rgb(239, 239, 244)}},
    {"Landscape-Default1.png", {"", {480, 320}, rgb(239, 239, 244)}},
    {"Overlay.png", {"", {75, 75}, {1, 1, 1, 0.45}}},
    {"whiteButton.png", {"", {20, 44}, rgb(255, 255, 255)}},
    {"Icon.png", {"send-to-symbolic", {57, 57}, rgb(255, 255, 255)}},
    {"bar-pause", {"media-playback-pause-symbolic", barIcon, rgb(0, 122, 255)}},
}};

// The pictures of file kinds the listings name by extension ("pdf.png", "mp3.png"…).
struct Kind {
    std::string_view icon;
    ui::Color color;
    std::array<std::string_view, 11> extensions; // unused places empty
};
// Searched in order, and only after the name table misses. The first kind that lists an extension
// wins, so "pdf.png" gets the document icon in its own colour.
const Kind kinds[] = {
    {"audio-x-generic-symbolic", rgb(230, 97, 0), {"aac", "m4a", "m4r", "mp3"}},
    {"video-x-generic-symbolic",
     rgb(192, 28, 40),
     {"asf", "avi", "flv", "m4v", "mkv", "mov", "mp4", "mpg", "rmvb", "wmv"}},
    {"image-x-generic-symbolic",
     rgb(38, 162, 105),
     {"bmp", "gif", "ico", "jpeg", "jpg", "png", "tif", "tiff", "xbm"}},
    {"text-x-generic-symbolic",
     rgb(110, 117, 125),
     {"config", "log", "plist", "sql", "txt", "xml", "htm", "html", "xhtml", "rtf", "rtfd"}},
    {"x-office-spreadsheet-symbolic", rgb(38, 162, 105), {"csv", "xls", "xlsx"}},
    {"x-office-document-symbolic", rgb(28, 113, 216), {"doc", "docx"}},
    {"x-office-presentation-symbolic", rgb(230, 97, 0), {"ppt", "pptx"}},
    {"x-office-document-symbolic", rgb(192, 28, 40), {"pdf"}},
    {"x-office-document-symbolic", rgb(129, 61, 156), {"epub"}},
    {"application-x-executable-symbolic", rgb(97, 53, 131), {"exec"}},
    {"package-x-generic-symbolic", rgb(152, 106, 68), {"zip"}},
};

// "Background~ipad.png" is the tablet's "Background.png"; "Skin/0/x.png" is "x.png".
std::string baseName(std::string_view name) {
    // The folder part is dropped before "~ipad" is looked for, so "Skin/0/Background~ipad.png"
    // becomes "Background.png". Only the first "~ipad" is removed.
    std::string s(name);
    if (const auto slash = s.rfind('/'); slash != std::string::npos)
        s = s.substr(slash + 1);
    if (const auto tablet = s.find("~ipad"); tablet != std::string::npos)
        s.erase(tablet, 5);
    return s;
}

// Each channel is clamped to 0–1 and rounded to a byte, with red in the top byte, giving a cache
// key. For example, alpha 0.45 becomes lround(114.75) = 115. Tints that round to the same bytes
// share a cached surface.
std::uint32_t packed(ui::Color c) {
    auto byte = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    return byte(c.red) << 24 | byte(c.green) << 16 | byte(c.blue) << 8 | byte(c.alpha);
}

} // namespace

IconSet& IconSet::shared() {
    // The set is never destroyed, so the reference stays valid for the whole process and its
    // surfaces are never freed at exit.
    static IconSet* set = new IconSet;
    return *set;
}

IconSet::IconSet() : theme_("/usr/share/icons/Adwaita/scalable") {}

// The order matters: a table name such as "video.png" wins over the extension rule. The extension
// is everything before ".png", so "mp3.png" gives "mp3" and matches the audio kind. "song.mp3.png"
// gives "song.mp3", which matches nothing. A bare ".png" is excluded by the length check.
std::optional<IconSet::Entry> IconSet::lookup(std::string_view name) {
    const std::string base = baseName(name);
    for (const auto& row : table)
        if (row.name == base)
            return row.entry;
    if (base.size() > 4 && base.ends_with(".png")) {
        const std::string_view extension = std::string_view(base).substr(0, base.size() - 4);
        for (const auto& kind : kinds)
            for (auto e : kind.extensions)
                if (!e.empty() && e == extension)
                    return Entry{std::string(kind.icon), fileIcon, kind.color};
    }
    for (const auto& row : drawnIcons)
        if (row.name == base) {
            Entry entry = row.entry;
            // The full name is checked here because baseName removed "~ipad". Only entries at
            // least 320 points wide are resized, and they keep their orientation: 480×320 becomes
            // 1024×768 and 320×480 becomes 768×1024.
            if (name.find("~ipad") != std::string_view::npos && entry.size.width >= 320)
                entry.size = entry.size.width > entry.size.height ? ui::Size{1024, 768} : ui::Size{768, 1024};
            return entry;
        }
    return std::nullopt;
}

// The file paths, rendered surfaces and name-to-image links are cleared so the next draw reads the
// new theme. made_ and warned_ are kept, so nameOf still answers for images already made and old
// warnings are not repeated.
void IconSet::setThemeDirectory(std::string directory) {
    theme_ = std::move(directory);
    files_.clear();
    byName_.clear();
    for (auto& [key, surface] : cache_)
        cairo_surface_destroy(surface);
    cache_.clear();
}

// The context folders are tried in this fixed order and the first regular file wins. The answer is
// cached per theme, including an empty one, so a missing icon is searched for only once. The
// error_code overloads make filesystem errors count as not found instead of throwing.
std::string IconSet::iconFile(std::string_view icon) {
    const std::string key(icon);
    if (auto it = files_.find(key); it != files_.end())
        return it->second;
    std::string found;
    std::error_code ec;
    for (const char* context : {"actions", "places", "mimetypes", "status", "devices", "apps", "categories",
                                "emblems", "ui", "legacy"}) {
        const auto path = std::filesystem::path(theme_) / context / (key + ".svg");
        if (std::filesystem::is_regular_file(path, ec)) {
            found = path.string();
            break;
        }
    }
    files_[key] = found;
    return found;
}

void IconSet::warnOnce(const std::string& what) {
    // insert reports true only for a message not seen before.
    if (warned_.insert(what).second)
        platform::foundation::log(platform::foundation::LogLevel::Warning, what);
}

// The image drawn at a pixel size into a new surface (owned by the cache); null for what cannot be drawn.
cairo_surface_t* IconSet::rendered(const std::string& name, int width, int height, ui::Color tint) {
    // Lookup comes before the size check, so an unknown name is reported even when asked at zero
    // size.
    const auto entry = lookup(name);
    if (!entry) {
        warnOnce("no image named \"" + name + "\"");
        return nullptr;
    }
    if (width <= 0 || height <= 0)
        return nullptr;
    // The key uses the base name, so "Background~ipad.png" and "Background.png" at the same pixel
    // size share one surface.
    const auto key = std::make_tuple(baseName(name), width, height, packed(tint));
    if (auto it = cache_.find(key); it != cache_.end())
        return it->second;
    const std::string base = baseName(name);
    // The surface belongs to cache_ from here on and is destroyed only by setThemeDirectory.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const double w = width, h = height;
    // A tint with zero alpha, such as Color::clear(), means the entry's own colour.
    const ui::Color colour = tint.alpha > 0 ? tint : entry->color;
    // When an icon is missing or unreadable, its area is left transparent, but the surface is
    // still cached, so the warning is not repeated on each draw.
    auto drawIcon = [&](const std::string& icon, double x, double y, double side, ui::Color c) {
        const std::string file = iconFile(icon);
        if (file.empty()) {
            warnOnce("icon \"" + icon + "\" (for \"" + base + "\") is not in the icon theme");
            return;
        }
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
        if (!handle) {
            warnOnce("icon \"" + icon + "\" cannot be read: " + (error ? error->message : "?"));
            if (error)
                g_error_free(error);
            return;
        }
        // Symbolic icons are one shape: drawn as a mask, filled with the colour.
        cairo_push_group(cr);
        // The whole SVG document is fitted into a side×side square at x, y.
        const RsvgRectangle viewport{x, y, side, side};
        rsvg_handle_render_document(handle, cr, &viewport, nullptr);
        // cairo_mask uses only the group's alpha, so the SVG's own colours are replaced by c.
        cairo_pattern_t* mask = cairo_pop_group(cr);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
        g_object_unref(handle);
    };
    if (base == "Background.png" || base == "Default1.png" || base == "Landscape-Default1.png") {
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.949, 0.953, 0.965);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.890, 0.898, 0.918);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
    } else if (base == "Overlay.png") {
        cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
        cairo_paint(cr);
    } else if (base == "whiteButton.png") {
        // The button is laid out in units of its 44-point table height. At h = 88, s = 2: the
        // outline sits 1 pixel in, has radius 16 and is 2 pixels wide.
        const double s = h / 44;
        addRoundedRect(cr, {0.5 * s, 0.5 * s, w - s, h - s}, 8 * s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
        cairo_set_line_width(cr, s);
        cairo_stroke(cr);
    } else if (base == "Icon.png") {
        // The application's own icon: the send arrow on a blue tile.
        addRoundedRect(cr, {0, 0, w, h}, w * 0.22);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.204, 0.596, 0.988);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.0, 0.42, 0.9);
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
        // The arrow fills the middle 60% of the tile. At 114 pixels that is a 68.4-pixel square,
        // 22.8 pixels in from the edges.
        drawIcon(entry->icon, w * 0.2, h * 0.2, w * 0.6, colour);
    } else {
        // The file kinds keep a margin, as the platform's pictures of them did.
        const double side = std::min(w, h) * (entry->size == fileIcon ? 0.76 : 1);
        drawIcon(entry->icon, (w - side) / 2, (h - side) / 2, side, colour);
    }
    cairo_destroy(cr);
    // Flushing finishes cairo's pending drawing on the surface before its pixels are read or
    // wrapped in an Image.
    cairo_surface_flush(surface);
    cache_[key] = surface;
    return surface;
}

// The rect is measured in device pixels through the context's current matrix, so icons render at
// on-screen resolution. For example, 28×28 points at scale 2 renders 56×56 pixels. fabs covers
// mirrored transforms, and ceil rounds part pixels up. The scale below maps those pixels back onto
// the rect, so 28.3 points at scale 2 renders 57 pixels drawn at 28.3/57.
void IconSet::draw(cairo_t* cr, std::string_view name, ui::Rect rect, ui::Color tint) {
    double pw = rect.width(), ph = rect.height();
    cairo_user_to_device_distance(cr, &pw, &ph);
    const int width = static_cast<int>(std::ceil(std::fabs(pw))),
              height = static_cast<int>(std::ceil(std::fabs(ph)));
    cairo_surface_t* surface = rendered(std::string(name), width, height, tint);
    if (!surface)
        return;
    cairo_save(cr);
    cairo_translate(cr, rect.x(), rect.y());
    cairo_scale(cr, rect.width() / width, rect.height() / height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

std::shared_ptr<platform::graphics::Image> IconSet::image(const std::string& name) {
    const auto entry = lookup(name);
    if (!entry) {
        warnOnce("no image named \"" + name + "\"");
        return nullptr;
    }
    // A hit counts only while some holder keeps the earlier Image alive, so callers get the same
    // object back.
    if (const auto it = byName_.find(name); it != byName_.end())
        if (auto held = it->second.lock())
            return held;
    // The table size in points is used directly as the pixel size, with the entry's own colour.
    cairo_surface_t* surface = rendered(name, static_cast<int>(entry->size.width),
                                        static_cast<int>(entry->size.height), ui::Color::clear());
    if (!surface)
        return nullptr;
    auto made = platform::graphics::Image::fromCairoSurface(surface, true);
    if (made) {
        // Entries whose Image has died are removed before the new one is added, so made_ does not
        // fill up with dead addresses.
        for (auto it = made_.begin(); it != made_.end();)
            it = it->second.first.expired() ? made_.erase(it) : std::next(it);
        made_[made.get()] = {made, name};
        byName_[name] = made;
    }
    return made;
}

std::optional<std::string> IconSet::nameOf(const platform::graphics::Image& image) const {
    const auto it = made_.find(&image);
    // The expiry check keeps an unrelated Image that now has a dead Image's address from being
    // taken for an icon.
    if (it == made_.end() || it->second.first.expired())
        return std::nullopt;
    return it->second.second;
}

void IconSet::installAsImageProvider() {
    // The provider goes through shared() on every call, so it always reaches the single set.
    platform::graphics::Image::setNamedImageProvider(
        [](const std::string& name) { return shared().image(name); });
}

} // namespace vx::render
