// The large pictures: background, header bar, rack, the synth panel in its two
// colour schemes and the eight effect panels. Every printed label and section
// heading is placed from the editor's control table, so it lines up with the
// control it names.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/imagegen/Art.h"
#include "kernel/ParamIndex.h"

namespace imagegen {

using editor_layout::kControls;
using editor_layout::Rect;
namespace pal = palette;

namespace {

// The full-size rectangle of the control bound to `param`.
Rect ControlRect(int param) {
    // An unbound param gives an empty Rect{}, which Union below treats as nothing.
    const int entry = editor_layout::FindControlOfParam(param);
    return entry < 0 ? Rect{} : kControls[static_cast<size_t>(entry)].rect;
}

// Used with ox = -panel.left and oy = -panel.top to move full-size editor coordinates into an
// image's own origin.
Rect Offset(Rect r, int32_t dx, int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Only a zero-width first argument counts as empty, so folding from Rect{} takes the first real
// rectangle as it is.
Rect Union(Rect a, Rect b) {
    if (a.Width() == 0) return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Brushed metal: a base gradient with fine horizontal streaks.
void BrushedMetal(Canvas& c, double x, double y, double w, double h, Rgb top, Rgb bottom, uint32_t seed) {
    // The rectangle is set as the current path just before FillVertical paints the gradient.
    cairo_rectangle(c.cr(), x, y, w, h);
    c.FillVertical(y, y + h, top, bottom);
    // A fixed seed gives the same streaks on every run.
    Random random(seed);
    const double step = 2 * c.Pixel();
    // Each streak is half a step tall, with one per step of 2 × Pixel(). Shades above 0.5 lighten
    // and the rest darken. Alpha grows with the distance from 0.5: a shade of 0.9 gives white at
    // 0.018 + 0.008 = 0.026.
    for (double ly = y; ly < y + h; ly += step) {
        const double shade = random.Next();
        cairo_rectangle(c.cr(), x, ly, w, step / 2);
        c.Colour(shade > 0.5 ? Rgb{1, 1, 1} : Rgb{0, 0, 0}, 0.018 + 0.02 * std::fabs(shade - 0.5));
        cairo_fill(c.cr());
    }
}

void InnerShadow(Canvas& c, double x, double y, double w, double h, double radius, double depth) {
    // Four nested strokes, each inset by a quarter of depth and fainter. For depth 8 the insets
    // are 0, 2, 4 and 6, each 2 wide, with alpha 0.22, 0.17, 0.12 and 0.07.
    for (int i = 0; i < 4; ++i) {
        const double inset = i * depth / 4;
        c.RoundedRect(x + inset, y + inset, w - 2 * inset, h - 2 * inset, radius);
        cairo_set_line_width(c.cr(), depth / 4);
        c.Colour({0, 0, 0}, 0.22 - 0.05 * i);
        cairo_stroke(c.cr());
    }
}

// ---------------------------------------------------------- the labels

enum class Place { Below, Right, None };

// One printed name and where it sits relative to the control found for param.
struct Label {
    int param;  // bank A member for a per-bank family
    const char* text;
    Place place;
};

// Names printed beside the synth panel's controls.
constexpr Label kSynthLabels[] = {
    {Param::OscWaveform_A, "WAVE", Place::Below},
    {Param::OscWaveformModAmt_A, "WAVE MOD", Place::Below},
    {Param::OscWaveshaper_A, "SHAPE", Place::Below},
    {Param::OscWaveshaperModAmt_A, "SHAPE MOD", Place::Below},
    {Param::MainTuning_A, "TUNE", Place::Below},
    {Param::FilterCutoff_A, "CUTOFF", Place::Below},
    {Param::FilterResonance_A, "RESONANCE", Place::Below},
    {Param::FilterCutoffModAmt_A, "LFO DEPTH", Place::Below},
    {Param::ModLFORate_A, "LFO RATE", Place::Below},
    {Param::FilterEnvModAmt_A, "ENV MOD", Place::Below},
    {Param::EnvFilterDecay_A, "DECAY", Place::Below},
    {Param::FilterAmpAccentAmt_A, "ACCENT", Place::Below},
    {Param::OscSlideTime, "SLIDE TIME", Place::Below},
    {Param::EnvFilterDecayMin, "DECAY MIN", Place::Below},
    {Param::DcBlockFilterCutoff, "LOW CUT", Place::Below},
    {Param::MainVolume, "VOLUME", Place::Below},
    {Param::ACSCmpDriftAmt, "", Place::None},
    {Param::VCASmooth, "SOFT ATTACK", Place::Right},
    {Param::VCAPolarityInversion, "PHASE INVERT", Place::Right},
    {Param::ClockGenMode_A, "TRIPLETS", Place::Below},
    {Param::ClockGenBeatDivider_A, "HALF TIME", Place::Below},
    {Param::ClockGenTempoAmt, "TEMPO", Place::Below},
    {Param::ClockGenSwingAmt_A, "SWING", Place::Below},
    {Param::ClockGenTempoExtOffOn, "HOST SYNC", Place::Below},
    {Param::SequencerKtgSet, "", Place::None},
    {Param::SequencerMode, "MODE", Place::Below},
    {Param::SequencerSteps_A, "STEPS", Place::Below},
    {Param::MidiChannelInput, "MIDI IN", Place::Below},
    {Param::SceneSelector, "BANK", Place::Below},
};

constexpr double kLabelGap = 4;      // pixels between a control and its label
constexpr double kLabelHeight = 16;  // the label line

// Where a label goes, relative to the control's rectangle.
Rect LabelBox(const Rect& control, Place place, double width) {
    // Below centres a box of the text's width under the control, after a 4-pixel gap. Take a
    // control with left 100, right 140 and bottom 200, and width 37: cx is 120, half is 19, and
    // the box runs from 101 to 139 and from 204 to 220. Right starts 8 pixels past the control, 16
    // tall and centred on it. None returns the control itself.
    switch (place) {
        case Place::Below: {
            const double cx = (control.left + control.right) / 2.0;
            const int32_t half = static_cast<int32_t>(std::ceil(width / 2));
            const int32_t top = control.bottom + static_cast<int32_t>(kLabelGap);
            return {static_cast<int32_t>(cx) - half, top, static_cast<int32_t>(cx) + half,
                    top + static_cast<int32_t>(kLabelHeight)};
        }
        case Place::Right: {
            const int32_t cy = (control.top + control.bottom) / 2;
            const int32_t left = control.right + 8;
            return {left, cy - 8, left + static_cast<int32_t>(std::ceil(width)), cy + 8};
        }
        case Place::None:
            break;
    }
    return control;
}

// Controls starting above this line (full-size y) form a section's top row.
constexpr int32_t kTopRowEnd = 300;

// params are searched in kControls; extra holds rectangles already in editor coordinates, for
// places not bound to a param.
struct Section {
    const char* title;
    std::vector<int> params;
    std::vector<Rect> extra;  // further places of the section (absolute)
};

// The synth panel's sections and their controls.
std::vector<Section> SynthSections() {
    // The third extra place sits 60 pixels right of the save button, so the PATTERN heading spans
    // past it.
    const Rect sceneLoad = kControls[editor_layout::kSceneLoadImage].rect;
    const Rect sceneSave = kControls[editor_layout::kSceneSaveImage].rect;
    return {
        {"OSCILLATOR",
         {Param::OscWaveform_A, Param::OscWaveformModAmt_A, Param::OscWaveshaper_A,
          Param::OscWaveshaperModAmt_A, Param::MainTuning_A},
         {}},
        {"FILTER",
         {Param::FilterCutoff_A, Param::FilterResonance_A, Param::FilterCutoffModAmt_A, Param::ModLFORate_A},
         {}},
        {"ENVELOPE",
         {Param::FilterEnvModAmt_A, Param::EnvFilterDecay_A, Param::FilterAmpAccentAmt_A, Param::OscSlideTime,
          Param::EnvFilterDecayMin, Param::DcBlockFilterCutoff},
         {}},
        {"AMP", {Param::MainVolume, Param::ACSCmpDriftAmt}, {}},
        {"CLOCK",
         {Param::ClockGenMode_A, Param::ClockGenBeatDivider_A, Param::ClockGenTempoAmt,
          Param::ClockGenSwingAmt_A, Param::ClockGenTempoExtOffOn},
         {}},
        {"SEQUENCER",
         {Param::SequencerKtgSet, Param::SequencerMode, Param::SequencerSteps_A, Param::MidiChannelInput},
         {}},
        {"PATTERN", {Param::SceneSelector}, {sceneLoad, sceneSave, Offset(sceneSave, 60, 0)}},
    };
}

// Colours for one look of the synth panel. frameAlpha is doubled where the rules are drawn, and
// bandAlpha is scaled per band group.
struct Scheme {
    Rgb faceTop, faceBottom;
    Rgb ink;    // labels
    Rgb title;  // section titles
    Rgb frame;  // section heading rules
    double frameAlpha;
    Rgb band;  // step group bands
    double bandAlpha;
    Rgb logo;
    Rgb downbeat;  // numbers of the steps that start a beat
};

// Initialisers follow the field order: face top and bottom, ink, title, frame, frameAlpha, band,
// bandAlpha, logo, downbeat.
const Scheme kNormalScheme = {Hex(0x34363b), Hex(0x23252a), Hex(0xe6e3da), pal::kAmber,   Hex(0xffffff),
                              0.16,          Hex(0xffffff), 0.045,         Hex(0xf2efe6), pal::kAmber};
const Scheme kYellowScheme = {Hex(0xf6cf3a), Hex(0xe9b91c), Hex(0x1a1a1a), Hex(0x1a1a1a), Hex(0x000000),
                              0.35,          Hex(0x000000), 0.07,          Hex(0x1a1a1a), Hex(0xb3261e)};

// A section title over its controls: the name between two rules that span
// the section's top row, with short ticks at the ends.
void SectionHeading(Canvas& c, const Scheme& s, double left, double right, double y, const char* title) {
    // The title is measured with the same letter spacing (1.5) it is drawn with, so the gaps
    // beside it stay at 8 pixels.
    const double tw = c.TextWidth(title, type::kSection, 1.5);
    const double cx = (left + right) / 2;
    // Rules are at least 1.5 wide, or one device pixel if that is wider.
    const double line = std::max(1.5, c.Pixel());
    c.Text(title, cx, y, type::kSection, s.title, Align::Centre, right - left, 1.0, 1.5);
    // The side rules are drawn only when at least 4 pixels of rule would remain on the left. A
    // narrow section shows just its title and the end ticks.
    if (cx - tw / 2 - 8 > left + 4) {
        c.Line(left, y, cx - tw / 2 - 8, y, line, s.frame, s.frameAlpha * 2);
        c.Line(cx + tw / 2 + 8, y, right, y, line, s.frame, s.frameAlpha * 2);
    }
    // The ticks are inset by half the line width so they stay inside left and right, and they drop
    // 7 pixels.
    c.Line(left + line / 2, y, left + line / 2, y + 7, line, s.frame, s.frameAlpha * 2);
    c.Line(right - line / 2, y, right - line / 2, y + 7, line, s.frame, s.frameAlpha * 2);
}

void DrawSynthPanelImpl(Canvas& c, const Scheme& s) {
    // Both schemes take their place from the normal synth panel's entry, so the yellow image uses
    // the same geometry.
    const Rect panel = kControls[editor_layout::kSynthPanelNormalImage].rect;
    const int32_t ox = -panel.left, oy = -panel.top;
    const double w = panel.Width(), h = panel.Height();

    // The face with a bevelled edge.
    c.RoundedRect(0, 0, w, h, 10);
    c.FillVertical(0, h, s.faceTop, s.faceBottom);
    c.RoundedRect(1, 1, w - 2, h - 2, 10);
    cairo_set_line_width(c.cr(), 2);
    c.Colour({1, 1, 1}, 0.12);
    cairo_stroke(c.cr());
    // One screw 16 pixels in from each of the four corners.
    for (double sx : {16.0, w - 16}) {
        for (double sy : {16.0, h - 16}) c.Screw(sx, sy, 7, 0.6);
    }

    // The name plate, top left.
    const Canvas::Font logo = {30, 15};
    c.Text("VOXTREL", 40, 38, logo, s.logo, Align::Left, 0, 1.0, 6);
    // The subtitle starts 24 pixels past the logo's measured width, so it follows the logo
    // whatever the logo's size.
    c.Text("MONOPHONIC SYNTHESIZER  \u00b7  16-STEP SEQUENCER", 40 + c.TextWidth("VOXTREL", logo, 6) + 24, 38,
           {11, 7.5}, s.ink, Align::Left, 0, 0.7);

    // Section headings over the top row of each section's controls.
    for (const Section& section : SynthSections()) {
        // The heading spans only the controls starting above kTopRowEnd. It is widened by 8 on
        // each side and set 22 above the row.
        Rect top{};
        for (int p : section.params) {
            if (ControlRect(p).top < kTopRowEnd) top = Union(top, ControlRect(p));
        }
        for (const Rect& r : section.extra) {
            if (r.top < kTopRowEnd) top = Union(top, r);
        }
        const Rect span = Offset(top, ox, oy);
        SectionHeading(c, s, span.left - 8, span.right + 8, span.top - 22, section.title);
    }
    for (const Label& l : kSynthLabels) {
        // Entries with Place::None have no printed name and are skipped. Below labels are centred
        // and limited to 88 wide; Right labels start at the box's left.
        if (l.place == Place::None) continue;
        const Rect box =
            Offset(LabelBox(ControlRect(l.param), l.place, c.TextWidth(l.text, type::kLabel)), ox, oy);
        const double cy = (box.top + box.bottom) / 2.0;
        if (l.place == Place::Below)
            c.Text(l.text, (box.left + box.right) / 2.0, cy, type::kLabel, s.ink, Align::Centre, 88);
        else
            c.Text(l.text, box.left, cy, type::kLabel, s.ink, Align::Left);
    }
    // The scene file buttons share one picture: the panel names them.
    for (int entry : {editor_layout::kSceneLoadImage, editor_layout::kSceneSaveImage}) {
        // Both buttons use one shared picture, so their names are painted on the panel 8 pixels to
        // their right.
        const Rect r = Offset(kControls[static_cast<size_t>(entry)].rect, ox, oy);
        c.Text(entry == editor_layout::kSceneLoadImage ? "LOAD" : "SAVE", r.right + 8,
               (r.top + r.bottom) / 2.0, type::kLabel, s.ink, Align::Left);
    }

    // The step grid: bands of four steps, row names at the left, step
    // numbers under the gate row.
    const Rect accent1 = Offset(ControlRect(Param::SeqAccentStep01_A), ox, oy);
    const Rect gate1 = Offset(ControlRect(Param::SeqGateStep01_A), ox, oy);
    const Rect pitch1 = Offset(ControlRect(Param::SeqPitchStep01_A), ox, oy);
    // The step pitch is measured between the first two accent controls, and every later column is
    // placed at that spacing.
    const double pitch =
        ControlRect(Param::SeqAccentStep02_A).left - ControlRect(Param::SeqAccentStep01_A).left;
    const double colCentre = (accent1.left + accent1.right) / 2.0;
    // The bands start 10 above the accent row and end 44 below the gate row, which covers the step
    // numbers drawn at +22.
    const double gridTop = accent1.top - 10, gridBottom = gate1.bottom + 44;
    for (int group = 0; group < 4; ++group) {
        // Each band covers four steps, inset 3 on each side, leaving a 6-pixel gap between bands.
        // With a pitch of 40, band 0 starts at colCentre − 17 and is 154 wide, and band 1 starts
        // at colCentre + 143. Even groups use 1.6× bandAlpha and odd groups 0.5×.
        const double left = colCentre - pitch / 2 + group * 4 * pitch + 3;
        const double bandW = 4 * pitch - 6;
        c.FillRoundedRect(left, gridTop, bandW, gridBottom - gridTop, 8, s.band,
                          group % 2 ? s.bandAlpha * 0.5 : s.bandAlpha * 1.6);
    }
    const struct {
        int param;
        const char* name;
    } rows[] = {{Param::SeqAccentStep01_A, "ACCENT"},
                {Param::SeqSlideStep01_A, "SLIDE"},
                {Param::SeqOctaveStep01_A, "OCTAVE"},
                {Param::SeqPitchStep01_A, "PITCH"},
                {Param::SeqGateStep01_A, "GATE"}};
    // Row names are right-aligned 6 pixels left of the first band, each centred on its row's
    // step-1 control.
    for (const auto& row : rows) {
        const Rect r = Offset(ControlRect(row.param), ox, oy);
        c.Text(row.name, colCentre - pitch / 2 - 6, (r.top + r.bottom) / 2.0, type::kLabel, s.ink,
               Align::Right);
    }
    (void)pitch1;
    // The numbers run from 1 to 16. Steps 1, 5, 9 and 13 start a beat and take the downbeat
    // colour.
    for (int step = 0; step < 16; ++step) {
        const double cx = colCentre + step * pitch;
        const bool downbeat = step % 4 == 0;
        c.Text(std::to_string(step + 1), cx, gate1.bottom + 22, type::kStepNumber,
               downbeat ? s.downbeat : s.ink);
    }
}

// ------------------------------------------------------- effect panels

struct EffectLook {
    // Matched against the image id passed to DrawEffectPanel.
    int imageId;
    const char* name;
    Rgb accent;
    int curve;  // 0 none; transfer curves: 1 tube, 2 transistor, 3 foldback, 4 bitcrusher
};

// Listed in no id order; DrawEffectPanel scans the whole array.
constexpr EffectLook kEffects[] = {
    {132, "CHORUS", Hex(0x3fbf6c), 0},     {135, "FLANGER", Hex(0xd05fb5), 0},
    {138, "TUBE DRIVE", Hex(0xe2554a), 1}, {139, "SOLID DRIVE", Hex(0xf08a34), 2},
    {136, "FOLDBACK", Hex(0x9a6be0), 3},   {133, "BITCRUSHER", Hex(0x3fbf6c), 4},
    {134, "DELAY", Hex(0xaab2bd), 0},      {137, "REVERB", Hex(0x4f9cf0), 0},
};

// Parameters of different effects that do the same job share one name. An unknown param gives an
// empty string.
const char* EffectKnobName(int param) {
    switch (param) {
        case Param::FXSlot1ChorusBandwidth:
        case Param::FXSlot1FlangerBandwidth:
            return "DEPTH";
        case Param::FXSlot1ChorusCenter:
        case Param::FXSlot1FlangerCenter:
            return "DELAY";
        case Param::FXSlot1ChorusFeedback:
        case Param::FXSlot1FlangerFeedback:
        case Param::FXSlot2DelayFeedback:
            return "FEEDBACK";
        case Param::FXSlot1ChorusRate:
        case Param::FXSlot1FlangerRate:
            return "RATE";
        case Param::FXSlot1TubeDistPreGain:
        case Param::FXSlot1TransistorDistPreGain:
        case Param::FXSlot1FoldbackDistPreGain:
        case Param::FXSlot1BitcrushDistPreGain:
            return "DRIVE";
        case Param::FXSlot1TubeDistLoad:
        case Param::FXSlot1TransistorDistLoad:
            return "LOAD";
        case Param::FXSlot1FoldbackDistThreshold:
            return "THRESHOLD";
        case Param::FXSlot1BitcrushDistBitDepth:
            return "BITS";
        case Param::FXSlot1TubeDistPostGain:
        case Param::FXSlot1TransistorDistPostGain:
        case Param::FXSlot1FoldbackDistPostGain:
        case Param::FXSlot1BitcrushDistPostGain:
            return "LEVEL";
        case Param::FXSlot2DelayTimeDivL:
            return "TIME L";
        case Param::FXSlot2DelayTimeDivR:
            return "TIME R";
        case Param::FXSlot2DelayCutoff:
            return "TONE";
        case Param::FXSlot2DelayDryWet:
        case Param::FXSlot2ReverbDryWet:
            return "MIX";
        case Param::FXSlot2ReverbSize:
            return "SIZE";
        case Param::FXSlot2ReverbWidth:
            return "WIDTH";
        case Param::FXSlot2ReverbDamp:
            return "DAMP";
        default:
            return "";
    }
}

// A small graph of the distortion's transfer curve, input left to right.
void TransferCurve(Canvas& c, double x, double y, double w, double h, int curve, Rgb accent) {
    // Two faint axes cross at the centre. The curve is sampled at 161 points with input from −1 to
    // 1.
    c.FillRoundedRect(x, y, w, h, 6, pal::kDisplayGlass);
    c.Line(x + 8, y + h / 2, x + w - 8, y + h / 2, 1, {1, 1, 1}, 0.12);
    c.Line(x + w / 2, y + 8, x + w / 2, y + h - 8, 1, {1, 1, 1}, 0.12);
    cairo_new_path(c.cr());
    const int n = 160;
    for (int i = 0; i <= n; ++i) {
        const double in = -1 + 2.0 * i / n;
        double out = 0;
        switch (curve) {
            case 1:
                // Divided by tanh(2.2) so that input 1 maps to 1.
                out = std::tanh(2.2 * in) / std::tanh(2.2);
                break;
            case 2:
                // Hard clipping: any input beyond ±0.625 is flat.
                out = std::clamp(1.6 * in, -1.0, 1.0);
                break;
            case 3: {
                const double t = 0.45, g = 2.2 * in;
                // Beyond t the signal folds back down. For input 0.3, g is 0.66, which folds to
                // 0.45 − 0.21 = 0.24, and dividing by t gives about 0.53 before the clamp.
                out = std::fabs(g) <= t ? g : std::copysign(t - (std::fabs(g) - t), g);
                out = std::clamp(out / t, -1.0, 1.0);
                break;
            }
            default:
                // Curve 4, and any other value, rounds to quarter steps, so 0.3 × 4 = 1.2 rounds
                // to 1 and gives 0.25.
                out = std::round(in * 4) / 4;
                break;
        }
        // The plot keeps a 10-pixel margin, and positive output goes up.
        const double px = x + 10 + (w - 20) * i / n, py = y + h / 2 - out * (h / 2 - 10);
        if (i == 0)
            cairo_move_to(c.cr(), px, py);
        else
            cairo_line_to(c.cr(), px, py);
    }
    // At least 2.5 wide, or 1.5 device pixels if that is wider.
    cairo_set_line_width(c.cr(), std::max(2.5, 1.5 * c.Pixel()));
    cairo_set_line_join(c.cr(), CAIRO_LINE_JOIN_ROUND);
    c.Colour(accent);
    cairo_stroke(c.cr());
}

void DrawEffectPanelImpl(const EffectLook& fx, Canvas& c) {
    // The panel's own control gives its place and its show/hide group.
    editor_layout::ControlRow panelControl{};
    // Finds the bitmap control that shows this image. If several match, the last one wins; if none
    // match, the rectangle and group stay zero.
    for (const editor_layout::ControlRow& control : kControls) {
        if (control.kind == editor_layout::ControlKind::Bitmap && control.imageId == fx.imageId)
            panelControl = control;
    }
    const Rect panel = panelControl.rect;
    const int32_t ox = -panel.left, oy = -panel.top;
    const double w = panel.Width(), h = panel.Height();

    c.RoundedRect(0, 0, w, h, 8);
    c.FillVertical(0, h, Hex(0x303237), Hex(0x1f2125));
    // A coloured strip down the left edge names the effect by colour.
    c.RoundedRect(0, 0, 28, h, 8);
    c.FillVertical(0, h, Lighter(fx.accent, 0.1), Darker(fx.accent, 0.25));
    cairo_rectangle(c.cr(), 20, 0, 8, h);
    c.FillVertical(0, h, Hex(0x303237), Hex(0x1f2125));
    c.RoundedRect(1, 1, w - 2, h - 2, 8);
    cairo_set_line_width(c.cr(), 2);
    c.Colour({1, 1, 1}, 0.1);
    cairo_stroke(c.cr());
    // The left screws sit at x 40, clear of the strip.
    for (double sx : {40.0, w - 14}) {
        for (double sy : {14.0, h - 14}) c.Screw(sx, sy, 6, 0.9);
    }

    // The controls of this effect: its switch and knobs.
    Rect switchRect{};
    // Only controls in the panel's show/hide group that are bound to a param count. The switch's
    // rectangle is kept, and every other control gets its name 16 below its bottom edge.
    for (const editor_layout::ControlRow& control : kControls) {
        if (control.group != panelControl.group || control.paramIdx == editor_layout::kNoParam) continue;
        const Rect r = Offset(control.rect, ox, oy);
        if (control.kind == editor_layout::ControlKind::Switch) {
            switchRect = r;
            continue;
        }
        c.Text(EffectKnobName(control.paramIdx), (r.left + r.right) / 2.0, r.bottom + 16, type::kLabel,
               Hex(0xe6e3da), Align::Centre, 140);
    }
    // The effect name sits 18 pixels right of the switch, centred on it.
    c.Text(fx.name, switchRect.right + 18, (switchRect.top + switchRect.bottom) / 2.0, {22, 11}, fx.accent,
           Align::Left, 0, 1.0, 3);
    // Only the distortion effects draw a curve: a 300 by 96 graph at y 62, aligned with the
    // switch's left edge.
    if (fx.curve != 0) TransferCurve(c, switchRect.left, 62, 300, 96, fx.curve, fx.accent);
}

}  // namespace

void DrawSynthPanel(Canvas& canvas, bool yellow) {
    DrawSynthPanelImpl(canvas, yellow ? kYellowScheme : kNormalScheme);
}

void DrawEffectPanel(int imageId, Canvas& canvas) {
    // An id not in kEffects draws nothing, and the canvas is left as it was.
    for (const EffectLook& fx : kEffects)
        if (fx.imageId == imageId) DrawEffectPanelImpl(fx, canvas);
}

// ------------------------------------------------------------ the rest

void DrawBackground(Canvas& c) {
    // The background is painted 2000 tall, with the cheeks running from y 60 to that height.
    const double w = editor_layout::kEditorWidth, h = 2000;
    cairo_rectangle(c.cr(), 0, 0, w, h);
    c.FillVertical(0, h, Hex(0x1b1c1f), Hex(0x0f1012));
    // Walnut cheeks at both sides of the rack.
    const Rect rack = kControls[editor_layout::kRackImage].rect;
    // Seed 7 gives the same grain on every run. The two cheeks share one sequence, so the right
    // cheek's grain depends on the left's draws.
    Random random(7);
    for (const double x0 : {0.0, double(rack.right)}) {
        // The left cheek fills from 0 to the rack's left edge, and the right cheek from the rack's
        // right edge to the editor width.
        const double cw = x0 == 0 ? rack.left : w - rack.right;
        cairo_rectangle(c.cr(), x0, 60, cw, h - 60);
        c.FillVertical(60, h, Hex(0x5a3520), Hex(0x3a2114));
        // Fourteen dark grain lines per cheek, each slightly slanted, 1 to 3 wide and at varying
        // alpha.
        for (int i = 0; i < 14; ++i) {
            const double gx = x0 + random.Next() * cw;
            c.Line(gx, 60, gx + (random.Next() - 0.5) * 6, h, 1 + random.Next() * 2, Hex(0x2a160c),
                   0.25 + 0.3 * random.Next());
        }
        // A 3-pixel dark edge on the side that meets the rack: the right edge of the left cheek
        // and the left edge of the right cheek.
        cairo_rectangle(c.cr(), x0 + (x0 == 0 ? cw - 3 : 0), 60, 3, h - 60);
        c.Colour({0, 0, 0}, 0.35);
        cairo_fill(c.cr());
    }
    // The foot plate under the rack, with the maker's line.
    const double footTop = rack.bottom + 8, footH = editor_layout::kEditorHeight - rack.bottom - 16;
    c.RoundedRect(rack.left, footTop, rack.Width(), footH, 6);
    c.FillVertical(footTop, footTop + footH, Hex(0x232428), Hex(0x17181b));
    c.Text("VOXTREL", rack.left + 40, footTop + footH / 2, {26, 13}, Hex(0xd9d6cc), Align::Left, 0, 1.0, 8);
    c.Text("MONOPHONIC BASS SYNTHESIZER WITH 16-STEP PATTERN SEQUENCER", rack.left + 260, footTop + footH / 2,
           {13, 8}, Hex(0x9c9a93), Align::Left, 0, 1.0, 1);
    c.Text("TulkAudio", rack.right - 40, footTop + footH / 2, {20, 10}, Hex(0xd9d6cc), Align::Right);
}

void DrawHeader(Canvas& c) {
    const double w = editor_layout::kEditorWidth, h = 60;
    cairo_rectangle(c.cr(), 0, 0, w, h);
    c.FillVertical(0, h, Hex(0x2b2d32), Hex(0x141518));
    c.Line(0, h - 1, w, h - 1, 2, {1, 1, 1}, 0.08);
    c.Text("VOXTREL", 40, 25, {28, 14}, Hex(0xf2efe6), Align::Left, 0, 1.0, 6);
    // PRESET is right-aligned 14 pixels left of the preset load control, so it follows that
    // control's place.
    const Rect load = kControls[editor_layout::kPresetLoadImage].rect;
    c.Text("PRESET", load.left - 14, 25, type::kSmallLabel, Hex(0x8d9096), Align::Right, 0, 1.0, 2);
    c.Text("MONO SYNTH  \u00b7  SEQUENCER", w - 40, 25, type::kSmallLabel, Hex(0x8d9096), Align::Right, 0,
           1.0, 2);
}

void DrawRack(Canvas& c) {
    // The rack image's own origin is the rack's top-left corner, so the bay rectangles are shifted
    // by ox and oy.
    const Rect rack = kControls[editor_layout::kRackImage].rect;
    const int32_t ox = -rack.left, oy = -rack.top;
    const double w = rack.Width(), h = rack.Height();
    // Seed 3 fixes the streak pattern.
    BrushedMetal(c, 0, 0, w, h, Hex(0xcfd2d6), Hex(0xaeb2b8), 3);
    c.RoundedRect(1, 1, w - 2, h - 2, 4);
    cairo_set_line_width(c.cr(), 2);
    c.Colour({0, 0, 0}, 0.3);
    cairo_stroke(c.cr());

    // Rack ears with their mounting slots.
    const double ear = 44;
    // A 44-wide ear at each end, each with three slots at 40, mid-height and h − 40, and a screw
    // in each slot.
    for (double ex : {0.0, w - ear}) {
        cairo_rectangle(c.cr(), ex, 0, ear, h);
        c.Colour({0, 0, 0}, 0.06);
        cairo_fill(c.cr());
        for (double sy : {40.0, h / 2, h - 40}) {
            c.FillRoundedRect(ex + 10, sy - 8, ear - 20, 16, 8, Hex(0x2a2b2e));
            c.Screw(ex + ear / 2, sy, 7, 0.3);
        }
    }

    // Recessed bays for the synth panel and the two effect slots.
    struct Bay {
        int entry;
        const char* empty;
    };
    // The chorus and delay panels' rectangles mark the two effect slots. Each bay is the panel's
    // rectangle grown by 4 pixels on each side.
    for (const Bay& bay : {Bay{editor_layout::kSynthPanelNormalImage, ""},
                           Bay{editor_layout::kChorusPanelImage, "EFFECT SLOT 1  \u00b7  EMPTY"},
                           Bay{editor_layout::kDelayPanelImage, "EFFECT SLOT 2  \u00b7  EMPTY"}}) {
        const Rect r = Offset(kControls[static_cast<size_t>(bay.entry)].rect, ox, oy);
        c.FillRoundedRect(r.left - 4, r.top - 4, r.Width() + 8, r.Height() + 8, 10, Hex(0x17181b));
        InnerShadow(c, r.left - 4, r.top - 4, r.Width() + 8, r.Height() + 8, 10, 8);
        // An empty string, as the synth bay uses, skips the placeholder. Effect bays get six dark
        // bars and their caption.
        if (*bay.empty) {
            for (int i = 0; i < 6; ++i)
                c.FillRoundedRect(r.left + 60, r.top + 40 + i * 18, r.Width() - 120, 6, 3, Hex(0x0c0d0f));
            c.Text(bay.empty, (r.left + r.right) / 2.0, r.top + r.Height() / 2.0, type::kSection,
                   Hex(0x6b6e74), Align::Centre, 0, 1.0, 3);
        }
    }
}

}  // namespace imagegen
