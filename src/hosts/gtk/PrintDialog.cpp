/*
 * Runs a GTK print operation for the job the shared print controller hands over. showDialog builds
 * the operation, which owns a Printing holding the job. On begin-print, beginPrint opens the PDF,
 * loads the picture or lays out the text, and sets the page count; draw-page then renders each
 * page from what beginPrint kept. Whether the operation ends inside gtk_print_operation_run or
 * later through done, ended reports it to the controller once. PrintDialog installs showDialog as
 * the controller's panel for as long as it lives.
 */
#include "hosts/gtk/PrintDialog.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/graphics/PDFDocument.hpp"
#include "platform/print/PrintInteractionController.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx::hosts::gtk {
namespace {

using platform::print::PrintInteractionController;
using platform::print::PrintJob;

// Pictures and PDF pages go to the printer at this many pixels per point at most (300 dpi).
constexpr double kMostPixelsPerPoint = 300.0 / 72.0;

// One print operation's document, kept until the operation ends.
struct Printing {
    PrintJob job;
    std::shared_ptr<platform::graphics::PDFDocument> pdf;
    std::shared_ptr<platform::graphics::Image> picture;
    // Text: its lines, and where each page starts among them.
    PangoLayout* layout = nullptr;
    // Index of the first layout line on each page; it starts as {0}, so there is at least one
    // page.
    std::vector<int> pageStarts;
    ~Printing() {
        if (layout)
            g_object_unref(layout);
    }
};

// Paints an image into the page's printable area, whole and centred.
void paintFitted(cairo_t* cr, GtkPrintContext* context, const platform::graphics::Image& image,
                 double pixelsPerPoint) {
    const double width = gtk_print_context_get_width(context);
    const double height = gtk_print_context_get_height(context);
    const double imageWidth = image.width() / pixelsPerPoint;
    const double imageHeight = image.height() / pixelsPerPoint;
    if (imageWidth <= 0 || imageHeight <= 0)
        return;
    // The scale that fits the image to the page, never enlarging one drawn at one pixel per point:
    // a 1190-pixel-wide picture on a 595-point-wide page gets 0.5.
    const double fit = std::min({width / imageWidth, height / imageHeight, pixelsPerPoint > 1 ? 1e9 : 1.0});
    cairo_surface_t* surface = image.cairoSurface();
    cairo_save(cr);
    cairo_translate(cr, (width - imageWidth * fit) / 2, (height - imageHeight * fit) / 2);
    cairo_scale(cr, fit / pixelsPerPoint, fit / pixelsPerPoint);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

void beginPrint(GtkPrintOperation* operation, GtkPrintContext* context, gpointer data) {
    auto* printing = static_cast<Printing*>(data);
    const PrintJob& job = printing->job;
    // A PDF job opens its file; a failed open or a zero page count still announces one page.
    if (job.documentFormat == "application/pdf") {
        printing->pdf = platform::graphics::PDFDocument::open(job.file.string());
        gtk_print_operation_set_n_pages(operation, printing->pdf ? std::max(printing->pdf->pageCount(), 1) : 1);
        return;
    }
    // Any other job with a file prints as a single picture; a job with no file prints its data as
    // text.
    if (!job.file.empty()) {
        printing->picture = platform::graphics::Image::fromFile(job.file);
        gtk_print_operation_set_n_pages(operation, 1);
        return;
    }
    printing->layout = gtk_print_context_create_pango_layout(context);
    PangoFontDescription* font = pango_font_description_from_string("Sans 10");
    pango_layout_set_font_description(printing->layout, font);
    pango_font_description_free(font);
    // Pango widths are in Pango units, so the page width in points is multiplied by PANGO_SCALE;
    // lines wrap at words, or inside a word too long for a line.
    pango_layout_set_width(printing->layout,
                           static_cast<int>(gtk_print_context_get_width(context) * PANGO_SCALE));
    pango_layout_set_wrap(printing->layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(printing->layout, job.data.c_str(), static_cast<int>(job.data.size()));
    const double pageHeight = gtk_print_context_get_height(context);
    const int lines = pango_layout_get_line_count(printing->layout);
    double used = 0;
    printing->pageStarts = {0};
    for (int i = 0; i < lines; ++i) {
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(printing->layout, i), nullptr,
                                            &logical);
        if (used + logical.height > pageHeight && used > 0) {
            printing->pageStarts.push_back(i);
            used = 0;
        }
        used += logical.height;
    }
    gtk_print_operation_set_n_pages(operation, static_cast<int>(printing->pageStarts.size()));
}

void drawPage(GtkPrintOperation*, GtkPrintContext* context, int page, gpointer data) {
    auto* printing = static_cast<Printing*>(data);
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    // Pages are rasterised at the printer's resolution, kept between 2 and 300/72 pixels per
    // point: 72 dpi gives 2, 600 dpi about 4.17.
    const double pixelsPerPoint = std::clamp(gtk_print_context_get_dpi_x(context) / 72.0, 2.0, kMostPixelsPerPoint);
    if (printing->pdf) {
        // PDF pages count from 1, GTK's from 0.
        if (const auto image = printing->pdf->renderPage(page + 1, pixelsPerPoint))
            paintFitted(cr, context, *image, pixelsPerPoint);
        return;
    }
    if (printing->picture) {
        paintFitted(cr, context, *printing->picture, 1.0);
        return;
    }
    if (!printing->layout || page >= static_cast<int>(printing->pageStarts.size()))
        return;
    const int first = printing->pageStarts[static_cast<std::size_t>(page)];
    // A page's lines run up to the next page's first line, or to the layout's end on the last
    // page.
    const int end = page + 1 < static_cast<int>(printing->pageStarts.size())
                        ? printing->pageStarts[static_cast<std::size_t>(page) + 1]
                        : pango_layout_get_line_count(printing->layout);
    double y = 0;
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int i = first; i < end; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(printing->layout, i);
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(line, nullptr, &logical);
        // logical.y is the line's top measured from its baseline, so moving to y - logical.y puts
        // the line's top at y.
        cairo_move_to(cr, 0, y - logical.y);
        pango_cairo_show_layout_line(cr, line);
        y += logical.height;
    }
}

// Ends the panel once, however the operation told of its end.
void ended(GtkPrintOperation* operation, GtkPrintOperationResult result) {
    // done and showDialog may both report the same end; the flag set on the operation lets only
    // the first reach the controller.
    if (g_object_get_data(G_OBJECT(operation), "vx-ended"))
        return;
    g_object_set_data(G_OBJECT(operation), "vx-ended", operation);
    auto* controller = PrintInteractionController::sharedPrintController();
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        GError* error = nullptr;
        gtk_print_operation_get_error(operation, &error);
        const auto failure = platform::print::printError(platform::print::JobRefused,
                                                         error ? error->message : "printing failed");
        if (error)
            g_error_free(error);
        platform::foundation::log(platform::foundation::LogLevel::Warning,
                                  "print: " + failure.localizedDescription());
        controller->panelFinished(false, &failure);
    } else {
        platform::foundation::log(platform::foundation::LogLevel::Info,
                                  result == GTK_PRINT_OPERATION_RESULT_APPLY ? "print: the job was handed to the printer"
                                                                             : "print: cancelled");
        // Only APPLY counts as printed; a cancel reaches the controller as unfinished with no
        // error.
        controller->panelFinished(result == GTK_PRINT_OPERATION_RESULT_APPLY, nullptr);
    }
}

void done(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer) {
    // Reports the end, then drops the reference kept for an asynchronous run: vx-async is set only
    // on IN_PROGRESS, and stealing it both tests and clears it, so the unref happens once.
    ended(operation, result);
    // An operation that ran on after gtk_print_operation_run returned is let go here.
    if (g_object_steal_data(G_OBJECT(operation), "vx-async"))
        g_object_unref(operation);
}

void showDialog(GtkWidget* parent, PrintInteractionController& controller) {
    platform::foundation::Error error;
    auto job = controller.currentJob(error);
    // With no current job the controller is told at once, with the error currentJob filled in.
    if (!job) {
        controller.panelFinished(false, &error);
        return;
    }
    auto* printing = new Printing{std::move(*job), {}, {}, nullptr, {}};
    GtkPrintOperation* operation = gtk_print_operation_new();
    // The operation owns the Printing and deletes it with itself; the begin-print and draw-page
    // handlers use the raw pointer only while the operation emits them.
    g_object_set_data_full(G_OBJECT(operation), "vx-printing", printing,
                           +[](gpointer data) { delete static_cast<Printing*>(data); });
    const std::string name =
        printing->job.info.jobName.empty() ? printing->job.documentName() : printing->job.info.jobName;
    gtk_print_operation_set_job_name(operation, name.c_str());
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    // Lets run return IN_PROGRESS while the dialog stays open, leaving the end to done.
    gtk_print_operation_set_allow_async(operation, TRUE);
    gtk_print_operation_set_embed_page_setup(operation, TRUE);
    g_signal_connect(operation, "begin-print", G_CALLBACK(beginPrint), printing);
    g_signal_connect(operation, "draw-page", G_CALLBACK(drawPage), printing);
    g_signal_connect(operation, "done", G_CALLBACK(done), nullptr);
    GError* failure = nullptr;
    const GtkPrintOperationResult result = gtk_print_operation_run(
        operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, GTK_WINDOW(parent), &failure);
    if (failure)
        g_error_free(failure);
    if (result == GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) {
        g_object_set_data(G_OBJECT(operation), "vx-async", operation);
        return;
    }
    // It ended within the run (no dialog could be shown).
    ended(operation, result);
    g_object_unref(operation);
}

} // namespace

PrintDialog::PrintDialog(GtkWidget* parent) : parent_(parent) {
    // The panel captures this; the destructor clears it so the controller cannot call into a
    // destroyed dialog.
    PrintInteractionController::sharedPrintController()->setPanel(
        [this](PrintInteractionController& controller) { showDialog(parent_, controller); });
}

PrintDialog::~PrintDialog() {
    PrintInteractionController::sharedPrintController()->setPanel(nullptr);
}

} // namespace vx::hosts::gtk
