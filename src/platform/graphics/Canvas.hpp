#pragma once

#include "platform/graphics/Image.hpp"

#include <memory>
#include <string>

typedef struct _cairo cairo_t;

namespace vx::platform::graphics {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

enum class InterpolationQuality { Default = 0, None = 1, Low = 2, High = 3 };

// A drawing context over cairo with the platform's two coordinate conventions: image contexts put
// the origin at the top left (y down), bitmap contexts at the bottom left (y up). Transforms
// compose as the platform's did: each new step applies before those already set.
class Canvas {
public:
    enum class Origin { TopLeft, BottomLeft };
    enum class Format { Rgba, Rgb, Gray };

    // Empty when the size is not positive or the surface cannot be made.
    static std::unique_ptr<Canvas> create(int width, int height, Origin origin, Format format = Format::Rgba);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    void save();
    void restore();
    void translate(double x, double y);
    void rotate(double angle); // counter-clockwise in a y-up space, as the platform measured
    void scale(double sx, double sy);
    // The platform's affine (a, b, c, d, tx, ty) set before the current transform.
    void concat(double a, double b, double c, double d, double tx, double ty);
    void setInterpolationQuality(InterpolationQuality quality) { quality_ = quality; }

    // The stored bitmap drawn into the rectangle with its first row at the rectangle's higher y, the
    // way the platform drew bitmaps (upright in a bitmap context, upside down in an image context).
    void drawBitmap(const Image& image, double x, double y, double w, double h);
    // The image as it is seen (its orientation applied) drawn upright into the rectangle of an image
    // context.
    void drawImage(const Image& image, double x, double y, double w, double h);

    void fillRect(double x, double y, double w, double h, Rgba color);
    void clear();

    // Paths.
    void beginPath();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    // Arc of radius r tangent to the lines current point -> (x1, y1) and (x1, y1) -> (x2, y2).
    void arcToPoint(double x1, double y1, double x2, double y2, double r);
    void addRect(double x, double y, double w, double h);
    void closePath();
    void fillPath(Rgba color);
    void clip();

    // One line of text, left aligned, cut at the tail to fit the rectangle's width.
    void drawText(const std::string& text, double x, double y, double w, double h, double fontSize,
                  Rgba color);

    // The pixels so far; for a gray canvas R = G = B = the grey level, no alpha.
    std::shared_ptr<Image> image() const;
    // The pixels drawn, as image() gives them, with the canvas ended: an RGBA canvas hands its memory
    // over to the image without a copy.
    static std::shared_ptr<Image> finish(std::unique_ptr<Canvas> canvas);

    cairo_t* cairo() { return cr_; }

private:
    Canvas(cairo_surface_t* surface, cairo_t* cr, int width, int height, Origin origin, Format format);

    cairo_surface_t* surface_;
    cairo_t* cr_;
    int width_;
    int height_;
    Origin origin_;
    Format format_;
    InterpolationQuality quality_ = InterpolationQuality::Default;
    double lastX_ = 0, lastY_ = 0;
};

} // namespace vx::platform::graphics
