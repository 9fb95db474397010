#pragma once
// What hosts are told about the parameters beyond name and range, in one
// table: which ones hold only whole values (switches and choices: a host's
// slider lands on the nearest whole value, and a host may show their steps)
// and which ones the plug-in writes itself (not for hosts to automate). The
// plug-in applies the table to its IParams at construction; every host
// wrapper then reads the IParams (IsWholeValued, GetStepCount, CanAutomate).
//
// Threads: constant data; any thread.

#include <cstdint>

#include "kernel/ParamIndex.h"

struct HostParamRange {
    int16_t first;
    int16_t count;  // consecutive indices from `first`
};

// Every parameter the editor shows as a switch or a button, and the choices
// among whole values (effect slots, preset number, the note the plug-in holds).
inline constexpr HostParamRange kWholeValuedParams[] = {
    {Param::ACSCmpDriftAmt, 1},
    {Family::ClockGenBeatDivider, kernel_params::kNumBanks},
    {Family::ClockGenMode, kernel_params::kNumBanks},
    {Param::ClockGenTempoExtOffOn, 1},
    {Param::FXSlot1BitcrushDistOffOn, 1},
    {Param::FXSlot1ChorusOffOn, 1},
    {Param::FXSlot1FlangerOffOn, 1},
    {Param::FXSlot1FoldbackDistOffOn, 1},
    {Param::FXSlot1Selector, 1},
    {Param::FXSlot1TransistorDistOffOn, 1},
    {Param::FXSlot1TubeDistOffOn, 1},
    {Param::FXSlot2DelayOffOn, 1},
    {Param::FXSlot2ReverbOffOn, 1},
    {Param::FXSlot2Selector, 1},
    {Param::MidiChannelInput, 1},
    // PresetBackward .. SceneSelector: buttons, file commands, preset number, bank.
    {Param::PresetBackward, Param::SceneSelector - Param::PresetBackward + 1},
    {Family::SeqAccentStep01, kernel_params::kNumSteps* kernel_params::kNumBanks},
    {Family::SeqGateStep01, kernel_params::kNumSteps* kernel_params::kNumBanks},
    {Family::SeqOctaveStep01, kernel_params::kNumSteps* kernel_params::kNumBanks},
    {Family::SeqSlideStep01, kernel_params::kNumSteps* kernel_params::kNumBanks},
    {Param::SequencerKtgSet, 1},
    {Param::SequencerMode, 1},
    {Family::SequencerSteps, kernel_params::kNumBanks},
    {Param::SynthpanelSwitch, 1},
    {Param::VCAPolarityInversion, 1},
    {Param::VCASmooth, 1},
    {Param::Voice00_NoteGate, 3},  // gate, note number, velocity
};

// Written by the plug-in itself: the host tempo every block, the note
// parameters from MIDI.
inline constexpr HostParamRange kPluginWrittenParams[] = {
    {Param::HostTempoBpm, 1},
    {Param::Voice00_NoteGate, 3},
};

template <size_t N>
constexpr bool InHostParamTable(const HostParamRange (&table)[N], int paramIdx) {
    for (const HostParamRange& r : table) {
        if (paramIdx >= r.first && paramIdx < r.first + r.count) return true;
    }
    return false;
}
