// Built alone: Xlib's macros would leak into the sources built beside it.
#include "hosts/gtk/FramePool.hpp"

#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace vx::hosts::gtk {

cairo_surface_t* holdFramePool(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (!GDK_IS_X11_DISPLAY(display))
        return nullptr;
    Display* x = gdk_x11_display_get_xdisplay(display);
    const int screen = DefaultScreen(x);
    cairo_surface_t* root = cairo_xlib_surface_create(x, RootWindow(x, screen), DefaultVisual(x, screen), 1, 1);
    // As large as the screen: cairo sizes a new pool to several blocks of the size first asked, so a
    // frame of the whole screen still finds room beside this one.
    cairo_surface_t* held = cairo_surface_create_similar_image(root, CAIRO_FORMAT_ARGB32, DisplayWidth(x, screen),
                                                               DisplayHeight(x, screen));
    cairo_surface_destroy(root);
    if (cairo_surface_status(held) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(held);
        return nullptr;
    }
    return held;
}

} // namespace vx::hosts::gtk
