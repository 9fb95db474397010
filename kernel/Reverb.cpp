// The reverb of slot 2: a four-line feedback delay network fed from a mono
// sum through an input allpass and a line read at four taps, mixed by an
// orthogonal 4x4 matrix with damping in every line, followed by three allpass
// stages per output side whose split points the width moves.

#include "kernel/Choices.h"
#include "kernel/EffectStages.h"

using namespace kernel_params;

namespace {

constexpr double kRoomSpan = 50.0;  // room 50..100
constexpr double kRoomMinimum = 50.0;
constexpr double kDecaySpan = 19.9;                          // T60 0.1..20 s
constexpr double kDecayMinimum = 0.1;                        // s
constexpr double kWidthSpan = 100.0;                         // W 0..100
constexpr double kDecayFloor = 0.001;                        // -60 dB
constexpr double kInverseSpeedOfSound = 0.0029411764705882;  // s/m, 1/340
// Network line lengths and tap delays as multiples of the base length B.
constexpr double kLineRatio[4] = {1.0, 0.7071, 0.81649, 0.63245};
constexpr double kTapRatio[4] = {0.41, 0.155, 0.3, 1.0};
constexpr double kTapOffset = 5.0;  // samples
constexpr double kInputAllpassRatio = 0.110732;
constexpr double kAllpassUnitRatio = 0.000527;
constexpr double kMonoGain = 0.707;
constexpr double kInputAllpassGain = 0.75;
constexpr double kFirstAllpassGain = 0.75;   // output stage 1
constexpr double kLaterAllpassGain = 0.625;  // output stages 2 and 3
constexpr double kMatrixScale = 0.5;
constexpr double kWetScale = 0.25;
// Output allpass split points, in allpass units (the three stages of a side
// always add up to 1131 units).
constexpr double kStageOneBase = 159.0;
constexpr double kStageTwoEnd = 931.0;
constexpr double kStageTwoStart = 369.0;
constexpr double kChainEnd = 1341.0;
constexpr double kLeftFirstWidth = 0.125541;
constexpr double kLeftSecondWidth = 0.376623;
constexpr double kRightFirstWidth = -0.568366;
constexpr double kRightSecondWidth = -0.380445;

constexpr int32_t kNetworkLines[4] = {kReverbFdnLine1, kReverbFdnLine2, kReverbFdnLine3, kReverbFdnLine4};
constexpr int32_t kLeftAllpasses[3] = {kReverbAllpassL1, kReverbAllpassL2, kReverbAllpassL3};
constexpr int32_t kRightAllpasses[3] = {kReverbAllpassR1, kReverbAllpassR2, kReverbAllpassR3};

// The three stage delays of one side, in samples.
void AllpassDelays(double width, double firstWidth, double secondWidth, double unit, double* delays) {
    delays[0] = (width * firstWidth + kStageOneBase) * unit;
    delays[1] = ((width * secondWidth + kStageTwoEnd) - (width * firstWidth + kStageTwoStart)) * unit;
    delays[2] = (kChainEnd - (width * secondWidth + kStageTwoEnd)) * unit;
}

struct AllpassChainOut {
    double out;
    double q[3];  // the values each stage writes into its line
};

// Three allpass stages in series on `x`; a[i] is what stage i reads.
inline AllpassChainOut AllpassChain(double x, const double* a) {
    AllpassChainOut r;
    r.q[0] = x - kFirstAllpassGain * a[0];
    const double y1 = r.q[0] * kFirstAllpassGain + a[0];
    r.q[1] = y1 - kLaterAllpassGain * a[1];
    const double y2 = r.q[1] * kLaterAllpassGain + a[1];
    r.q[2] = y2 - kLaterAllpassGain * a[2];
    r.out = r.q[2] * kLaterAllpassGain + a[2];
    return r;
}

}  // namespace

void SetupReverb(const KernelState* k, EffectsBlock* e) {
    const double* v = k->values;
    const double sr = k->kernelSampleRate;
    ReverbBlock& r = e->reverb;

    const double chosen = e->path >= kReverbPath ? 1.0 : 0.0;
    const double offOn = v[Param::FXSlot2ReverbOffOn];
    r.runs = offOn != 0.0 && chosen != 0.0;
    r.wetPasses = TruncateToInt(chosen * offOn + 1.0) == 2;
    if (!r.runs) return;

    const double size = GuardFinite(v[Param::FXSlot2ReverbSize]);
    const double room = size * kRoomSpan + kRoomMinimum;
    const double decaySeconds = size * kDecaySpan + kDecayMinimum;
    const double width = GuardFinite(v[Param::FXSlot2ReverbWidth]) * kWidthSpan;
    r.dryGain = 1.0 - GuardFinite(v[Param::FXSlot2ReverbDryWet]);
    r.wetGain = v[Param::FXSlot2ReverbDryWet];
    r.damping = v[Param::FXSlot2ReverbDamp];

    // Decay per sample: g^(T60 * sr) = 0.001.
    const double g = PowerOrZero(kDecayFloor, DivideOrZero(1.0, decaySeconds * sr));
    const double base = room * sr * kInverseSpeedOfSound;  // B, samples
    for (int32_t i = 0; i < 4; ++i) {
        r.lineDelay[i] = base * kLineRatio[i];
        r.tapDelay[i] = base * kTapRatio[i] + kTapOffset;
        r.lineGain[i] = PowerOrZero(g, r.lineDelay[i]);
        r.tapGain[i] = PowerOrZero(g, r.tapDelay[i]);
    }
    // L1 and e4 are B itself and B + 5 (a factor of 1 changes nothing).
    r.inputAllpassDelay = base * kInputAllpassRatio;
    const double unit = static_cast<double>(TruncateToInt(base * kAllpassUnitRatio));
    AllpassDelays(width, kLeftFirstWidth, kLeftSecondWidth, unit, r.allpassL);
    AllpassDelays(width, kRightFirstWidth, kRightSecondWidth, unit, r.allpassR);

    const DelayLine* lines = k->lines;
    bool fixed = FixDelay(lines[kReverbInputAllpass], &r.inputAllpassDelay);
    for (int32_t i = 0; i < 4; ++i) {
        fixed = FixDelay(lines[kNetworkLines[i]], &r.lineDelay[i]) && fixed;
        fixed = FixDelay(lines[kReverbTapLine], &r.tapDelay[i]) && fixed;
    }
    for (int32_t i = 0; i < 3; ++i) {
        fixed = FixDelay(lines[kLeftAllpasses[i]], &r.allpassL[i]) && fixed;
        fixed = FixDelay(lines[kRightAllpasses[i]], &r.allpassR[i]) && fixed;
    }
    r.fixedReads = fixed;
}

StereoSample ReverbStep(KernelState* k, const ReverbBlock& b, StereoSample in) {
    DelayLine* lines = k->lines;
    double* damp = k->effects.reverbDampStates;
    const uint32_t now = k->delayClock.now;
    const bool fixed = b.fixedReads;
    const auto read = [lines, now, fixed](int32_t id, double delay) {
        return fixed ? ReadFixedDelay(&lines[id], now, delay) : ReadDelayInterpolated(&lines[id], delay);
    };
    const auto write = [lines, now, fixed](int32_t id, double value) {
        if (fixed) {
            WriteAtClock(&lines[id], now, FlushDenormal(value));
        } else {
            WriteDelayLine(&lines[id], FlushDenormal(value));
        }
    };
    const double mono = (in.right + in.left) * kMonoGain;

    // All reads come before the writes. Network lines, each decayed by its
    // length and damped.
    double d[4];
    for (int32_t i = 0; i < 4; ++i) {
        const double fed = -b.lineGain[i] * read(kNetworkLines[i], b.lineDelay[i]);
        d[i] = (damp[i] - fed) * b.damping + fed;
    }
    const double m1 = ((d[0] + d[2]) - (d[1] + d[3])) * kMatrixScale;
    const double m2 = (0.0 - ((d[1] - d[3]) + (d[0] - d[2]))) * kMatrixScale;
    const double m3 = ((d[0] - d[2]) - (d[1] - d[3])) * kMatrixScale;
    const double m4 = ((d[1] + d[3]) + (d[0] + d[2])) * kMatrixScale;

    // Early taps of the input allpass's output, each decayed by its delay.
    double t[4];
    for (int32_t i = 0; i < 4; ++i) {
        t[i] = read(kReverbTapLine, b.tapDelay[i]) * b.tapGain[i];
    }

    const double a = read(kReverbInputAllpass, b.inputAllpassDelay);
    const double p = mono - kInputAllpassGain * a;

    const double wet = (m2 * kWetScale + m1 * kWetScale) - (m3 * kWetScale + m4 * kWetScale);

    double readL[3];
    double readR[3];
    for (int32_t i = 0; i < 3; ++i) readL[i] = read(kLeftAllpasses[i], b.allpassL[i]);
    for (int32_t i = 0; i < 3; ++i) readR[i] = read(kRightAllpasses[i], b.allpassR[i]);
    const AllpassChainOut left = AllpassChain(in.left + wet, readL);
    const AllpassChainOut right = AllpassChain(in.right + wet, readR);
    const double outL = left.out * b.wetGain + in.left * b.dryGain;
    const double outR = right.out * b.wetGain + in.right * b.dryGain;

    // Every value kept for a later sample passes FlushDenormal.
    const double m[4] = {m1, m2, m3, m4};
    for (int32_t i = 0; i < 4; ++i) {
        write(kNetworkLines[i], m[i] + t[i]);
        damp[i] = FlushDenormal(d[i]);
    }
    for (int32_t i = 0; i < 3; ++i) {
        write(kLeftAllpasses[i], left.q[i]);
        write(kRightAllpasses[i], right.q[i]);
    }
    write(kReverbInputAllpass, p);
    write(kReverbTapLine, p * kInputAllpassGain + a);
    return {outL, outR};
}
