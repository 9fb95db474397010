// The parameter-change dispatcher: every change passes to the kernel, choices
// and counts are rounded where they are used, the effect and bank choices
// become the editor's hidden flags, and the command parameters run their
// commands.

#include <cmath>

#include "kernel/Choices.h"
#include "plugin/Voxtrel.h"
#include "presets/PresetLibrary.h"

using namespace kernel_params;

namespace {

// Slot 1 effects 1..7 (FXSlot1Selector): the panel shown and the title.
// Effect 1 is "no effect" and shows no panel.
constexpr int kNumFxSlot1Choices = kNumSlotOneRoutes;
constexpr const char* kFxSlot1Titles[kNumFxSlot1Choices] = {
    "FX Slot 1 : No Effect",  "FX Slot 1 : Chorus",   "FX Slot 1 : Flanger",    "FX Slot 1 : Tube Dist",
    "FX Slot 1 : Solid Dist", "FX Slot 1 : Foldback", "FX Slot 1 : Bitcrusher",
};
constexpr int kNumFxSlot2Choices = kNumSlotTwoPaths;
constexpr const char* kFxSlot2Titles[kNumFxSlot2Choices] = {
    "FX Slot 2 : No Effect",
    "FX Slot 2 : Delay",
    "FX Slot 2 : Reverb",
};

// Counts and choices are whole numbers once this much is added and the
// fraction dropped, so a host's 2.995 still means 3.
constexpr double kRoundingLift = 0.01;

double WholePart(double v) { return std::trunc(v); }

}  // namespace

void Voxtrel::OnParamChange(int paramIdx) {
    if (paramIdx < 0 || paramIdx >= NParams()) return;
    PluginLockGuard lock(GetPluginLock());
    const double v = ParamValue(paramIdx);
    SetKernelParameter(mKernel, paramIdx, v);

    switch (paramIdx) {
        case Param::FXSlot1Selector:
            ShowFxSlot1(v);
            break;
        case Param::FXSlot2Selector:
            ShowFxSlot2(v);
            break;
        case Param::MidiChannelInput:
            RoundToWholeNumber(paramIdx);
            break;
        case Param::PresetBackward:
        case Param::PresetForward: {
            // The button's press sends exactly 1; its release (0) does
            // nothing, and neither does a 1 it already holds.
            bool& down = mPresetButtonDown[paramIdx == Param::PresetBackward ? 0 : 1];
            const bool pressed = v == 1.0 && !down;
            down = v == 1.0;
            if (pressed) {
                ResetNoteState();
                SetParamAndKernel(Param::PresetSelector, mCurrentPresetNumber);
                if (paramIdx == Param::PresetBackward) {
                    StepPresetBackward();
                } else {
                    StepPresetForward();
                }
                RunPresetSequence();
            }
            break;
        }
        case Param::PresetLoad:
        case Param::PresetSave:
        case Param::SceneLoad:
        case Param::SceneSave: {
            const FileCommand command = FileCommandOfParam(paramIdx);
            if (TakeFileChoice(command)) RequestFileWork(command);
            break;
        }
        case Param::PresetSelector:
            if (IsHostRepeatOfPresetNumber()) {
                // Asked for what is loaded: no load, the note plays on.
                SetParamAndKernel(Param::PresetSelector, 0.0);
                break;
            }
            ResetNoteState();
            RunPresetSequence();
            break;
        case Param::SceneSelector: {
            RoundToWholeNumber(paramIdx);
            const double bank = WholePart(ParamValue(paramIdx) + kRoundingLift);
            if (bank >= 0.0 && bank < kNumBanks) ShowBank(static_cast<int>(bank));
            break;
        }
        case Param::SequencerMode:
            // Keys mean something else in each mode: start from no key held.
            ResetNoteState();
            break;
        case Param::SynthpanelSwitch:
            if (v == 0.0 || v == 1.0) {
                mControlHiddenFlags[kHideNormalSynthPanel] = v == 0.0 ? 0 : 1;
                mControlHiddenFlags[kHideYellowSynthPanel] = v == 0.0 ? 1 : 0;
            }
            break;
        case Param::Voice00_NoteGate:
            // Only MIDI opens the gate. A host writes it only when it restores
            // a session or sweeps the parameters (every sweep reaches it after
            // SequencerMode): no key is held afterwards, so nothing drones.
            ResetNoteState();
            break;
        case Param::zInitParams:
            OnParamChange(Param::FXSlot1Selector);
            OnParamChange(Param::FXSlot2Selector);
            OnParamChange(Param::SceneSelector);
            break;
        default:
            if (paramIdx >= Param::SequencerSteps_A && paramIdx < Param::SequencerSteps_A + kNumBanks) {
                RoundToWholeNumber(paramIdx);
            }
            break;
    }
    ApplyControlHiddenFlags();
}

// The host value becomes the whole number it stands for, and the kernel gets
// the same whole number.
void Voxtrel::RoundToWholeNumber(int paramIdx) {
    IParam* param = GetParam(paramIdx);
    param->Set(WholePart(param->Value() + kRoundingLift));
    SetKernelParameter(mKernel, paramIdx, WholePart(param->Value() + kRoundingLift));
}

void Voxtrel::ShowFxSlot1(double value) {
    const double n = WholePart(value + kSlotOneSelectorLift);
    if (!(n >= 1.0 && n <= kNumFxSlot1Choices)) return;
    const int choice = static_cast<int>(n);
    for (int i = 0; i < kNumFxSlot1Choices - 1; ++i) mControlHiddenFlags[kHideChorusPanel + i] = 1;
    if (choice >= 2) mControlHiddenFlags[kHideChorusPanel + choice - 2] = 0;
    ShowFxSlotTitle(1, kFxSlot1Titles[choice - 1]);
}

void Voxtrel::ShowFxSlot2(double value) {
    // Plain truncation, the rule by which the kernel picks the slot-2 effect,
    // so the panel shown and the effect heard agree.
    const double n = WholePart(value);
    if (!(n >= 1.0 && n <= kNumFxSlot2Choices)) return;
    const int choice = static_cast<int>(n);
    mControlHiddenFlags[kHideDelayPanel] = choice == kDelayPath ? 0 : 1;
    mControlHiddenFlags[kHideReverbPanel] = choice == kReverbPath ? 0 : 1;
    ShowFxSlotTitle(2, kFxSlot2Titles[choice - 1]);
}

void Voxtrel::ShowBank(int bank) {
    for (int b = 0; b < kNumBanks; ++b) mControlHiddenFlags[kHideBankA + b] = b == bank ? 0 : 1;
}

// The end of PresetBackward, PresetForward and PresetSelector: ask for the
// library preset PresetSelector names, remember the number, and return the
// selector to 0. The load itself is file work (OnIdle): within the call that
// set the value off the audio thread, inside an offline block, or on the
// plug-in's worker thread a moment after a real-time block.
void Voxtrel::RunPresetSequence() {
    mFileWorkAsked.presetLoad = PresetLoadKind::Library;
    mFileWorkAsked.libraryNumber =
        preset_library::PresetNumberFromSelectorValue(ParamValue(Param::PresetSelector));
    // A step button's, menu's or sweep's load is no host's number.
    mLastLoadAskedByHostNumber = HostValueParamIdx() == Param::PresetSelector;
    mAnyFileWorkAsked.store(true, std::memory_order_release);
    AskForIdleWork();
    mCurrentPresetNumber = static_cast<float>(ParamValue(Param::PresetSelector));
    SetParamAndKernel(Param::PresetSelector, 0.0);
}

// A host's PresetSelector value that names the library number the last load
// came from, asked for by a host's PresetSelector too, with no other load
// asked for since. Hosts send an automation lane's value with every block,
// and PresetSelector returns to 0 after a load: without this, a lane holding
// a number would load it again, and end the note, every block.
bool Voxtrel::IsHostRepeatOfPresetNumber() const {
    return HostValueParamIdx() == Param::PresetSelector && mLastLoadAskedByHostNumber &&
           preset_library::PresetNumberFromSelectorValue(mCurrentPresetNumber) ==
               preset_library::PresetNumberFromSelectorValue(ParamValue(Param::PresetSelector));
}

// A file command whose selector delivered a choice: the work is OnIdle's.
void Voxtrel::RequestFileWork(FileCommand command) {
    switch (command) {
        case FileCommand::PresetLoad:
            mFileWorkAsked.presetLoad = PresetLoadKind::Selector;
            mLastLoadAskedByHostNumber = false;
            break;
        case FileCommand::PresetSave:
            mFileWorkAsked.presetSave = true;
            break;
        case FileCommand::SceneLoad:
            mFileWorkAsked.sceneLoad = true;
            break;
        case FileCommand::SceneSave:
            mFileWorkAsked.sceneSave = true;
            break;
        case FileCommand::Count:
            return;
    }
    mAnyFileWorkAsked.store(true, std::memory_order_release);
    AskForIdleWork();
}

void Voxtrel::StepPresetBackward() {
    const double v = ParamValue(Param::PresetSelector) - 1.0;
    SetParamAndKernel(Param::PresetSelector, v);
}

void Voxtrel::StepPresetForward() {
    const double v = ParamValue(Param::PresetSelector) + 1.0;
    SetParamAndKernel(Param::PresetSelector, v);
}

// ------------------------------------------------------------------ file choices

void Voxtrel::NoteFileChosen(FileCommand command) {
    if (command == FileCommand::Count) return;
    PluginLockGuard lock(GetPluginLock());
    mFileChoiceWaiting[static_cast<size_t>(command)] = true;
}

bool Voxtrel::IsFileChoiceWaiting(FileCommand command) const {
    if (command == FileCommand::Count) return false;
    return mFileChoiceWaiting[static_cast<size_t>(command)];
}

// True once per delivered choice: sweeps and host automation find none.
bool Voxtrel::TakeFileChoice(FileCommand command) {
    const bool waiting = IsFileChoiceWaiting(command);
    if (waiting) mFileChoiceWaiting[static_cast<size_t>(command)] = false;
    return waiting;
}
