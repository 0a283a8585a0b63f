#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;

namespace vx::hosts::gtk {

struct CanvasHooks {
    // Draws the widget's frame; width and height in widget units.
    std::function<void(GtkSnapshot*, int width, int height)> snapshot;
    std::function<void(int width, int height)> resized;
};

// A widget that hands each frame to a snapshot hook. Unlike a drawing area, whose frame is one picture
// sent to the display whole, it can show nodes that GTK compares with the last frame's, so that only
// what changed reaches the display.
GtkWidget* newCanvas(CanvasHooks hooks);

} // namespace vx::hosts::gtk
