// MIDI input: the channel and mode filter in front of the queue, and the
// per-message step of block processing (notes with last-note priority, the
// sustain pedal, the controller map, all notes off, the bank keys).

#include <cmath>

#include "kernel/Choices.h"
#include "plugin/MidiControllerMap.h"
#include "plugin/Voxtrel.h"

using namespace kernel_params;

// True when `key` lies in the bank window that SequencerKtgSet chooses; a set
// value other than exactly 0, 1 or 2 chooses none.
bool Voxtrel::IsInKeyWindow(int key) const {
    const double set = ParamValue(Param::SequencerKtgSet);
    for (int s = 0; s < kNumKeyWindowSets; ++s) {
        if (set == static_cast<double>(s))
            return key >= kKeyWindowBases[s] && key < kKeyWindowBases[s] + kKeyWindowKeys;
    }
    return false;
}

void Voxtrel::ProcessMidiMsg(const IMidiMsg& msg) {
    // Data bytes above 127 are no MIDI; they would index past the key tables.
    if (!msg.HasValidDataBytes()) return;
    const int channel = static_cast<int>(std::trunc(ParamValue(Param::MidiChannelInput) - 1.0));
    if (msg.Channel() != channel) return;

    const IMidiMsg::EStatusMsg kind = msg.StatusMsg();
    if (kind == IMidiMsg::kNoteOff || kind == IMidiMsg::kNoteOn) {
        const double mode = ParamValue(Param::SequencerMode);
        if (mode == kModeKeyTriggeredBank) {
            if (!IsInKeyWindow(msg.mData1)) return;
        } else if (mode != kModeKeysPlay && mode != kModeKeysTranspose) {
            return;
        }
    }
    // A full queue that cannot grow loses the message.
    mMidiQueue.Add(msg);
}

void Voxtrel::ApplyMidiMsg(const IMidiMsg& msg) {
    if (!msg.HasValidDataBytes()) return;
    switch (msg.StatusMsg()) {
        case IMidiMsg::kNoteOn:
            if (msg.mData2 > 0) {
                ApplyNoteOn(msg.mData1, msg.mData2);
            } else {
                ApplyNoteOff(msg.mData1);
            }
            break;
        case IMidiMsg::kNoteOff:
            ApplyNoteOff(msg.mData1);
            break;
        case IMidiMsg::kControlChange:
            ApplyController(msg.mData1, msg.mData2);
            break;
        default:
            break;
    }
}

// ------------------------------------------------------------------ notes

void Voxtrel::SetNoteGate(double gate) {
    SetKernelParameter(mKernel, Param::Voice00_NoteGate, gate);
    GetParam(Param::Voice00_NoteGate)->Set(gate);
}

void Voxtrel::SetNoteGateAndKey(double gate, double key) {
    SetKernelParameter(mKernel, Param::Voice00_NoteGate, gate);
    SetKernelParameter(mKernel, Param::Voice00_NoteNumber, key);
    GetParam(Param::Voice00_NoteGate)->Set(gate);
    GetParam(Param::Voice00_NoteNumber)->Set(key);
}

void Voxtrel::SetNoteParams(double gate, double key, double velocity) {
    SetKernelParameter(mKernel, Param::Voice00_NoteGate, gate);
    SetKernelParameter(mKernel, Param::Voice00_NoteNumber, key);
    SetKernelParameter(mKernel, Param::Voice00_NoteVelocity, velocity);
    GetParam(Param::Voice00_NoteGate)->Set(gate);
    GetParam(Param::Voice00_NoteNumber)->Set(key);
    GetParam(Param::Voice00_NoteVelocity)->Set(velocity);
}

// Removes the lowest live entry of `key` from both stacks; the entries above
// move down one place and the freed top place becomes 0.
void Voxtrel::RemoveFromNoteStack(int key) {
    for (int i = 1; i <= mNoteStackDepth; ++i) {
        if (mNoteStack[static_cast<size_t>(i)] != key) continue;
        for (int j = i; j < mNoteStackDepth; ++j) {
            mNoteStack[static_cast<size_t>(j)] = mNoteStack[static_cast<size_t>(j + 1)];
            mVelocityStack[static_cast<size_t>(j)] = mVelocityStack[static_cast<size_t>(j + 1)];
        }
        mNoteStack[static_cast<size_t>(mNoteStackDepth)] = 0;
        mVelocityStack[static_cast<size_t>(mNoteStackDepth)] = 0;
        --mNoteStackDepth;
        return;
    }
}

void Voxtrel::ApplyNoteOn(int key, int velocity) {
    mHeldKeys.set(static_cast<size_t>(key));
    SetNoteParams(1.0, key, velocity);
    // A key pressed again while held moves to the top instead of taking a
    // second entry, which its one note-off would leave behind.
    RemoveFromNoteStack(key);
    // At the cap the newest entry is replaced; its key stays held but is no
    // longer on the stack.
    if (mNoteStackDepth < kMaxNoteStackDepth) ++mNoteStackDepth;
    mNoteStack[static_cast<size_t>(mNoteStackDepth)] = key;
    mVelocityStack[static_cast<size_t>(mNoteStackDepth)] = velocity;

    if (ParamValue(Param::SequencerMode) == kModeKeyTriggeredBank && IsInKeyWindow(key)) {
        const int set = static_cast<int>(ParamValue(Param::SequencerKtgSet));
        SelectBankFromKey(key - kKeyWindowBases[set]);
    }
}

void Voxtrel::ApplyNoteOff(int key) {
    // A key that is not down has nothing to release: its note-off would only
    // move the note number of a sounding or fading voice.
    if (!mHeldKeys.test(static_cast<size_t>(key))) return;
    mHeldKeys.reset(static_cast<size_t>(key));
    RemoveFromNoteStack(key);
    if (mSustainPedal == 0) SetNoteGateAndKey(0.0, key);
    // The newest key still on the stack sounds again. A held key that fell off
    // a full stack has no entry to sound from, so an empty stack stays silent.
    if (mHeldKeys.any() && mNoteStackDepth > 0) {
        SetNoteParams(1.0, mNoteStack[static_cast<size_t>(mNoteStackDepth)],
                      mVelocityStack[static_cast<size_t>(mNoteStackDepth)]);
    }
}

void Voxtrel::SelectBankFromKey(int bank) {
    SetKernelParameter(mKernel, Param::SceneSelector, bank);
    GetParam(Param::SceneSelector)->Set(bank);
    // The editor's bank switch shows bank b at b / 7; the small lift keeps the
    // switch from rounding down a frame.
    constexpr double kSwitchLift = 0.01;
    ShowParamInEditor(Param::SceneSelector, bank / 7.0 + kSwitchLift);
    ShowBank(bank);
    OnParamChange(Param::SceneSelector);
}

// ------------------------------------------------------------------ controllers

void Voxtrel::ApplyController(int controller, int value) {
    if (const MidiControllerRow* row = FindMidiControllerRow(controller)) {
        const double x = value / 127.0;
        for (int i = 0; i < row->numParams; ++i) {
            const int p = row->firstParam + i;
            GetParam(p)->SetNormalized(x);
            ShowParamInEditor(p, x);
            OnParamChange(p);
        }
        return;
    }
    if (controller == kSustainPedalController) {
        if (value == 0) {
            mSustainPedal = 0;
            if (mHeldKeys.none()) SetNoteGate(0.0);
        } else if (value == kSustainPedalDown) {
            mSustainPedal = kSustainPedalDown;
        }
        return;
    }
    if (controller == kAllNotesOffController) ResetNoteState();
}
