// Kernel lifecycle, parameter entry and the per-sample render frame.

#include "kernel/Kernel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/Stages.h"
#include "kernel/Units.h"

using namespace kernel_params;

namespace {

const char* const kInputNames[2] = {"in1", "in2"};
const char* const kOutputNames[2] = {"audio_out_1", "audio_out_2"};

// Longest delay of each line for a sample rate `sr`, in samples: a fraction of
// the rate (fraction dropped) or a fixed count.
int32_t MaximumDelayFor(int32_t line, double sr) {
    switch (line) {
        case kFlangerLineR:
        case kFlangerLineL:
            return TruncateToInt(sr * 0.1);
        case kEchoLineR:
        case kEchoLineL:
            return 500000;
        case kCombShaperLineAdditive2:
        case kCombShaperLineSaw1:
        case kCombShaperLineSaw2:
        case kCombShaperLineAdditive1:
            return 20000;
        case kReverbAllpassL2:
        case kReverbAllpassR2:
            return TruncateToInt(sr * 0.5);
        case kReverbAllpassR3:
        case kReverbAllpassR1:
        case kReverbAllpassL1:
        case kReverbAllpassL3:
            return TruncateToInt(sr * 0.25);
        case kReverbInputAllpass:
            return TruncateToInt(sr * 0.125);
        default:
            return TruncateToInt(sr);
    }
}

bool IsUsableRate(double sr) { return std::isfinite(sr) && sr > 0.0; }

}  // namespace

KernelState* CreateKernel(double sampleRate) {
    if (!IsUsableRate(sampleRate)) return nullptr;
    // calloc gives the all-zero record the construction step asks for.
    auto* k = static_cast<KernelState*>(std::calloc(1, sizeof(KernelState)));
    if (k == nullptr) return nullptr;
    BuildCosineTable(&k->cosineTable);
    if (k->cosineTable.buffer.data == nullptr) {
        std::free(k);
        return nullptr;
    }
    k->noiseSeed = TakeNoiseSeed();
    ResetKernel(k, sampleRate, kKernelVectorSize);

    k->inputNames = kInputNames;
    k->outputNames = kOutputNames;
    k->numInputs = 2;
    k->numOutputs = 2;
    k->sampleRate = sampleRate;
    k->vectorSize = kKernelVectorSize;

    auto* table = static_cast<KernelParamDescriptor*>(std::calloc(kNumParams, sizeof(KernelParamDescriptor)));
    if (table == nullptr) {
        DestroyKernel(k);
        return nullptr;
    }
    k->params = table;
    k->numParams = kNumParams;
    for (int32_t i = 0; i < kNumParams; ++i) {
        KernelParamDescriptor& d = table[i];
        // The default is read back from the freshly reset record, so the
        // defaults live in one place: the reset.
        d.defaultValue = k->values[i];
        d.reference = nullptr;
        d.firstFlag = 0;
        d.secondFlag = 1;
        d.secondMinimum = 0.0;
        d.secondMaximum = 1.0;
        d.minimum = kParamInfos[i].minimum;
        d.maximum = kParamInfos[i].maximum;
        d.name = kParamInfos[i].name;
        d.units = "";
        d.kind = 0;
        d.reserved = 0;
    }
    return k;
}

void ResetKernel(KernelState* k, double sampleRate, int32_t /*vectorSize*/) {
    if (k == nullptr) return;
    // A rate that is not finite and positive is refused: the kernel keeps the
    // rate it had (the very first reset always has a good one).
    const double sr = IsUsableRate(sampleRate) ? sampleRate : k->kernelSampleRate;
    if (!IsUsableRate(sr)) return;
    k->kernelSampleRate = sr;
    k->errorCode = 0;

    k->delayClock.now = 0;
    for (int32_t i = 0; i < kNumDelayLines; ++i) {
        ResetDelayLine(&k->lines[i], MaximumDelayFor(i, sr), &k->delayClock);
    }

    std::memset(k->dcBlockers, 0, sizeof k->dcBlockers);
    std::memset(&k->patternSelect, 0, sizeof k->patternSelect);
    std::memset(&k->clock, 0, sizeof k->clock);
    std::memset(&k->sequencer, 0, sizeof k->sequencer);
    std::memset(&k->vcaEnvelope, 0, sizeof k->vcaEnvelope);
    std::memset(&k->filterEnvelope, 0, sizeof k->filterEnvelope);
    k->accentCutoffSmoothed = 0.0;
    k->keptVcaLevel = 0.0;
    std::memset(&k->voice, 0, sizeof k->voice);
    k->noise.value = k->noiseSeed;
    std::memset(&k->effects, 0, sizeof k->effects);
    k->inverseSampleRate = 1.0 / sr;

    for (int32_t i = 0; i < kNumParams; ++i) k->values[i] = kParamInfos[i].defaultValue;

    CosineOscillator* lfos[4] = {&k->flangerLfoR, &k->flangerLfoL, &k->chorusLfoR, &k->chorusLfoL};
    for (CosineOscillator* lfo : lfos) {
        lfo->phase = 0;
        lfo->increment = 0;
        lfo->phaseScale = 4294967296.0 / sr;
    }
}

void SetKernelParameter(KernelState* k, int32_t index, double value) {
    if (k == nullptr || index < 0 || index >= kNumParams) return;
    // A NaN would poison smoothers, the tempo and the step counter for good.
    if (std::isnan(value)) return;
    const double lo = kParamInfos[index].minimum;
    const double hi = kParamInfos[index].maximum;
    if (lo > value) value = lo;
    else if (value > hi) value = hi;
    k->values[index] = value;
}

double GetKernelParameter(const KernelState* k, int32_t index) {
    if (k == nullptr || index < 0 || index >= kNumParams) return std::nan("");
    return k->values[index];
}

void DestroyKernel(KernelState* k) {
    if (k == nullptr) return;
    FreeSampleBuffer(&k->cosineTable.buffer);
    for (int32_t i = kNumDelayLines - 1; i >= 0; --i) ReleaseDelayLine(&k->lines[i]);
    std::free(k->params);
    std::free(k);
}

// ---------------------------------------------------------------- block set-up

namespace {

constexpr double kInternalTempoSpanBpm = 160.0;  // ClockGenTempoAmt 0..1: 40..200 BPM
constexpr double kInternalTempoMinimumBpm = 40.0;
// Key-play velocities: 100..109 slide, 110..119 accent, 120 and up both.
constexpr double kSlideVelocity = 100.0;
constexpr double kAccentVelocity = 110.0;
constexpr double kSlideAndAccentVelocity = 120.0;

}  // namespace

void BlockSetup(KernelState* k, BlockValues* b) {
    const double* v = k->values;
    k->inverseSampleRate = 1.0 / k->kernelSampleRate;

    const double internalTempo =
        GuardFinite(Clamp01(v[Param::ClockGenTempoAmt])) * kInternalTempoSpanBpm + kInternalTempoMinimumBpm;
    b->clockTempo = internalTempo + (v[Param::HostTempoBpm] - internalTempo) * v[Param::ClockGenTempoExtOffOn];
    b->keyPitch = HzToPitch(KeyToHz(v[Param::Voice00_NoteNumber]));
    b->keyNumber = TruncateToInt(v[Param::Voice00_NoteNumber]);
    b->keyGateInput = TruncateToInt(v[Param::Voice00_NoteGate]);
    b->modeInteger = TruncateToInt(v[Param::SequencerMode]);
    b->modeNumber = TruncateToInt(v[Param::SequencerMode] + 1.0);
    b->windowSet = TruncateToInt(v[Param::SequencerKtgSet]);
    b->sceneBank = TruncateToInt(v[Param::SceneSelector]);
    b->velocity = v[Param::Voice00_NoteVelocity];
    const double velocity = b->velocity;
    b->velocitySlideFlag =
        ((velocity >= kSlideVelocity && velocity < kAccentVelocity) || velocity >= kSlideAndAccentVelocity)
            ? 1.0
            : 0.0;
    b->velocityAccentFlag = ((velocity >= kAccentVelocity && velocity < kSlideAndAccentVelocity) ||
                             velocity >= kSlideAndAccentVelocity)
                                ? 1.0
                                : 0.0;
    b->clockBank.bank = -1;
    b->patternSettled = false;
    b->voiceBank.bank = -1;
    b->glideSlide = std::nan("");
    b->glideFollow = 1.0;
    b->mainVolume = v[Param::MainVolume];
    b->vcaSmooth = v[Param::VCASmooth];
    b->envFilterDecayMin = v[Param::EnvFilterDecayMin];
    SetupEnvelopeBlock(k, b);
    SetupVoiceBlock(k, *b, &b->voice);
    SetupEffectsBlock(k, *b, &b->effects);
}

// ---------------------------------------------------------------- output

namespace {

// Sums the slot-2 pairs, limits them and closes the sample: the read head of
// every delay line moves on by one, written or not.
inline void OutputStage(KernelState* k, const SlotTwoOutput& out, double* left, double* right) {
    const double l = (out.delay.left + out.reverb.left) + out.direct.left;
    const double r = (out.delay.right + out.reverb.right) + out.direct.right;
    AdvanceDelayClock(&k->delayClock);
    *left = LimitOutput(l);
    *right = LimitOutput(r);
}

}  // namespace

// ---------------------------------------------------------------- render

// A sample in which the voice gate is closed: no voice signal, and the voice
// stages stand still.
void CloseVoiceForSample(KernelState* k) {
    k->keptVcaLevel = 0.0;
    // The envelopes forget the gate they saw last, so the next note always
    // makes a rising edge (the voice can stop on the very sample its gate
    // falls, when the volume is 0).
    k->vcaEnvelope.previousGate = 0.0;
    k->filterEnvelope.previousGate = 0.0;
    CloseVoice(k);
}


template <typename Math>
int32_t RenderKernelWith(KernelState* k, double** inputs, double** outputs, int32_t frames) {
    if (k->errorCode != 0) return k->errorCode;
    if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || inputs[1] == nullptr ||
        outputs[0] == nullptr || outputs[1] == nullptr) {
        k->errorCode = KernelErrorNullBuffer;
        return k->errorCode;
    }
    BlockValues block;
    BlockSetup(k, &block);
    if (frames <= 0) return k->errorCode;

    double* outL = outputs[0];
    double* outR = outputs[1];
    // The thread's floating-point modes for this render (the fast form sets
    // flush-to-zero and denormals-are-zero), restored on return.
    [[maybe_unused]] const typename Math::FloatModes floatModes;
    // Once the key is up, the pattern has wound down and the voice is silent,
    // the first stages sit at a fixed point for the rest of the call; only
    // the lines they write still take a 0 per sample. The effects run on.
    bool resting = false;
    for (int32_t i = 0; i < frames; ++i) {
        double voiceSignal = 0.0;
        if (!resting) resting = k->keptVcaLevel == 0.0 && SequencerIsResting(k, block);
        if (resting) {
            RestingSequencerSample(k, block);
            CloseVoiceForSample(k);
        } else {
            // Not cleared: every field is set by the stage that first reads it.
            SampleSignals s;
            PatternSelect(k, block, &s);
            ClockGenerator(k, block, &s);
            StepSequencer(k, block, &s);

            // The voice runs while its gate is up or it is still sounding.
            const bool voiceRuns = s.voiceGate > 0.0 || k->keptVcaLevel > 0.0;
            if (voiceRuns) {
                VCAEnvelope<Math>(k, block, &s);
                DriftAndCutoff<Math>(k, block, &s);
                FilterEnvelope<Math>(k, block, &s);
                AccentBoost<Math>(k, block, &s);
                GlideLfoPitch<Math>(k, block, &s);
                OscillatorFilterVca<Math>(k, block, &s);
                k->keptVcaLevel = s.vcaLevel;
                voiceSignal = s.voiceSignal;
            } else {
                CloseVoiceForSample(k);
            }
        }

        const StereoSample slotOne = FxSlot1<Math>(k, block, voiceSignal);
        const SlotTwoOutput slotTwo = FxSlot2(k, block, slotOne);
        OutputStage(k, slotTwo, &outL[i], &outR[i]);
    }
    return k->errorCode;
}

template int32_t RenderKernelWith<ExactMath>(KernelState*, double**, double**, int32_t);
template int32_t RenderKernelWith<FastMath>(KernelState*, double**, double**, int32_t);

int32_t RenderKernel(KernelState* k, double** inputs, double** outputs, int32_t frames) {
    return RenderKernelWith<FastMath>(k, inputs, outputs, frames);
}
