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
        g_type_ensure(GSK_TYPE_TEXTURE_NODE);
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

    // Holds its textures, so that a texture made again cannot be given the address of the one it replaced.
    struct Shown {
        std::vector<GdkTexture*> textures;
        std::vector<graphene_rect_t> bounds;
        Shown() = default;
        Shown(Shown&& other) noexcept : textures(std::exchange(other.textures, {})), bounds(other.bounds) {}
        ~Shown() {
            for (GdkTexture* texture : textures)
                g_object_unref(texture);
        }
    };
    // The tiles one frame shows, left to right and top to bottom.
    Shown frame(double pixelsPerUnit = 1) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        tiles.snapshot(snapshot, surface, pixelsPerUnit);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        Shown shown;
        const auto take = [&](GskRenderNode* child) {
            EXPECT_EQ(gsk_render_node_get_node_type(child), GSK_TEXTURE_NODE);
            shown.textures.push_back(GDK_TEXTURE(g_object_ref(gsk_texture_node_get_texture(child))));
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

    static std::uint32_t pixel(GdkTexture* texture, int x, int y) {
        std::vector<std::uint32_t> data(std::size_t(gdk_texture_get_width(texture) * gdk_texture_get_height(texture)));
        gdk_texture_download(texture, reinterpret_cast<guchar*>(data.data()),
                             std::size_t(gdk_texture_get_width(texture)) * 4);
        return data[std::size_t(y * gdk_texture_get_width(texture) + x)];
    }
};

TEST_F(SurfaceTilesTest, TilesCoverThePictureAndShowItsPixels) {
    fill(1);
    const Shown shown = frame(2);
    ASSERT_EQ(shown.textures.size(), 6u);
    EXPECT_EQ(gdk_texture_get_width(shown.textures[2]), 44);
    EXPECT_EQ(gdk_texture_get_height(shown.textures[5]), 72);
    // Two pixels to a widget unit: the last tile ends at the picture's edge in units.
    EXPECT_FLOAT_EQ(shown.bounds[5].origin.x + shown.bounds[5].size.width, 150);
    EXPECT_FLOAT_EQ(shown.bounds[5].origin.y + shown.bounds[5].size.height, 100);
    cairo_surface_flush(surface);
    const auto* source = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    EXPECT_EQ(pixel(shown.textures[4], 10, 10), source[(128 + 10) * 300 + 128 + 10]);
}

// A frame makes again exactly the tiles whose pixels changed; the others stay the same textures, which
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Shown before = frame();
        tiles.changed(c.changed, c.scale);
        fill(0); // the caller redraws what it said changed (here: everything, so stale tiles would show)
        const Shown after = frame();
        ASSERT_EQ(after.textures.size(), before.textures.size());
        std::set<std::size_t> remade;
        for (std::size_t i = 0; i < after.textures.size(); ++i)
            if (after.textures[i] != before.textures[i])
                remade.insert(i);
        EXPECT_EQ(remade, c.remade);
        for (std::size_t i : remade)
            EXPECT_EQ(pixel(after.textures[i], 0, 0) >> 16 & 0xff, 0u) << "tile " << i << " shows the new pixels";
        tiles.changedAll();
        fill(1);
    }
}

// Everything said to change: the tiles whose pixels differ are made again, and only they, wherever the
// change lies; a new size makes every tile again.
TEST_F(SurfaceTilesTest, EverythingChangedMakesAgainOnlyTilesWhosePixelsDiffer) {
    fill(1);
    const Shown first = frame();
    // One pixel in the middle tile of the lower row, and one in the last row of the top-left tile.
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 200, 150, 1, 1);
    cairo_rectangle(cr, 0, 127, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    tiles.changedAll();
    const Shown second = frame();
    for (std::size_t i = 0; i < first.textures.size(); ++i)
        EXPECT_EQ(first.textures[i] != second.textures[i], i == 0 || i == 4) << "tile " << i;
    EXPECT_EQ(pixel(second.textures[4], 200 - 128, 150 - 128), 0xff0000ffu);
    fill(0);
    tiles.changedAll();
    const Shown third = frame();
    for (std::size_t i = 0; i < first.textures.size(); ++i)
        EXPECT_NE(second.textures[i], third.textures[i]) << "tile " << i;
    cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    EXPECT_EQ(frame().textures.size(), 1u);
    EXPECT_EQ(tiles.tilesMade(), 1u);
}

} // namespace
