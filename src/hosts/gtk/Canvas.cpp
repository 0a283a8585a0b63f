/*
 * Defines a minimal GTK widget type that hands its drawing and resizing to a CanvasHooks object.
 * newCanvas creates the widget and gives it a heap copy of the hooks, which the widget owns and
 * deletes when it is finalized.
 */
#include "hosts/gtk/Canvas.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace {

struct VxCanvas {
    GtkWidget parent;
    vx::hosts::gtk::CanvasHooks* hooks;
    int width;
    int height;
};

struct VxCanvasClass {
    GtkWidgetClass parent;
};

G_DEFINE_TYPE(VxCanvas, vx_canvas, GTK_TYPE_WIDGET)

VxCanvas* canvasOf(gpointer object) {
    // The instance struct begins with its GtkWidget, so a widget or object pointer can be cast to
    // the canvas record.
    return reinterpret_cast<VxCanvas*>(object);
}

void vx_canvas_init(VxCanvas* canvas) {
    canvas->hooks = nullptr;
    canvas->width = canvas->height = 0;
}

void vx_canvas_finalize(GObject* object) {
    delete canvasOf(object)->hooks;
    G_OBJECT_CLASS(vx_canvas_parent_class)->finalize(object);
}

void vx_canvas_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    VxCanvas* canvas = canvasOf(widget);
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    // Drawing is skipped while the widget has zero width or height, or when no snapshot hook is
    // set.
    if (canvas->hooks && canvas->hooks->snapshot && width > 0 && height > 0)
        canvas->hooks->snapshot(snapshot, width, height);
}

void vx_canvas_size_allocate(GtkWidget* widget, int width, int height, int) {
    VxCanvas* canvas = canvasOf(widget);
    // resized is called only when the allocated size actually changes; repeated allocations of the
    // same size do not reach the hooks.
    if (width == canvas->width && height == canvas->height)
        return;
    canvas->width = width;
    canvas->height = height;
    if (canvas->hooks && canvas->hooks->resized)
        canvas->hooks->resized(width, height);
}

void vx_canvas_class_init(VxCanvasClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vx_canvas_finalize;
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
    widget->snapshot = vx_canvas_snapshot;
    widget->size_allocate = vx_canvas_size_allocate;
}

} // namespace

namespace vx::hosts::gtk {

GtkWidget* newCanvas(CanvasHooks hooks) {
    GtkWidget* widget = GTK_WIDGET(g_object_new(vx_canvas_get_type(), nullptr));
    canvasOf(widget)->hooks = new CanvasHooks(std::move(hooks));
    return widget;
}

} // namespace vx::hosts::gtk
