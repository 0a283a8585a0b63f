#pragma once

#include "platform/graphics/Geometry.hpp"

#include <functional>
#include <string_view>

namespace vx::platform::graphics {
class Image;
}

namespace vx::platform::ui {

// How a run of text is laid out in its box.
struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode lineBreak = LineBreakMode::TailTruncation;
    int numberOfLines = 1; // 0 = as many as fit
};

// What a view draws with. Coordinates are points in the current space (the painter of a window starts
// in window points; a host applies its scale factor below this). Implementations: the cairo/pango
// painter of the renderer and a recording painter for tests. State calls nest like a stack.
class Painter {
public:
    virtual ~Painter() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void concat(const AffineTransform& transform) = 0;
    virtual void clipRect(Rect rect) = 0;
    virtual void clipRoundedRect(Rect rect, double radius) = 0;
    // Everything drawn until the matching endLayer is composited once with this opacity.
    virtual void beginLayer(double alpha) = 0;
    virtual void endLayer() = 0;

    virtual void fillRect(Rect rect, Color color) = 0;
    virtual void fillRoundedRect(Rect rect, double radius, Color color) = 0;
    virtual void strokeRoundedRect(Rect rect, double radius, double width, Color color) = 0;
    virtual void fillEllipse(Rect rect, Color color) = 0;
    virtual void strokeLine(Point from, Point to, double width, Color color) = 0;
    // A closed polygon (chevrons, arrows, check marks).
    virtual void fillPolygon(const Point* points, std::size_t count, Color color) = 0;

    // The image scaled into `rect` (the caller works out content modes).
    virtual void drawImage(const graphics::Image& image, Rect rect, double alpha = 1) = 0;
    // The image repeated from the rect's origin to fill it.
    virtual void drawPattern(const graphics::Image& image, Rect rect) = 0;
    // An image the screens name ("Folder.png", "Back.png"…), tinted when the tint has alpha; the painter
    // resolves names to its icon set and draws nothing for an unknown one.
    virtual void drawNamedImage(std::string_view name, Rect rect, Color tint = Color::clear()) = 0;

    // Text is measured through TextMeasurer, which the renderer fills with this painter's own layout.
    virtual void drawText(std::string_view text, Rect box, const TextStyle& style) = 0;
};

// What the window needs of whoever shows it (the desktop window, the headless automation host, a test).
class Host {
public:
    virtual ~Host() = default;
    // A region of the window (window points) must be drawn again.
    virtual void invalidate(Rect rect) = 0;
    // Something animates: draw a frame soon even if nothing was invalidated.
    virtual void scheduleFrame() = 0;
    // What is drawn in a region (window points) moved by `delta` as it is, content scrolled: a host
    // that keeps its frame may move those pixels instead of drawing them again (the window
    // invalidates what came into view itself). One that keeps nothing draws the region again.
    virtual void moveDrawn(Rect rect, Point /*delta*/) { invalidate(rect); }
    // Runs `task` once the frame that shows what was asked so far has gone to the display; at once
    // when none is on its way. One that keeps no frames runs it at once.
    virtual void afterNextFrame(std::function<void()> task) { task(); }
};

} // namespace vx::platform::ui
