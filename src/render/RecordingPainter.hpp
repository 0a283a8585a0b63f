#pragma once

#include "platform/ui/Painter.hpp"

#include <string>
#include <vector>

namespace vx::render {

namespace ui = platform::ui;

// A painter that keeps a display list of what was drawn, in window points, for tests: what text a
// view drew where, which images, which shapes. Transforms other than translations are not followed.
class RecordingPainter : public ui::Painter {
public:
    struct Op {
        std::string kind; // "rect", "roundedRect", "stroke", "ellipse", "line", "polygon", "image",
                          // "pattern", "named", "text"
        ui::Rect rect;    // in window points
        ui::Color color;
        std::string text; // the text drawn, or the image's name
    };

    const std::vector<Op>& ops() const { return ops_; }
    // The texts drawn, in order.
    std::vector<std::string> texts() const;
    // The first text op drawing exactly this text, or null.
    const Op* findText(std::string_view text) const;
    void clear() { ops_.clear(); }

    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void concat(const ui::AffineTransform& transform) override;
    void clipRect(ui::Rect) override {}
    void clipRoundedRect(ui::Rect, double) override {}
    void beginLayer(double) override {}
    void endLayer() override {}

    void fillRect(ui::Rect rect, ui::Color color) override { add("rect", rect, color); }
    void fillRoundedRect(ui::Rect rect, double, ui::Color color) override { add("roundedRect", rect, color); }
    void strokeRoundedRect(ui::Rect rect, double, double, ui::Color color) override {
        add("stroke", rect, color);
    }
    void fillEllipse(ui::Rect rect, ui::Color color) override { add("ellipse", rect, color); }
    void strokeLine(ui::Point from, ui::Point to, double width, ui::Color color) override;
    void fillPolygon(const ui::Point* points, std::size_t count, ui::Color color) override;

    void drawImage(const platform::graphics::Image& image, ui::Rect rect, double alpha = 1) override;
    void drawPattern(const platform::graphics::Image& image, ui::Rect rect) override;
    void drawNamedImage(std::string_view name, ui::Rect rect, ui::Color tint = ui::Color::clear()) override;

    void drawText(std::string_view text, ui::Rect box, const ui::TextStyle& style) override;

private:
    void add(std::string kind, ui::Rect rect, ui::Color color, std::string text = {});

    std::vector<Op> ops_;
    ui::Point offset_;
    std::vector<ui::Point> saved_;
};

} // namespace vx::render
