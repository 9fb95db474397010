#include "framework/IPlugBase.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

IPlugBase::IPlugBase(const IPlugConfig& config, const IPlugInstanceInfo& instanceInfo)
    : mConfig(config), mInstanceInfo(instanceInfo) {
    if (mConfig.nParams < 0) mConfig.nParams = 0;
    if (mConfig.nPresets < 0) mConfig.nPresets = 0;
    if (mConfig.effectName == nullptr) mConfig.effectName = "";
    if (mConfig.productName == nullptr) mConfig.productName = "";
    if (mConfig.mfrName == nullptr) mConfig.mfrName = "";
    ParseChannelIO(mConfig.channelIOStr);
    mParams.reset(new (std::nothrow) IParam[static_cast<size_t>(mConfig.nParams)]);
    mPresets.reset(new (std::nothrow) IPreset[static_cast<size_t>(mConfig.nPresets)]);
    mEchoUntilBlock.reset(new (std::nothrow) uint32_t[static_cast<size_t>(mConfig.nParams)]());
    mEchoUntilNs.reset(new (std::nothrow) int64_t[static_cast<size_t>(mConfig.nParams)]());
}

// The editor goes with the base: its controls are deleted, last first.
IPlugBase::~IPlugBase() { delete mEditor; }

void IPlugBase::ParseChannelIO(const char* text) {
    mNInChannels = 0;
    mNOutChannels = 0;
    if (text == nullptr) return;
    const char* p = text;
    while (*p != '\0') {
        char* end = nullptr;
        const long in = std::strtol(p, &end, 10);
        if (end == p || *end != '-') break;
        p = end + 1;
        const long out = std::strtol(p, &end, 10);
        if (end == p) break;
        p = end;
        // Channel counts beyond a sane bound are a configuration mistake.
        constexpr long kMaxChannels = 64;
        if (in >= 0 && in <= kMaxChannels && in > mNInChannels) mNInChannels = static_cast<int>(in);
        if (out >= 0 && out <= kMaxChannels && out > mNOutChannels) mNOutChannels = static_cast<int>(out);
        while (*p == ' ') ++p;
    }
}

void IPlugBase::ProcessDoubleReplacing(double** /*inputs*/, double** outputs, int nFrames) {
    if (outputs == nullptr || nFrames <= 0) return;
    for (int c = 0; c < mNOutChannels; ++c) {
        if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(double) * static_cast<size_t>(nFrames));
    }
}

double IPlugBase::GetTempo() const { return mTempo.load(std::memory_order_relaxed); }

IParam* IPlugBase::GetParam(int paramIdx) {
    if (mParams == nullptr || paramIdx < 0 || paramIdx >= mConfig.nParams) return nullptr;
    return &mParams[static_cast<size_t>(paramIdx)];
}

const IParam* IPlugBase::GetParam(int paramIdx) const {
    if (mParams == nullptr || paramIdx < 0 || paramIdx >= mConfig.nParams) return nullptr;
    return &mParams[static_cast<size_t>(paramIdx)];
}

int32_t IPlugBase::GetEffectVersion(bool decimal) const {
    const int32_t v = mConfig.vendorVersion;
    if (!decimal) return v;
    const int32_t major = (v >> 16) & 0xFFFF;
    const int32_t minor = (v >> 8) & 0xFF;
    const int32_t patch = v & 0xFF;
    return major * 10000 + minor * 100 + patch;
}

// ------------------------------------------------------------------ presets

const IPreset* IPlugBase::GetPreset(int idx) const {
    if (mPresets == nullptr || idx < 0 || idx >= mConfig.nPresets) return nullptr;
    return &mPresets[static_cast<size_t>(idx)];
}

void IPlugBase::MakeDefaultPreset(const char* name, int count) {
    if (mPresets == nullptr) return;
    PluginLockGuard lock(mPluginLock);
    for (int n = 0; n < count; ++n) {
        IPreset* slot = nullptr;
        for (int i = 0; i < mConfig.nPresets; ++i) {
            if (!mPresets[static_cast<size_t>(i)].mInitialized) {
                slot = &mPresets[static_cast<size_t>(i)];
                break;
            }
        }
        if (slot == nullptr) return;
        slot->mInitialized = true;
        std::snprintf(slot->mName, sizeof slot->mName, "%s", name != nullptr ? name : "");
        slot->mChunk.Clear();
        SerializeState(slot->mChunk);
    }
}

bool IPlugBase::RestorePreset(int idx) {
    const IPreset* slot = GetPreset(idx);
    if (slot == nullptr || !slot->mInitialized) return false;
    if (!UnserializeState(slot->mChunk.GetData(), slot->mChunk.Size())) return false;
    PluginLockGuard lock(mPluginLock);
    mCurrentPresetIdx = idx;
    return true;
}

// ------------------------------------------------------------------ state

size_t IPlugBase::GetStateSize() const {
    return static_cast<size_t>(mConfig.nParams) * kStateBytesPerParam + kStateBypassBytes;
}

void IPlugBase::SerializeState(IByteChunk& chunk) const {
    if (mParams == nullptr) return;
    PluginLockGuard lock(mPluginLock);
    chunk.Reserve(chunk.Size() + GetStateSize());
    for (int i = 0; i < mConfig.nParams; ++i) chunk.PutDouble(mParams[static_cast<size_t>(i)].Value());
    chunk.PutInt32(IsBypassed() ? 1 : 0);
}

bool IPlugBase::UnserializeState(const uint8_t* data, size_t size) {
    if (mParams == nullptr || data == nullptr || size != GetStateSize()) return false;
    const size_t n = static_cast<size_t>(mConfig.nParams);
    // Decoded and checked before the lock is taken: the lock then covers only
    // setting the values and the sweep. Nothing changes unless all is well.
    std::unique_ptr<double[]> values(new (std::nothrow) double[n]);
    if (values == nullptr) return false;
    for (size_t i = 0; i < n; ++i) {
        values[i] = std::bit_cast<double>(IByteChunk::ReadLE64(data + i * kStateBytesPerParam));
        if (!std::isfinite(values[i])) return false;
    }
    const bool bypassed = IByteChunk::ReadLE32(data + n * kStateBytesPerParam) != 0;
    PluginLockAfterWaitersGuard lock(mPluginLock);
    for (size_t i = 0; i < n; ++i) mParams[i].Set(values[i]);
    SetBypassed(bypassed);
    for (int i = 0; i < mConfig.nParams; ++i) ShowParamInGUI(i);
    OnParamReset();
    return true;
}

// ------------------------------------------------------------------ wrapper entries

void IPlugBase::SetSampleRate(double sampleRate) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return;
    PluginLockGuard lock(mPluginLock);
    mSampleRate = sampleRate;
}

void IPlugBase::SetBlockSize(int blockSize) {
    if (blockSize < 0) return;
    PluginLockGuard lock(mPluginLock);
    mBlockSize = blockSize;
    // The 32-bit path's double buffers follow the block size (set-up time, not
    // the audio path). A failed allocation leaves none: that path then renders
    // silence.
    const int channels = mNInChannels + mNOutChannels;
    mScratch.reset();
    mScratchPtrs.reset();
    mScratchFrames = 0;
    if (blockSize == 0 || channels == 0) return;
    mScratch.reset(new (std::nothrow) double[static_cast<size_t>(channels) * static_cast<size_t>(blockSize)]);
    mScratchPtrs.reset(new (std::nothrow) double*[static_cast<size_t>(channels)]);
    if (mScratch == nullptr || mScratchPtrs == nullptr) {
        mScratch.reset();
        mScratchPtrs.reset();
        return;
    }
    for (int c = 0; c < channels; ++c)
        mScratchPtrs[static_cast<size_t>(c)] =
            &mScratch[static_cast<size_t>(c) * static_cast<size_t>(blockSize)];
    mScratchFrames = blockSize;
}

void IPlugBase::SetTempo(double bpm) {
    if (!std::isfinite(bpm)) return;
    mTempo.store(bpm, std::memory_order_relaxed);
}

void IPlugBase::OnParamReset() {
    PluginLockGuard lock(mPluginLock);
    for (int i = 0; i < mConfig.nParams; ++i) OnParamChange(i);
}

bool IPlugBase::SetParameterFromHost(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(normalizedValue)) return false;
    PluginLockGuard lock(mPluginLock);
    // Our own edit coming back: already applied, and a newer edit may stand.
    if (IsEchoOfOwnEdit(paramIdx)) return true;
    param->Set(param->HostValue(param->FromNormalized(normalizedValue)));
    ShowParamInGUI(paramIdx);
    OnParamChange(paramIdx);
    return true;
}

bool IPlugBase::SetParameterValueFromHost(int paramIdx, double value) {
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(value)) return false;
    PluginLockGuard lock(mPluginLock);
    param->Set(value);
    ShowParamInGUI(paramIdx);
    OnParamChange(paramIdx);
    return true;
}

void IPlugBase::SetParameterFromGUI(int paramIdx, double normalizedValue, bool inMouseGesture) {
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(normalizedValue)) return;
    ChangeParamsFromPlug(
        [&] {
            param->SetNormalized(normalizedValue);
            OnParamChange(paramIdx);
        },
        inMouseGesture ? paramIdx : -1);
    RunIdleWork();
}

void IPlugBase::ReadValues(std::vector<double>& values) const {
    for (size_t i = 0; i < values.size(); ++i) values[i] = mParams[i].Value();
}

namespace {
int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Only what a host can set is told: the values the plug-in writes itself (the
// note it plays) are not automatable, and their changes are no edits.
void IPlugBase::CollectChangesSince(const std::vector<double>& before, std::vector<IParamChange>& edits) {
    const int64_t echoUntilNs = SteadyNowNs() + kEchoWindowNs;
    for (int i = 0; i < mConfig.nParams; ++i) {
        const IParam& param = mParams[static_cast<size_t>(i)];
        if (param.Value() == before[static_cast<size_t>(i)] || !param.CanAutomate()) continue;
        edits.push_back({i, param.GetNormalized()});
        mEchoUntilBlock[static_cast<size_t>(i)] = mBlockCount + kEchoWindowBlocks;
        mEchoUntilNs[static_cast<size_t>(i)] = echoUntilNs;
    }
}

void IPlugBase::InformHostOfEdits(const std::vector<IParamChange>& edits, int gestureParamIdx) {
    for (const IParamChange& edit : edits) {
        const bool inGesture = edit.paramIdx == gestureParamIdx;
        if (!inGesture) BeginInformHostOfParamChange(edit.paramIdx);
        InformHostOfParamChange(edit.paramIdx, edit.normalizedValue);
        if (!inGesture) EndInformHostOfParamChange(edit.paramIdx);
    }
}

bool IPlugBase::IsEchoOfOwnEdit(int paramIdx) const {
    if (paramIdx < 0 || paramIdx >= mConfig.nParams) return false;
    const uint32_t until = mEchoUntilBlock[static_cast<size_t>(paramIdx)];
    if (static_cast<int32_t>(until - mBlockCount) <= 0) return false;
    return SteadyNowNs() < mEchoUntilNs[static_cast<size_t>(paramIdx)];
}

void IPlugBase::RunIdleWork() {
    if (mPluginLock.IsHeldByThisThread()) return;
    if (mProgramChangeUnsent.exchange(false, std::memory_order_relaxed)) InformHostOfProgramChange();
    OnIdle();
}

// An attached editor shows the host's changes; without one there is nothing to show.
void IPlugBase::ShowParamInGUI(int paramIdx) {
    if (mEditor != nullptr)
        mEditor->SetParameterFromPlug(paramIdx, GetParam(paramIdx)->GetNormalized(), true);
}

void IPlugBase::KeepEditor(IGraphics* gui, IPlugEditor* editor) {
    PluginLockGuard lock(mPluginLock);
    if (mEditor != editor) delete mEditor;
    mEditor = editor;
    mGraphics = gui;
}

void IPlugBase::DeliverMidiMsg(const IMidiMsg& msg) {
    PluginLockGuard lock(mPluginLock);
    ProcessMidiMsg(msg);
}

void IPlugBase::ApplyHostChanges(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs) {
    if (changes != nullptr) {
        for (int i = 0; i < nChanges; ++i)
            SetParameterFromHost(changes[i].paramIdx, changes[i].normalizedValue);
    }
    if (msgs != nullptr) {
        for (int i = 0; i < nMsgs; ++i) ProcessMidiMsg(msgs[i]);
    }
}

void IPlugBase::ProcessBlock(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                             double** inputs, double** outputs, int nFrames) {
    PluginLockGuard lock(mPluginLock);
    ApplyHostChanges(changes, nChanges, msgs, nMsgs);
    ++mBlockCount;
    mHostBlockEnd = mEventsPerBlock;
    ProcessDoubleReplacing(inputs, outputs, nFrames < 0 ? 0 : nFrames);
    mHostBlockEnd = false;
}

void IPlugBase::ProcessBlockFloat(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                                  float** inputs, float** outputs, int nFrames) {
    PluginLockGuard lock(mPluginLock);
    ApplyHostChanges(changes, nChanges, msgs, nMsgs);
    ++mBlockCount;
    if (nFrames < 0) nFrames = 0;
    if (mScratchFrames == 0) {
        // No double buffers: the block still passes (MIDI, tempo) but renders
        // nothing, and the host gets silence.
        mHostBlockEnd = mEventsPerBlock;
        ProcessDoubleReplacing(nullptr, nullptr, nFrames);
        mHostBlockEnd = false;
        if (outputs != nullptr) {
            for (int c = 0; c < mNOutChannels; ++c) {
                if (outputs[c] != nullptr)
                    std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(nFrames));
            }
        }
        return;
    }
    int done = 0;
    do {
        const int piece = nFrames - done < mScratchFrames ? nFrames - done : mScratchFrames;
        mHostBlockEnd = mEventsPerBlock && done + piece == nFrames;
        ConvertAndProcess(inputs, outputs, done, piece);
        done += piece;
    } while (done < nFrames);
    mHostBlockEnd = false;
}

void IPlugBase::ConvertAndProcess(float** inputs, float** outputs, int offset, int nFrames) {
    double** in = mScratchPtrs.get();
    double** out = mScratchPtrs.get() + mNInChannels;
    for (int c = 0; c < mNInChannels; ++c) {
        const float* src = inputs != nullptr ? inputs[c] : nullptr;
        for (int i = 0; i < nFrames; ++i)
            in[c][i] = src != nullptr ? static_cast<double>(src[offset + i]) : 0.0;
    }
    for (int c = 0; c < mNOutChannels; ++c)
        std::memset(out[c], 0, sizeof(double) * static_cast<size_t>(nFrames));
    ProcessDoubleReplacing(in, out, nFrames);
    if (outputs == nullptr) return;
    for (int c = 0; c < mNOutChannels; ++c) {
        float* dst = outputs[c];
        if (dst == nullptr) continue;
        for (int i = 0; i < nFrames; ++i) dst[offset + i] = static_cast<float>(out[c][i]);
    }
}
