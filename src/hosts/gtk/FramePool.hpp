#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_surface cairo_surface_t;

namespace vx::hosts::gtk {

// On X11, GTK's cairo renderer sends each frame to the display through a block of memory it shares
// with the X server, which cairo takes from a pool of such blocks and gives back once the frame is
// sent. A pool left empty is dropped: every frame of a page turn made and attached a new 32 MiB
// segment, and both sides took a page fault for each page of it the frame touched. A block held for
// the window's life keeps the pool, so frames reuse memory both sides have mapped already. Returns
// the block (the caller destroys it when the window goes), or null where there is no such memory
// (another display system, a server without it).
cairo_surface_t* holdFramePool(GtkWidget* widget);

} // namespace vx::hosts::gtk
