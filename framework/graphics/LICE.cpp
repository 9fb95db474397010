// Bitmaps on cairo image surfaces, PNG decoding with libpng, and fills.

#include "framework/graphics/LICE.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Larger images are refused before any pixel memory is asked for.
constexpr uint32_t kMaxImageSide = 16384;  // pixels

// Rounds to nearest: with c 200 and a 128, (25600 + 127) / 255 gives 100.
uint32_t Premultiply(int c, int a) { return static_cast<uint32_t>((c * a + 127) / 255); }
// Rounds to nearest, so 100 at alpha 128 comes back as (25500 + 64) / 128 = 199, not 200; a fully
// transparent pixel gives 0, and the cap keeps the result within 255.
int Unpremultiply(uint32_t c, uint32_t a) {
    return a == 0 ? 0 : static_cast<int>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
}

}  // namespace

// A size that is not positive leaves the bitmap invalid, with no surface and width and height 0.
LICE_IBitmap::LICE_IBitmap(int w, int h) {
    if (w <= 0 || h <= 0) return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo hands back an error surface instead of null when it cannot make one, and that object
    // still has to be released.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    mSurface = s;
    mWidth = w;
    mHeight = h;
}

LICE_IBitmap::~LICE_IBitmap() {
    if (mSurface != nullptr) cairo_surface_destroy(mSurface);
}

LICE_pixel LICE_IBitmap::GetPixel(int x, int y) const {
    if (mSurface == nullptr || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    // Flushing first makes pending cairo drawing land in the memory read directly below.
    cairo_surface_flush(mSurface);
    const unsigned char* row = cairo_image_surface_get_data(mSurface) +
                               static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(mSurface);
    uint32_t p;
    // Rows can be padded, so the row is found by stride; the word holds native ARGB with
    // premultiplied colour.
    std::memcpy(&p, row + static_cast<ptrdiff_t>(x) * 4, sizeof p);
    const uint32_t a = p >> 24;
    return LICE_RGBA(Unpremultiply((p >> 16) & 0xff, a), Unpremultiply((p >> 8) & 0xff, a),
                     Unpremultiply(p & 0xff, a), static_cast<int>(a));
}

void LICE_IBitmap::Clear() {
    if (mSurface == nullptr) return;
    cairo_surface_flush(mSurface);
    // Stride times height also zeroes any row padding; marking the surface dirty tells cairo its
    // pixels changed outside its own calls.
    std::memset(cairo_image_surface_get_data(mSurface), 0,
                static_cast<size_t>(cairo_image_surface_get_stride(mSurface)) * static_cast<size_t>(mHeight));
    cairo_surface_mark_dirty(mSurface);
}

namespace {

// The pixels as straight RGBA rows, top to bottom, for libpng.
bool StraightRGBA(const LICE_IBitmap& bitmap, std::vector<uint8_t>* rgba) {
    const size_t w = static_cast<size_t>(bitmap.getWidth());
    const size_t h = static_cast<size_t>(bitmap.getHeight());
    try {
        // Output rows are packed at w * 4 bytes, in the R, G, B, A order that PNG_FORMAT_RGBA
        // expects.
        rgba->resize(w * h * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    cairo_surface_t* s = bitmap.Surface();
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s));
    for (size_t y = 0; y < h; ++y) {
        const unsigned char* row = data + y * stride;
        for (size_t x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, row + x * 4, sizeof p);
            const uint32_t a = p >> 24;
            uint8_t* out = &(*rgba)[(y * w + x) * 4];
            out[0] = static_cast<uint8_t>(Unpremultiply((p >> 16) & 0xff, a));
            out[1] = static_cast<uint8_t>(Unpremultiply((p >> 8) & 0xff, a));
            out[2] = static_cast<uint8_t>(Unpremultiply(p & 0xff, a));
            out[3] = static_cast<uint8_t>(a);
        }
    }
    return true;
}

png_image RGBAImage(const LICE_IBitmap& bitmap) {
    png_image image;
    // The simplified libpng API needs a zeroed record with its version set before any call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.getWidth());
    image.height = static_cast<png_uint_32>(bitmap.getHeight());
    image.format = PNG_FORMAT_RGBA;
    return image;
}

}  // namespace

bool LICE_IBitmap::EncodePNG(std::vector<uint8_t>* png) const {
    std::vector<uint8_t> rgba;
    if (mSurface == nullptr || png == nullptr || !StraightRGBA(*this, &rgba)) return false;
    png_image image = RGBAImage(*this);
    png_alloc_size_t size = 0;
    // This first pass, given no buffer, only measures the encoded size.
    if (png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr) == 0) return false;
    try {
        png->resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The writing pass starts from a fresh record instead of the one the measuring pass used.
    image = RGBAImage(*this);
    const int ok = png_image_write_to_memory(&image, png->data(), &size, 0, rgba.data(), 0, nullptr);
    png_image_free(&image);
    if (ok == 0) return false;
    // libpng reports in `size` the bytes actually written, and the vector is cut to them.
    png->resize(size);
    return true;
}

bool LICE_IBitmap::WritePNG(const std::string& path) const {
    std::vector<uint8_t> rgba;
    if (mSurface == nullptr || !StraightRGBA(*this, &rgba)) return false;
    png_image image = RGBAImage(*this);
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok != 0;
}

bool LICE_ReadPNGSize(const uint8_t* data, size_t size, int* w, int* h) {
    if (data == nullptr || size == 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) return false;
    // The same limits as LICE_LoadPNGFromMemory; on false *w and *h are left as they were.
    const bool ok = image.width > 0 && image.height > 0 && image.width <= kMaxImageSide && image.height <= kMaxImageSide;
    if (ok) {
        *w = static_cast<int>(image.width);
        *h = static_cast<int>(image.height);
    }
    png_image_free(&image);
    return ok;
}

std::unique_ptr<LICE_IBitmap> LICE_LoadPNGFromMemory(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) return nullptr;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) return nullptr;
    // Checked before any pixel memory is asked for: at the 16384 limit the decode buffer is 16384
    // * 16384 * 4 bytes, 1 GiB.
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA;  // byte order of a little-endian ARGB word
    std::vector<uint8_t> straight;
    try {
        straight.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return nullptr;
    }
    // With row stride 0, libpng fills packed rows of w * 4 bytes with straight (not premultiplied)
    // colour.
    if (png_image_finish_read(&image, nullptr, straight.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return nullptr;
    }
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    png_image_free(&image);

    auto bitmap = std::unique_ptr<LICE_IBitmap>(new (std::nothrow) LICE_IBitmap(w, h));
    // A failed allocation and a surface cairo could not make both give null.
    if (bitmap == nullptr || !bitmap->Valid()) return nullptr;
    cairo_surface_t* s = bitmap->Surface();
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Input rows are packed while surface rows follow the stride; each word is built from channel
    // indices (B 0, G 1, R 2, A 3), not from byte order, and its colour is premultiplied for the
    // surface.
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &straight[static_cast<size_t>(y) * static_cast<size_t>(w) * 4];
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x, in += 4) {
            const int a = in[3];
            out[x] = static_cast<uint32_t>(a) << 24 | Premultiply(in[2], a) << 16 | Premultiply(in[1], a) << 8 |
                     Premultiply(in[0], a);
        }
    }
    cairo_surface_mark_dirty(s);
    return bitmap;
}

void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color, float alpha, int mode) {
    if (dest == nullptr || !dest->Valid() || w <= 0 || h <= 0) return;
    // The negated comparison also turns away NaN; a factor above 1 is then clamped.
    if (!(alpha > 0.0f)) return;
    alpha = std::min(alpha, 1.0f);
    double a = alpha;
    // With colour alpha 128 and factor 0.5, the fill's alpha becomes 0.5 * 128 / 255, about 0.25.
    if ((mode & LICE_BLIT_USE_ALPHA) != 0) a *= LICE_GETA(color) / 255.0;
    cairo_t* cr = cairo_create(dest->Surface());
    // Cairo clips the rectangle to the surface, so one partly or wholly outside needs no check
    // here.
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source_rgba(cr, LICE_GETR(color) / 255.0, LICE_GETG(color) / 255.0, LICE_GETB(color) / 255.0,
                          a);
    // A full-strength fill without the colour's alpha replaces the pixels.
    if ((mode & LICE_BLIT_USE_ALPHA) == 0 && alpha >= 1.0f) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // In every other case cairo's default OVER operator lays the colour over what is there.
    cairo_fill(cr);
    cairo_destroy(cr);
}
