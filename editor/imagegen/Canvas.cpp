/*
 * Draws the editor's pictures onto one cairo ARGB32 image surface and writes that surface out as a
 * PNG. The constructor sizes the surface in device pixels for the layout scale, then scales the
 * context, so every later shape and text call works in full-size units. RoundedRect and Circle
 * only build a path; FillVertical paints whatever path is current; the other shape helpers build
 * and paint in one call. Text relies on TextWidth, which calls SelectFont and so leaves the font
 * chosen for the scale selected. WritePng reads the finished pixels back, un-premultiplies them
 * and hands rows to libpng.
 */
#include "editor/imagegen/Canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace imagegen {

// Straight linear interpolation per channel with no clamping, so t outside 0..1 extrapolates; for
// example, Mix(black, white, 0.25) gives a grey of 0.25 in each channel.
Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Lighter(Rgb c, double amount) { return Mix(c, {1, 1, 1}, amount); }
Rgb Darker(Rgb c, double amount) { return Mix(c, {0, 0, 0}, amount); }

// The surface gets the device size that editor_layout::Scaled gives for this scale, while drawing
// code keeps using the full-size numbers.
Canvas::Canvas(int32_t fullWidth, int32_t fullHeight, Scale scale)
    : mSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, editor_layout::Scaled(fullWidth, scale),
                                          editor_layout::Scaled(fullHeight, scale))),
      mCr(cairo_create(mSurface)),
      mScale(scale) {
    // After this scale, every coordinate, line width and font size set on mCr is in full-size
    // units; at half size, 1 unit covers half a device pixel.
    cairo_scale(mCr, factor(), factor());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // With hint metrics off, glyph advances are not rounded to whole device pixels, so TextWidth
    // measures the same proportions at both scales.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(mCr, options);
    cairo_font_options_destroy(options);
}

Canvas::~Canvas() {
    // The context is destroyed before the surface it draws on.
    cairo_destroy(mCr);
    cairo_surface_destroy(mSurface);
}

bool Canvas::WritePng(const std::string& path) const {
    // Flushing makes sure all pending drawing has reached the pixel memory before it is read.
    cairo_surface_flush(mSurface);
    const int width = cairo_image_surface_get_width(mSurface);
    const int height = cairo_image_surface_get_height(mSurface);
    const int stride = cairo_image_surface_get_stride(mSurface);
    const unsigned char* pixels = cairo_image_surface_get_data(mSurface);
    // A surface in an error state has no usable data, so this check comes before any pixel is
    // touched.
    if (cairo_surface_status(mSurface) != CAIRO_STATUS_SUCCESS || !pixels) return false;

    // cairo keeps native-endian premultiplied ARGB; PNG wants straight RGBA bytes.
    std::vector<png_byte> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, which may be larger than width × 4. Reading each
        // pixel as a uint32_t gives alpha in the top byte whatever the machine's byte order.
        const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
        png_byte* out = &rgba[static_cast<size_t>(y) * static_cast<size_t>(width) * 4];
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Undoes premultiplication with rounding. Fully transparent and fully opaque pixels
            // need no division. For example, a = 128 and r = 64 gives (16320 + 64) / 128 = 128.
            // The min keeps rounding from going past 255.
            if (a != 0 && a != 255) {
                r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
            }
            out[4 * x + 0] = static_cast<png_byte>(r);
            out[4 * x + 1] = static_cast<png_byte>(g);
            out[4 * x + 2] = static_cast<png_byte>(b);
            out[4 * x + 3] = static_cast<png_byte>(a);
        }
    }

    // The file is closed by the deleter on every return path below, including the one taken after
    // a libpng error.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    // No error callbacks are passed, so libpng reports errors by longjmp to the setjmp point
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A single check covers both a failed write struct and a failed info struct, because info
    // stays null when png is null.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error during the write comes back here; the structs are freed and the call fails.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, &rgba[static_cast<size_t>(y) * static_cast<size_t>(width) * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered write errors show up at the flush, which decides the result.
    return std::fflush(file.get()) == 0;
}

void Canvas::Colour(Rgb c, double alpha) const { cairo_set_source_rgba(mCr, c.r, c.g, c.b, alpha); }

void Canvas::RoundedRect(double x, double y, double w, double h, double radius) const {
    // The radius is clamped to half the shorter side so the corner arcs cannot overlap; for
    // example, w = 20, h = 10, radius = 8 is drawn with radius 5.
    radius = std::min({radius, w / 2, h / 2});
    // A new sub-path keeps cairo from joining this shape to an earlier current point. The four
    // quarter arcs then run clockwise from the top-right corner.
    cairo_new_sub_path(mCr);
    cairo_arc(mCr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(mCr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(mCr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(mCr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(mCr);
}

void Canvas::FillRoundedRect(double x, double y, double w, double h, double radius, Rgb c,
                             double alpha) const {
    RoundedRect(x, y, w, h, radius);
    Colour(c, alpha);
    cairo_fill(mCr);
}

// Paints the path the caller has already built and consumes it. The gradient runs along y only,
// between y0 and y1 in drawing units.
void Canvas::FillVertical(double y0, double y1, Rgb top, Rgb bottom, double alpha) const {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(mCr, p);
    cairo_fill(mCr);
    cairo_pattern_destroy(p);
}

void Canvas::Circle(double cx, double cy, double radius) const {
    cairo_new_sub_path(mCr);
    cairo_arc(mCr, cx, cy, radius, 0, 2 * M_PI);
    cairo_close_path(mCr);
}

void Canvas::Line(double x0, double y0, double x1, double y1, double width, Rgb c, double alpha) const {
    cairo_move_to(mCr, x0, y0);
    cairo_line_to(mCr, x1, y1);
    // Widths are held to at least one device pixel so thin lines do not vanish at half size, where
    // Pixel() is 2 units. The caller's current line cap applies.
    cairo_set_line_width(mCr, std::max(width, Pixel()));
    Colour(c, alpha);
    cairo_stroke(mCr);
}

void Canvas::Glow(double cx, double cy, double radius, Rgb c, double alpha) const {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, alpha);
    // The fade holds alpha at the centre, drops to 45 % of it at 40 % of the radius, and reaches
    // zero at the rim.
    cairo_pattern_add_color_stop_rgba(p, 0.4, c.r, c.g, c.b, alpha * 0.45);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(mCr, p);
    Circle(cx, cy, radius);
    cairo_fill(mCr);
    cairo_pattern_destroy(p);
}

void Canvas::Screw(double cx, double cy, double radius, double angle) const {
    // A slightly larger black disc, shifted down by 12 % of the radius, works as the shadow under
    // the head.
    Circle(cx, cy + radius * 0.12, radius * 1.05);
    Colour({0, 0, 0}, 0.35);
    cairo_fill(mCr);
    cairo_pattern_t* p =
        cairo_pattern_create_radial(cx - radius * 0.35, cy - radius * 0.35, radius * 0.1, cx, cy, radius);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.93, 0.93, 0.94);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.55, 0.56, 0.58);
    cairo_set_source(mCr, p);
    Circle(cx, cy, radius);
    cairo_fill(mCr);
    cairo_pattern_destroy(p);
    const double dx = std::cos(angle) * radius * 0.7, dy = std::sin(angle) * radius * 0.7;
    Line(cx - dx, cy - dy, cx + dx, cy + dy, radius * 0.28, {0.25, 0.25, 0.27});
    // The second slot uses the first direction rotated by 90 degrees, (dy, −dx), so the two
    // strokes form a cross.
    Line(cx + dy, cy - dx, cx - dy, cy + dx, radius * 0.28, {0.25, 0.25, 0.27});
}

void Canvas::SelectFont(const Font& font) const {
    // Full size uses the nominal size. Half size halves it but never goes below halfMinimum. For
    // example, kLabel {14, 8.5} gives max(7, 8.5) = 8.5 device pixels at half size.
    const double devicePixels =
        mScale == Scale::Full ? font.size : std::max(font.size * 0.5, font.halfMinimum);
    cairo_select_font_face(mCr, font.mono ? "DejaVu Sans Mono" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // The size is divided by factor() because the context is already scaled: 8.5 device pixels at
    // half size become 17 units.
    cairo_set_font_size(mCr, devicePixels / factor());
}

namespace {

// The characters of a UTF-8 text, each as its own string.
std::vector<std::string> Utf8Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (char ch : text) {
        // UTF-8 continuation bytes (10xxxxxx) are appended to the previous character. A
        // continuation byte at the very start becomes a string of its own. No other validation is
        // done.
        const bool continuation = (static_cast<unsigned char>(ch) & 0xc0) == 0x80;
        if (continuation && !characters.empty())
            characters.back() += ch;
        else
            characters.emplace_back(1, ch);
    }
    return characters;
}

}  // namespace

double Canvas::TextWidth(const std::string& text, const Font& font, double letterSpacing) const {
    SelectFont(font);
    cairo_text_extents_t e;
    cairo_text_extents(mCr, text.c_str(), &e);
    const size_t characters = Utf8Characters(text).size();
    // Letter spacing is added once per gap between characters, so "ABC" with spacing 2 gains 4
    // units; empty text gains nothing.
    const double glyphs = characters == 0 ? 0 : static_cast<double>(characters - 1);
    return e.x_advance + letterSpacing * glyphs;
}

void Canvas::Text(const std::string& text, double x, double cy, const Font& font, Rgb c, Align align,
                  double maxWidth, double alpha, double letterSpacing) const {
    // Empty text returns before any font is selected.
    if (text.empty()) return;
    const double width = TextWidth(text, font, letterSpacing);  // also selects the font
    cairo_text_extents_t cap;
    // The cap height of "H" in the selected font sets the baseline: it goes half a cap height
    // below cy, which centres capitals on cy.
    cairo_text_extents(mCr, "H", &cap);
    // The squeeze is the ratio that fits the text into maxWidth; for example, a width of 120 with
    // maxWidth 100 gives 0.833. Alignment then uses the squeezed width.
    const double squeeze = (maxWidth > 0 && width > maxWidth) ? maxWidth / width : 1.0;
    const double shown = width * squeeze;
    double left = x;
    if (align == Align::Centre) left = x - shown / 2;
    if (align == Align::Right) left = x - shown;
    // Save and restore keep the translate, the horizontal squeeze and the source colour from
    // leaking into later drawing.
    cairo_save(mCr);
    cairo_translate(mCr, left, cy + cap.height / 2);
    cairo_scale(mCr, squeeze, 1.0);
    Colour(c, alpha);
    if (letterSpacing == 0) {
        cairo_move_to(mCr, 0, 0);
        cairo_show_text(mCr, text.c_str());
    } else {
        // With spacing, each character is drawn separately, and the pen moves by that character's
        // own advance plus the spacing.
        double pen = 0;
        for (const std::string& glyph : Utf8Characters(text)) {
            cairo_move_to(mCr, pen, 0);
            cairo_show_text(mCr, glyph.c_str());
            cairo_text_extents_t e;
            cairo_text_extents(mCr, glyph.c_str(), &e);
            pen += e.x_advance + letterSpacing;
        }
    }
    cairo_restore(mCr);
}

}  // namespace imagegen
