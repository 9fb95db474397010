#pragma once
// Drawing helpers of the image generator: a cairo image surface for one strip,
// drawn in full-size units whatever the output scale, and a PNG writer.
//
// Every picture is drawn from vectors: the half-size set runs the same code at
// cairo scale 0.5, so nothing is shrunk from a bitmap. Text keeps a minimum
// pixel size at half size, so labels stay legible there.

#include <cairo.h>

#include <cstdint>
#include <string>

#include "editor/EditorLayout.h"

namespace imagegen {

using editor_layout::Scale;

struct Rgb {
    double r, g, b;
};
constexpr Rgb Hex(uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
}
Rgb Mix(Rgb a, Rgb b, double t);  // a at t = 0, b at t = 1
Rgb Lighter(Rgb c, double amount);
Rgb Darker(Rgb c, double amount);

enum class Align { Left, Centre, Right };

// One image strip being drawn. Coordinates are full-size pixels of the whole
// strip; ForFrame moves the origin to a frame's top-left corner.
class Canvas {
  public:
    Canvas(int32_t fullWidth, int32_t fullHeight, Scale scale);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return mCr; }
    Scale scale() const { return mScale; }
    double factor() const { return mScale == Scale::Full ? 1.0 : 0.5; }
    // One device pixel in drawing units.
    double Pixel() const { return 1.0 / factor(); }

    // Writes the strip as an 8-bit RGBA PNG; false on failure.
    bool WritePng(const std::string& path) const;

    // ------------------------------------------------------------ shapes
    void Colour(Rgb c, double alpha = 1.0) const;
    void RoundedRect(double x, double y, double w, double h, double radius) const;
    void FillRoundedRect(double x, double y, double w, double h, double radius, Rgb c,
                         double alpha = 1.0) const;
    // A vertical gradient from `top` to `bottom` filling the current path.
    void FillVertical(double y0, double y1, Rgb top, Rgb bottom, double alpha = 1.0) const;
    void Circle(double cx, double cy, double radius) const;
    void Line(double x0, double y0, double x1, double y1, double width, Rgb c, double alpha = 1.0) const;
    // A soft glow: radial fade of `c` from `alpha` at the centre to nothing at `radius`.
    void Glow(double cx, double cy, double radius, Rgb c, double alpha) const;
    // A screw head with a cross slot, `angle` in radians.
    void Screw(double cx, double cy, double radius, double angle) const;

    // ------------------------------------------------------------ text
    struct Font {
        double size;         // pixels at full size
        double halfMinimum;  // smallest pixel size at half size
        bool bold = true;
        bool mono = false;
    };
    // Draws `text` with its cap height centred on `cy`; `x` is the left
    // edge, centre or right edge by `align`. Squeezes the text horizontally
    // when it is wider than `maxWidth` (0: no limit).
    void Text(const std::string& text, double x, double cy, const Font& font, Rgb c,
              Align align = Align::Centre, double maxWidth = 0, double alpha = 1.0,
              double letterSpacing = 0) const;
    double TextWidth(const std::string& text, const Font& font, double letterSpacing = 0) const;

  private:
    void SelectFont(const Font& font) const;

    cairo_surface_t* mSurface;
    cairo_t* mCr;
    Scale mScale;
};

// A small deterministic random source, for textures.
class Random {
  public:
    explicit Random(uint32_t seed) : mState(seed * 2654435761u + 1u) {}
    double Next() {  // 0..1
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        return (mState & 0xffffff) / double(0x1000000);
    }

  private:
    uint32_t mState;
};

}  // namespace imagegen
