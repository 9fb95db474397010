#pragma once
// The pictures of the editor: one drawing per image id, and the colours and
// type they share. Controls.cpp draws the knob and switch strips, Panels.cpp
// the background, header, rack and the panels with their printed labels.

#include "editor/EditorLayout.h"
#include "editor/imagegen/Canvas.h"

namespace imagegen {

// Colours shared by several pictures.
namespace palette {
constexpr Rgb kAmber = Hex(0xffa62b);  // lit values: knob arcs, display digits
constexpr Rgb kDisplayGlass = Hex(0x131417);
constexpr Rgb kDisplayUnlit = Hex(0x2a2520);
constexpr Rgb kCapDark = Hex(0x34363b);  // unlit button caps
constexpr Rgb kInk = Hex(0x17181a);
constexpr Rgb kPaper = Hex(0xeceae4);
constexpr Rgb kLedRed = Hex(0xff4433);
constexpr Rgb kLedGreen = Hex(0x4cdd5a);
}  // namespace palette

// Type sizes (full-size pixels, smallest pixels at half size).
namespace type {
constexpr Canvas::Font kLabel = {14, 8.5};
constexpr Canvas::Font kSmallLabel = {12, 8};
constexpr Canvas::Font kSection = {15, 8.5};
constexpr Canvas::Font kStepNumber = {16, 9};
constexpr Canvas::Font kButton = {15, 8.5};
constexpr Canvas::Font kDisplay = {34, 17, true, true};
}  // namespace type

// Draws image `image` into `canvas` (which has the strip's size); false when
// the id has no drawing.
bool DrawImage(const editor_layout::ImageInfo& image, Canvas& canvas);

// The drawings, by kind.
void DrawKnobStrip(const editor_layout::ImageInfo& image, Canvas& canvas);
void DrawSwitchStrip(const editor_layout::ImageInfo& image, Canvas& canvas);
void DrawBackground(Canvas& canvas);
void DrawHeader(Canvas& canvas);
void DrawRack(Canvas& canvas);
void DrawSynthPanel(Canvas& canvas, bool yellow);
void DrawEffectPanel(int imageId, Canvas& canvas);

}  // namespace imagegen
