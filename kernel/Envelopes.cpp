// The loudness and filter envelopes and the accent boost, and the smoother
// they share with the voice stages.

#include <cmath>

#include "kernel/Stages.h"

namespace {

constexpr double kVcaDecaySeconds = 4.899951;     // amplifier decay length
constexpr double kVcaFloor = 1e-5;                // amplifier level once the decay is over
constexpr double kEdgeTimeScale = 0.0001;         // s per unit of level: release, filter attack
constexpr double kAttackCurveScale = 1.2987012987013;
constexpr double kEnvelopeSilence = 1e-8;         // outputs below this count as silence
constexpr double kAccentThreshold = 0.3137;       // filter level above which accent and envelope raise the cutoff

inline double P(double x) { return GuardFinite(x); }

// 1 / (T * sr), or 0 when T * sr is 0.
inline double Increment(double seconds, double sr) {
    const double samples = seconds * sr;
    return (samples == 0.0) ? 0.0 : 1.0 / samples;
}

// How one envelope differs from the other.
struct EnvelopeShape {
    double attackSeconds;     // from the previous attack start level
    double releaseSeconds;    // from the previous release start level
    double decayIncrement;
    double decayScale;        // decay curve: P(exp(-4.95 t)) * scale + offset
    double decayOffset;
    double floorLevel;
    bool floorResetsTime;
};

// One running sample of an envelope: edges, stage advance, output slew.
// Returns the slewed output (0 below the silence threshold).
double StepEnvelope(EnvelopeState* e, double voiceGate, const EnvelopeShape& shape, double sr,
                    double levelScale, double slewFall) {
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
        const double increment = Increment(shape.attackSeconds, sr);
        const double start = e->attackStartLevel;
        // An attack that starts at full level, or has no positive length,
        // is over at once: the decay starts in this very sample.
        if (start >= 1.0 || !(increment > 0.0)) {
            stage = kEnvDecay;
            e->time = 0.0;
        } else {
            e->time += increment;
            e->level = start + (1.0 - start) * P((1.0 - std::exp(-1.5 * e->time)) * kAttackCurveScale);
            if (e->time > 1.0) {
                stage = kEnvDecay;
                e->time = 0.0;
            }
        }
    }
    if (stage == kEnvDecay) {
        e->time += shape.decayIncrement;
        e->level = P(std::exp(-4.95 * e->time)) * shape.decayScale + shape.decayOffset;
        if (e->time > 1.0) stage = kEnvFloor;
    }
    if (stage == kEnvFloor) {
        e->level = shape.floorLevel;
        if (shape.floorResetsTime) e->time = 0.0;
    } else if (stage == kEnvRelease) {
        e->time += Increment(shape.releaseSeconds, sr);
        e->level = e->releaseStartLevel * P(std::exp(-4.95 * e->time));
        if (e->time > 3.0) {
            stage = kEnvIdle;
            e->time = 0.0;
            e->level = 0.0;
        }
    }
    e->stage = stage;

    const double slewed = Smoother(&e->slewedLevel, e->level * levelScale, 0.0, slewFall);
    return (slewed < kEnvelopeSilence) ? 0.0 : slewed;
}

}  // namespace

double Smoother(double* state, double x, double riseCount, double fallCount) {
    double count = (x > *state) ? std::fabs(riseCount) : std::fabs(fallCount);
    if (!(count >= 1.0)) count = 1.0;
    const double y = FlushDenormal(*state + (x - *state) * (1.0 / count));
    *state = y;
    return y;
}

void SetupEnvelopeBlock(const KernelState* k, BlockValues* b) {
    const double smooth = P(Clamp01(b->vcaSmooth)) * 0.009925 + 7.5e-5;
    b->vcaAttackBase = 10.0 * ClampTo(smooth * smooth, 1e-5, 1.0);
    b->vcaDecayIncrement = InverseSampleTime(k, kVcaDecaySeconds);
    b->filterDecayMinimum = P(Clamp01(b->envFilterDecayMin)) * 0.2 + 0.156;
    b->releaseSlewFall = 0.001 * k->kernelSampleRate;
}

void VCAEnvelope(KernelState* k, const BlockValues& b, SampleSignals* s) {
    EnvelopeState* e = &k->vcaEnvelope;
    EnvelopeShape shape;
    shape.attackSeconds = b.vcaAttackBase * (1.0 - P(e->attackStartLevel));
    shape.releaseSeconds = kEdgeTimeScale * P(e->releaseStartLevel);
    shape.decayIncrement = b.vcaDecayIncrement;
    shape.decayScale = 0.99999;
    shape.decayOffset = kVcaFloor;
    shape.floorLevel = kVcaFloor;
    shape.floorResetsTime = false;
    s->vcaLevel = StepEnvelope(e, s->voiceGate, shape, k->kernelSampleRate, Clamp01(b.mainVolume),
                               b.releaseSlewFall);
}

void FilterEnvelope(KernelState* k, const BlockValues& b, SampleSignals* s) {
    EnvelopeState* e = &k->filterEnvelope;
    const double m = b.filterDecayMinimum;
    const double d = Clamp01(BankValue(k, Family::EnvFilterDecay, s->bank) * (1.0 - s->voiceAccent));
    const double t = P(d) * (0.6 - m) + m;
    EnvelopeShape shape;
    shape.attackSeconds = kEdgeTimeScale * (1.0 - P(e->attackStartLevel));
    shape.releaseSeconds = kEdgeTimeScale * P(e->releaseStartLevel);
    shape.decayIncrement = Increment(10.0 * ClampTo(t * t, 1e-5, 1.0), k->kernelSampleRate);
    shape.decayScale = 1.0;
    shape.decayOffset = 0.0;
    shape.floorLevel = 0.0;
    shape.floorResetsTime = true;
    s->filterLevel = StepEnvelope(e, s->voiceGate, shape, k->kernelSampleRate, 1.0, b.releaseSlewFall);
    const double depth = P(Clamp01(BankValue(k, Family::FilterEnvModAmt, s->bank))) * 0.5 + 0.1;
    s->filterEnvMod = (s->filterLevel - kAccentThreshold) * depth;
}

void AccentBoost(KernelState* k, const BlockValues&, SampleSignals* s) {
    const double x = (s->filterLevel - kAccentThreshold) * s->voiceAccent *
                     BankValue(k, Family::FilterAmpAccentAmt, s->bank);
    s->accentLevelBoost = 1.3 * x;
    const double c = 0.1 * x;
    const double lag = P(BankValue(k, Family::FilterResonance, s->bank)) * 0.1 * k->kernelSampleRate;
    const double y = Smoother(&k->accentCutoffSmoothed, c, lag, lag);
    s->accentCutoffBoost = c + 10.0 * y;
}
