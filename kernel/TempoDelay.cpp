// The tempo delay of slot 2: a stereo echo one beat long (or three quarters of
// a beat per side), with feedback of the unfiltered taps and a one-pole
// lowpass on what is heard.

#include "kernel/Choices.h"
#include "kernel/EffectStages.h"
#include "kernel/MathForms.h"
#include "kernel/Units.h"

using namespace kernel_params;

namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr double kDottedFactor = 0.75;       // a side whose division is 1 echoes after 3/4 beat
constexpr double kLowpassMinimum = 0.00001;  // coefficient range of the lowpass
constexpr double kLowpassMaximum = 0.99999;

inline double TimeFactor(double division) { return TruncateToInt(division + 1.0) >= 2 ? kDottedFactor : 1.0; }

}  // namespace

void SetupEcho(const KernelState* k, const BlockValues& block, EffectsBlock* e) {
    const double* v = k->values;
    const double sr = k->kernelSampleRate;
    EchoBlock& echo = e->echo;

    const double chosen = (e->path >= kDelayPath && e->path < kDelayPath + 1) ? 1.0 : 0.0;
    const double offOn = v[Param::FXSlot2DelayOffOn];
    echo.runs = offOn != 0.0 && chosen != 0.0;
    echo.wetPasses = TruncateToInt(chosen * offOn + 1.0) == 2;
    if (!echo.runs) return;

    const double beat = DivideOrZero(kSecondsPerMinute, block.clockTempo);  // s; 0 at tempo 0
    echo.delayL = TimeFactor(v[Param::FXSlot2DelayTimeDivL]) * beat * sr;
    echo.delayR = TimeFactor(v[Param::FXSlot2DelayTimeDivR]) * beat * sr;
    echo.fixedReads = FixDelay(k->lines[kEchoLineL], &echo.delayL);
    echo.fixedReads = FixDelay(k->lines[kEchoLineR], &echo.delayR) && echo.fixedReads;

    // The coefficient is the sine itself: above a quarter of the sample rate
    // it falls again as the cutoff rises.
    // The cutoff control is a pitch: 13.75..14080 Hz.
    const double cutoff = PitchToHz<ExactMath>(v[Param::FXSlot2DelayCutoff]);
    echo.lowpass = ClampTo(std::sin(cutoff * 2.0 * kFormulaPi / sr), kLowpassMinimum, kLowpassMaximum);
    echo.mix = v[Param::FXSlot2DelayDryWet];
    echo.feedback = v[Param::FXSlot2DelayFeedback];
}

StereoSample EchoStep(const EchoBlock& b, EffectsState* fx, uint32_t now, DelayLine* lineL, DelayLine* lineR,
                      StereoSample in) {
    const auto read = [now, &b](DelayLine* line, double delay) {
        return b.fixedReads ? ReadFixedDelay(line, now, delay) : ReadDelayInterpolated(line, delay);
    };
    const double c = b.lowpass;
    const double sL = fx->echoLowpassL;
    const double sR = fx->echoLowpassR;

    const double tapR = read(lineR, b.delayR);
    const double wetR = (tapR - sR) * c + sR;
    const double outR = (wetR - in.right) * b.mix + in.right;
    const double tapL = read(lineL, b.delayL);
    const double wetL = (tapL - sL) * c + sL;
    const double outL = (wetL - in.left) * b.mix + in.left;

    WriteDelayLine(lineR, FlushDenormal(tapR * b.feedback + in.right));
    fx->echoLowpassL = FlushDenormal(wetL);
    WriteDelayLine(lineL, FlushDenormal(tapL * b.feedback + in.left));
    fx->echoLowpassR = FlushDenormal(wetR);
    return {outL, outR};
}
