#pragma once
// Pixels: the editor's drawing bitmap and its decoded images, and the few
// imaging calls the editor's own controls make (LICE_FillRect).
//
// A bitmap is 8 bits per channel, red, green, blue and alpha, kept
// premultiplied in native 32-bit words (alpha in the top byte), so that the
// drawing library draws into it and blits from it directly. GetPixel reads a
// pixel back as straight RGBA.
//
// Threads: a bitmap is not locked; one thread draws into it at a time. The
// decoded images of the cache are only read once made, by any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _cairo_surface;

using LICE_pixel = uint32_t;  // alpha << 24 | red << 16 | green << 8 | blue

constexpr LICE_pixel LICE_RGBA(int r, int g, int b, int a) {
    return static_cast<LICE_pixel>((static_cast<uint32_t>(a & 0xff) << 24) |
                                   (static_cast<uint32_t>(r & 0xff) << 16) |
                                   (static_cast<uint32_t>(g & 0xff) << 8) | static_cast<uint32_t>(b & 0xff));
}
constexpr int LICE_GETA(LICE_pixel p) { return static_cast<int>((p >> 24) & 0xff); }
constexpr int LICE_GETR(LICE_pixel p) { return static_cast<int>((p >> 16) & 0xff); }
constexpr int LICE_GETG(LICE_pixel p) { return static_cast<int>((p >> 8) & 0xff); }
constexpr int LICE_GETB(LICE_pixel p) { return static_cast<int>(p & 0xff); }

// Blit and fill modes. The low bits choose the operation; LICE_BLIT_USE_ALPHA
// makes the colour's own alpha weigh in besides the call's alpha factor.
constexpr int LICE_BLIT_MODE_COPY = 0;
constexpr int LICE_BLIT_USE_ALPHA = 0x10000;

class LICE_IBitmap {
  public:
    // A transparent bitmap of w x h pixels; Valid() is false when it could not
    // be made (a size that is not positive, or no memory).
    LICE_IBitmap(int w, int h);
    ~LICE_IBitmap();
    LICE_IBitmap(const LICE_IBitmap&) = delete;
    LICE_IBitmap& operator=(const LICE_IBitmap&) = delete;

    bool Valid() const { return mSurface != nullptr; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }

    // The pixel at (x, y) as straight (not premultiplied) RGBA; 0 outside.
    LICE_pixel GetPixel(int x, int y) const;
    // Every pixel transparent black.
    void Clear();

    // The bitmap as an 8-bit RGBA PNG file, in memory or written to `path`.
    // False when it cannot.
    bool EncodePNG(std::vector<uint8_t>* png) const;
    bool WritePNG(const std::string& path) const;

    _cairo_surface* Surface() const { return mSurface; }

  private:
    _cairo_surface* mSurface = nullptr;
    int mWidth = 0;
    int mHeight = 0;
};

// Decodes a PNG file held in memory into a new bitmap; null for anything that
// is not a readable PNG or too large to hold.
std::unique_ptr<LICE_IBitmap> LICE_LoadPNGFromMemory(const uint8_t* data, size_t size);
// Reads only the size of a PNG file held in memory; false (and nothing
// written) for anything LICE_LoadPNGFromMemory would refuse at its header.
bool LICE_ReadPNGSize(const uint8_t* data, size_t size, int* w, int* h);

// Fills (x, y, w, h) of `dest` with `color`, clipped to the bitmap. The colour
// is weighted by `alpha` (0..1) and, with LICE_BLIT_USE_ALPHA in `mode`, also
// by its own alpha, then laid over what is there; alpha 1 without
// LICE_BLIT_USE_ALPHA replaces the pixels.
void LICE_FillRect(LICE_IBitmap* dest, int x, int y, int w, int h, LICE_pixel color, float alpha = 1.0f,
                   int mode = LICE_BLIT_MODE_COPY);
