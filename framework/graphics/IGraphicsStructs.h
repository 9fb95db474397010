#pragma once
// The editor's plain records: rectangles, colours, text styles, decoded image
// strips, blends and mouse modifiers. No drawing library shows through here.
//
// Threads: plain values; copy them freely.

#include <algorithm>
#include <cstring>

class IImageData;

// A rectangle in editor pixels from the top-left corner, x to the right and y
// downwards. Right and bottom are exclusive: (x, y) lies inside when
// L <= x < R and T <= y < B.
struct IRECT {
    int L = 0, T = 0, R = 0, B = 0;

    constexpr IRECT() = default;
    constexpr IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}

    constexpr int W() const { return R - L; }
    constexpr int H() const { return B - T; }
    constexpr bool Empty() const { return R <= L || B <= T; }
    constexpr bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }
    constexpr bool Intersects(const IRECT& o) const {
        return !Empty() && !o.Empty() && L < o.R && o.L < R && T < o.B && o.T < B;
    }
    // The smallest rectangle holding both; an empty side gives the other.
    constexpr IRECT Union(const IRECT& o) const {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
    constexpr IRECT Intersect(const IRECT& o) const {
        const IRECT r(std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B));
        return r.Empty() ? IRECT() : r;
    }
    constexpr bool operator==(const IRECT&) const = default;
};

// A colour with straight (not premultiplied) alpha, each channel 0..255.
struct IColor {
    int A = 255, R = 0, G = 0, B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    constexpr bool operator==(const IColor&) const = default;
};

// A text style. The font is made from it on first use: the named family (or a
// free bold sans when the system lacks it), `mSize` pixels high from the top
// of the tallest glyph cell to the bottom of the lowest, bold for
// kStyleBold, drawn in `mColor` blended by its alpha.
struct IText {
    enum EStyle { kStyleNormal = 0, kStyleBold = 1, kStyleItalic = 2 };
    enum EAlign { kAlignNear = 0, kAlignCenter = 1, kAlignFar = 2 };
    enum EQuality { kQualityDefault = 0, kQualityNonAntiAliased = 1, kQualityAntiAliased = 2 };
    static constexpr int kMaxFontNameLen = 32;  // bytes with the terminating zero

    char mFont[kMaxFontNameLen] = "Arial";
    int mSize = 14;  // pixels
    IColor mColor{255, 0, 0, 0};
    IColor mTextEntryBGColor{255, 255, 255, 255};
    IColor mTextEntryFGColor{255, 0, 0, 0};
    EStyle mStyle = kStyleNormal;
    EAlign mAlign = kAlignCenter;
    int mOrientation = 0;  // tenths of a degree; only 0 is drawn
    EQuality mQuality = kQualityDefault;

    IText() = default;
    // `font` is cut to kMaxFontNameLen - 1 bytes.
    IText(const char* font, int size, const IColor& color, EStyle style, EAlign align, int orientation = 0,
          EQuality quality = kQualityDefault)
        : mSize(size), mColor(color), mStyle(style), mAlign(align), mOrientation(orientation),
          mQuality(quality) {
        SetFont(font);
    }
    void SetFont(const char* font) {
        std::memset(mFont, 0, sizeof mFont);
        if (font != nullptr) std::strncpy(mFont, font, sizeof mFont - 1);
    }
};

// An image strip: N frames of W x (H / N) pixels stacked vertically. The
// image belongs to the process-wide image cache, which decodes its pixels on
// first use; an IBitmap only points at it and may be copied freely.
struct IBitmap {
    IImageData* mData = nullptr;  // null when the image could not be loaded
    int W = 0, H = 0;               // the whole strip, in pixels
    int N = 1;                      // frames

    int FrameHeight() const { return N > 0 ? H / N : H; }
    bool IsValid() const { return mData != nullptr && W > 0 && H > 0 && N > 0; }
};

// How a control's image meets what lies beneath it.
struct IChannelBlend {
    enum EBlendMethod {
        kBlendNone = 0,     // source over destination by the image's own alpha
        kBlendClobber = 1,  // opaque copy: the destination is replaced
    };
    EBlendMethod mMethod = kBlendNone;
    float mWeight = 1.0f;  // 0..1, multiplies the image's alpha

    constexpr IChannelBlend() = default;
    constexpr IChannelBlend(EBlendMethod method, float weight = 1.0f) : mMethod(method), mWeight(weight) {}
};

// Buttons and keys held during a mouse event.
struct IMouseMod {
    bool L = false, R = false, S = false, C = false, A = false;  // left, right, shift, control, alt

    constexpr IMouseMod() = default;
    constexpr IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
        : L(l), R(r), S(s), C(c), A(a) {}
};
