// The oscillator: two complete sound paths that run side by side on every
// running sample, crossfaded by pitch.
//
// - Saw path: a band-limited falling saw bent toward a fourth-power curve, a
//   two-tap comb and a pulse made from the saw minus its delayed copy.
// - Additive path: five parabolic-sine partials (each silent above half the
//   sample rate) with its own comb and pulse.
// The waveshaper control sets the comb amount and the pulse width, the
// waveform control morphs from comb-shaped wave (0) to pulse (1). Low notes
// take the saw path, high notes (whose saw would alias) the additive path.

#include <cmath>

#include "kernel/MathForms.h"
#include "kernel/Units.h"
#include "kernel/VoiceStages.h"

namespace {

constexpr double kBentShare = 0.99;         // share of the 2s^4 - 1 curve in the saw
constexpr double kCombTapPeriods = 0.3333;  // first comb tap, in periods (second at twice)
constexpr double kCombFeedGain = 0.66;      // what each comb tap passes on
constexpr double kPulseWidthMax = 0.5;      // periods, at waveshaper 0
constexpr double kPulseWidthRange = 0.42;   // down to 0.08 at waveshaper 1
constexpr double kSawPulseGain = 1.2;
constexpr double kAdditiveGain = 0.3;
constexpr double kCrossfadeStart = 0.7;  // pitch of 1760 Hz: saw path only below
constexpr double kCrossfadeEnd = 0.85;   // about 4978 Hz: additive path only above
constexpr double kCrossfadeScale = 6.6666666666667;
constexpr double kCrossfadeCurve = 0.8;

// A parabolic approximation of sin(2 pi phase): +1 at 0.25, -1 at 0.75.
inline double ParabolicSine(double phase) {
    const double x = 0.5 - phase;
    const double y = x * (8.0 - 16.0 * std::fabs(x));
    return y * (0.776 + 0.224 * std::fabs(y));
}

// The two comb taps sit `delay` and twice `delay` back; each tap line passes on
// 0.66 of what it holds, so the second tap carries 0.4356 of the signal.
struct CombTaps {
    double first;
    double second;
};

inline CombTaps ReadComb(const DelayLine* firstLine, const DelayLine* secondLine, double delay) {
    return {ReadDelayNearest(firstLine, delay), ReadDelayNearest(secondLine, delay)};
}

inline double MixComb(double in, const CombTaps& taps, double amount) {
    return ((taps.second + (taps.first + in)) - in) * amount + in;
}

}  // namespace

template <typename Math>
double Oscillator(KernelState* k, const VoiceBlock& vb, const SampleSignals& s) {
    VoiceState& st = k->voice;
    const double sr = vb.sampleRate;
    const double waveform = s.modulatedOscWaveform;
    const double shaper = s.modulatedOscWaveshaper;

    // Frequency (Hz), phase increment and period (samples). The rate is
    // always positive (a reset refuses any other), so only f can be 0.
    const double f = PitchToHz<Math>(s.voicePitch);
    const double dt = f / sr;
    const double period = DivideOrZero(sr, f);
    const double pulsePeriod = DivideOrZero(1.0, dt);

    // ---- saw path
    double phase = Math::Flush(st.oscPhase + dt);
    if (phase >= 1.0) phase -= std::floor(phase);
    st.oscPhase = phase;
    const double ramp = 1.0 - phase;  // falling
    const double ramp2 = ramp * ramp;
    const double ramp4 = ramp2 * ramp2;  // ramp is in (0, 1]: no guard needed
    const double straight = 2.0 * ramp - 1.0;
    const double bent = ((2.0 * ramp4 - 1.0) - straight) * kBentShare + straight;
    const double saw = (bent - PolyBlep(dt, ramp)) * 0.5;

    // ---- line reads, all before the writes at the end. Both paths read their
    // comb and pulse lines at the same delays; where the lines are alike the
    // read positions are worked out once.
    DelayLine* lines = k->lines;
    const double combAmount = Clamp01(shaper);
    const double combDelay = TruncateToInt(combAmount * kCombTapPeriods * period);
    CombTaps sawTaps{};
    CombTaps additiveTaps{};
    if (vb.combLinesAlike) {
        const int32_t at = NearestReadIndex(&lines[kCombShaperLineSaw1], combDelay);
        sawTaps = {lines[kCombShaperLineSaw1].memory[at], lines[kCombShaperLineSaw2].memory[at]};
        additiveTaps = {lines[kCombShaperLineAdditive1].memory[at],
                        lines[kCombShaperLineAdditive2].memory[at]};
    } else {
        sawTaps = ReadComb(&lines[kCombShaperLineSaw1], &lines[kCombShaperLineSaw2], combDelay);
        additiveTaps =
            ReadComb(&lines[kCombShaperLineAdditive1], &lines[kCombShaperLineAdditive2], combDelay);
    }
    const double pulseWidth = kPulseWidthMax - kPulseWidthRange * shaper;
    const double pulseDelay = pulsePeriod * pulseWidth;
    double sawDelayed = 0.0;
    double additiveDelayed = 0.0;
    if (vb.pulseLinesAlike) {
        const InterpolatedReadPosition at =
            InterpolatedReadPositionFor(&lines[kPulseShaperLineSaw], pulseDelay);
        sawDelayed = ReadAtPosition(&lines[kPulseShaperLineSaw], at);
        additiveDelayed = ReadAtPosition(&lines[kPulseShaperLineAdditive], at);
    } else {
        sawDelayed = ReadDelayInterpolated(&lines[kPulseShaperLineSaw], pulseDelay);
        additiveDelayed = ReadDelayInterpolated(&lines[kPulseShaperLineAdditive], pulseDelay);
    }

    const double sawComb =
        ProcessDcBlocker(&k->dcBlockers[kDcCombShaperSaw], MixComb(saw, sawTaps, combAmount));
    const double sawPulse = (saw - sawDelayed) * kSawPulseGain * 0.5;
    const double sawPath = sawComb + waveform * (sawPulse - sawComb);

    // ---- additive path, on the same frequency; every partial's phase runs
    // whether the partial sounds or not.
    double partial[kNumPartials];
    for (int i = 0; i < kNumPartials; ++i) {
        const double partialHz = static_cast<double>(i + 1) * f;
        const double p = AdvancePhase(&st.partialPhases[i], partialHz, vb.inverseSampleRate);
        partial[i] = (partialHz <= vb.halfSampleRate) ? ParabolicSine(p) : 0.0;
    }
    const double additive =
        (partial[1] * 0.5 + partial[0] + partial[2] * 0.33333333 + partial[3] * 0.25 + partial[4] * 0.2) *
        kAdditiveGain;

    const double additiveComb =
        ProcessDcBlocker(&k->dcBlockers[kDcCombShaperAdditive], MixComb(additive, additiveTaps, combAmount));
    // The line holds the plain signal, so the 1.4 gain acts on the direct part only.
    const double additivePulse = ((additive * 0.4 + additive) - additiveDelayed) * 0.5;
    const double additivePath = additiveComb + waveform * (additivePulse - additiveComb);

    // ---- crossfade by pitch
    const double position =
        (ClampTo(s.voicePitch, kCrossfadeStart, kCrossfadeEnd) - kCrossfadeStart) * kCrossfadeScale;
    // Below the crossfade (most notes) the power is exactly 0: skip the pow.
    const double mix = (position > 0.0) ? PowerOrZero(position, kCrossfadeCurve) : 0.0;
    const double out = sawPath + mix * (additivePath - sawPath);

    // ---- line writes, after every read
    const uint32_t now = k->delayClock.now;
    if (vb.pulseLinesAlike) {
        WriteAtClock(&lines[kPulseShaperLineAdditive], now, additive);
        WriteAtClock(&lines[kPulseShaperLineSaw], now, saw);
    } else {
        WriteDelayLine(&lines[kPulseShaperLineAdditive], additive);
        WriteDelayLine(&lines[kPulseShaperLineSaw], saw);
    }
    if (vb.combLinesAlike) {
        WriteAtClock(&lines[kCombShaperLineAdditive1], now, kCombFeedGain * additive);
        WriteAtClock(&lines[kCombShaperLineAdditive2], now, kCombFeedGain * additiveTaps.first);
        WriteAtClock(&lines[kCombShaperLineSaw2], now, kCombFeedGain * sawTaps.first);
        WriteAtClock(&lines[kCombShaperLineSaw1], now, kCombFeedGain * saw);
    } else {
        WriteDelayLine(&lines[kCombShaperLineAdditive1], kCombFeedGain * additive);
        WriteDelayLine(&lines[kCombShaperLineAdditive2], kCombFeedGain * additiveTaps.first);
        WriteDelayLine(&lines[kCombShaperLineSaw2], kCombFeedGain * sawTaps.first);
        WriteDelayLine(&lines[kCombShaperLineSaw1], kCombFeedGain * saw);
    }
    return out;
}

template double Oscillator<ExactMath>(KernelState*, const VoiceBlock&, const SampleSignals&);
template double Oscillator<FastMath>(KernelState*, const VoiceBlock&, const SampleSignals&);
