#pragma once
// Constants and conversions that several stages of the kernel share: the pi
// its formulas are written with, the pitch scale and its frequency law, the
// semitone and the key-number law.
//
// The pitch scale: a pitch p stands for 13.75 * 2^(10 p) Hz, so 0.1 is one
// octave and 0 is 13.75 Hz (A four octaves below 220 Hz).

#include <cmath>

#include "kernel/Primitives.h"

// pi as the filter, high-pass and echo formulas are written (13 decimals).
// The cosine table is filled with the full double-precision pi instead.
constexpr double kFormulaPi = 3.1415926535898;

constexpr double kPitchBaseHz = 13.75;           // frequency of pitch 0
constexpr double kOctavesPerPitchUnit = 10.0;    // pitch 1 is ten octaves up
constexpr double kPitchPerOctave = 0.1;          // 1 / kOctavesPerPitchUnit
constexpr double kSemitone = 0.083333333333333;  // octaves, 1/12 as the step pitch is quantised
constexpr double kSemitonesPerOctave = 12.0;

// Key numbers: key 69 sounds 440 Hz, and a key is a semitone.
constexpr double kConcertPitchHz = 440.0;
constexpr double kConcertPitchKey = 69.0;
constexpr double kLogPerSemitone = 0.057762265;        // ln 2 / 12, as the key law is written
constexpr double kLog10PitchBase = 1.13830269817;      // log10(13.75)
constexpr double kOctavesPerDecade = 3.3219280949313;  // log2(10)
constexpr double kSilentKeyPitch = -1111.1111 * 0.1;   // the pitch of a key whose frequency is not positive

// Frequency in Hz of a pitch, by the exp2 of the math form `Math` (ExactMath:
// pow(2, x)); 0 where the power is NaN, infinite or at least 2^1023.
template <typename Math>
inline double PitchToHz(double pitch) {
    return GuardFinite(Math::Exp2(kOctavesPerPitchUnit * pitch)) * kPitchBaseHz;
}

// Frequency in Hz of a (fractional) key number.
inline double KeyToHz(double key) {
    return kConcertPitchHz * std::exp((key - kConcertPitchKey) * kLogPerSemitone);
}

// The pitch of a frequency in Hz; a frequency that is not positive gives the
// silent pitch far below the audible range.
inline double HzToPitch(double hz) {
    return hz > 0.0 ? (std::log10(hz) - kLog10PitchBase) * kOctavesPerDecade * kPitchPerOctave
                    : kSilentKeyPitch;
}
