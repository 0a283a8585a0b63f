#include "hosts/gtk/SurfaceTiles.hpp"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx::hosts::gtk {

SurfaceTiles::~SurfaceTiles() {
    drop();
}

void SurfaceTiles::drop() {
    for (Tile& tile : tiles_) {
        g_clear_object(&tile.texture);
        g_clear_pointer(&tile.pixels, g_bytes_unref);
    }
}

void SurfaceTiles::changedAll() {
    for (Tile& tile : tiles_)
        tile.stale = true;
}

void SurfaceTiles::changed(platform::ui::Rect rect, double scale) {
    if (tiles_.empty() || rect.isEmpty())
        return;
    // A pixel more on each side: drawing rounds outwards and antialiasing spills.
    const int x0 = std::max(0, int(std::floor(rect.x() * scale)) - 1);
    const int y0 = std::max(0, int(std::floor(rect.y() * scale)) - 1);
    const int x1 = std::min(width_, int(std::ceil(rect.maxX() * scale)) + 1);
    const int y1 = std::min(height_, int(std::ceil(rect.maxY() * scale)) + 1);
    if (x1 <= x0 || y1 <= y0)
        return;
    for (int row = y0 / kSide; row <= (y1 - 1) / kSide; ++row)
        for (int column = x0 / kSide; column <= (x1 - 1) / kSide; ++column)
            tiles_[std::size_t(row * columns_ + column)].stale = true;
}

bool SurfaceTiles::same(const Tile& tile, const unsigned char* data, int stride, int x, int y, int w,
                        int h) const {
    if (!tile.texture)
        return false;
    const std::size_t rowBytes = std::size_t(w) * 4;
    const auto* kept = static_cast<const unsigned char*>(g_bytes_get_data(tile.pixels, nullptr));
    for (int line = 0; line < h; ++line)
        if (std::memcmp(kept + rowBytes * std::size_t(line),
                        data + std::size_t(y + line) * std::size_t(stride) + std::size_t(x) * 4, rowBytes) != 0)
            return false;
    return true;
}

void SurfaceTiles::snapshot(GtkSnapshot* snapshot, cairo_surface_t* surface, double pixelsPerUnit) {
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    if (width != width_ || height != height_) {
        drop();
        width_ = width;
        height_ = height;
        columns_ = (width + kSide - 1) / kSide;
        rows_ = (height + kSide - 1) / kSide;
        tiles_.assign(std::size_t(columns_ * rows_), Tile{});
        made_ = 0;
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < rows_; ++row)
        for (int column = 0; column < columns_; ++column) {
            const int x = column * kSide, y = row * kSide;
            const int w = std::min(kSide, width - x), h = std::min(kSide, height - y);
            Tile& tile = tiles_[std::size_t(row * columns_ + column)];
            if (!tile.texture || (tile.stale && !same(tile, data, stride, x, y, w, h))) {
                g_clear_object(&tile.texture);
                g_clear_pointer(&tile.pixels, g_bytes_unref);
                const std::size_t rowBytes = std::size_t(w) * 4;
                auto* pixels = static_cast<unsigned char*>(g_malloc(rowBytes * std::size_t(h)));
                for (int line = 0; line < h; ++line)
                    std::memcpy(pixels + rowBytes * std::size_t(line),
                                data + std::size_t(y + line) * std::size_t(stride) + std::size_t(x) * 4, rowBytes);
                tile.pixels = g_bytes_new_take(pixels, rowBytes * std::size_t(h));
                // Cairo's ARGB32 is GDK's default memory format: premultiplied, native byte order.
                tile.texture = gdk_memory_texture_new(w, h, GDK_MEMORY_DEFAULT, tile.pixels, rowBytes);
                ++made_;
            }
            tile.stale = false;
            graphene_rect_t at;
            graphene_rect_init(&at, float(x / pixelsPerUnit), float(y / pixelsPerUnit), float(w / pixelsPerUnit),
                               float(h / pixelsPerUnit));
            gtk_snapshot_append_texture(snapshot, tile.texture, &at);
        }
}

} // namespace vx::hosts::gtk
