// The reference of the desktop start-up: a bare GTK 4 window the size of the tablet's, one drawing
// area filled with a colour, GL off as in ours. It logs, as ours does, when its first frame is drawn:
//   bench_gtk_window   (stderr: "first frame drawn N ms after start", N counted from main())
// and stays open until it is terminated.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point gStarted;
bool gDrawn = false;

void draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
    cairo_paint(cr);
    if (gDrawn)
        return;
    gDrawn = true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gStarted);
    std::fprintf(stderr, "first frame drawn %lld ms after start\n", static_cast<long long>(elapsed.count()));
    std::fflush(stderr);
}

} // namespace

int main() {
    gStarted = Clock::now();
    ::setenv("GDK_DEBUG", "gl-disable", 0);
    if (!gtk_init_check()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, nullptr, nullptr);
    gtk_window_set_child(GTK_WINDOW(window), area);
    gtk_window_present(GTK_WINDOW(window));
    while (true)
        g_main_context_iteration(nullptr, TRUE);
}
