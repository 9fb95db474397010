// The loudness and filter envelopes and the accent boost, and the smoother
// they share with the voice stages.

#include <cmath>

#include "kernel/Stages.h"

namespace {

constexpr double kVcaDecaySeconds = 4.899951;  // amplifier decay length
constexpr double kVcaFloor = 1e-5;             // amplifier level once the decay is over
constexpr double kEdgeTimeScale = 0.0001;      // s per unit of level: release, filter attack
constexpr double kAttackCurveScale = 1.2987012987013;
constexpr double kEnvelopeSilence = 1e-8;    // outputs below this count as silence
constexpr double kAccentThreshold = 0.3137;  // filter level above which accent and envelope raise the cutoff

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
            e->level = start + (1.0 - start) * P((1.0 - Math::Exp(-1.5 * e->time)) * kAttackCurveScale);
            if (e->time > 1.0) {
                stage = kEnvDecay;
                e->time = 0.0;
            }
        }
    }
    if (stage == kEnvDecay) {
        e->time += shape.decayIncrement;
        e->level = P(Math::Exp(-4.95 * e->time)) * shape.decayScale + shape.decayOffset;
        if (e->time > 1.0) stage = kEnvFloor;
    }
    if (stage == kEnvFloor) {
        e->level = shape.floorLevel;
        if (shape.floorResetsTime) e->time = 0.0;
    } else if (stage == kEnvRelease) {
        e->time += Increment(kEdgeTimeScale * P(previousReleaseStart), sr);
        e->level = e->releaseStartLevel * P(Math::Exp(-4.95 * e->time));
        if (e->time > 3.0) {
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
    const double t = P(d) * (0.6 - m) + m;
    return Increment(10.0 * ClampTo(t * t, 1e-5, 1.0), k->kernelSampleRate);
}

}  // namespace

void SetupEnvelopeBlock(const KernelState* k, BlockValues* b) {
    const double smooth = P(Clamp01(b->vcaSmooth)) * 0.009925 + 7.5e-5;
    b->vcaAttackBase = 10.0 * ClampTo(smooth * smooth, 1e-5, 1.0);
    b->vcaDecayIncrement = InverseSampleTime(k, kVcaDecaySeconds);
    b->filterDecayMinimum = P(Clamp01(b->envFilterDecayMin)) * 0.2 + 0.156;
    b->releaseSlewFall = 0.001 * k->kernelSampleRate;
    b->releaseSlewFallFollow = FollowCoefficient(b->releaseSlewFall);
}

template <typename Math>
void VCAEnvelope(KernelState* k, const BlockValues& b, SampleSignals* s) {
    EnvelopeShape shape;
    shape.attackScale = b.vcaAttackBase;
    shape.decayIncrement = b.vcaDecayIncrement;
    shape.decayScale = 0.99999;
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
    v->filterEnvDepth = P(Clamp01(BankValue(k, Family::FilterEnvModAmt, bank))) * 0.5 + 0.1;
    v->accentAmount = BankValue(k, Family::FilterAmpAccentAmt, bank);
    const double lag = P(BankValue(k, Family::FilterResonance, bank)) * 0.1 * k->kernelSampleRate;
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
    s->accentLevelBoost = 1.3 * x;
    const double c = 0.1 * x;
    // Rise and fall take the same count, so one coefficient serves both.
    const double y = Follow<Math>(&k->accentCutoffSmoothed, c, v.accentFollow);
    s->accentCutoffBoost = c + 10.0 * y;
}

template void AccentBoost<ExactMath>(KernelState*, const BlockValues&, SampleSignals*);
template void AccentBoost<FastMath>(KernelState*, const BlockValues&, SampleSignals*);
