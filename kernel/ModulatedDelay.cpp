// Chorus and flanger: two delay taps per side swept by cosine LFOs, the right
// LFO running 1.31 times faster than the left, with feedback into the lines
// (negative for the chorus, positive for the flanger).
//
// Depths and centres are counts of samples, so both effects sound different
// at different sample rates.

#include "kernel/Choices.h"
#include "kernel/EffectStages.h"

using namespace kernel_params;

namespace {

constexpr double kRightRateRatio = 1.31;  // right LFO rate / left LFO rate

// Chorus ranges.
constexpr double kChorusRateSpan = 4.5;       // Hz, 0.5..5
constexpr double kChorusRateMinimum = 0.5;    // Hz
constexpr double kChorusDepthSpan = 19.9;     // samples, 0.1..20
constexpr double kChorusDepthMinimum = 0.1;   // samples
constexpr double kChorusCentreSpan = 199.0;   // samples, 1..200
constexpr double kChorusCentreMinimum = 1.0;  // samples
// Flanger ranges.
constexpr double kFlangerRateSpan = 0.195;      // Hz, 0.005..0.2
constexpr double kFlangerRateMinimum = 0.005;   // Hz
constexpr double kFlangerDepthSpan = 399.9;     // samples, 0.1..400
constexpr double kFlangerDepthMinimum = 0.1;    // samples
constexpr double kFlangerCentreSpan = 390.0;    // samples, 10..400
constexpr double kFlangerCentreMinimum = 10.0;  // samples
constexpr double kFeedbackSpan = 0.7;           // both effects

// The increment an oscillator would take for `frequencyHz` (its phase scale
// holds for the whole call).
uint32_t IncrementFor(const CosineOscillator& lfo, double frequencyHz) {
    CosineOscillator copy = lfo;
    SetCosineOscillatorFrequency(&copy, frequencyHz);
    return copy.increment;
}

}  // namespace

namespace {

struct ModulatedDelayRanges {
    double rateSpan, rateMinimum;      // Hz
    double depthSpan, depthMinimum;    // samples
    double centreSpan, centreMinimum;  // samples
    double feedbackSign;
};

constexpr ModulatedDelayRanges kChorusRanges{kChorusRateSpan,
                                             kChorusRateMinimum,
                                             kChorusDepthSpan,
                                             kChorusDepthMinimum,
                                             kChorusCentreSpan,
                                             kChorusCentreMinimum,
                                             -1.0};
constexpr ModulatedDelayRanges kFlangerRanges{kFlangerRateSpan,
                                              kFlangerRateMinimum,
                                              kFlangerDepthSpan,
                                              kFlangerDepthMinimum,
                                              kFlangerCentreSpan,
                                              kFlangerCentreMinimum,
                                              1.0};

// The values of one effect from its rate, bandwidth, centre and feedback
// parameters (only worked out while the effect runs).
void SetupOne(const ModulatedDelayRanges& r, bool runs, double rate, double bandwidth, double centre,
              double feedback, const CosineOscillator& lfoL, const CosineOscillator& lfoR,
              ModulatedDelayBlock* b) {
    *b = ModulatedDelayBlock{};
    b->runs = runs;
    if (!runs) return;
    const double hz = GuardFinite(rate) * r.rateSpan + r.rateMinimum;
    b->incrementL = IncrementFor(lfoL, hz);
    b->incrementR = IncrementFor(lfoR, hz * kRightRateRatio);
    b->depth = GuardFinite(bandwidth) * r.depthSpan + r.depthMinimum;
    b->centre = GuardFinite(centre) * r.centreSpan + r.centreMinimum;
    // The chorus subtracts: x - f * tap is the same number as tap * (-f) + x.
    b->feedback = r.feedbackSign * (GuardFinite(feedback) * kFeedbackSpan);
}

}  // namespace

void SetupModulatedDelays(const KernelState* k, EffectsBlock* e) {
    const double* v = k->values;
    SetupOne(kChorusRanges, v[Param::FXSlot1ChorusOffOn] != 0.0 && e->route == kChorusRoute,
             v[Param::FXSlot1ChorusRate], v[Param::FXSlot1ChorusBandwidth], v[Param::FXSlot1ChorusCenter],
             v[Param::FXSlot1ChorusFeedback], k->chorusLfoL, k->chorusLfoR, &e->chorus);
    SetupOne(kFlangerRanges, v[Param::FXSlot1FlangerOffOn] != 0.0 && e->route == kFlangerRoute,
             v[Param::FXSlot1FlangerRate], v[Param::FXSlot1FlangerBandwidth], v[Param::FXSlot1FlangerCenter],
             v[Param::FXSlot1FlangerFeedback], k->flangerLfoL, k->flangerLfoR, &e->flanger);
}

StereoSample ModulatedDelayStep(const ModulatedDelayBlock& b, CosineOscillator* lfoL, CosineOscillator* lfoR,
                                const CosineTable* table, DelayLine* lineL, DelayLine* lineR, double x) {
    lfoL->increment = b.incrementL;
    const double l = TickCosineOscillator(lfoL, table);
    const double tapL = ReadDelayInterpolated(lineL, l * b.depth + b.centre);
    lfoR->increment = b.incrementR;
    const double r = TickCosineOscillator(lfoR, table);
    const double tapR = ReadDelayInterpolated(lineR, r * b.depth + b.centre);
    WriteDelayLine(lineL, FlushDenormal(tapL * b.feedback + x));
    WriteDelayLine(lineR, FlushDenormal(tapR * b.feedback + x));
    return {x + tapL, x + tapR};
}
