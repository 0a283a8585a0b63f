/*
 * Keeps a grid of 128-pixel tiles over an ARGB32 image surface, each a cairo render node over its
 * own copy of those pixels. changed and changedAll only mark tiles stale; settle and snapshot
 * compare stale tiles with the picture row by row, and snapshot rebuilds just the tiles with no
 * node or with differing pixels, appending the rest as the same nodes as before. A change of pixel
 * size or of pixelsPerUnit discards the grid, and that frame shows one whole node instead.
 */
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
        // g_clear_pointer releases and nulls each pointer, so a second drop, as from the
        // destructor, releases nothing twice.
        g_clear_pointer(&tile.node, gsk_render_node_unref);
        g_clear_pointer(&tile.pixels, cairo_surface_destroy);
    }
}

void SurfaceTiles::changedAll() {
    for (Tile& tile : tiles_)
        tile.stale = true;
}

void SurfaceTiles::changed(platform::ui::Rect rect, double scale) {
    // Before the first snapshot there is no grid to mark.
    if (tiles_.empty() || rect.isEmpty())
        return;
    // A pixel more on each side: drawing rounds outwards and antialiasing spills.
    const int x0 = std::max(0, int(std::floor(rect.x() * scale)) - 1);
    const int y0 = std::max(0, int(std::floor(rect.y() * scale)) - 1);
    const int x1 = std::min(width_, int(std::ceil(rect.maxX() * scale)) + 1);
    const int y1 = std::min(height_, int(std::ceil(rect.maxY() * scale)) + 1);
    if (x1 <= x0 || y1 <= y0)
        return;
    // From the first to the last pixel touched: a 50×10-point rect at (100, 0) with scale 2 covers
    // pixels 199 to 300 and 0 to 20 after padding, so columns 1 and 2 of row 0.
    for (int row = y0 / kSide; row <= (y1 - 1) / kSide; ++row)
        for (int column = x0 / kSide; column <= (x1 - 1) / kSide; ++column)
            tiles_[std::size_t(row * columns_ + column)].stale = true;
}

bool SurfaceTiles::same(const Tile& tile, const unsigned char* data, int stride, int x, int y, int w,
                        int h) const {
    // A tile with no node has to be made, so it never counts as the same.
    if (!tile.node)
        return false;
    const std::size_t rowBytes = std::size_t(w) * 4;
    const unsigned char* kept = cairo_image_surface_get_data(tile.pixels);
    const auto keptStride = std::size_t(cairo_image_surface_get_stride(tile.pixels));
    for (int line = 0; line < h; ++line)
        if (std::memcmp(kept + keptStride * std::size_t(line),
                        data + std::size_t(y + line) * std::size_t(stride) + std::size_t(x) * 4, rowBytes) != 0)
            return false;
    return true;
}

bool SurfaceTiles::settle(cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    // A picture of another size needs a frame, where snapshot rebuilds the grid.
    if (width != width_ || height != height_)
        return true;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    bool differs = false;
    for (int row = 0; row < rows_; ++row)
        for (int column = 0; column < columns_; ++column) {
            Tile& tile = tiles_[std::size_t(row * columns_ + column)];
            if (!tile.stale)
                continue;
            const int x = column * kSide, y = row * kSide;
            // Edge tiles are narrower: a 300-pixel-wide picture has three columns, the last 44
            // pixels wide.
            if (same(tile, data, stride, x, y, std::min(kSide, width - x), std::min(kSide, height - y)))
                tile.stale = false;
            else
                differs = true;
        }
    return differs;
}

void SurfaceTiles::appendWhole(GtkSnapshot* snapshot, cairo_surface_t* surface) const {
    graphene_rect_t at;
    graphene_rect_init(&at, 0, 0, float(width_ / pixelsPerUnit_), float(height_ / pixelsPerUnit_));
    GskRenderNode* node = gsk_cairo_node_new(&at);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    // The node's bounds are in widget units, so the pixels are scaled down by pixelsPerUnit to
    // fill them.
    cairo_scale(cr, 1 / pixelsPerUnit_, 1 / pixelsPerUnit_);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    gtk_snapshot_append_node(snapshot, node);
    gsk_render_node_unref(node);
}

void SurfaceTiles::snapshot(GtkSnapshot* snapshot, cairo_surface_t* surface, double pixelsPerUnit) {
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    if (width != width_ || height != height_ || pixelsPerUnit != pixelsPerUnit_) {
        drop();
        pixelsPerUnit_ = pixelsPerUnit;
        width_ = width;
        height_ = height;
        columns_ = (width + kSide - 1) / kSide;
        rows_ = (height + kSide - 1) / kSide;
        tiles_.assign(std::size_t(columns_ * rows_), Tile{});
        made_ = 0;
        // The first frame of a size (the window's very first among them) waits for no tile: one
        // node shows the picture itself. Cairo keeps what the node shows as it is, copying it only
        // when the picture is next drawn on; the tiles are made by the frame after.
        if (tiles_.size() > 1) {
            // Every tile is left without a node, so the next snapshot makes them all; a one-tile
            // picture skips this and makes its tile now.
            appendWhole(snapshot, surface);
            return;
        }
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < rows_; ++row)
        for (int column = 0; column < columns_; ++column) {
            const int x = column * kSide, y = row * kSide;
            const int w = std::min(kSide, width - x), h = std::min(kSide, height - y);
            Tile& tile = tiles_[std::size_t(row * columns_ + column)];
            graphene_rect_t at;
            graphene_rect_init(&at, float(x / pixelsPerUnit), float(y / pixelsPerUnit), float(w / pixelsPerUnit),
                               float(h / pixelsPerUnit));
            // A tile is rebuilt when it has no node, or when it was marked and its pixels no
            // longer match; an unmarked tile is reused with no comparison.
            if (!tile.node || (tile.stale && !same(tile, data, stride, x, y, w, h))) {
                g_clear_pointer(&tile.node, gsk_render_node_unref);
                g_clear_pointer(&tile.pixels, cairo_surface_destroy);
                tile.pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
                unsigned char* pixels = cairo_image_surface_get_data(tile.pixels);
                const auto pixelsStride = std::size_t(cairo_image_surface_get_stride(tile.pixels));
                for (int line = 0; line < h; ++line)
                    std::memcpy(pixels + pixelsStride * std::size_t(line),
                                data + std::size_t(y + line) * std::size_t(stride) + std::size_t(x) * 4,
                                std::size_t(w) * 4);
                // The rows were written straight into the surface's memory, which cairo must be
                // told of before it reads them.
                cairo_surface_mark_dirty(tile.pixels);
                tile.node = gsk_cairo_node_new(&at);
                cairo_t* cr = gsk_cairo_node_get_draw_context(tile.node);
                // The draw context uses the node's own coordinates, so the tile is moved to its
                // origin before its pixels are scaled to units.
                cairo_translate(cr, at.origin.x, at.origin.y);
                cairo_scale(cr, 1 / pixelsPerUnit, 1 / pixelsPerUnit);
                cairo_set_source_surface(cr, tile.pixels, 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
                ++made_;
            }
            // Reused or remade, the tile now matches the picture; appending the same node as last
            // frame lets GTK skip it.
            tile.stale = false;
            gtk_snapshot_append_node(snapshot, tile.node);
        }
}

} // namespace vx::hosts::gtk
