/*
 * Drives a plug-in object block by block, with two zeroed input channels and two output channels
 * that it owns and sizes in Setup. ProcessBlock and Render return false until Setup has set a
 * block size. Parameter changes and MIDI queued between blocks go with the next ProcessBlock and
 * are cleared after it. Scheduled MIDI is kept sorted by absolute frame and moved into the block
 * whose range reaches its frame. Render splits a long span into blocks of the set-up size and
 * copies out each block's output.
 */
#include "framework/IPlugHeadless.h"

#include <algorithm>
#include <cmath>
#include <cstring>

IPlugHeadless::IPlugHeadless(std::unique_ptr<IPlugBase> plug) : mPlug(std::move(plug)) {}

IPlugHeadless::~IPlugHeadless() = default;

void IPlugHeadless::Open() {
    if (!mPlug) return;
    mPlug->OnParamReset();
    mPlug->RunIdleWork();
}

void IPlugHeadless::SetProcessMode(IProcessMode mode) { mMode = mode; }

bool IPlugHeadless::Setup(double sampleRate, int blockSize) {
    // isfinite also rejects NaN, which `sampleRate <= 0.0` alone would let through because every
    // comparison with NaN is false.
    if (!mPlug || !std::isfinite(sampleRate) || sampleRate <= 0.0 || blockSize < 1 ||
        blockSize > kMaxBlockSize) {
        return false;
    }
    mBlockSize = blockSize;
    for (int c = 0; c < 2; ++c) {
        mInputs[c].assign(static_cast<size_t>(blockSize), 0.0);
        mOutputs[c].assign(static_cast<size_t>(blockSize), 0.0);
        // The pointers are taken after assign, which may reallocate, so each Setup refreshes them.
        mInputPtrs[c] = mInputs[c].data();
        mOutputPtrs[c] = mOutputs[c].data();
    }
    // Restarting at zero makes scheduled frames count from this Setup.
    mPosition = 0;
    mPlug->SetSampleRate(sampleRate);
    mPlug->SetBlockSize(blockSize);
    mPlug->Reset();
    return true;
}

void IPlugHeadless::SetTempo(double bpm) {
    if (mPlug) mPlug->SetTempo(bpm);
}

void IPlugHeadless::QueueParamChange(int paramIdx, double normalizedValue) {
    mChanges.push_back({paramIdx, normalizedValue});
}

bool IPlugHeadless::SetParameterValue(int paramIdx, double value) {
    return mPlug && mPlug->SetParameterValueFromHost(paramIdx, value);
}

void IPlugHeadless::Idle() {
    if (mPlug) mPlug->RunIdleWork();
}

void IPlugHeadless::QueueMidi(const IMidiMsg& msg) { mBlockMsgs.push_back(msg); }

void IPlugHeadless::ScheduleMidi(int64_t frame, const IMidiMsg& msg) {
    // upper_bound places a new event after those of the same frame, so equal frames keep their
    // arrival order.
    auto later = std::upper_bound(mScheduled.begin(), mScheduled.end(), frame,
                                  [](int64_t f, const ScheduledMsg& s) { return f < s.frame; });
    mScheduled.insert(later, {frame, msg});
}

bool IPlugHeadless::ProcessBlock(int nFrames) {
    if (!mPlug || mBlockSize == 0 || nFrames < 0 || nFrames > mBlockSize) return false;
    // Scheduled events due in this block join the block's events.
    const int64_t blockEnd = mPosition + nFrames;
    size_t due = 0;
    // Example: position 512 and nFrames 256 give blockEnd 768, so frames up to 767 are due; a
    // frame of 500 gets offset -12.
    while (due < mScheduled.size() && mScheduled[due].frame < blockEnd) {
        IMidiMsg msg = mScheduled[due].msg;
        // Only a lower clamp is needed: a due frame is below blockEnd, so its offset is less than
        // nFrames.
        const int64_t offset = std::max<int64_t>(mScheduled[due].frame - mPosition, INT32_MIN);
        msg.mOffset = static_cast<int32_t>(offset);
        mBlockMsgs.push_back(msg);
        ++due;
    }
    mScheduled.erase(mScheduled.begin(), mScheduled.begin() + static_cast<std::ptrdiff_t>(due));

    // The whole buffer is zeroed, so frames past nFrames read as silence through GetOutput.
    for (int c = 0; c < 2; ++c) std::fill(mOutputs[c].begin(), mOutputs[c].end(), 0.0);
    mPlug->SetProcessMode(mMode);
    mPlug->ProcessBlock(mChanges.data(), static_cast<int>(mChanges.size()), mBlockMsgs.data(),
                        static_cast<int>(mBlockMsgs.size()), mInputPtrs, mOutputPtrs, nFrames);
    mChanges.clear();
    mBlockMsgs.clear();
    mPosition = blockEnd;
    return true;
}

bool IPlugHeadless::Render(double* left, double* right, int64_t nFrames) {
    if (!mPlug || mBlockSize == 0 || nFrames < 0) return false;
    int64_t done = 0;
    while (done < nFrames) {
        // Example: block size 256 and nFrames 600 give blocks of 256, 256 and 88.
        const int n = static_cast<int>(std::min<int64_t>(mBlockSize, nFrames - done));
        ProcessBlock(n);
        if (left != nullptr)
            std::memcpy(left + done, mOutputs[0].data(), sizeof(double) * static_cast<size_t>(n));
        if (right != nullptr)
            std::memcpy(right + done, mOutputs[1].data(), sizeof(double) * static_cast<size_t>(n));
        done += n;
    }
    return true;
}

const double* IPlugHeadless::GetOutput(int channel) const {
    // The buffers are empty before Setup, so the result is null then.
    if (channel < 0 || channel > 1 || mOutputs[channel].empty()) return nullptr;
    return mOutputs[channel].data();
}

std::vector<uint8_t> IPlugHeadless::SaveState() const {
    if (!mPlug) return {};
    IByteChunk chunk;
    mPlug->SerializeState(chunk);
    return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

bool IPlugHeadless::RestoreState(const std::vector<uint8_t>& state) {
    return mPlug && mPlug->UnserializeState(state.data(), state.size());
}
