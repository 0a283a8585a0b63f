#pragma once

#include "platform/ui/Painter.hpp"

#include <map>
#include <memory>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vx::render {

namespace ui = platform::ui;

// Adds a rectangle with corners of that radius (clamped to half its sides) to the current path.
void addRoundedRect(cairo_t* cr, ui::Rect rect, double radius);

// The painter over a cairo context: shapes and images through cairo, text through pango, named images
// through the icon set. It keeps the bitmaps it converted for as long as it lives: make one per frame.
class CairoPainter : public ui::Painter {
public:
    explicit CairoPainter(cairo_t* cr);
    ~CairoPainter() override;
    CairoPainter(const CairoPainter&) = delete;
    CairoPainter& operator=(const CairoPainter&) = delete;

    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void concat(const ui::AffineTransform& transform) override;
    void clipRect(ui::Rect rect) override;
    void clipRoundedRect(ui::Rect rect, double radius) override;
    void beginLayer(double alpha) override;
    void endLayer() override;

    void fillRect(ui::Rect rect, ui::Color color) override;
    void fillRoundedRect(ui::Rect rect, double radius, ui::Color color) override;
    void strokeRoundedRect(ui::Rect rect, double radius, double width, ui::Color color) override;
    void fillEllipse(ui::Rect rect, ui::Color color) override;
    void strokeLine(ui::Point from, ui::Point to, double width, ui::Color color) override;
    void fillPolygon(const ui::Point* points, std::size_t count, ui::Color color) override;

    void drawImage(const platform::graphics::Image& image, ui::Rect rect, double alpha = 1) override;
    void drawPattern(const platform::graphics::Image& image, ui::Rect rect) override;
    void drawNamedImage(std::string_view name, ui::Rect rect, ui::Color tint = ui::Color::clear()) override;

    void drawText(std::string_view text, ui::Rect box, const ui::TextStyle& style) override;

private:
    void setColor(ui::Color color);
    void roundedPath(ui::Rect rect, double radius);
    cairo_surface_t* surfaceOf(const platform::graphics::Image& image);

    cairo_t* cr_;
    std::map<const platform::graphics::Image*, cairo_surface_t*> surfaces_;
    std::vector<double> layers_;
};

} // namespace vx::render
