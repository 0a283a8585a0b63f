#include "hosts/gtk/SurfaceTiles.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

using vx::hosts::gtk::SurfaceTiles;
using vx::platform::ui::Rect;

namespace {

// 300 × 200 pixels: three columns of tiles (the last 44 wide) and two rows (the last 72 high).
struct SurfaceTilesTest : ::testing::Test {
    // Render nodes need their types registered, which GTK does at start-up; no display is needed.
    SurfaceTilesTest() {
        g_type_ensure(GSK_TYPE_CAIRO_NODE);
        g_type_ensure(GSK_TYPE_CONTAINER_NODE);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
    SurfaceTiles tiles;

    ~SurfaceTilesTest() override { cairo_surface_destroy(surface); }

    void fill(double red) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, red, 0.5, 0.25);
        cairo_paint(cr);
        cairo_destroy(cr);
    }

    // Holds its nodes, so that a node made again cannot be given the address of the one it replaced.
    struct Shown {
        std::vector<GskRenderNode*> nodes;
        std::vector<graphene_rect_t> bounds;
        double pixelsPerUnit = 1;
        Shown() = default;
        Shown(Shown&& other) noexcept
            : nodes(std::exchange(other.nodes, {})), bounds(other.bounds), pixelsPerUnit(other.pixelsPerUnit) {}
        ~Shown() {
            for (GskRenderNode* node : nodes)
                gsk_render_node_unref(node);
        }
        // A pixel of tile `i`, counted in the picture's pixels from the tile's corner, as GTK draws it.
        std::uint32_t pixel(std::size_t i, int x, int y) const {
            cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            cairo_t* cr = cairo_create(out);
            cairo_translate(cr, -x, -y);
            cairo_scale(cr, pixelsPerUnit, pixelsPerUnit);
            cairo_translate(cr, -bounds[i].origin.x, -bounds[i].origin.y);
            cairo_set_source_surface(cr, gsk_cairo_node_get_surface(nodes[i]), 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(out);
            const std::uint32_t value = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(out));
            cairo_surface_destroy(out);
            return value;
        }
    };
    // The tiles one frame shows, left to right and top to bottom.
    Shown frame(double pixelsPerUnit = 1) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        tiles.snapshot(snapshot, surface, pixelsPerUnit);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        Shown shown;
        shown.pixelsPerUnit = pixelsPerUnit;
        const auto take = [&](GskRenderNode* child) {
            EXPECT_EQ(gsk_render_node_get_node_type(child), GSK_CAIRO_NODE);
            shown.nodes.push_back(gsk_render_node_ref(child));
            graphene_rect_t r;
            gsk_render_node_get_bounds(child, &r);
            shown.bounds.push_back(r);
        };
        if (gsk_render_node_get_node_type(node) == GSK_CONTAINER_NODE)
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                take(gsk_container_node_get_child(node, i));
        else
            take(node);
        gsk_render_node_unref(node);
        return shown;
    }
};

// The first frame of a size is one node of the whole picture, which keeps showing what was drawn
// then however the picture is drawn on afterwards, by cairo or by hand; the next frame is tiles.
TEST_F(SurfaceTilesTest, TheFirstFrameOfASizeShowsThePictureWhole) {
    fill(1);
    const Shown first = frame(2);
    ASSERT_EQ(first.nodes.size(), 1u);
    EXPECT_FLOAT_EQ(first.bounds[0].size.width, 150);
    EXPECT_FLOAT_EQ(first.bounds[0].size.height, 100);
    EXPECT_EQ(tiles.tilesMade(), 0u);
    cairo_surface_flush(surface);
    auto* source = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    const std::uint32_t drawn = source[199 * 300 + 299];
    EXPECT_EQ(first.pixel(0, 299, 199), drawn);
    fill(0);
    EXPECT_EQ(first.pixel(0, 299, 199), drawn) << "drawn on by cairo";
    cairo_surface_flush(surface);
    const Shown second = frame(2);
    EXPECT_EQ(second.nodes.size(), 6u);
    EXPECT_EQ(tiles.tilesMade(), 6u);
    EXPECT_EQ(second.pixel(5, 43, 71), source[199 * 300 + 299]);
    // A new size, then the pixels written as the backing store moves scrolled ones: flushed first.
    cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 260, 200);
    fill(1);
    const Shown resized = frame(2);
    ASSERT_EQ(resized.nodes.size(), 1u);
    cairo_surface_flush(surface);
    source = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    const std::uint32_t before = source[0];
    source[0] = 0xff00ff00u;
    cairo_surface_mark_dirty(surface);
    EXPECT_EQ(resized.pixel(0, 0, 0), before) << "written by hand";
}

TEST_F(SurfaceTilesTest, TilesCoverThePictureAndShowItsPixels) {
    fill(1);
    frame(2);
    const Shown shown = frame(2);
    ASSERT_EQ(shown.nodes.size(), 6u);
    EXPECT_FLOAT_EQ(shown.bounds[2].size.width, 22);
    EXPECT_FLOAT_EQ(shown.bounds[5].size.height, 36);
    // Two pixels to a widget unit: the last tile ends at the picture's edge in units.
    EXPECT_FLOAT_EQ(shown.bounds[5].origin.x + shown.bounds[5].size.width, 150);
    EXPECT_FLOAT_EQ(shown.bounds[5].origin.y + shown.bounds[5].size.height, 100);
    cairo_surface_flush(surface);
    const auto* source = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    EXPECT_EQ(shown.pixel(4, 10, 10), source[(128 + 10) * 300 + 128 + 10]);
    EXPECT_EQ(shown.pixel(5, 43, 71), source[199 * 300 + 299]);
}

// A frame makes again exactly the tiles whose pixels changed; the others stay the same nodes, which
// is what lets GTK leave them out of what reaches the display.
TEST_F(SurfaceTilesTest, OnlyTilesUnderAChangeAreMadeAgain) {
    struct Case {
        const char* what;
        Rect changed;
        double scale;
        std::set<std::size_t> remade;
    };
    const Case cases[] = {
        {"inside one tile", {10, 10, 20, 20}, 1, {0}},
        {"a tile's last row spills over antialiased", {10, 100, 20, 27.5}, 1, {0, 3}},
        {"across a corner", {120, 120, 20, 20}, 1, {0, 1, 3, 4}},
        {"in points at two pixels each", {70, 10, 5, 5}, 2, {1}},
        {"the last, narrower tile", {290, 190, 50, 50}, 1, {5}},
        {"outside the picture", {400, 10, 10, 10}, 1, {}},
        {"nothing", {10, 10, 0, 0}, 1, {}},
    };
    fill(1);
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shown before = frame();
        tiles.changed(c.changed, c.scale);
        fill(0); // the caller redraws what it said changed (here: everything, so stale tiles would show)
        const Shown after = frame();
        ASSERT_EQ(after.nodes.size(), before.nodes.size());
        std::set<std::size_t> remade;
        for (std::size_t i = 0; i < after.nodes.size(); ++i)
            if (after.nodes[i] != before.nodes[i])
                remade.insert(i);
        EXPECT_EQ(remade, c.remade);
        for (std::size_t i : remade)
            EXPECT_EQ(after.pixel(i, 0, 0) >> 16 & 0xff, 0u) << "tile " << i << " shows the new pixels";
        tiles.changedAll();
        fill(1);
    }
}

// Everything said to change: the tiles whose pixels differ are made again, and only they, wherever the
// change lies; a new size makes every tile again.
TEST_F(SurfaceTilesTest, EverythingChangedMakesAgainOnlyTilesWhosePixelsDiffer) {
    fill(1);
    frame();
    const Shown first = frame();
    // One pixel in the middle tile of the lower row, and one in the last row of the top-left tile.
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 200, 150, 1, 1);
    cairo_rectangle(cr, 0, 127, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    tiles.changedAll();
    EXPECT_TRUE(tiles.settle(surface)) << "two tiles differ: the picture needs a frame";
    const Shown second = frame();
    for (std::size_t i = 0; i < first.nodes.size(); ++i)
        EXPECT_EQ(first.nodes[i] != second.nodes[i], i == 0 || i == 4) << "tile " << i;
    EXPECT_EQ(second.pixel(4, 200 - 128, 150 - 128), 0xff0000ffu);
    // Drawn again the same: no frame is needed, and the next one keeps every node.
    tiles.changedAll();
    EXPECT_FALSE(tiles.settle(surface));
    const Shown same = frame();
    for (std::size_t i = 0; i < first.nodes.size(); ++i)
        EXPECT_EQ(second.nodes[i], same.nodes[i]) << "tile " << i;
    fill(0);
    tiles.changedAll();
    const Shown third = frame();
    for (std::size_t i = 0; i < first.nodes.size(); ++i)
        EXPECT_NE(second.nodes[i], third.nodes[i]) << "tile " << i;
    cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    EXPECT_EQ(frame().nodes.size(), 1u);
    EXPECT_EQ(tiles.tilesMade(), 1u);
}

} // namespace
