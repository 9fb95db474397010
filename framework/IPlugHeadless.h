#pragma once
// A host with no window and no audio device: it drives a plug-in object through
// the same wrapper entries, in the same order, as a VST host does. Tests, the
// benchmarks and the render tool use it.
//
// The calls of a host's life:
//   IPlugHeadless host(Voxtrel::Create());   // creation
//   host.Open();                             // initialisation: the first sweep
//   host.Setup(48000.0, 256);                // rate and block size, then Reset
//   host.SetTempo(120.0);
//   host.QueueMidi(...) / host.QueueParamChange(...)   // for the next block
//   host.ProcessBlock(256);                  // output in GetOutput(0), GetOutput(1)
//   host.Idle();                             // the main thread's turn
//   host.SaveState() / host.RestoreState(blob)
//
// Not for a real-time thread: queueing and scheduling may allocate.

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/IPlugBase.h"

class IPlugHeadless {
  public:
    // Takes the plug-in object; a null object gives a host that does nothing.
    explicit IPlugHeadless(std::unique_ptr<IPlugBase> plug);
    ~IPlugHeadless();

    bool IsValid() const { return mPlug != nullptr; }
    IPlugBase* GetPlug() const { return mPlug.get(); }

    // The host's initialisation (VST 3 initialise, VST 2.4 open): the sweep of
    // every parameter.
    void Open();
    // Processing set-up: the sample rate (Hz) and the largest block (frames),
    // then Reset. Returns false, changing nothing, for a rate that is not finite
    // and positive or a block size outside 1..kMaxBlockSize.
    bool Setup(double sampleRate, int blockSize);
    static constexpr int kMaxBlockSize = 1 << 16;  // frames

    // The tempo (BPM) the plug-in reads from now on.
    void SetTempo(double bpm);

    // How the blocks run. Offline (the default: tools render faster than
    // real time, and tests want each command done when its block returns),
    // the idle work a block's changes ask for is done inside that block. In
    // real time, the thread that processes counts as the plug-in's audio
    // thread, and the plug-in's own worker does that work meanwhile.
    void SetProcessMode(IProcessMode mode);

    // A parameter change sent with the next block, normalised 0..1.
    void QueueParamChange(int paramIdx, double normalizedValue);
    // A plain-valued parameter change applied at once, outside any block, as
    // a host's main thread sets it (a tool's setting): the work it asks for
    // (a preset load) is done within the call on the thread that built the
    // plug-in (ThreadRoles), by the plug-in's own thread a moment later on
    // any other. False for an unknown index or a non-finite value.
    bool SetParameterValue(int paramIdx, double value);

    // The host's main-thread turn between blocks: the plug-in does here any
    // idle work still waiting (see IPlugBase::RunIdleWork).
    void Idle();

    // A MIDI event of the next block, at its frame offset in that block.
    void QueueMidi(const IMidiMsg& msg);
    // A MIDI event at an absolute frame of the host's timeline; it is sent with
    // the block that holds that frame, at the offset of the frame in that block
    // (a frame already past is sent with the next block at a negative offset).
    void ScheduleMidi(int64_t frame, const IMidiMsg& msg);

    // Processes one block of nFrames (0..block size): the queued changes, the
    // queued and due scheduled MIDI events, then the audio. False when the
    // host is not set up or nFrames is out of range.
    bool ProcessBlock(int nFrames);
    // Processes `nFrames` in blocks of the set-up size, writing the two output
    // channels to `left` and `right` (either may be null).
    bool Render(double* left, double* right, int64_t nFrames);

    // The last block's output of channel 0 or 1 (block-size doubles), or null.
    const double* GetOutput(int channel) const;
    // Frames processed since Setup.
    int64_t GetPosition() const { return mPosition; }
    int GetBlockSize() const { return mBlockSize; }

    // The host's saved state of the plug-in, and its restore (false when refused).
    std::vector<uint8_t> SaveState() const;
    bool RestoreState(const std::vector<uint8_t>& state);

  private:
    struct ScheduledMsg {
        int64_t frame;
        IMidiMsg msg;
    };

    std::unique_ptr<IPlugBase> mPlug;
    IProcessMode mMode = IProcessMode::kOffline;
    int mBlockSize = 0;
    int64_t mPosition = 0;
    std::vector<double> mInputs[2];
    std::vector<double> mOutputs[2];
    double* mInputPtrs[2] = {};
    double* mOutputPtrs[2] = {};
    std::vector<IParamChange> mChanges;
    std::vector<IMidiMsg> mBlockMsgs;
    std::vector<ScheduledMsg> mScheduled;  // ordered by frame, equal frames in arrival order
};
