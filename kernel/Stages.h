#pragma once
// The render stages of the kernel and the values that pass between them.
// Internal to the kernel (and its tests).

#include <cmath>
#include <cstdint>

#include "kernel/Kernel.h"
#include "kernel/MathForms.h"

// The clock's values for one bank; they depend only on parameters, so they are
// worked out once per call for each bank that plays in it.
struct ClockBankValues {
    int32_t bank;  // -1 while nothing is cached
    double samplesPerStep;
    double swingDelay;      // samples
    double phaseIncrement;  // clock steps per sample
    double slideReadDelay;  // samples, half a step: the slide's lag (clamped once when fixed)
    bool slideReadFixed;    // FixDelay took it: ReadFixedDelay reads the slide line
};

// The voice's values for one bank (they depend only on parameters and the
// rate), worked out once per call for each bank that plays in it.
struct VoiceBankValues {
    int32_t bank;                    // -1 while nothing is cached
    double filterDecayIncrement[2];  // per sample, the filter decay without and with accent
    double filterEnvDepth;           // filter envelope's share of the cutoff
    double accentAmount;             // FilterAmpAccentAmt
    double accentFollow;             // smoother coefficient of the accent's cutoff lag
    double lfoIncrement;             // ModLFO phase per sample
    double cutoffModAmount;          // 0..1, the LFO's share of the cutoff
    double tuningTarget;             // pitch scale, MainTuning * 0.1
    double waveform;                 // OscWaveform, unclamped
    double waveformModAmount;        // 0..1
    double waveshaper;               // OscWaveshaper, unclamped
    double waveshaperModAmount;      // 0..1
};

// Values computed once per render call from the parameters.
struct BlockValues {
    double clockTempo;          // BPM
    double keyPitch;            // the key on the pitch scale (0.1 an octave, 0 at 13.75 Hz)
    int32_t keyNumber;          // note number, truncated
    int32_t keyGateInput;       // note gate, truncated
    int32_t modeInteger;        // SequencerMode, truncated
    int32_t modeNumber;         // SequencerMode + 1, truncated: 1 key play, 2 transpose, 3 key window
    int32_t windowSet;          // SequencerKtgSet, truncated
    int32_t sceneBank;          // SceneSelector, truncated
    double velocity;            // Voice00_NoteVelocity, unconverted
    double velocityAccentFlag;  // 1 for velocities 110..119 and from 120
    double velocitySlideFlag;   // 1 for velocities 100..109 and from 120
    mutable ClockBankValues clockBank;
    // The pattern select inputs are constant within a call, so after its first
    // sample the choice of bank and key gate stands for the rest of the call.
    mutable bool patternSettled;
    mutable int32_t settledPlayingBank;
    mutable int32_t settledKeyGate;
    double mainVolume;
    double vcaSmooth;
    double envFilterDecayMin;
    double vcaAttackBase;          // s, the amplifier attack from level 0
    double vcaDecayIncrement;      // per sample, the amplifier decay
    double filterDecayMinimum;     // m of the filter decay time
    double releaseSlewFall;        // samples, the 1 ms fall of the envelopes' output slew
    double releaseSlewFallFollow;  // smoother coefficient of that fall
    mutable VoiceBankValues voiceBank;
    // The glide's smoother coefficient for the last slide value seen in this
    // call: the slide holds for whole steps, so the division is rarely needed.
    mutable double glideSlide;  // NaN while nothing is cached
    mutable double glideFollow;
    VoiceBlock voice;
    EffectsBlock effects;
};

// Signals of one sample; nothing here is kept between samples.
struct SampleSignals {
    int32_t playingBank;  // 0..7 (anything else plays bank A)
    int32_t bank;         // the bank whose values this sample reads, 0..7
    int32_t keyGate;
    double keyPitch;
    double samplesPerStep;
    int32_t stepStart;
    double voiceGate;
    double voiceAccent;
    double voiceSlide;
    double pitchTarget;
    double vcaLevel;
    double filterLevel;  // F, the filter envelope's output
    double filterEnvMod;
    double accentCutoffBoost;
    double accentLevelBoost;
    double pitchDrift;  // the drift's share of the voice pitch
    double cutoffBase;
    double cutoffDrift;
    double voicePitch;
    double modulatedOscWaveform;
    double modulatedOscWaveshaper;
    double voiceSignal;
};

struct StereoSample {
    double left;
    double right;
};

// The three pairs that leave effect slot 2; at most one of them is not 0.
struct SlotTwoOutput {
    StereoSample direct;
    StereoSample delay;
    StereoSample reverb;
};

// Member of bank `bank` of the family whose bank-A index is `family`.
inline double BankValue(const KernelState* k, int32_t family, int32_t bank) {
    return k->values[family + bank];
}

// The per-sample step that covers `seconds`: 1 / (seconds * rate), 0 for 0.
inline double InverseSampleTime(const KernelState* k, double seconds) {
    const double p = seconds * k->kernelSampleRate;
    return (p == 0.0) ? 0.0 : 1.0 / p;
}

// The output limit: each channel may exceed full scale by 20 percent. A NaN
// never reaches the host: it becomes 0.
inline double LimitOutput(double x) {
    if (std::fabs(x) < 1.2) return x;  // the common case, tested first
    if (x <= -1.2) return -1.2;
    if (x >= 1.2) return 1.2;
    if (x != x) return 0.0;
    return x;
}

// ---- block set-up
void BlockSetup(KernelState* k, BlockValues* block);
void SetupEnvelopeBlock(const KernelState* k, BlockValues* block);
void SetupVoiceBlock(const KernelState* k, const BlockValues& block, VoiceBlock* voice);
void SetupEffectsBlock(const KernelState* k, const BlockValues& block, EffectsBlock* effects);

// Works out block.voiceBank for `bank`.
void RefreshVoiceBank(const KernelState* k, const BlockValues& block, int32_t bank);
// The voice values of `bank` for this call (cached in block.voiceBank). Several
// stages ask for them every sample, so the cache hit is inline.
inline const VoiceBankValues& VoiceBankFor(const KernelState* k, const BlockValues& block, int32_t bank) {
    if (block.voiceBank.bank != bank) RefreshVoiceBank(k, block, bank);
    return block.voiceBank;
}
// The envelopes' and the accent's share of those values.
void SetupFilterEnvelopeBank(const KernelState* k, const BlockValues& block, int32_t bank,
                             VoiceBankValues* v);

// ---- stages, in the order a sample runs them
// Stages that take a math form `Math` (kernel/MathForms.h) are compiled in both
// forms: FastMath is what RenderKernel plays (inside its flush-to-zero modes),
// ExactMath the reference form, which a stage called on its own defaults to.
void PatternSelect(KernelState* k, const BlockValues& block, SampleSignals* s);
void ClockGenerator(KernelState* k, const BlockValues& block, SampleSignals* s);
void StepSequencer(KernelState* k, const BlockValues& block, SampleSignals* s);
template <typename Math = ExactMath>
void VCAEnvelope(KernelState* k, const BlockValues& block, SampleSignals* s);
// Drift of pitch and cutoff (steps the noise generator) and the cutoff smoothing.
template <typename Math = ExactMath>
void DriftAndCutoff(KernelState* k, const BlockValues& block, SampleSignals* s);
template <typename Math = ExactMath>
void FilterEnvelope(KernelState* k, const BlockValues& block, SampleSignals* s);
template <typename Math = ExactMath>
void AccentBoost(KernelState* k, const BlockValues& block, SampleSignals* s);
// Glide, ModLFO and PitchSum.
template <typename Math = ExactMath>
void GlideLfoPitch(KernelState* k, const BlockValues& block, SampleSignals* s);
// Oscillator, DcBlockFilter, LadderFilter and VCA: sets s->voiceSignal.
template <typename Math = ExactMath>
void OscillatorFilterVca(KernelState* k, const BlockValues& block, SampleSignals* s);
// What the voice stages do on a sample in which the voice gate is closed.
void CloseVoice(KernelState* k);
// The frame's part of a closed-gate sample: kept level, envelope gates, CloseVoice.
void CloseVoiceForSample(KernelState* k);
// True when, with the key up, pattern select, clock and sequencer have reached
// the point where every further sample of this call repeats the last one: the
// clock stopped, no countdown left, the lines last written with 0.
bool SequencerIsResting(const KernelState* k, const BlockValues& block);
// One sample of the first stages at that resting point: exactly what the
// stages would do (the voice gate stays closed; the frame closes the voice).
void RestingSequencerSample(KernelState* k, const BlockValues& block);
template <typename Math = ExactMath>
StereoSample FxSlot1(KernelState* k, const BlockValues& block, double voiceSignal);
SlotTwoOutput FxSlot2(KernelState* k, const BlockValues& block, StereoSample in);

// RenderKernel in the math form `Math`: RenderKernel is RenderKernelWith<FastMath>;
// the tests render RenderKernelWith<ExactMath> as the reference.
template <typename Math>
int32_t RenderKernelWith(KernelState* k, double** inputs, double** outputs, int32_t frames);

// ---- the smoother shared by the envelopes and the voice stages
// It runs several times per sample, so it is inline; where its counts hold for
// a whole call, the caller works the coefficient out once per call.

// The smoother's coefficient for a count of `samples`: 1 / max(|samples|, 1)
// (1 for a NaN count), without a division for the common count of at most 1.
inline double FollowCoefficient(double samples) {
    const double count = std::fabs(samples);
    return (count > 1.0) ? 1.0 / count : 1.0;
}

// One step of the smoother with its coefficient: moves the state towards x.
// Its state is flushed as the math form `Math` does it.
template <typename Math = ExactMath>
inline double Follow(double* state, double x, double coefficient) {
    const double y = Math::Flush(*state + (x - *state) * coefficient);
    *state = y;
    return y;
}

// Follows x with separate rise and fall counts (in samples); flushes its state.
inline double Smoother(double* state, double x, double riseCount, double fallCount) {
    return Follow(state, x, FollowCoefficient((x > *state) ? riseCount : fallCount));
}
