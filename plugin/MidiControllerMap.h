#pragma once
// MIDI controllers that move parameters. A row names one parameter or a
// per-bank family (eight consecutive indices, bank A first); a family row sets
// all eight banks whatever bank is selected. Controllers 64 (sustain pedal) and
// 123 (all notes off) are handled by the note logic, every other number is ignored.
//
// Threads: constant data; any thread (the plug-in reads it under PluginLock).

#include <cstdint>

#include "kernel/ParamIndex.h"

struct MidiControllerRow {
    uint8_t controller;
    int16_t firstParam;
    uint8_t numParams;  // 1, or kNumBanks for a family
};

inline constexpr uint8_t kSustainPedalController = 64;
inline constexpr uint8_t kAllNotesOffController = 123;

inline constexpr MidiControllerRow kMidiControllerMap[] = {
    {1, Param::SceneSelector, 1},
    {7, Param::MainVolume, 1},
    {9, Param::ClockGenTempoAmt, 1},
    {11, Param::FilterAmpAccentAmt_A, kernel_params::kNumBanks},
    {14, Param::FilterEnvModAmt_A, kernel_params::kNumBanks},
    {15, Param::EnvFilterDecayMin, 1},
    {70, Param::ModLFORate_A, kernel_params::kNumBanks},
    {71, Param::FilterResonance_A, kernel_params::kNumBanks},
    {74, Param::FilterCutoff_A, kernel_params::kNumBanks},
    {75, Param::OscWaveform_A, kernel_params::kNumBanks},
    {76, Param::OscWaveformModAmt_A, kernel_params::kNumBanks},
    {77, Param::OscWaveshaper_A, kernel_params::kNumBanks},
    {78, Param::OscWaveshaperModAmt_A, kernel_params::kNumBanks},
    {79, Param::FilterCutoffModAmt_A, kernel_params::kNumBanks},
    {80, Param::EnvFilterDecay_A, kernel_params::kNumBanks},
    {81, Param::DcBlockFilterCutoff, 1},
    {84, Param::OscSlideTime, 1},
    {94, Param::MainTuning_A, kernel_params::kNumBanks},
};

// The row of a controller number, or null.
constexpr const MidiControllerRow* FindMidiControllerRow(int controller) {
    for (const MidiControllerRow& row : kMidiControllerMap) {
        if (row.controller == controller) return &row;
    }
    return nullptr;
}
