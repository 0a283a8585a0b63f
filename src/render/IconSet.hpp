#pragma once

#include "platform/graphics/Geometry.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vx::platform::graphics {
class Image;
}

namespace vx::render {

namespace ui = platform::ui;

// The images the screens name, from the desktop's freedesktop icon theme (Adwaita, SVG through
// librsvg) by an explicit table, and the backgrounds, which are drawn. An unknown name or a missing
// icon file is logged once and draws nothing. Main thread.
class IconSet {
public:
    static IconSet& shared();

    // What the table says of a screen's image name.
    struct Entry {
        std::string icon; // freedesktop icon name; empty for drawn images
        ui::Size size;    // the size the screens lay it out at, in points
        ui::Color color;  // the icon's own colour (symbolic icons take it)
    };
    static std::optional<Entry> lookup(std::string_view name);
    // The SVG file of a freedesktop icon name in the theme, empty when the theme lacks it.
    std::string iconFile(std::string_view icon);

    // Draws the named image into the rect, tinted when the tint has alpha.
    void draw(cairo_t* cr, std::string_view name, ui::Rect rect, ui::Color tint);
    // The named image as a bitmap at its table size (the named-image provider of the UI model). Asked
    // again while the first is still held, the same bitmap.
    std::shared_ptr<platform::graphics::Image> image(const std::string& name);
    // The name a bitmap made by image() stands for, so that painters can draw it sharply at any scale.
    std::optional<std::string> nameOf(const platform::graphics::Image& image) const;

    // The theme folder (tests may point elsewhere).
    void setThemeDirectory(std::string directory);
    // Installs image() as the UI model's named-image provider.
    void installAsImageProvider();

private:
    IconSet();
    cairo_surface_t* rendered(const std::string& name, int width, int height, ui::Color tint);
    void warnOnce(const std::string& what);

    std::string theme_;
    std::map<std::string, std::string> files_;
    std::map<std::tuple<std::string, int, int, std::uint32_t>, cairo_surface_t*> cache_;
    std::map<const platform::graphics::Image*,
             std::pair<std::weak_ptr<platform::graphics::Image>, std::string>>
        made_;
    // Each screen asks for its window-sized background: one bitmap serves them all.
    std::map<std::string, std::weak_ptr<platform::graphics::Image>> byName_;
    std::set<std::string> warned_;
};

} // namespace vx::render
