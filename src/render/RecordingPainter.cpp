/*
 * Records each painter call as an Op holding a kind ("text", "line", "polygon", "image",
 * "pattern", "named"), a rect, a colour and a text or image name, without drawing anything. Only
 * translation is tracked: offset_ moves each rect into window coordinates, and save/restore keep a
 * stack of offsets. texts() and findText() read the recorded ops back in call order.
 */
#include "render/RecordingPainter.hpp"

#include "render/IconSet.hpp"

#include <algorithm>

namespace vx::render {

void RecordingPainter::add(std::string kind, ui::Rect rect, ui::Color color, std::string text) {
    // Rects are stored already moved by the offset in effect when the call was made.
    ops_.push_back({std::move(kind), rect.offsetBy(offset_.x, offset_.y), color, std::move(text)});
}

std::vector<std::string> RecordingPainter::texts() const {
    std::vector<std::string> out;
    for (const auto& op : ops_)
        if (op.kind == "text")
            out.push_back(op.text);
    return out;
}

const RecordingPainter::Op* RecordingPainter::findText(std::string_view text) const {
    for (const auto& op : ops_)
        if (op.kind == "text" && op.text == text)
            return &op;
    return nullptr;
}

void RecordingPainter::save() {
    saved_.push_back(offset_);
}

void RecordingPainter::restore() {
    // A restore with no matching save keeps the current offset.
    if (saved_.empty())
        return;
    offset_ = saved_.back();
    saved_.pop_back();
}

void RecordingPainter::translate(double dx, double dy) {
    offset_.x += dx;
    offset_.y += dy;
}

void RecordingPainter::concat(const ui::AffineTransform& transform) {
    // Only the translation part is kept, so recorded rects ignore any scale or rotation.
    translate(transform.tx, transform.ty);
}

void RecordingPainter::strokeLine(ui::Point from, ui::Point to, double, ui::Color color) {
    // A line is recorded as its bounding box, so a horizontal line has zero height.
    add("line",
        {std::min(from.x, to.x), std::min(from.y, to.y), std::abs(to.x - from.x), std::abs(to.y - from.y)},
        color);
}

void RecordingPainter::fillPolygon(const ui::Point* points, std::size_t count, ui::Color color) {
    // Any non-empty point list is recorded as the bounding box of its points.
    if (count == 0)
        return;
    double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (std::size_t i = 1; i < count; ++i) {
        x0 = std::min(x0, points[i].x);
        y0 = std::min(y0, points[i].y);
        x1 = std::max(x1, points[i].x);
        y1 = std::max(y1, points[i].y);
    }
    add("polygon", {x0, y0, x1 - x0, y1 - y0}, color);
}

void RecordingPainter::drawImage(const platform::graphics::Image& image, ui::Rect rect, double) {
    // An image that the icon set made is recorded by its name, and any other image by an empty
    // string.
    add("image", rect, {}, IconSet::shared().nameOf(image).value_or(""));
}

void RecordingPainter::drawPattern(const platform::graphics::Image& image, ui::Rect rect) {
    add("pattern", rect, {}, IconSet::shared().nameOf(image).value_or(""));
}

void RecordingPainter::drawNamedImage(std::string_view name, ui::Rect rect, ui::Color tint) {
    add("named", rect, tint, std::string(name));
}

void RecordingPainter::drawText(std::string_view text, ui::Rect box, const ui::TextStyle& style) {
    add("text", box, style.color, std::string(text));
}

} // namespace vx::render
