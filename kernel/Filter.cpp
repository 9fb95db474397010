// The voice after the oscillator: an adjustable high-pass, the four-pole
// ladder low-pass and the amplifier.

#include <cmath>

#include "kernel/MathForms.h"
#include "kernel/Units.h"
#include "kernel/VoiceStages.h"

namespace {

constexpr double kCutoffPitchScale = 0.9966;  // cutoff sum 0..1 to about 20 Hz .. 20009 Hz
constexpr double kCutoffPitchOffset = 0.0541;
constexpr double kResonanceScale = 0.82;
constexpr double kResonanceCutoffTrack = 0.1;  // feedback grows by up to 10 % with the cutoff
constexpr double kFeedbackMax = 20.0;          // feedback k at full resonance term
constexpr double kShapeDrive = 1.154;
constexpr double kShapeNorm = 1.2208896211262;  // 1 / tanh(1.154): shape(1) = 1
constexpr double kLadderTrim = 0.9;

// The ladder's output curve: soft clip with shape(1) = 1.
template <typename Math>
inline double LadderShape(double v) {
    return Math::Tanh(kShapeDrive * v) * kShapeNorm;
}

}  // namespace

template <typename Math>
double DcBlockFilter(KernelState* k, const VoiceBlock& vb, double x) {
    double& state = k->voice.dcBlockFilterState;
    const double g = vb.highPassGain;
    // Trapezoidal one-pole: lp is the low-pass, the high-pass is what is left.
    const double sum = g * x + state;
    const double denominator = 1.0 + g;
    // With the high-pass off (g = 0, the default) the division is by 1 and
    // leaves the sum as it is: skip it.
    const double lp = (denominator == 1.0) ? sum : DivideOrZero(sum, denominator);
    const double hp = x - lp;
    state = Math::Flush(g * hp + lp);
    return ProcessDcBlocker(&k->dcBlockers[kDcBlockFilterOut], hp);
}

template <typename Math>
double LadderFilter(KernelState* k, const VoiceBlock& vb, const SampleSignals& s, double x) {
    double* state = k->voice.ladderStates;
    const double s1 = state[0], s2 = state[1], s3 = state[2], s4 = state[3];

    const double c = ClampTo(s.accentCutoffBoost + s.cutoffDrift + s.filterEnvMod + s.cutoffBase, 0.0, 1.0);
    const double q = c * kCutoffPitchScale + kCutoffPitchOffset;
    const double fc = PitchToHz<Math>(q);

    const double r = Clamp01(BankValue(k, Family::FilterResonance, s.bank)) * kResonanceScale;
    const double c3 = c * c * c;  // c is in 0..1
    const double feedback = kFeedbackMax * Clamp01((kResonanceCutoffTrack * c3) * r + r);

    // Integrator gain (no prewarping) and its powers; the rate is always positive.
    const double g = (fc / vb.sampleRate) * kFormulaPi;
    const double g2 = g * g;
    const double g3 = g2 * g;
    const double g4 = g3 * g;
    const double d = g * 8.0 + 1.0 + g2 * 20.0 + g3 * 16.0 + 2.0 * g4;

    // g is finite and at least 0 (fc is a guarded power times 13.75, the rate
    // positive), so d >= 1 and 1 + inputResponse * feedback >= 1: the
    // divisions below never meet a 0.

    // Output as a response to the states (S) and to the input (G).
    const double stateResponse = (s1 * g3 + s2 * (2.0 * g3 + g2) + s3 * (4.0 * g2 + g + 2.0 * g3) +
                                  s4 * (9.0 * g2 + 6.0 * g + 1.0 + 2.0 * g3)) /
                                 d;
    const double inputResponse = (2.0 * g4) / d;

    // Solve the feedback loop without delay: predict the output linearly, then
    // saturate the input with the feedback subtracted.
    const double predicted = (x * inputResponse + stateResponse) / (1.0 + inputResponse * feedback);
    const double u = Math::Tanh(x - predicted * feedback);

    const double y1 =
        (u * (2.0 * g + 12.0 * g2 + 20.0 * g3 + 8.0 * g4) + s1 * (1.0 + 6.0 * g + 10.0 * g2 + 4.0 * g3) +
         s2 * (2.0 * g + 8.0 * g2 + 6.0 * g3) + s3 * (2.0 * g2 + 4.0 * g3) + s4 * (2.0 * g3)) /
        d;
    const double y2 = (u * (2.0 * g2 + 8.0 * g3 + 6.0 * g4) + s1 * (g + 4.0 * g2 + 3.0 * g3) +
                       s2 * (1.0 + 6.0 * g + 11.0 * g2 + 6.0 * g3) + s3 * (g + 4.0 * g2 + 4.0 * g3) +
                       s4 * (g2 + 2.0 * g3)) /
                      d;
    const double y3 = (u * (2.0 * g3 + 4.0 * g4) + s1 * (g2 + 2.0 * g3) + s2 * (g + 4.0 * g2 + 4.0 * g3) +
                       s3 * (1.0 + 6.0 * g + 10.0 * g2 + 4.0 * g3) + s4 * (g + 4.0 * g2 + 2.0 * g3)) /
                      d;
    const double y4 = inputResponse * u + stateResponse;

    // Trapezoidal integrator updates, all from the old states.
    state[0] = s1 + 4.0 * g * (u - y1 + y2);
    state[1] = s2 + 2.0 * g * (y1 - 2.0 * y2 + y3);
    state[2] = s3 + 2.0 * g * (y2 - 2.0 * y3 + y4);
    state[3] = s4 + 2.0 * g * (y3 - 2.0 * y4);

    // Output gain makes up for the level the feedback takes away.
    const double z = y4 * (feedback * 0.5 + 1.0);
    const double w = OversampledSaturator<Math>(&k->voice.ladderSaturator, z, LadderShape<Math>);
    return ProcessDcBlocker(&k->dcBlockers[kDcLadderOut], w) * kLadderTrim;
}

template double DcBlockFilter<ExactMath>(KernelState*, const VoiceBlock&, double);
template double DcBlockFilter<FastMath>(KernelState*, const VoiceBlock&, double);
template double LadderFilter<ExactMath>(KernelState*, const VoiceBlock&, const SampleSignals&, double);
template double LadderFilter<FastMath>(KernelState*, const VoiceBlock&, const SampleSignals&, double);

double Vca(KernelState* k, const VoiceBlock& vb, const SampleSignals& s, double filterOutput) {
    const double level = Clamp01(s.vcaLevel);
    const double boost = Clamp01(s.accentLevelBoost);
    const double a = (boost + 1.0) * filterOutput * level;
    return ProcessDcBlocker(&k->dcBlockers[kDcVcaOut], a) * vb.polarity;
}
