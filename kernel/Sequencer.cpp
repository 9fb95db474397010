// Pattern select, clock generator and step sequencer: the first three stages
// of every sample. They run whatever the voice does, so the pattern keeps time
// through rests.

#include <cmath>

#include "kernel/Choices.h"
#include "kernel/Stages.h"
#include "kernel/Units.h"

namespace {

constexpr double kKtgBasePitch = 0.40000000008484;  // pitch of key 57 (220 Hz) on the kernel's pitch scale
constexpr double kSwingFraction = 0.3333;           // longest swing, in steps
constexpr double kMinutesPerSecond = 0.016666666666667;

// Lowest key of the eight-key window that chooses the bank; any set other
// than 1 and 2 takes the first window.
inline int32_t KeyWindowBase(int32_t windowSet) {
    return (windowSet >= 1 && windowSet < kNumKeyWindowSets) ? kKeyWindowBases[windowSet]
                                                             : kKeyWindowBases[0];
}

// True when `current` - `previous`, truncated, is exactly 1 (the difference
// lies in [1, 2)): a step from 0 to 1.
inline bool Rises(double current, double previous) {
    const double difference = current - previous;
    return difference >= 1.0 && difference < 2.0;
}

// Counts down by one sample; a count that has run out keeps its last value.
// Returns 1 while the count was still above 0.
inline double RunCountdown(double* count) {
    if (*count > 0.0) {
        *count = FlushDenormal(*count - 1.0);
        return 1.0;
    }
    return 0.0;
}

// A pattern-select sample whose inputs are those of the previous sample of the
// call: the only state it changes is the key-window hit, back to 0.
inline void RepeatSettledPatternSelect(PatternSelectState* st, const BlockValues& b) {
    if (b.modeInteger == kModeKeyTriggeredBank) st->previousWindowHit = 0.0;
}

}  // namespace

void PatternSelect(KernelState* k, const BlockValues& b, SampleSignals* s) {
    PatternSelectState& st = k->patternSelect;
    if (b.patternSettled) {
        // Inputs unchanged since the previous sample of this call: no key
        // change, no re-arm, so no window hit; the bank and gate stand.
        RepeatSettledPatternSelect(&st, b);
        s->playingBank = b.settledPlayingBank;
        s->keyGate = b.settledKeyGate;
        s->bank = (s->playingBank >= 1 && s->playingBank <= 7) ? s->playingBank : 0;
        return;
    }
    const bool keyChanged = TruncateToInt(b.keyNumber - st.previousKeyNumber) != 0;
    st.previousKeyNumber = b.keyNumber;

    if (TruncateToInt(b.modeInteger - st.previousModeInteger) != 0 ||
        TruncateToInt(b.windowSet - st.previousWindowSet) != 0) {
        st.ktgRearm = 1.0;
    }
    st.previousModeInteger = b.modeInteger;
    st.previousWindowSet = b.windowSet;

    if (b.modeInteger != kModeKeyTriggeredBank) {
        s->playingBank = b.sceneBank;
        s->keyGate = b.keyGateInput;
    } else {
        const int32_t base = KeyWindowBase(b.windowSet);
        const bool inWindow = b.keyNumber >= base && b.keyNumber < base + kKeyWindowKeys;
        double hit = 0.0;
        if ((keyChanged || (b.keyGateInput > 0 && st.ktgRearm == 1.0)) && inWindow) {
            hit = 1.0;
            st.ktgRearm = 0.0;
            // Every hit latches its bank, also a hit right after another one.
            st.ktgLatchedBank = static_cast<double>(b.keyNumber - base);
        }
        st.previousWindowHit = hit;
        s->playingBank = TruncateToInt(st.ktgLatchedBank);
        s->keyGate = inWindow ? b.keyGateInput : 0;
    }
    s->bank = (s->playingBank >= 1 && s->playingBank <= 7) ? s->playingBank : 0;
    b.patternSettled = true;
    b.settledPlayingBank = s->playingBank;
    b.settledKeyGate = s->keyGate;
}

void ClockGenerator(KernelState* k, const BlockValues& b, SampleSignals* s) {
    ClockState& st = k->clock;
    const double sr = k->kernelSampleRate;
    s->keyPitch = b.keyPitch;

    ClockBankValues& c = b.clockBank;
    if (c.bank != s->bank) {
        const double mode = BankValue(k, Family::ClockGenMode, s->bank);
        const bool triplets = (mode == 1.0);
        const double stepsPerBeat = triplets ? 3.0 : 4.0;
        const double swingAmount = triplets ? 0.0 : BankValue(k, Family::ClockGenSwingAmt, s->bank);
        const double stepRate = DivideOrZero(stepsPerBeat, BankValue(k, Family::ClockGenBeatDivider, s->bank));
        const double stepsPerMinute = b.clockTempo * stepRate;
        c.bank = s->bank;
        c.samplesPerStep = (stepsPerMinute == 0.0) ? 0.0 : 60.0 / stepsPerMinute * sr;
        c.swingDelay = ClampTo(swingAmount, 0.0, 1.0) * kSwingFraction * c.samplesPerStep;
        c.phaseIncrement = (sr == 0.0) ? 0.0 : stepsPerMinute * kMinutesPerSecond / sr;
        c.slideReadDelay = 0.5 * c.samplesPerStep;
        c.slideReadFixed = FixDelay(k->lines[kSlideLine], &c.slideReadDelay);
    }
    s->samplesPerStep = c.samplesPerStep;

    const double barPulse = k->values[Param::HostBarStartPulse];
    const double barRise = ClampTo(barPulse - st.previousBarPulse, 0.0, 1.0);
    st.previousBarPulse = barPulse;

    const double gate = (s->keyGate > 0) ? 1.0 : 0.0;
    const bool runs = ((1.0 - gate) + barRise) == 0.0;
    if (runs) {
        double phase = FlushDenormal(st.stepPhase + c.phaseIncrement);
        if (phase >= 1.0) phase -= std::floor(phase);
        st.stepPhase = phase;
    } else {
        st.stepPhase = 0.0;
    }
    const double clockPulse = (runs && st.stepPhase < 0.5) ? 1.0 : 0.0;

    if (Rises(clockPulse, st.previousClockPulse)) {
        st.swingCount += 1.0;
        if (st.swingCount > 2.0) st.swingCount = 1.0;
    }
    st.previousClockPulse = clockPulse;
    if (s->keyGate == 0) st.swingCount = 0.0;

    const double readDelay = (s->keyGate != 0 && st.swingCount == 2.0) ? TruncateToInt(c.swingDelay) : 0.0;
    DelayLine* swingLine = &k->lines[kSwingLine];
    const double swungPulse = ReadDelayNearest(swingLine, readDelay);
    WriteDelayLine(swingLine, clockPulse);

    s->stepStart = (swungPulse - st.previousSwungPulse == 1.0) ? 1 : 0;
    st.previousSwungPulse = swungPulse;
}

void StepSequencer(KernelState* k, const BlockValues& b, SampleSignals* s) {
    SequencerState& st = k->sequencer;
    const int32_t bank = s->bank;
    const double sps = s->samplesPerStep;

    if (s->stepStart) {
        st.stepCounter += 1.0;
        if (st.stepCounter > BankValue(k, Family::SequencerSteps, bank)) st.stepCounter = 1.0;
    }
    if (s->keyGate == 0) st.stepCounter = 0.0;

    double pitch = 0.0, octave = 0.0, gate = 0.0, accent = 0.0, slide = 0.0;
    const int32_t step = TruncateToInt(st.stepCounter);
    if (step >= 1 && step <= kernel_params::kNumSteps) {
        const int32_t offset = 8 * (step - 1) + bank;
        pitch = k->values[Family::SeqPitchStep01 + offset];
        octave = k->values[Family::SeqOctaveStep01 + offset];
        gate = k->values[Family::SeqGateStep01 + offset];
        accent = k->values[Family::SeqAccentStep01 + offset];
        slide = k->values[Family::SeqSlideStep01 + offset];
    }

    // Key-play accent and slide come from velocity ranges, for half a step.
    const double slideFlag = b.velocitySlideFlag;
    const double accentFlag = b.velocityAccentFlag;
    if (Rises(accentFlag, st.previousVelocityAccentFlag)) st.keyAccentCountdown = 0.5 * sps;
    const double keyAccentActive = RunCountdown(&st.keyAccentCountdown);
    st.previousVelocityAccentFlag = accentFlag;
    if (Rises(slideFlag, st.previousVelocitySlideFlag)) st.keySlideCountdown = 0.5 * sps;
    const double keySlideActive = RunCountdown(&st.keySlideCountdown);
    st.previousVelocitySlideFlag = slideFlag;

    // The slide value reaches the glide half a step late.
    DelayLine* slideLine = &k->lines[kSlideLine];
    const ClockBankValues& c = b.clockBank;
    const double delayedSlide = c.slideReadFixed
                                    ? ReadFixedDelay(slideLine, k->delayClock.now, c.slideReadDelay)
                                    : ReadDelayInterpolated(slideLine, 0.5 * sps);
    WriteDelayLine(slideLine, slide);

    if (s->stepStart) st.stepAccentCountdown = ClampTo(accent, 0.0, 0.5) * sps;
    const double stepAccentActive = RunCountdown(&st.stepAccentCountdown);
    if (s->stepStart) st.gateLengthCountdown = ClampTo(slide, 0.5, 1.0) * sps;
    const double gateActive = RunCountdown(&st.gateLengthCountdown);

    if (s->stepStart) {
        const double stepOffset =
            (RoundHalfAway(kSemitonesPerOctave * pitch) * kSemitone + octave) * kPitchPerOctave;
        st.transposeTarget = s->keyPitch + stepOffset;
        st.ktgTarget = stepOffset + kKtgBasePitch;
    }

    // modeNumber is the mode + 1 (0 for a negative mode).
    if (b.modeNumber >= kModeKeyTriggeredBank + 1) {
        s->voiceGate = gateActive * gate;
        s->voiceAccent = stepAccentActive;
        s->voiceSlide = delayedSlide;
        s->pitchTarget = st.ktgTarget;
    } else if (b.modeNumber >= kModeKeysTranspose + 1) {
        s->voiceGate = gateActive * gate;
        s->voiceAccent = stepAccentActive;
        s->voiceSlide = delayedSlide;
        s->pitchTarget = st.transposeTarget;
    } else if (b.modeNumber >= kModeKeysPlay + 1) {
        s->voiceGate = s->keyGate;
        s->voiceAccent = keyAccentActive;
        s->voiceSlide = keySlideActive;
        s->pitchTarget = s->keyPitch;
    } else {
        s->voiceGate = 0.0;
        s->voiceAccent = 0.0;
        s->voiceSlide = 0.0;
        s->pitchTarget = 0.0;
    }
}

bool SequencerIsResting(const KernelState* k, const BlockValues& b) {
    // The pattern select choice must be settled for this call (its first
    // sample ran) and give no key gate.
    if (!b.patternSettled || b.settledKeyGate != 0) return false;
    const ClockState& c = k->clock;
    const SequencerState& q = k->sequencer;
    const DelayLine& swing = k->lines[kSwingLine];
    const DelayLine& slide = k->lines[kSlideLine];
    const bool lastWritesZero = (swing.memory == nullptr || swing.memory[swing.writeHead] == 0.0) &&
                                (slide.memory == nullptr || slide.memory[slide.writeHead] == 0.0);
    return lastWritesZero && c.stepPhase == 0.0 && c.previousClockPulse == 0.0 && c.swingCount == 0.0 &&
           c.previousSwungPulse == 0.0 && c.previousBarPulse == k->values[Param::HostBarStartPulse] &&
           q.stepCounter == 0.0 && !(q.stepAccentCountdown > 0.0) && !(q.gateLengthCountdown > 0.0) &&
           !(q.keyAccentCountdown > 0.0) && !(q.keySlideCountdown > 0.0) &&
           q.previousVelocityAccentFlag == b.velocityAccentFlag &&
           q.previousVelocitySlideFlag == b.velocitySlideFlag;
}

void RestingSequencerSample(KernelState* k, const BlockValues& b) {
    RepeatSettledPatternSelect(&k->patternSelect, b);
    WriteDelayLine(&k->lines[kSwingLine], 0.0);
    WriteDelayLine(&k->lines[kSlideLine], 0.0);
}
