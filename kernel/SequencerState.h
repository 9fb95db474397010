#pragma once
// State of the kernel's first stages: pattern select, clock, step sequencer and
// the two envelopes. Every field is 0 after a reset.

#include <cstdint>

struct PatternSelectState {
    double previousKeyNumber;
    double previousModeInteger;
    double previousWindowSet;
    double ktgRearm;            // 1 after a mode or window change until a window key is taken
    double previousWindowHit;
    double ktgLatchedBank;      // bank 0..7 last taken from the key window
};

struct ClockState {
    double previousBarPulse;
    double stepPhase;           // 0 <= phase < 1 within the current clock step
    double previousClockPulse;
    double swingCount;          // pulse rises counted 1, 2, 1, 2 ...; 0 while the key is up
    double previousSwungPulse;
};

struct SequencerState {
    double stepCounter;          // playing step 1..SequencerSteps; 0 while the key is up
    double stepAccentCountdown;  // samples left of the step accent
    double gateLengthCountdown;  // samples left of the step gate
    double previousVelocityAccentFlag;
    double previousVelocitySlideFlag;
    double keyAccentCountdown;
    double keySlideCountdown;
    double transposeTarget;      // pitch taken at the last step start (pattern modes)
    double ktgTarget;            // pitch taken at the last step start (key-window mode)
};

// Stages of an envelope.
enum EnvelopeStage : int32_t { kEnvIdle = 0, kEnvAttack = 1, kEnvDecay = 2, kEnvFloor = 3, kEnvRelease = 4 };

struct EnvelopeState {
    double stage;               // EnvelopeStage
    double time;                // 0..1 in attack and decay, 0..3 in release
    double level;               // level before the output slew
    double attackStartLevel;
    double releaseStartLevel;
    double previousGate;        // clamped gate of the previous running sample
    double slewedLevel;         // state of the output smoother
};
