// The knob and switch strips: every frame of a strip is one value of its
// control, top frame first.

#include <cairo.h>

#include <cmath>
#include <string>

#include "editor/imagegen/Art.h"

namespace imagegen {

using editor_layout::ImageInfo;
namespace pal = palette;

namespace {

// Angles follow cairo's y-down convention, where positive angles turn clockwise. The sweep
// therefore ends at 2.25π, which is down-right, passing straight up at the halfway value.
constexpr double kKnobStart = 0.75 * M_PI;  // the pointer at the lowest value: down-left
constexpr double kKnobSweep = 1.5 * M_PI;   // 270 degrees up to the highest value

// Calls draw(frame, width, height) with the origin at each frame's top-left
// corner and drawing clipped to the frame.
template <class Draw>
void ForEachFrame(const ImageInfo& image, Canvas& c, Draw draw) {
    // Frames are stacked vertically and share the strip height equally; for example, a height of
    // 4000 with 100 frames gives frames 40 units tall.
    const double w = image.width, h = double(image.height) / image.frames;
    for (int f = 0; f < image.frames; ++f) {
        cairo_save(c.cr());
        cairo_translate(c.cr(), 0, f * h);
        cairo_rectangle(c.cr(), 0, 0, w, h);
        // The clip keeps each frame's drawing out of its neighbours. The restore undoes both the
        // translate and the clip before the next frame.
        cairo_clip(c.cr());
        draw(f, w, h);
        cairo_restore(c.cr());
    }
}

// The top frame is 0 and the last frame is 1; for example, frame 2 of 5 gives 0.5. A strip with a
// single frame always gives 0.
double FrameValue(int frame, int frames) { return frames > 1 ? double(frame) / (frames - 1) : 0.0; }

// ------------------------------------------------------------------ knobs

struct KnobLook {
    // The cap's base colour; Knob makes the cap gradient from a lighter and a darker version of
    // it.
    Rgb cap;
    Rgb pointer;
    Rgb arc;
    bool knurled;   // ridges around the skirt
    bool metalTop;  // a brushed ring on the cap
};

// A knob with its skirt of radius `r` at (cx, cy), showing value v (0..1).
// The value arc runs from the lowest value, or from the top for a bipolar knob.
void Knob(Canvas& c, double cx, double cy, double r, double v, const KnobLook& look, bool bipolar = false) {
    cairo_t* cr = c.cr();
    // For example, v = 0.5 gives 0.75π + 0.75π = 1.5π, so the pointer points straight up.
    const double angle = kKnobStart + kKnobSweep * v;
    // The track ring lies just outside the skirt and is never thinner than 1.5 device pixels.
    const double ringR = r * 1.24, ringW = std::max(r * 0.14, 1.5 * c.Pixel());

    // The track and the value arc.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, ringW);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, ringR, kKnobStart, kKnobStart + kKnobSweep);
    // The full-range track is stroked twice on the preserved path: first a wider dark stroke that
    // forms its outline, then the grey track on top.
    cairo_set_line_width(cr, ringW + 2 * std::max(r * 0.05, c.Pixel()));
    c.Colour(Hex(0x16171a));
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, ringW);
    c.Colour(Hex(0x4a4d54));
    cairo_stroke(cr);
    // A bipolar arc starts at the top (1.5π). Values below the middle give angles smaller than the
    // start, so the arc is drawn counter-clockwise. At exactly 0.5 the arc has zero length.
    const double from = bipolar ? 1.5 * M_PI : kKnobStart;
    cairo_new_path(cr);
    if (angle >= from)
        cairo_arc(cr, cx, cy, ringR, from, angle);
    else
        cairo_arc_negative(cr, cx, cy, ringR, from, angle);
    c.Colour(look.arc);
    cairo_stroke(cr);

    // Shadow, skirt, cap.
    for (int i = 3; i >= 1; --i) {
        c.Circle(cx, cy + r * 0.08 * i, r + r * 0.03 * i);
        c.Colour({0, 0, 0}, 0.12);
        cairo_fill(cr);
    }
    cairo_pattern_t* skirt = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
    cairo_pattern_add_color_stop_rgb(skirt, 0, 0.27, 0.28, 0.30);
    cairo_pattern_add_color_stop_rgb(skirt, 1, 0.09, 0.09, 0.10);
    c.Circle(cx, cy, r);
    cairo_set_source(cr, skirt);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);
    if (look.knurled) {
        for (int i = 0; i < 36; ++i) {
            // The 36 ridges are spaced 10 degrees apart and offset by the pointer angle, so they
            // turn with the knob from frame to frame.
            const double a = angle + i * (2 * M_PI / 36);
            c.Line(cx + std::cos(a) * r * 0.86, cy + std::sin(a) * r * 0.86, cx + std::cos(a) * r * 0.99,
                   cy + std::sin(a) * r * 0.99, r * 0.035, {0, 0, 0}, 0.5);
        }
    }
    const double capR = r * 0.78;
    cairo_pattern_t* cap =
        cairo_pattern_create_radial(cx - capR * 0.35, cy - capR * 0.45, capR * 0.1, cx, cy, capR);
    cairo_pattern_add_color_stop_rgb(cap, 0, Lighter(look.cap, 0.35).r, Lighter(look.cap, 0.35).g,
                                     Lighter(look.cap, 0.35).b);
    cairo_pattern_add_color_stop_rgb(cap, 1, Darker(look.cap, 0.18).r, Darker(look.cap, 0.18).g,
                                     Darker(look.cap, 0.18).b);
    c.Circle(cx, cy, capR);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    if (look.metalTop) {
        c.Circle(cx, cy, capR * 0.62);
        cairo_set_line_width(cr, std::max(r * 0.03, c.Pixel() * 0.6));
        c.Colour({1, 1, 1}, 0.35);
        cairo_stroke(cr);
    }

    // The pointer runs from the cap's middle onto the skirt.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double ca = std::cos(angle), sa = std::sin(angle);
    c.Line(cx + ca * r * 0.28, cy + sa * r * 0.28, cx + ca * r * 0.92, cy + sa * r * 0.92, r * 0.15,
           look.pointer);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Ids that are not listed get the plain grey look. Ids 127 and 128 differ from it only by the
// ridges and the ring.
KnobLook KnobLookOf(int id) {
    const Rgb white = Hex(0xf7f7f2), grey = Hex(0xd5d7da), ink = Hex(0x1c1d20);
    switch (id) {
        case 120:
            return {Hex(0x2f7fd8), white, Hex(0x6fb4ff), false, false};  // reverb
        case 121:
            return {Hex(0x2f9e56), white, Hex(0x63d98a), false, false};  // chorus, bitcrusher
        case 122:
            return {Hex(0x7d848e), white, Hex(0xc3c9d1), false, false};  // delay
        case 123:
            return {Hex(0xe07a22), white, Hex(0xffae5c), false, false};  // transistor
        case 124:
            return {Hex(0x7a4cc0), white, Hex(0xb38cf0), false, false};  // foldback
        case 125:
            return {Hex(0xcf3b32), white, Hex(0xff7a6e), false, false};  // tube
        case 126:
            return {Hex(0xb8489d), white, Hex(0xf08ad6), false, false};  // flanger
        case 127:
            return {grey, ink, pal::kAmber, true, false};
        case 128:
            return {grey, ink, pal::kAmber, false, true};
        default:
            return {grey, ink, pal::kAmber, false, false};
    }
}

void KnobStrip(const ImageInfo& image, Canvas& c) {
    const KnobLook look = KnobLookOf(image.id);
    ForEachFrame(image, c, [&](int f, double w, double h) {
        // Each knob is centred in its frame with a skirt radius of 35 % of the frame width.
        Knob(c, w / 2, h / 2, w * 0.35, FrameValue(f, image.frames), look);
    });
}

// The step pitch: a small knob and the semitone it plays, -12..+12.
void PitchStrip(const ImageInfo& image, Canvas& c) {
    const KnobLook look = {Hex(0xd5d7da), Hex(0x1c1d20), pal::kAmber, false, false};
    ForEachFrame(image, c, [&](int f, double, double h) {
        // The pitch knob is bipolar, so the middle frame shows no value arc.
        Knob(c, 20, h / 2, 14, FrameValue(f, image.frames), look, true);
        c.FillRoundedRect(42, 7, 36, 26, 4, pal::kDisplayGlass);
        // Values are centred on the middle frame; for example, 25 frames give (25 − 1) / 2 = 12,
        // so frame 0 shows −12 and frame 12 shows 0. Zero is drawn in grey, and positive values
        // get an explicit "+".
        const int semitones = f - (image.frames - 1) / 2;
        const std::string text = semitones > 0 ? "+" + std::to_string(semitones) : std::to_string(semitones);
        c.Text(text, 60, h / 2, {17, 9, true, true}, semitones == 0 ? Hex(0x9a9da3) : pal::kAmber);
    });
}

// ------------------------------------------------------------- buttons

// A rectangular key in a dark bezel; lit keys glow in `lit`.
void Key(Canvas& c, double x, double y, double w, double h, bool on, Rgb lit, Rgb unlitStripe) {
    // The bezel is 2 units wide, or one device pixel if that is wider.
    const double bezel = std::max(2.0, c.Pixel());
    c.FillRoundedRect(x, y, w, h, 5, Hex(0x101113));
    const double ix = x + bezel, iy = y + bezel, iw = w - 2 * bezel, ih = h - 2 * bezel;
    c.RoundedRect(ix, iy, iw, ih, 4);
    // A lit key gets a gradient from a lighter tint down to `lit` with a white sheen over its top
    // 45 %. An unlit key gets fixed greys with a short stripe near its bottom edge.
    if (on)
        c.FillVertical(iy, iy + ih, Lighter(lit, 0.35), lit);
    else
        c.FillVertical(iy, iy + ih, Hex(0x4a4c52), Hex(0x2d2f33));
    if (on) {
        c.RoundedRect(ix, iy, iw, ih * 0.45, 4);
        c.Colour({1, 1, 1}, 0.25);
        cairo_fill(c.cr());
    } else {
        c.FillRoundedRect(ix + iw * 0.2, iy + ih - 5, iw * 0.6, 3, 1.5, unlitStripe, 0.7);
    }
}

void StepKeyStrip(const ImageInfo& image, Canvas& c, Rgb lit, Rgb stripe) {
    // Only frame 1 is lit; every other frame draws the unlit key.
    ForEachFrame(image, c, [&](int f, double w, double h) { Key(c, 0, 0, w, h, f == 1, lit, stripe); });
}

// The step octave: down one, none, up one.
void OctaveStrip(const ImageInfo& image, Canvas& c) {
    // Texts and colours are indexed by frame number, so these arrays cover frames 0 to 2.
    const char* texts[] = {"\u25bc  -1", "0", "\u25b2  +1"};
    const Rgb colours[] = {Hex(0x5cc8ff), Hex(0xa4a7ad), pal::kAmber};
    ForEachFrame(image, c, [&](int f, double w, double h) {
        Key(c, 0, 0, w, h, false, {}, Hex(0x3a3c40));
        // The key itself is always unlit; frames other than the middle one get a 16 % tint of
        // their own colour.
        if (f != 1) c.FillRoundedRect(4, 4, w - 8, h - 8, 3, colours[f], 0.16);
        c.Text(texts[f], w / 2, h / 2, {14, 8.5}, colours[f]);
    });
}

void Led(Canvas& c, double cx, double cy, double r, bool on, Rgb colour) {
    // The glow is painted first so the LED body lies on top of it. An unlit LED is its colour
    // darkened 72 % toward black, with a dimmer highlight.
    if (on) c.Glow(cx, cy, r * 2.6, colour, 0.55);
    c.Circle(cx, cy, r);
    c.Colour(on ? Lighter(colour, 0.25) : Darker(colour, 0.72));
    cairo_fill(c.cr());
    c.Circle(cx - r * 0.3, cy - r * 0.3, r * 0.35);
    c.Colour({1, 1, 1}, on ? 0.7 : 0.15);
    cairo_fill(c.cr());
    c.Circle(cx, cy, r);
    cairo_set_line_width(c.cr(), std::max(r * 0.2, c.Pixel() * 0.75));
    c.Colour({0, 0, 0}, 0.6);
    cairo_stroke(c.cr());
}

// The effect on/off switch: a pill with its state spelled out and an LED.
void EffectSwitchStrip(const ImageInfo& image, Canvas& c) {
    ForEachFrame(image, c, [&](int f, double w, double h) {
        const bool on = f == 1;
        // A corner radius of half the height makes the ends fully round.
        c.RoundedRect(0, 0, w, h, h / 2);
        c.FillVertical(0, h, Hex(0x2c2e32), Hex(0x151618));
        Led(c, 13, h / 2, 5, on, pal::kLedGreen);
        c.Text(on ? "ON" : "OFF", 40, h / 2, {13, 8}, on ? Hex(0xf2f2ee) : Hex(0x8c8f95));
    });
}

// A round LED push button (30 x 30).
void LedButtonStrip(const ImageInfo& image, Canvas& c) {
    ForEachFrame(image, c, [&](int f, double w, double h) {
        // The radius is 1 unit less than half the width, which leaves a small margin inside the
        // frame.
        c.Circle(w / 2, h / 2, w / 2 - 1);
        c.FillVertical(0, h, Hex(0x2a2b2f), Hex(0x0f1012));
        Led(c, w / 2, h / 2, w * 0.27, f == 1, pal::kLedRed);
    });
}

// A light key with an LED in its middle (80 x 40); the panel names it.
void WhiteLedKeyStrip(const ImageInfo& image, Canvas& c) {
    ForEachFrame(image, c, [&](int f, double w, double h) {
        const bool on = f == 1;
        c.FillRoundedRect(2, 2, w - 4, h - 4, 6, Hex(0x101113));
        c.RoundedRect(4, 4, w - 8, h - 8, 5);
        c.FillVertical(4, h - 4, on ? Hex(0xf6f4ee) : Hex(0xdcdcd8), on ? Hex(0xd9d6cc) : Hex(0xb7b8b6));
        Led(c, w / 2, h / 2, 6, on, pal::kAmber);
    });
}

// ------------------------------------------------------------ displays

// A dark glass window in a bezel.
void Display(Canvas& c, double x, double y, double w, double h) {
    // The bezel is filled first, then a glass inset 4 units with its own gradient, then a faint
    // highlight over the top 40 % of the glass.
    c.FillRoundedRect(x, y, w, h, 8, Hex(0x0b0c0d));
    c.RoundedRect(x + 4, y + 4, w - 8, h - 8, 5);
    c.FillVertical(y + 4, y + h - 4, Hex(0x1b1c20), pal::kDisplayGlass);
    c.RoundedRect(x + 4, y + 4, w - 8, (h - 8) * 0.4, 5);
    c.Colour({1, 1, 1}, 0.04);
    cairo_fill(c.cr());
}

// Segments along a display's foot: `count` cells, `lit` of them lit from the
// left, or only the cell `only` when it is not negative.
void Segments(Canvas& c, double x, double y, double w, double h, int count, int lit, int only = -1) {
    // The gap is one device pixel or 1 unit, whichever is larger, and doubles when there are 8
    // cells or fewer; the cells share what is left. For example, w = 100 with 16 cells at full
    // size gives a gap of 1 and cells of 85 / 16 = 5.3125.
    const double gap = std::max(1.0, c.Pixel()) * (count > 8 ? 1 : 2);
    const double cell = (w - gap * (count - 1)) / count;
    for (int i = 0; i < count; ++i) {
        // When `only` is given, it overrides `lit`.
        const bool on = only >= 0 ? i == only : i < lit;
        c.FillRoundedRect(x + i * (cell + gap), y, cell, h, 1, on ? pal::kAmber : pal::kDisplayUnlit);
    }
}

// A number 1..16 (steps, MIDI channel): digits over a length bar.
void NumberDisplayStrip(const ImageInfo& image, Canvas& c, const char* caption, bool lengthBar) {
    ForEachFrame(image, c, [&](int f, double w, double h) {
        Display(c, 0, 0, w, h);
        if (caption) c.Text(caption, 12, 17, {11, 7.5}, Hex(0x8a8070), Align::Left);
        // Frame f shows f + 1, and the bar lights f + 1 of its cells, one cell per frame; for
        // example, frame 3 of 16 lights 4 cells.
        c.Text(std::to_string(f + 1), w / 2, h * 0.47, type::kDisplay, pal::kAmber);
        if (lengthBar) Segments(c, 12, h - 18, w - 24, 6, image.frames, f + 1);
    });
}

void BankDisplayStrip(const ImageInfo& image, Canvas& c) {
    ForEachFrame(image, c, [&](int f, double w, double h) {
        Display(c, 0, 0, w, h);
        // Frame 0 shows 'A', and each later frame shows the next letter, with its single bar cell
        // marked.
        c.Text(std::string(1, char('A' + f)), w / 2, h * 0.47, type::kDisplay, pal::kAmber);
        Segments(c, 12, h - 18, w - 24, 6, image.frames, 0, f);
    });
}

void ModeDisplayStrip(const ImageInfo& image, Canvas& c) {
    // Names and subtitles are indexed by frame, so these arrays cover three frames.
    const char* names[] = {"KEY", "PTC", "KTG"};
    const char* subtitles[] = {"KEY PLAY", "TRANSPOSE", "KEY TRIG"};
    ForEachFrame(image, c, [&](int f, double w, double h) {
        Display(c, 0, 0, w, h);
        c.Text(names[f], w / 2, h * 0.36, {24, 12, true, true}, pal::kAmber);
        // The subtitle is squeezed to fit 14 units inside the frame width.
        c.Text(subtitles[f], w / 2, h * 0.62, {10, 6.5}, Hex(0xb98a4a), Align::Centre, w - 14);
        Segments(c, 16, h - 16, w - 32, 5, image.frames, 0, f);
    });
}

// The key window of the trigger mode: three octaves C4..B6 with the eight
// keys of the chosen window lit (base 60, 72 or 84).
void KeyWindowStrip(const ImageInfo& image, Canvas& c) {
    const char* ranges[] = {"C4 \u2013 G4", "C5 \u2013 G5", "C6 \u2013 G6"};
    // 36 keys starting at MIDI note 60 span three octaves, with 21 white keys, so each white key
    // is kw / 21 wide.
    constexpr int kFirstKey = 60, kKeys = 36;
    ForEachFrame(image, c, [&](int f, double w, double h) {
        Display(c, 0, 0, w, h);
        c.Text("KEY WINDOW", 14, 19, {11, 7.5}, Hex(0x8a8070), Align::Left);
        c.Text(ranges[f], w - 14, 19, {16, 8.5, true, true}, pal::kAmber, Align::Right);
        // The window covers 8 semitones from the base; for example, frame 0 lights notes 60 to 67.
        const int base = kFirstKey + 12 * f;
        const double kx = 12, ky = 36, kw = w - 24, kh = h - 46;
        const double white = kw / 21;
        auto isBlack = [](int key) {
            // Within an octave starting on C, the pitch classes 1, 3, 6, 8 and 10 are the black
            // keys.
            const int n = key % 12;
            return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
        };
        auto inWindow = [&](int key) { return key >= base && key < base + 8; };
        int whiteIndex = 0;
        for (int key = kFirstKey; key < kFirstKey + kKeys; ++key) {
            if (isBlack(key)) continue;
            const double x = kx + whiteIndex++ * white;
            c.FillRoundedRect(x + 0.5, ky, white - 1, kh, 1.5, inWindow(key) ? pal::kAmber : Hex(0xc9c6bd));
        }
        // Black keys are drawn in a second pass so they lie over the white keys.
        whiteIndex = 0;
        for (int key = kFirstKey; key < kFirstKey + kKeys; ++key) {
            if (!isBlack(key)) {
                ++whiteIndex;
                continue;
            }
            // whiteIndex counts the white keys already passed, so each black key is centred on the
            // boundary between two white keys and is 0.64 of a white key wide.
            const double x = kx + whiteIndex * white - white * 0.32;
            c.FillRoundedRect(x, ky, white * 0.64, kh * 0.6, 1.2,
                              inWindow(key) ? Darker(pal::kAmber, 0.35) : Hex(0x1a1a1c));
        }
    });
}

// ------------------------------------------------------ other buttons

// The analogue drift switch (100 x 100): a large key with its name.
void DriftStrip(const ImageInfo& image, Canvas& c) {
    ForEachFrame(image, c, [&](int f, double w, double h) {
        const bool on = f == 1;
        c.FillRoundedRect(4, 4, w - 8, h - 8, 10, Hex(0x0e0f11));
        c.RoundedRect(8, 8, w - 16, h - 16, 8);
        c.FillVertical(8, h - 8, Hex(0x4b4e54), Hex(0x2a2c30));
        Led(c, w / 2, 30, 7, on, pal::kAmber);
        c.Text("DRIFT", w / 2, 60, {16, 8.5}, on ? Hex(0xf4f1e8) : Hex(0xa6a9ae));
        c.Text("ANALOG", w / 2, 78, {10, 6.5}, Hex(0x8d9096));
    });
}

void FileIcon(Canvas& c, double cx, double cy, double s) {
    cairo_t* cr = c.cr();
    // The outline is a page with its top-right corner cut off by `fold`; three lines across it
    // stand for text.
    const double w = s * 0.8, h = s, fold = s * 0.28;
    cairo_new_path(cr);
    cairo_move_to(cr, cx - w / 2, cy - h / 2);
    cairo_line_to(cr, cx + w / 2 - fold, cy - h / 2);
    cairo_line_to(cr, cx + w / 2, cy - h / 2 + fold);
    cairo_line_to(cr, cx + w / 2, cy + h / 2);
    cairo_line_to(cr, cx - w / 2, cy + h / 2);
    cairo_close_path(cr);
    cairo_set_line_width(cr, std::max(s * 0.09, c.Pixel()));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    c.Colour(Hex(0xdcdad2));
    cairo_stroke(cr);
    for (int i = 0; i < 3; ++i)
        c.Line(cx - w * 0.28, cy - h * 0.05 + i * h * 0.2, cx + w * 0.28, cy - h * 0.05 + i * h * 0.2,
               s * 0.07, Hex(0xdcdad2), 0.7);
}

// The scene load and save buttons share this picture; the panel names them.
void SceneFileButton(Canvas& c, double w, double h) {
    c.FillRoundedRect(4, 4, w - 8, h - 8, 7, Hex(0x0e0f11));
    c.RoundedRect(7, 7, w - 14, h - 14, 5);
    c.FillVertical(7, h - 7, Hex(0x4b4e54), Hex(0x2a2c30));
    FileIcon(c, w / 2, h / 2, 24);
}

// Header buttons sit on the dark header bar.
void HeaderButton(Canvas& c, double w, double h) {
    c.RoundedRect(3, 5, w - 6, h - 10, 6);
    c.FillVertical(5, h - 5, Hex(0x3c3f45), Hex(0x202226));
    // The outline sits half a unit inside the fill so that, at full size, its one-pixel stroke
    // lies on pixel centres.
    c.RoundedRect(3.5, 5.5, w - 7, h - 11, 6);
    cairo_set_line_width(c.cr(), c.Pixel());
    c.Colour({1, 1, 1}, 0.12);
    cairo_stroke(c.cr());
}

void Triangle(Canvas& c, double cx, double cy, double s, bool right) {
    cairo_t* cr = c.cr();
    // d flips the x offsets, so the tip points right when `right` is true and left otherwise.
    const double d = right ? 1 : -1;
    cairo_new_path(cr);
    cairo_move_to(cr, cx + d * s * 0.45, cy);
    cairo_line_to(cr, cx - d * s * 0.35, cy - s * 0.5);
    cairo_line_to(cr, cx - d * s * 0.35, cy + s * 0.5);
    cairo_close_path(cr);
    c.Colour(Hex(0xe6e4dc));
    cairo_fill(cr);
}

// The synth panel's colour: the plain face or the yellow face.
void PanelSkinStrip(const ImageInfo& image, Canvas& c) {
    ForEachFrame(image, c, [&](int f, double w, double h) {
        c.FillRoundedRect(2, 2, w - 4, h - 4, 10, Hex(0x0e0f11));
        c.RoundedRect(5, 5, w - 10, h - 10, 8);
        c.FillVertical(5, h - 5, Hex(0x3e4046), Hex(0x25272b));
        c.Text("PANEL", w / 2, 18, {11, 7.5}, Hex(0xb9bcc2));
        const Rgb chips[] = {Hex(0x2c2e33), Hex(0xf0c419)};
        // The frame number picks the chip. The chosen chip gets a light border behind it, and the
        // other chip is dimmed by a 45 % black overlay.
        for (int i = 0; i < 2; ++i) {
            const double x = 14 + i * 50;
            const bool chosen = i == f;
            if (chosen) c.FillRoundedRect(x - 4, 30, 50, 40, 6, Hex(0xf4f2ea));
            c.FillRoundedRect(x, 34, 42, 32, 4, chips[i]);
            if (!chosen) c.FillRoundedRect(x, 34, 42, 32, 4, Hex(0x000000), 0.45);
        }
    });
}

}  // namespace

void DrawKnobStrip(const ImageInfo& image, Canvas& canvas) { KnobStrip(image, canvas); }

void DrawSwitchStrip(const ImageInfo& image, Canvas& c) {
    // Ids that have no case draw nothing and leave the canvas untouched.
    switch (image.id) {
        case 102:
            return StepKeyStrip(image, c, Hex(0xff5a45), Hex(0xb0392c));
        case 103:
            return StepKeyStrip(image, c, Hex(0xf5e9c8), Hex(0x8d8a80));
        case 104:
            return EffectSwitchStrip(image, c);
        case 105:
            return LedButtonStrip(image, c);
        case 106:
            return PitchStrip(image, c);
        case 107:
            return NumberDisplayStrip(image, c, nullptr, true);
        case 108:
            return ModeDisplayStrip(image, c);
        case 109:
            return WhiteLedKeyStrip(image, c);
        case 110:
            return KeyWindowStrip(image, c);
        case 111:
            return BankDisplayStrip(image, c);
        case 112:
            return NumberDisplayStrip(image, c, "CH", false);
        case 113:
            return OctaveStrip(image, c);
        case 114:
            // This picture, like the header buttons below, is drawn once over the whole image
            // rather than once per frame.
            return SceneFileButton(c, image.width, image.height);
        case 115:
            return DriftStrip(image, c);
        case 116:
        case 117:
            HeaderButton(c, image.width, image.height);
            // Id 117 points the triangle right, and 116 points it left.
            return Triangle(c, image.width / 2.0, image.height / 2.0, 16, image.id == 117);
        case 118:
        case 119:
            HeaderButton(c, image.width, image.height);
            return c.Text(image.id == 118 ? "LOAD" : "SAVE", image.width / 2.0, image.height / 2.0,
                          type::kButton, Hex(0xe6e4dc));
        case 142:
            return PanelSkinStrip(image, c);
        default:
            return;
    }
}

}  // namespace imagegen
