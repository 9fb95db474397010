// The loudness and filter envelopes and the accent boost, and the smoother
// they share with the voice stages.

#include <cmath>

#include "kernel/Stages.h"

namespace {

// Stage time t runs 0..1 through the attack and the decay, 0..3 through the
// release; the curves are exponentials in t.
constexpr double kStageEnd = 1.0;                      // t at which attack and decay end
constexpr double kReleaseEnd = 3.0;                    // t at which the release ends (e^-14.85: silent)
constexpr double kAttackCurveRate = 1.5;               // attack: 1 - e^(-1.5 t), scaled ...
constexpr double kAttackCurveScale = 1.2987012987013;  // ... to reach full level
constexpr double kDecayCurveRate = 4.95;               // decay and release: e^(-4.95 t)

constexpr double kVcaDecaySeconds = 4.899951;  // amplifier decay length
constexpr double kVcaFloor = 1e-5;             // amplifier level once the decay is over
constexpr double kVcaDecaySpan = 0.99999;      // the decay falls from 1 to the floor
constexpr double kEdgeTimeScale = 0.0001;      // s per unit of level: release, filter attack
constexpr double kEnvelopeSilence = 1e-8;      // outputs below this count as silence
constexpr double kAccentThreshold = 0.3137;  // filter level above which accent and envelope raise the cutoff

// Stage lengths from a control: 10 s * clamp(t^2, 1e-5, 1) for a shaped t.
constexpr double kLengthScaleSeconds = 10.0;
constexpr double kLengthSquareMinimum = 1e-5;  // 0.1 ms
constexpr double kLengthSquareMaximum = 1.0;   // 10 s
// Amplifier attack: VCASmooth 0..1 shapes t over 7.5e-5..0.01.
constexpr double kVcaSmoothSpan = 0.009925;
constexpr double kVcaSmoothMinimum = 7.5e-5;
// Filter decay: t runs from m (EnvFilterDecayMin: 0.156..0.356) to 0.6.
constexpr double kFilterDecayTop = 0.6;
constexpr double kFilterDecayMinimumSpan = 0.2;
constexpr double kFilterDecayMinimumBase = 0.156;
constexpr double kReleaseSlewSeconds = 0.001;  // fall time of the envelopes' output slew
// Filter envelope depth: FilterEnvModAmt 0..1 gives 0.1..0.6 of the cutoff.
constexpr double kFilterEnvDepthSpan = 0.5;
constexpr double kFilterEnvDepthMinimum = 0.1;
constexpr double kAccentLagSecondsPerResonance = 0.1;  // the accent's cutoff lags by up to 0.1 s
constexpr double kAccentLevelGain = 1.3;               // accent share of the amplifier level
constexpr double kAccentCutoffGain = 0.1;              // accent share of the cutoff, direct ...
constexpr double kAccentLagGain = 10.0;                // ... and ten times that through the lag

inline double P(double x) { return GuardFinite(x); }

// 1 / (T * sr), or 0 when T * sr is 0.
inline double Increment(double seconds, double sr) {
    const double samples = seconds * sr;
    return (samples == 0.0) ? 0.0 : 1.0 / samples;
}

// How one envelope differs from the other.
struct EnvelopeShape {
    double attackScale;  // s: attack length from level 0 (shorter from a higher start)
    double decayIncrement;
    double decayScale;  // decay curve: P(exp(-4.95 t)) * scale + offset
    double decayOffset;
    double floorLevel;
    bool floorResetsTime;
};

// One running sample of an envelope: edges, stage advance, output slew.
// Returns the slewed output (0 below the silence threshold). `slewFallFollow`
// is the output smoother's coefficient for a falling level (a rise is taken
// at once: count 1).
template <typename Math>
double StepEnvelope(EnvelopeState* e, double voiceGate, const EnvelopeShape& shape, double sr,
                    double levelScale, double slewFallFollow) {
    // The attack and release lengths come from the start levels as they were
    // before this sample's edges set them anew.
    const double previousAttackStart = e->attackStartLevel;
    const double previousReleaseStart = e->releaseStartLevel;
    const double g = Clamp01(voiceGate);
    if (g - e->previousGate == 1.0) {
        e->stage = kEnvAttack;
        e->attackStartLevel = e->level;
        e->time = 0.0;
    }
    if (g - e->previousGate == -1.0) {
        e->releaseStartLevel = e->level;
        e->time = 0.0;
        e->stage = kEnvRelease;
    }
    e->previousGate = g;

    int32_t stage = TruncateToInt(e->stage);
    if (stage == kEnvAttack) {
        // The increment is needed only here, so its division runs only here.
        const double increment = Increment(shape.attackScale * (1.0 - P(previousAttackStart)), sr);
        const double start = e->attackStartLevel;
        // An attack that starts at full level, or has no positive length,
        // is over at once: the decay starts in this very sample.
        if (start >= 1.0 || !(increment > 0.0)) {
            stage = kEnvDecay;
            e->time = 0.0;
        } else {
            e->time += increment;
            e->level =
                start + (1.0 - start) * P((1.0 - Math::Exp(-kAttackCurveRate * e->time)) * kAttackCurveScale);
            if (e->time > kStageEnd) {
                stage = kEnvDecay;
                e->time = 0.0;
            }
        }
    }
    if (stage == kEnvDecay) {
        e->time += shape.decayIncrement;
        e->level = P(Math::Exp(-kDecayCurveRate * e->time)) * shape.decayScale + shape.decayOffset;
        if (e->time > kStageEnd) stage = kEnvFloor;
    }
    if (stage == kEnvFloor) {
        e->level = shape.floorLevel;
        if (shape.floorResetsTime) e->time = 0.0;
    } else if (stage == kEnvRelease) {
        e->time += Increment(kEdgeTimeScale * P(previousReleaseStart), sr);
        e->level = e->releaseStartLevel * P(Math::Exp(-kDecayCurveRate * e->time));
        if (e->time > kReleaseEnd) {
            stage = kEnvIdle;
            e->time = 0.0;
            e->level = 0.0;
        }
    }
    e->stage = stage;

    const double x = e->level * levelScale;
    const double slewed = Follow<Math>(&e->slewedLevel, x, (x > e->slewedLevel) ? 1.0 : slewFallFollow);
    return (slewed < kEnvelopeSilence) ? 0.0 : slewed;
}

// The filter decay's increment per sample for the decay control of a bank,
// scaled by 1 - accent.
double FilterDecayIncrement(const KernelState* k, const BlockValues& b, double decay, double accent) {
    const double m = b.filterDecayMinimum;
    const double d = Clamp01(decay * (1.0 - accent));
    const double t = P(d) * (kFilterDecayTop - m) + m;
    return Increment(kLengthScaleSeconds * ClampTo(t * t, kLengthSquareMinimum, kLengthSquareMaximum),
                     k->kernelSampleRate);
}

}  // namespace

void SetupEnvelopeBlock(const KernelState* k, BlockValues* b) {
    const double smooth = P(Clamp01(b->vcaSmooth)) * kVcaSmoothSpan + kVcaSmoothMinimum;
    b->vcaAttackBase =
        kLengthScaleSeconds * ClampTo(smooth * smooth, kLengthSquareMinimum, kLengthSquareMaximum);
    b->vcaDecayIncrement = InverseSampleTime(k, kVcaDecaySeconds);
    b->filterDecayMinimum =
        P(Clamp01(b->envFilterDecayMin)) * kFilterDecayMinimumSpan + kFilterDecayMinimumBase;
    b->releaseSlewFall = kReleaseSlewSeconds * k->kernelSampleRate;
    b->releaseSlewFallFollow = FollowCoefficient(b->releaseSlewFall);
}

template <typename Math>
void VCAEnvelope(KernelState* k, const BlockValues& b, SampleSignals* s) {
    EnvelopeShape shape;
    shape.attackScale = b.vcaAttackBase;
    shape.decayIncrement = b.vcaDecayIncrement;
    shape.decayScale = kVcaDecaySpan;
    shape.decayOffset = kVcaFloor;
    shape.floorLevel = kVcaFloor;
    shape.floorResetsTime = false;
    s->vcaLevel = StepEnvelope<Math>(&k->vcaEnvelope, s->voiceGate, shape, k->kernelSampleRate,
                                     Clamp01(b.mainVolume), b.releaseSlewFallFollow);
}

void SetupFilterEnvelopeBank(const KernelState* k, const BlockValues& b, int32_t bank, VoiceBankValues* v) {
    const double decay = BankValue(k, Family::EnvFilterDecay, bank);
    // The voice accent is 0 or 1 (a countdown's flag), so these two are all
    // the decay ever asks for.
    v->filterDecayIncrement[0] = FilterDecayIncrement(k, b, decay, 0.0);
    v->filterDecayIncrement[1] = FilterDecayIncrement(k, b, decay, 1.0);
    v->filterEnvDepth = P(Clamp01(BankValue(k, Family::FilterEnvModAmt, bank))) * kFilterEnvDepthSpan +
                        kFilterEnvDepthMinimum;
    v->accentAmount = BankValue(k, Family::FilterAmpAccentAmt, bank);
    const double lag =
        P(BankValue(k, Family::FilterResonance, bank)) * kAccentLagSecondsPerResonance * k->kernelSampleRate;
    v->accentFollow = FollowCoefficient(lag);
}

template <typename Math>
void FilterEnvelope(KernelState* k, const BlockValues& b, SampleSignals* s) {
    const VoiceBankValues& v = VoiceBankFor(k, b, s->bank);
    const double accent = s->voiceAccent;
    EnvelopeShape shape;
    shape.attackScale = kEdgeTimeScale;
    if (accent == 0.0) {
        shape.decayIncrement = v.filterDecayIncrement[0];
    } else if (accent == 1.0) {
        shape.decayIncrement = v.filterDecayIncrement[1];
    } else {
        shape.decayIncrement =
            FilterDecayIncrement(k, b, BankValue(k, Family::EnvFilterDecay, s->bank), accent);
    }
    shape.decayScale = 1.0;
    shape.decayOffset = 0.0;
    shape.floorLevel = 0.0;
    shape.floorResetsTime = true;
    s->filterLevel = StepEnvelope<Math>(&k->filterEnvelope, s->voiceGate, shape, k->kernelSampleRate, 1.0,
                                        b.releaseSlewFallFollow);
    s->filterEnvMod = (s->filterLevel - kAccentThreshold) * v.filterEnvDepth;
}

template void VCAEnvelope<ExactMath>(KernelState*, const BlockValues&, SampleSignals*);
template void VCAEnvelope<FastMath>(KernelState*, const BlockValues&, SampleSignals*);
template void FilterEnvelope<ExactMath>(KernelState*, const BlockValues&, SampleSignals*);
template void FilterEnvelope<FastMath>(KernelState*, const BlockValues&, SampleSignals*);

template <typename Math>
void AccentBoost(KernelState* k, const BlockValues& b, SampleSignals* s) {
    const VoiceBankValues& v = VoiceBankFor(k, b, s->bank);
    const double x = (s->filterLevel - kAccentThreshold) * s->voiceAccent * v.accentAmount;
    s->accentLevelBoost = kAccentLevelGain * x;
    const double c = kAccentCutoffGain * x;
    // Rise and fall take the same count, so one coefficient serves both.
    const double y = Follow<Math>(&k->accentCutoffSmoothed, c, v.accentFollow);
    s->accentCutoffBoost = c + kAccentLagGain * y;
}

template void AccentBoost<ExactMath>(KernelState*, const BlockValues&, SampleSignals*);
template void AccentBoost<FastMath>(KernelState*, const BlockValues&, SampleSignals*);
