#pragma once

#include <string>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoLayout PangoLayout;

namespace vx::render {

// Sets a plain text on the pages of a PDF file a piece at a time, so that a text of any length is
// printed whole while only a piece of it is held: lines in a fixed-width font, wrapped at the page's
// width, on A4 pages. Any one thread (it has fonts of its own).
class TextPrintout {
public:
    static constexpr double pageWidth = 595.0; // A4, in points
    static constexpr double pageHeight = 842.0;
    static constexpr double margin = 36.0;
    static constexpr double fontSize = 9.0;

    explicit TextPrintout(const std::string& path);
    ~TextPrintout();
    TextPrintout(const TextPrintout&) = delete;
    TextPrintout& operator=(const TextPrintout&) = delete;

    // The next piece of the text (UTF-8, lines ending in LF); a line may go on in the next piece.
    void add(std::string_view text);
    // Sets what is left and writes the file; false when it could not be written.
    bool finish();
    int pages() const { return pages_; }

private:
    void setLines(const std::string& lines);

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PangoFontMap* fonts_ = nullptr;
    PangoContext* context_ = nullptr;
    PangoLayout* layout_ = nullptr;
    std::string held_; // the start of a line whose end is still to come
    double y_ = margin;
    int pages_ = 1;
    bool finished_ = false;
};

} // namespace vx::render
