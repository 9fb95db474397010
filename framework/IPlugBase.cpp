#include "framework/IPlugBase.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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
    const size_t nParams = static_cast<size_t>(mConfig.nParams);
    mPendingEchoes.reset(new (std::nothrow) PendingEcho[nParams * kEchoSlots]());
    mValuesToReportWords = (nParams + 63) / 64;
    mValuesToReport.reset(new (std::nothrow) std::atomic<uint64_t>[mValuesToReportWords]());
    mIdleRunEditSlot.reset(new (std::nothrow) int[nParams]);
    if (mIdleRunEditSlot != nullptr) std::fill_n(mIdleRunEditSlot.get(), nParams, -1);
}

// The editor goes with the base: its controls are deleted, last first. The
// plug-in has stopped the idle worker already; this only makes sure.
IPlugBase::~IPlugBase() {
    StopIdleWorker();
    delete mEditor;
}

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
    uint64_t asked = 0;
    {
        PluginLockAfterWaitersGuard lock(mPluginLock);
        // Newer than any load asked for before: one not yet begun is
        // dropped, one under way finds the count moved and does not apply.
        mRestores.fetch_add(1, std::memory_order_acq_rel);
        OnStateRestore();
        for (size_t i = 0; i < n; ++i) mParams[i].Set(values[i]);
        SetBypassed(bypassed);
        for (int i = 0; i < mConfig.nParams; ++i) ShowParamInGUI(i);
        asked = IdleWorkAskedBy([&] { OnParamReset(); });
    }
    // A load still reading holds the runner lock: the restore does not wait
    // for it (it will not apply), and the worker runs what the sweep asked.
    RunAskedIdleWork(asked, /*waitForRunUnderWay=*/false);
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

namespace {

int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr uint8_t SourceBit(IHostValueSource source) {
    return static_cast<uint8_t>(1u << static_cast<int>(source));
}
constexpr uint8_t kAllSources = SourceBit(IHostValueSource::kDirect) | SourceBit(IHostValueSource::kProcess) |
                                SourceBit(IHostValueSource::kController);

// The other copy of a VST 3 host value: a value set through the controller
// comes again with a block, and one that came with a block may be set
// through the controller afterwards (hosts keep the controller's view up to
// date). A direct value has no other copy.
uint8_t OtherCopyOf(IHostValueSource source) {
    switch (source) {
        case IHostValueSource::kProcess:
            return SourceBit(IHostValueSource::kController);
        case IHostValueSource::kController:
            return SourceBit(IHostValueSource::kProcess);
        case IHostValueSource::kDirect:
            break;
    }
    return 0;
}

}  // namespace

bool IPlugBase::SetParameterFromHost(int paramIdx, double normalizedValue, IHostValueSource source) {
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(normalizedValue)) return false;
    uint64_t asked = 0;
    {
        PluginLockGuard lock(mPluginLock);
        // Our own report coming back, or the second copy of a host value:
        // applied already, and a newer value may stand.
        if (TakeEcho(paramIdx, normalizedValue, source)) return true;
        param->Set(param->HostValue(param->FromNormalized(normalizedValue)));
        const uint8_t otherCopy = OtherCopyOf(source);
        if (otherCopy != 0) AddPendingEcho(paramIdx, normalizedValue, otherCopy, SteadyNowNs());
        ShowParamInGUI(paramIdx);
        asked = IdleWorkAskedBy([&] { OnHostParamChange(paramIdx); });
    }
    // The other copy is due after the call: when the call did the work the
    // value asked for (a load), its wait starts again now.
    if (RunAskedIdleWork(asked)) {
        if (const uint8_t otherCopy = OtherCopyOf(source); otherCopy != 0) {
            PluginLockGuard lock(mPluginLock);
            RenewPendingEcho(paramIdx, normalizedValue, otherCopy);
        }
    }
    return true;
}

bool IPlugBase::SetParameterValueFromHost(int paramIdx, double value) {
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(value)) return false;
    uint64_t asked = 0;
    {
        PluginLockGuard lock(mPluginLock);
        param->Set(value);
        ShowParamInGUI(paramIdx);
        asked = IdleWorkAskedBy([&] { OnHostParamChange(paramIdx); });
    }
    RunAskedIdleWork(asked);
    return true;
}

void IPlugBase::OnHostParamChange(int paramIdx) {
    // Restored afterwards: a host value delivered from inside another's
    // OnParamChange (a host calling back) leaves the outer one's as it was.
    const int outer = std::exchange(mHostValueParamIdx, paramIdx);
    OnParamChange(paramIdx);
    mHostValueParamIdx = outer;
}

void IPlugBase::SetParameterFromGUI(int paramIdx, double normalizedValue, bool inMouseGesture) {
    IParam* param = GetParam(paramIdx);
    if (param == nullptr || !std::isfinite(normalizedValue)) return;
    ChangeParamsFromEditor(
        [&] {
            param->SetNormalized(normalizedValue);
            OnParamChange(paramIdx);
        },
        inMouseGesture ? paramIdx : -1);
}

void IPlugBase::ReadValues(std::vector<double>& values) const {
    for (size_t i = 0; i < values.size(); ++i) values[i] = mParams[i].Value();
}

// Only what a host can set is told: the values the plug-in writes itself (the
// note it plays) are not automatable, and their changes are no edits.
void IPlugBase::CollectChangesSince(const std::vector<double>& before, std::vector<IParamChange>& edits,
                                    int gestureParamIdx) {
    const int64_t now = SteadyNowNs();
    for (int i = 0; i < mConfig.nParams; ++i) {
        const IParam& param = mParams[static_cast<size_t>(i)];
        if (param.Value() == before[static_cast<size_t>(i)] || !param.CanAutomate()) continue;
        edits.push_back({i, param.GetNormalized()});
        AddPendingEcho(i, param.GetNormalized(), kAllSources, now, i == gestureParamIdx);
    }
}

void IPlugBase::InformHostOfEdits(std::vector<IParamChange> edits, int gestureParamIdx) {
    constexpr int kRounds = 4;
    std::vector<IParamChange> sent;
    for (int round = 0; round < kRounds && !edits.empty() && MayInformHost(); ++round) {
        if (round > 0) {
            // A value another thread moved while we told the host: tell the
            // one it holds now.
            sent = edits;
            PluginLockAfterWaitersGuard lock(mPluginLock);
            if (!RefreshEdits(edits, sent, gestureParamIdx)) return;
        }
        for (size_t i = 0; i < edits.size(); ++i) {
            const IParamChange& edit = edits[i];
            if (round > 0 && edit.normalizedValue == sent[i].normalizedValue) continue;
            // The close may begin between any two calls into the host (the
            // wrapper's hooks check again right before each call).
            if (!MayInformHost()) return;
            const bool inGesture = edit.paramIdx == gestureParamIdx;
            if (!inGesture) BeginInformHostOfParamChange(edit.paramIdx);
            InformHostOfParamChange(edit.paramIdx, edit.normalizedValue);
            if (!inGesture) EndInformHostOfParamChange(edit.paramIdx);
        }
    }
}

bool IPlugBase::RefreshEdits(std::vector<IParamChange>& edits, const std::vector<IParamChange>& sent,
                             int gestureParamIdx) {
    const int64_t now = SteadyNowNs();
    bool moved = false;
    for (size_t i = 0; i < edits.size(); ++i) {
        const double value = mParams[static_cast<size_t>(edits[i].paramIdx)].GetNormalized();
        if (value == sent[i].normalizedValue) continue;
        edits[i].normalizedValue = value;
        AddPendingEcho(edits[i].paramIdx, value, kAllSources, now, edits[i].paramIdx == gestureParamIdx);
        moved = true;
    }
    return moved;
}

void IPlugBase::KeepEditsForAfterIdleRun(const std::vector<IParamChange>& edits) {
    // Under the runner lock (this thread runs the idle work): one entry per
    // parameter, with the newest value.
    for (const IParamChange& edit : edits) {
        int& slot = mIdleRunEditSlot[static_cast<size_t>(edit.paramIdx)];
        if (slot >= 0 && static_cast<size_t>(slot) < mIdleRunEdits.size() &&
            mIdleRunEdits[static_cast<size_t>(slot)].paramIdx == edit.paramIdx) {
            mIdleRunEdits[static_cast<size_t>(slot)].normalizedValue = edit.normalizedValue;
        } else {
            slot = static_cast<int>(mIdleRunEdits.size());
            mIdleRunEdits.push_back(edit);
        }
    }
}

// ------------------------------------------------------------------ echoes

void IPlugBase::AddPendingEcho(int paramIdx, double normalizedValue, uint8_t sources, int64_t nowNs,
                               bool gesture) {
    if (mPendingEchoes == nullptr) return;
    // The slots hold the live entries oldest first: expired ones drop out,
    // and when all are live the oldest makes room.
    PendingEcho* slots = EchoSlots(paramIdx);
    int n = 0;
    for (int k = 0; k < kEchoSlots; ++k) {
        if (slots[k].untilNs > nowNs) slots[n++] = slots[k];
    }
    if (n == kEchoSlots) {
        for (int k = 1; k < kEchoSlots; ++k) slots[k - 1] = slots[k];
        --n;
    }
    // A report may come back from any source; a host value's other copy
    // only from the other one.
    slots[n++] = {normalizedValue, nowNs + kEchoWindowNs, sources, sources == kAllSources, gesture};
    for (int k = n; k < kEchoSlots; ++k) slots[k] = PendingEcho{};
}

bool IPlugBase::TakeEcho(int paramIdx, double normalizedValue, IHostValueSource source) {
    if (mPendingEchoes == nullptr || paramIdx < 0 || paramIdx >= mConfig.nParams) return false;
    PendingEcho* slots = EchoSlots(paramIdx);
    const int64_t now = SteadyNowNs();
    const uint8_t bit = SourceBit(source);
    // The newest first: a host that passes on only the latest value of a
    // run of edits sends that one.
    for (int k = kEchoSlots - 1; k >= 0; --k) {
        const PendingEcho& e = slots[k];
        if (e.untilNs <= now || (e.sources & bit) == 0) continue;
        if (std::fabs(e.value - normalizedValue) > kEchoTolerance) continue;
        if (IsSupersededReport(slots, k, now)) continue;
        // This copy of it, and of every older report, has come back or never
        // will. A VST 3 host may pass a report back both through the
        // controller and with a block: each copy is taken once.
        for (int j = 0; j <= k; ++j) {
            slots[j].sources = static_cast<uint8_t>(slots[j].sources & ~bit);
            if (slots[j].sources == 0) slots[j].untilNs = 0;
        }
        return true;
    }
    // The host has moved the parameter: a report of another value is no
    // longer on its way back (a host passes on only what it holds), so the
    // host setting that value again later is a real change. A VST 3 host
    // value's other copy is no report and stays due.
    for (int k = 0; k < kEchoSlots; ++k) {
        PendingEcho& e = slots[k];
        if (e.report && std::fabs(e.value - normalizedValue) > kEchoTolerance) e = PendingEcho{};
    }
    return false;
}

// A report is superseded once a newer report of another value of the same
// parameter follows it: a whole edit (a load, a menu choice, a dialog's
// answer) that another whole edit replaced, with or without a host value
// between (two loads may apply before the host acts again: one asked for
// while the other was read, two threads asking at once). The host holds the
// newer value and passes on only that, so the older value from the host is
// its own: a reset to defaults or an undo, which must act. A host that
// passes every report back late, in order, sets the older value for a
// moment and the newer one's echo, acting too, sets it back: the value ends
// right. The reports of a control's mouse gesture (the steps of a drag, a
// button's press and release) are never superseded: a host that passes
// such a run back late passes it whole, and a press that acted again would
// step twice.
bool IPlugBase::IsSupersededReport(const PendingEcho* slots, int k, int64_t nowNs) const {
    if (!slots[k].report || slots[k].gesture) return false;
    for (int j = k + 1; j < kEchoSlots; ++j) {
        const PendingEcho& newer = slots[j];
        if (newer.report && newer.untilNs > nowNs && std::fabs(newer.value - slots[k].value) > kEchoTolerance)
            return true;
    }
    return false;
}

void IPlugBase::RenewPendingEcho(int paramIdx, double normalizedValue, uint8_t sources) {
    if (mPendingEchoes == nullptr) return;
    PendingEcho* slots = EchoSlots(paramIdx);
    const int64_t now = SteadyNowNs();
    for (int k = kEchoSlots - 1; k >= 0; --k) {
        PendingEcho& e = slots[k];
        if (e.untilNs > now && e.sources == sources && e.value == normalizedValue) {
            e.untilNs = now + kEchoWindowNs;
            return;
        }
    }
}

// ------------------------------------------------------------------ values to report

void IPlugBase::MarkValueToReport(int paramIdx) {
    if (mValuesToReport == nullptr || paramIdx < 0 || paramIdx >= mConfig.nParams) return;
    const auto i = static_cast<size_t>(paramIdx);
    mValuesToReport[i / 64].fetch_or(uint64_t{1} << (i % 64), std::memory_order_release);
}

void IPlugBase::MarkAllValuesToReport() {
    for (int i = 0; i < mConfig.nParams; ++i) {
        if (mParams[static_cast<size_t>(i)].CanAutomate()) MarkValueToReport(i);
    }
}

int IPlugBase::TakeValuesToReport(IParamChange* out, int capacity) {
    if (mValuesToReport == nullptr || out == nullptr || capacity <= 0) return 0;
    // Nothing marked (the usual block): no lock.
    bool any = false;
    for (size_t w = 0; w < mValuesToReportWords && !any; ++w)
        any = mValuesToReport[w].load(std::memory_order_relaxed) != 0;
    if (!any) return 0;
    PluginLockGuard lock(mPluginLock);
    const int64_t now = SteadyNowNs();
    int n = 0;
    for (size_t w = 0; w < mValuesToReportWords && n < capacity; ++w) {
        uint64_t bits = mValuesToReport[w].load(std::memory_order_acquire);
        while (bits != 0 && n < capacity) {
            const int bit = std::countr_zero(bits);
            bits &= bits - 1;
            const int idx = static_cast<int>(w * 64) + bit;
            mValuesToReport[w].fetch_and(~(uint64_t{1} << bit), std::memory_order_relaxed);
            const double value = mParams[static_cast<size_t>(idx)].GetNormalized();
            out[n++] = {idx, value};
            AddPendingEcho(idx, value, kAllSources, now);
        }
    }
    return n;
}

// ------------------------------------------------------------------ idle work and threads

void IPlugBase::RunIdleWork() { RunIdleWorkThrough(IdleRequestCount(), /*wait=*/true); }

bool IPlugBase::RunIdleWorkThrough(uint64_t through, bool wait, bool leaveClaimedWork) {
    if (mPluginLock.IsHeldByThisThread() || IsIdleRunner()) return false;
    if (mIdleRequestsDone.load(std::memory_order_acquire) >= through) return true;
    std::vector<IParamChange> edits;
    bool programChanged = false;
    bool done = false;
    bool leftOver = false;
    {
        std::unique_lock<std::mutex> runner(mIdleWorkMutex, std::defer_lock);
        if (wait) {
            // The run under way came first: the requests it took, this
            // thread's among them maybe, are done when it lets go.
            runner.lock();
        } else if (!runner.try_lock()) {
            // The runner goes round again for what is asked now.
            mIdleWorker.Wake();
            return false;
        }
        mIdleWorkRunner.store(std::this_thread::get_id(), std::memory_order_release);
        const auto claimed = [&] {
            return leaveClaimedWork && mIdleWorkClaims.load(std::memory_order_seq_cst) > 0;
        };
        // Each round takes every request made so far, so one round covers
        // `through` once it is taken.
        while (mIdleRequestsTaken.load(std::memory_order_relaxed) < through && IsIdleWorkUntaken() &&
               !claimed() && MayInformHost()) {
            const uint64_t taking = IdleRequestCount();
            mIdleRequestsTaken.store(taking, std::memory_order_release);
            programChanged =
                mProgramChangeUnsent.exchange(false, std::memory_order_relaxed) || programChanged;
            OnIdle();
            mIdleRequestsDone.store(taking, std::memory_order_release);
        }
        done = mIdleRequestsDone.load(std::memory_order_relaxed) >= through;
        leftOver = IsIdleWorkUntaken();
        edits.swap(mIdleRunEdits);
        for (const IParamChange& e : edits) mIdleRunEditSlot[static_cast<size_t>(e.paramIdx)] = -1;
        mIdleWorkRunner.store(std::thread::id(), std::memory_order_release);
    }
    // Requests beyond this thread's are the worker's to run.
    if (leftOver && through != kAllIdleWorkAsked) mIdleWorker.Wake();
    // The host is told after the runner lock is let go; a value a later run
    // moved meanwhile is told again as it is then (InformHostOfEdits).
    if (programChanged && MayInformHost()) InformHostOfProgramChange();
    if (!edits.empty()) InformHostOfEdits(std::move(edits), -1);
    return done;
}

bool IPlugBase::RunAskedIdleWork(uint64_t ticket, bool waitForRunUnderWay) {
    if (ticket == 0 || mPluginLock.IsHeldByThisThread()) return false;
    if (mIdleRequestsDone.load(std::memory_order_acquire) >= ticket) return true;
    // Inside a process call that may wait, the block waits for the worker
    // before its audio (RunHostBlock).
    if (!MayRunIdleWorkHere()) {
        mIdleWorker.Wake();
        return false;
    }
    return RunIdleWorkThrough(ticket, waitForRunUnderWay);
}

void IPlugBase::IdleWorkerRuns(void* plug) {
    static_cast<IPlugBase*>(plug)->RunIdleWorkThrough(kAllIdleWorkAsked, /*wait=*/true,
                                                      /*leaveClaimedWork=*/true);
}

IPlugBase::IdleWorkClaim::IdleWorkClaim(IPlugBase& plug) : mPlug(plug) {
    mPlug.mIdleWorkClaims.fetch_add(1, std::memory_order_seq_cst);
}

IPlugBase::IdleWorkClaim::~IdleWorkClaim() {
    if (mPlug.mIdleWorkClaims.fetch_sub(1, std::memory_order_seq_cst) == 1 && mPlug.IsIdleWorkUntaken())
        mPlug.mIdleWorker.Wake();
}

bool IPlugBase::StartIdleWorker() { return mIdleWorker.Start(&IPlugBase::IdleWorkerRuns, this); }

void IPlugBase::StopIdleWorker() {
    if (!mIdleWorker.IsRunning()) return;
    BeginClose();
    mIdleWorker.Stop();
}

bool IPlugBase::IsInProcessCall() const {
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& slot : mProcessCallThreads) {
        if (slot.load(std::memory_order_relaxed) == self) return true;
    }
    return false;
}

bool IPlugBase::ProcessCallMayWait() const {
    return GetProcessMode() == IProcessMode::kOffline ||
           (mThreadRoles.IsMainThread() && !ThreadRoles::IsRealtimeThread());
}

bool IPlugBase::IsIdleWorkPending() const {
    // A request counts as done only once its run has ended, so a load under
    // way shows here too.
    return mIdleRequestsDone.load(std::memory_order_acquire) != IdleRequestCount();
}

void IPlugBase::FinishIdleWorkWhereCallMayWait() {
    // The usual block has nothing waiting and asks nothing more: no system
    // call (ProcessCallMayWait reads the thread's policy).
    if (IsIdleWorkPending() && ProcessCallMayWait()) WaitForIdleWork();
}

bool IPlugBase::MayRunIdleWorkHere() const {
    if (IsInProcessCall()) return ProcessCallMayWait();
    return mThreadRoles.MayWaitHere();
}

IPlugBase::ProcessCallScope::ProcessCallScope(IPlugBase& plug)
    : mPlug(plug), mOuter(!plug.IsInProcessCall()), mSlot(-1) {
    if (!mOuter) return;
    const std::thread::id self = std::this_thread::get_id();
    for (int i = 0; i < kProcessCallSlots; ++i) {
        std::thread::id free{};
        if (plug.mProcessCallThreads[static_cast<size_t>(i)].compare_exchange_strong(
                free, self, std::memory_order_relaxed)) {
            mSlot = i;
            return;
        }
    }
}

IPlugBase::ProcessCallScope::~ProcessCallScope() {
    if (!mOuter) return;
    if (mSlot >= 0)
        mPlug.mProcessCallThreads[static_cast<size_t>(mSlot)].store(std::thread::id{},
                                                                    std::memory_order_relaxed);
    // Offline, the work ran in the call; what is still asked (or, in real
    // time, all of it) goes to the worker.
    if (mPlug.IsIdleWorkUntaken()) mPlug.mIdleWorker.Wake();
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

void IPlugBase::ApplyHostChanges(const IParamChange* changes, int nChanges, IHostValueSource source) {
    if (changes == nullptr || nChanges <= 0) return;
    PluginLockGuard lock(mPluginLock);
    for (int i = 0; i < nChanges; ++i)
        SetParameterFromHost(changes[i].paramIdx, changes[i].normalizedValue, source);
}

template <typename Render>
void IPlugBase::RunHostBlock(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                             int nFrames, IHostValueSource changeSource, Render&& render) {
    ProcessCallScope call(*this);
    ApplyHostChanges(changes, nChanges, changeSource);
    FinishIdleWorkWhereCallMayWait();
    PluginLockGuard lock(mPluginLock);
    if (msgs != nullptr) {
        for (int i = 0; i < nMsgs; ++i) ProcessMidiMsg(msgs[i]);
    }
    render(nFrames < 0 ? 0 : nFrames);
}

void IPlugBase::ProcessBlock(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                             double** inputs, double** outputs, int nFrames, IHostValueSource changeSource) {
    RunHostBlock(changes, nChanges, msgs, nMsgs, nFrames, changeSource, [&](int frames) {
        mHostBlockEnd = mEventsPerBlock;
        ProcessDoubleReplacing(inputs, outputs, frames);
        mHostBlockEnd = false;
    });
}

void IPlugBase::ProcessBlockFloat(const IParamChange* changes, int nChanges, const IMidiMsg* msgs, int nMsgs,
                                  float** inputs, float** outputs, int nFrames,
                                  IHostValueSource changeSource) {
    RunHostBlock(changes, nChanges, msgs, nMsgs, nFrames, changeSource, [&](int frames) {
        if (mScratchFrames == 0) {
            // No double buffers: the block still passes (MIDI, tempo) but
            // renders nothing, and the host gets silence.
            mHostBlockEnd = mEventsPerBlock;
            ProcessDoubleReplacing(nullptr, nullptr, frames);
            mHostBlockEnd = false;
            if (outputs != nullptr) {
                for (int c = 0; c < mNOutChannels; ++c) {
                    if (outputs[c] != nullptr)
                        std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
                }
            }
            return;
        }
        int done = 0;
        do {
            const int piece = frames - done < mScratchFrames ? frames - done : mScratchFrames;
            mHostBlockEnd = mEventsPerBlock && done + piece == frames;
            ConvertAndProcess(inputs, outputs, done, piece);
            done += piece;
        } while (done < frames);
        mHostBlockEnd = false;
    });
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
