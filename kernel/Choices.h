#pragma once
// The numbers behind the kernel's choice parameters, which both the kernel and
// the plug-in read: slot-1 routes, slot-2 paths, sequencer modes and the key
// windows that choose a bank.

#include <cstdint>

// ---- effect slot 1 (FXSlot1Selector): the route is int(selector + 0.01), so
// a host value a hair below a whole number still means it.
constexpr double kSlotOneSelectorLift = 0.01;
constexpr int32_t kDirectRoute = 1;  // no effect: the voice passes as it is
constexpr int32_t kChorusRoute = 2;
constexpr int32_t kFlangerRoute = 3;
constexpr int32_t kTubeRoute = 4;
constexpr int32_t kTransistorRoute = 5;
constexpr int32_t kFoldbackRoute = 6;
constexpr int32_t kBitcrushRoute = 7;  // and every route above
constexpr int32_t kNumSlotOneRoutes = 7;

// ---- effect slot 2 (FXSlot2Selector): the path is int(selector), no lift.
constexpr int32_t kDirectPath = 1;
constexpr int32_t kDelayPath = 2;
constexpr int32_t kReverbPath = 3;  // and every path above
constexpr int32_t kNumSlotTwoPaths = 3;

// ---- sequencer modes (SequencerMode, a whole number 0..2)
constexpr int32_t kModeKeysPlay = 0;          // keys play the voice
constexpr int32_t kModeKeysTranspose = 1;     // keys transpose the running pattern
constexpr int32_t kModeKeyTriggeredBank = 2;  // a window of keys chooses and gates the bank

// ---- the key window: eight keys from a base chosen by SequencerKtgSet (0, 1,
// 2); key base + n plays bank n.
constexpr int32_t kNumKeyWindowSets = 3;
constexpr int32_t kKeyWindowBases[kNumKeyWindowSets] = {60, 72, 84};
constexpr int32_t kKeyWindowKeys = 8;
