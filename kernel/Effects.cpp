// Effect slots 1 and 2: routing of the voice into the chosen effect, the
// effects' per-sample order and the sums that leave each slot.
//
// Slot 1 takes the mono voice and hands a stereo pair on: one of chorus,
// flanger, tube, transistor, foldback or bitcrusher, or the direct path. Slot 2
// takes that pair and hands three pairs (direct, delay, reverb) to the output
// stage, of which only the chosen path carries signal.

#include "kernel/Choices.h"
#include "kernel/EffectStages.h"

using namespace kernel_params;

namespace {

constexpr int32_t kEchoLines[2] = {kEchoLineL, kEchoLineR};
constexpr int32_t kReverbLines[12] = {kReverbFdnLine1,  kReverbFdnLine2,  kReverbFdnLine3,
                                      kReverbFdnLine4,  kReverbTapLine,   kReverbInputAllpass,
                                      kReverbAllpassL1, kReverbAllpassL2, kReverbAllpassL3,
                                      kReverbAllpassR1, kReverbAllpassR2, kReverbAllpassR3};

// Samples of zero writes after which every slot of these lines holds 0: the
// heads visit every slot once per `size` samples.
template <size_t N>
int32_t SamplesToSilence(const KernelState* k, const int32_t (&ids)[N]) {
    int32_t longest = 1;  // at least one sample, which also clears the filter states
    for (int32_t id : ids) {
        if (k->lines[id].size > longest) longest = k->lines[id].size;
    }
    return longest;
}

// What a slot-2 effect does in a sample in which it does not run: it writes
// silence at its lines' heads (only until the lines hold nothing else).
template <size_t N>
void SilenceLines(KernelState* k, const int32_t (&ids)[N], int32_t* samplesToSilence) {
    if (*samplesToSilence <= 0) return;
    for (int32_t id : ids) WriteDelayLine(&k->lines[id], 0.0);
    --*samplesToSilence;
}

constexpr StereoSample kSilence{0.0, 0.0};

}  // namespace

void SetupEffectsBlock(const KernelState* k, const BlockValues& block, EffectsBlock* e) {
    const double* v = k->values;
    *e = EffectsBlock{};  // values of effects that do not run stay 0
    e->route = TruncateToInt(v[Param::FXSlot1Selector] + kSlotOneSelectorLift);
    e->path = TruncateToInt(v[Param::FXSlot2Selector]);  // no rounding here
    SetupModulatedDelays(k, e);
    SetupDistortions(k, e);
    SetupEcho(k, block, e);
    SetupReverb(k, e);
    e->distortionsCanRest = e->tube.restsAtZero && e->transistor.restsAtZero && e->foldback.restsAtZero &&
                            e->bitcrush.restsAtZero;
    e->slotOneCanRest = !e->chorus.runs && !e->flanger.runs && e->distortionsCanRest;
    e->echo.silenceLength = SamplesToSilence(k, kEchoLines);
    e->reverb.silenceLength = SamplesToSilence(k, kReverbLines);
}

namespace {

// The four distortions on the voice sample s, summed as
// ((tube + transistor) + foldback) + bitcrusher. They run in every sample
// (unchosen ones on silence), so a distortion's DC-blocker residue dies away
// after a switch of route.
template <typename Math>
double DistortionSum(KernelState* k, const EffectsBlock& e, double s) {
    EffectsState& fx = k->effects;
    const int32_t route = e.route;
    // Nothing to shape and nothing ringing: all four yield 0 and stay at rest.
    if ((route < kTubeRoute || s == 0.0) && e.distortionsCanRest && fx.distortionsResting) return 0.0;

    const BitcrushBlock& bc = e.bitcrush;
    const double bitcrush = DistortionStep<Math>(
        &fx.bitcrushSaturator, &k->dcBlockers[kDcBitcrushDist], &fx.bitcrushAtRest, bc.on, bc.restsAtZero,
        route >= kBitcrushRoute ? s : 0.0, [&bc](double a) { return BitcrushCurve(bc, a); });
    const FoldbackBlock& fb = e.foldback;
    const double foldback = DistortionStep<Math>(
        &fx.foldbackSaturator, &k->dcBlockers[kDcFoldbackDist], &fx.foldbackAtRest, fb.on, fb.restsAtZero,
        route == kFoldbackRoute ? s : 0.0, [&fb](double a) { return FoldbackCurve(fb, a); });
    const TransistorBlock& tr = e.transistor;
    const double transistor =
        DistortionStep<Math>(&fx.transistorSaturator, &k->dcBlockers[kDcTransistorDist], &fx.transistorAtRest,
                             tr.on, tr.restsAtZero, route == kTransistorRoute ? s : 0.0,
                             [&tr](double a) { return TransistorCurve<Math>(tr, a); });
    const TubeBlock& tb = e.tube;
    const double tube = DistortionStep<Math>(&fx.tubeSaturator, &k->dcBlockers[kDcTubeDist], &fx.tubeAtRest,
                                             tb.on, tb.restsAtZero, route == kTubeRoute ? s : 0.0,
                                             [&tb](double a) { return TubeCurve<Math>(tb, a); });

    fx.distortionsResting = fx.tubeAtRest && fx.transistorAtRest && fx.foldbackAtRest && fx.bitcrushAtRest;
    return ((tube + transistor) + foldback) + bitcrush;
}

// Slot 1 on the voice sample s: the chosen effect acts, the distortions all
// step, and the seven terms are summed.
template <typename Math>
[[gnu::noinline]] StereoSample RunSlotOne(KernelState* k, const EffectsBlock& e, double s) {
    const int32_t route = e.route;

    // Chorus and flanger: when off or not chosen they leave their input as it
    // is on both sides and keep their lines and LFO phases.
    const double chorusIn = route == kChorusRoute ? s : 0.0;
    StereoSample chorus{chorusIn, chorusIn};
    if (e.chorus.runs) {
        chorus = ModulatedDelayStep(e.chorus, &k->chorusLfoL, &k->chorusLfoR, &k->cosineTable,
                                    &k->lines[kChorusLineL], &k->lines[kChorusLineR], chorusIn);
    }
    const double flangerIn = route == kFlangerRoute ? s : 0.0;
    StereoSample flanger{flangerIn, flangerIn};
    if (e.flanger.runs) {
        flanger = ModulatedDelayStep(e.flanger, &k->flangerLfoL, &k->flangerLfoR, &k->cosineTable,
                                     &k->lines[kFlangerLineL], &k->lines[kFlangerLineR], flangerIn);
    }

    const double distortions = DistortionSum<Math>(k, e, s);
    const double direct = route == kDirectRoute ? s : 0.0;
    const double mono = distortions + direct;
    StereoSample out;
    out.right = (mono + flanger.right) + chorus.right;
    out.left = (mono + flanger.left) + chorus.left;
    return out;
}

// Slot 2 on the pair `in` while one of its effects runs or still has lines to
// silence.
[[gnu::noinline]] SlotTwoOutput RunSlotTwo(KernelState* k, const EffectsBlock& e, StereoSample in) {
    EffectsState& fx = k->effects;
    const int32_t path = e.path;

    SlotTwoOutput out;
    out.direct = (path >= kDirectPath && path < kDelayPath) ? in : kSilence;

    const StereoSample delayIn = (path >= kDelayPath && path < kReverbPath) ? in : kSilence;
    if (e.echo.runs) {
        out.delay =
            EchoStep(e.echo, &fx, k->delayClock.now, &k->lines[kEchoLineL], &k->lines[kEchoLineR], delayIn);
        fx.echoSamplesToSilence = e.echo.silenceLength;
    } else {
        SilenceLines(k, kEchoLines, &fx.echoSamplesToSilence);
        fx.echoLowpassL = 0.0;
        fx.echoLowpassR = 0.0;
        out.delay = delayIn;
    }
    // Below a switch of exactly 1 the delay runs but is not heard.
    if (!e.echo.wetPasses) out.delay = delayIn;

    const StereoSample reverbIn = path >= kReverbPath ? in : kSilence;
    if (e.reverb.runs) {
        out.reverb = ReverbStep(k, e.reverb, reverbIn);
        fx.reverbSamplesToSilence = e.reverb.silenceLength;
    } else {
        SilenceLines(k, kReverbLines, &fx.reverbSamplesToSilence);
        for (double& h : fx.reverbDampStates) h = 0.0;
        out.reverb = reverbIn;
    }
    if (!e.reverb.wetPasses) out.reverb = reverbIn;
    return out;
}

}  // namespace

template <typename Math>
StereoSample FxSlot1(KernelState* k, const BlockValues& block, double voiceSignal) {
    const EffectsBlock& e = block.effects;
    // A voice sample that is not an ordinary number counts as silence, so it
    // never reaches a line or a history.
    const double s = GuardFinite(voiceSignal);
    // Silence in, nothing ringing: silence out, and no state would change.
    if (s == 0.0 && e.slotOneCanRest && k->effects.distortionsResting) return kSilence;
    // The direct route with nothing else running or ringing: RunSlotOne would
    // add only zeros to s (exactly s, as s is not 0 here).
    if (e.route == kDirectRoute && e.slotOneCanRest && k->effects.distortionsResting) return {s, s};
    return RunSlotOne<Math>(k, e, s);
}

template StereoSample FxSlot1<ExactMath>(KernelState*, const BlockValues&, double);
template StereoSample FxSlot1<FastMath>(KernelState*, const BlockValues&, double);

SlotTwoOutput FxSlot2(KernelState* k, const BlockValues& block, StereoSample in) {
    const EffectsBlock& e = block.effects;
    const EffectsState& fx = k->effects;
    if (e.echo.runs || e.reverb.runs || fx.echoSamplesToSilence > 0 || fx.reverbSamplesToSilence > 0) {
        return RunSlotTwo(k, e, in);
    }
    // Neither effect runs and their lines and filter states are silent
    // already: the chosen path carries the pair, the others 0.
    SlotTwoOutput out{};
    if (e.path >= kReverbPath) {
        out.reverb = in;
    } else if (e.path >= kDelayPath) {
        out.delay = in;
    } else if (e.path >= kDirectPath) {
        out.direct = in;
    }
    return out;
}
