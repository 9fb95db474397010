// Voice stages that set pitch and modulation: the slow random drift of pitch
// and cutoff, the cutoff smoothing, the glide, the triangle LFO and the pitch
// sum; and the frame of the sound path (oscillator, filters, amplifier).
//
// Pitches are on the kernel's pitch scale (0.1 an octave, 0 at 13.75 Hz).

#include <cmath>

#include "kernel/Stages.h"
#include "kernel/Units.h"
#include "kernel/VoiceStages.h"

namespace {

constexpr double kDriftRateHz = 0.43;         // sample-and-hold clock of the drift
constexpr double kDriftDepthMin = 0.00015;    // pitch scale: 1.8 cents
constexpr double kDriftDepthRange = 0.00035;  // up to 0.0005: 6 cents
constexpr double kDriftSmoothingSeconds = 1.0;
constexpr double kControlSmoothingSeconds = 0.01;  // cutoff and tuning
constexpr double kGlideSecondsRange = 0.35;        // glide time constant 0.01..0.36 s
constexpr double kGlideSecondsMin = 0.01;
constexpr double kLfoRateRangeHz = 19.95;  // 0.05..20 Hz
constexpr double kLfoRateMinHz = 0.05;
constexpr double kCutoffScale = 0.532;  // cutoff control to cutoff sum
constexpr double kCutoffOffset = 0.22;
constexpr double kTuningScale = kPitchPerOctave;  // MainTuning +-1 is +-1 octave
constexpr double kVoicePitchMax = 1.050636;       // 20 kHz
constexpr double kHighPassMaxHz = 100.0;
constexpr double kHighPassGainLimit = 1e12;  // tan() this large means a cutoff at half the rate

inline double P(double x) { return GuardFinite(x); }

// phase := increment + phase, wrapped into [0, 1).
inline double StepPhase(double* phase, double increment) {
    double p = increment + *phase;
    if (!(p >= 0.0 && p < 1.0)) p -= std::floor(p);
    *phase = p;
    return p;
}

}  // namespace

void SetupVoiceBlock(const KernelState* k, const BlockValues& /*block*/, VoiceBlock* vb) {
    const double* v = k->values;
    const double sr = k->kernelSampleRate;
    vb->sampleRate = sr;
    vb->inverseSampleRate = k->inverseSampleRate;
    vb->halfSampleRate = 0.5 * sr;
    vb->driftDepth = P(Clamp01(v[Param::ACSCmpDriftAmt])) * kDriftDepthRange + kDriftDepthMin;
    vb->driftPhaseIncrement = kDriftRateHz * k->inverseSampleRate;
    vb->oneSecondFollow = FollowCoefficient(kDriftSmoothingSeconds * sr);
    vb->tenMillisecondFollow = FollowCoefficient(kControlSmoothingSeconds * sr);
    const double slide = v[Param::OscSlideTime];
    vb->glideSeconds = P(slide * slide * slide) * kGlideSecondsRange + kGlideSecondsMin;
    // At rates below 200 Hz a high cutoff lies above half the rate, where tan()
    // turns negative or infinite and the one-pole would run away: it is off there.
    const double cutoff = Clamp01(v[Param::DcBlockFilterCutoff]);
    const double highPassGain = (sr == 0.0) ? 0.0 : std::tan(cutoff * kHighPassMaxHz * kFormulaPi / sr);
    vb->highPassGain = (highPassGain >= 0.0 && highPassGain < kHighPassGainLimit) ? highPassGain : 0.0;
    vb->polarity = 2.0 * Clamp01(v[Param::VCAPolarityInversion]) - 1.0;
    const DelayLine* lines = k->lines;
    vb->combLinesAlike = DelayLinesAlike(lines[kCombShaperLineSaw1], lines[kCombShaperLineSaw2]) &&
                         DelayLinesAlike(lines[kCombShaperLineSaw1], lines[kCombShaperLineAdditive1]) &&
                         DelayLinesAlike(lines[kCombShaperLineSaw1], lines[kCombShaperLineAdditive2]);
    vb->pulseLinesAlike = DelayLinesAlike(lines[kPulseShaperLineSaw], lines[kPulseShaperLineAdditive]);
}

template <typename Math>
void DriftAndCutoff(KernelState* k, const BlockValues& block, SampleSignals* s) {
    VoiceState& st = k->voice;
    const VoiceBlock& vb = block.voice;

    // The noise generator steps exactly once per running sample.
    const double noise = NextNoiseSample(&k->noise);
    const double phase = StepPhase(&st.driftPhase, vb.driftPhaseIncrement);
    if (st.previousDriftPhase <= 0.5 && phase > 0.5) {
        // Pitch and cutoff hold different draws: this sample's and the one before.
        st.heldPitchNoise = noise;
        st.heldCutoffNoise = st.lastNoise;
    }
    st.previousDriftPhase = phase;
    const double pitchNoise = Follow<Math>(&st.smoothedPitchNoise, st.heldPitchNoise, vb.oneSecondFollow);
    const double cutoffNoise = Follow<Math>(&st.smoothedCutoffNoise, st.heldCutoffNoise, vb.oneSecondFollow);
    s->pitchDrift = pitchNoise * vb.driftDepth;
    s->cutoffDrift = cutoffNoise * vb.driftDepth;
    st.lastNoise = noise;

    Follow<Math>(&st.smoothedCutoff, BankValue(k, Family::FilterCutoff, s->bank), vb.tenMillisecondFollow);
}

void RefreshVoiceBank(const KernelState* k, const BlockValues& block, int32_t bank) {
    VoiceBankValues& v = block.voiceBank;
    v.bank = bank;
    SetupFilterEnvelopeBank(k, block, bank, &v);
    const double rateControl = Clamp01(BankValue(k, Family::ModLFORate, bank));
    const double rateSquared = rateControl * rateControl;
    const double rateHz = P(rateSquared * rateSquared) * kLfoRateRangeHz + kLfoRateMinHz;
    v.lfoIncrement = rateHz * block.voice.inverseSampleRate;
    v.cutoffModAmount = Clamp01(BankValue(k, Family::FilterCutoffModAmt, bank));
    v.tuningTarget = BankValue(k, Family::MainTuning, bank) * kTuningScale;
    v.waveform = BankValue(k, Family::OscWaveform, bank);
    v.waveformModAmount = Clamp01(BankValue(k, Family::OscWaveformModAmt, bank));
    v.waveshaper = BankValue(k, Family::OscWaveshaper, bank);
    v.waveshaperModAmount = Clamp01(BankValue(k, Family::OscWaveshaperModAmt, bank));
}

template <typename Math>
void GlideLfoPitch(KernelState* k, const BlockValues& block, SampleSignals* s) {
    VoiceState& st = k->voice;
    const VoiceBlock& vb = block.voice;
    const VoiceBankValues& bank = VoiceBankFor(k, block, s->bank);

    // Glide: a count of at most one sample (no slide) jumps to the target.
    if (!(s->voiceSlide == block.glideSlide)) {
        block.glideSlide = s->voiceSlide;
        block.glideFollow = FollowCoefficient(vb.glideSeconds * s->voiceSlide * vb.sampleRate);
    }
    const double glided = Follow<Math>(&st.glidedPitch, s->pitchTarget, block.glideFollow);

    // Triangle LFO, -0.5..0.5, starting at -0.5 at phase 0.
    const double lfoPhase = StepPhase(&st.lfoPhase, bank.lfoIncrement);
    const double triangle = (lfoPhase < 0.5) ? lfoPhase * 2.0 : 1.0 - (lfoPhase - 0.5) * 2.0;
    const double lfo = triangle - 0.5;

    const double cutoffModulation = bank.cutoffModAmount * lfo;
    s->cutoffBase = P(st.smoothedCutoff + cutoffModulation) * kCutoffScale + kCutoffOffset;

    // Pitch sum, held to 13.75 Hz .. 20 kHz (a NaN counts as the bottom).
    const double tuning = Follow<Math>(&st.smoothedTuning, bank.tuningTarget, vb.tenMillisecondFollow);
    double pitch = tuning + s->pitchDrift + glided;
    if (!(pitch > 0.0)) pitch = 0.0;
    if (pitch >= kVoicePitchMax) pitch = kVoicePitchMax;
    s->voicePitch = pitch;

    s->modulatedOscWaveform = Clamp01(bank.waveform + bank.waveformModAmount * lfo);
    s->modulatedOscWaveshaper = Clamp01(bank.waveshaper + bank.waveshaperModAmount * lfo);
}

template <typename Math>
void OscillatorFilterVca(KernelState* k, const BlockValues& block, SampleSignals* s) {
    const VoiceBlock& vb = block.voice;
    const double osc = Oscillator<Math>(k, vb, *s);
    const double highPassed = DcBlockFilter<Math>(k, vb, osc);
    const double filtered = LadderFilter<Math>(k, vb, *s, highPassed);
    s->voiceSignal = Vca(k, vb, *s, filtered);
}

template void DriftAndCutoff<ExactMath>(KernelState*, const BlockValues&, SampleSignals*);
template void DriftAndCutoff<FastMath>(KernelState*, const BlockValues&, SampleSignals*);
template void GlideLfoPitch<ExactMath>(KernelState*, const BlockValues&, SampleSignals*);
template void GlideLfoPitch<FastMath>(KernelState*, const BlockValues&, SampleSignals*);
template void OscillatorFilterVca<ExactMath>(KernelState*, const BlockValues&, SampleSignals*);
template void OscillatorFilterVca<FastMath>(KernelState*, const BlockValues&, SampleSignals*);

void CloseVoice(KernelState* k) {
    // A silent voice starts its next note with the output saturator at rest.
    ClearSaturator(&k->voice.ladderSaturator);
}
