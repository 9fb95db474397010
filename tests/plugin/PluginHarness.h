#pragma once
// A Voxtrel instance in the headless host, opened and set up as a host does,
// with short names for what the tests look at.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/IPlugHeadless.h"
#include "kernel/Kernel.h"
#include "plugin/Voxtrel.h"

class PluginHarness {
  public:
    static constexpr double kSampleRate = 44100.0;
    static constexpr int kBlockSize = 256;

    PluginHarness() : host(Voxtrel::Create()) {
        plug = static_cast<Voxtrel*>(host.GetPlug());
        if (plug == nullptr) return;
        host.Open();
        host.Setup(kSampleRate, kBlockSize);
        host.SetTempo(120.0);
    }

    double Host(int idx) const { return plug->GetParam(idx)->Value(); }
    double Kernel(int idx) const { return GetKernelParameter(plug->GetKernel(), idx); }
    double Gate() const { return Kernel(Param::Voice00_NoteGate); }
    double Note() const { return Kernel(Param::Voice00_NoteNumber); }
    double Velocity() const { return Kernel(Param::Voice00_NoteVelocity); }
    int Depth() const { return plug->GetNoteStackDepth(); }
    int ShownBank() const {
        int shown = -1;
        for (int b = 0; b < 8; ++b) {
            if (plug->GetControlHiddenFlags()[kHideBankA + b] == 0) shown = shown == -1 ? b : -2;
        }
        return shown;  // -1 none, -2 more than one
    }

    // A host parameter change outside any block, as a host's set-parameter call.
    void Set(int idx, double value) { ASSERT_TRUE(host.SetParameterValue(idx, value)); }

    // One block with these events (offsets within the block).
    void Block(const std::vector<IMidiMsg>& events, int frames = kBlockSize) {
        for (const IMidiMsg& m : events) host.QueueMidi(m);
        ASSERT_TRUE(host.ProcessBlock(frames));
    }

    IPlugHeadless host;
    Voxtrel* plug = nullptr;
};

// True when all `n` samples from `x` are exactly 0.
inline bool IsSilent(const double* x, int n) {
    for (int i = 0; i < n; ++i) {
        if (x[i] != 0.0) return false;
    }
    return true;
}

inline IMidiMsg On(int key, int velocity, int offset = 0, int channel = 0) {
    return IMidiMsg(offset, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key),
                    static_cast<uint8_t>(velocity));
}
inline IMidiMsg Off(int key, int offset = 0, int channel = 0) {
    return IMidiMsg(offset, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0);
}
inline IMidiMsg Cc(int controller, int value, int offset = 0, int channel = 0) {
    return IMidiMsg(offset, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller),
                    static_cast<uint8_t>(value));
}
