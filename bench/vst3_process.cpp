// One host block through the VST 3 process call of the built bundle's module
// against the same block through the headless host, with a held note, at block
// sizes 64 and 512. The difference is the wrapper's own cost per block: the
// host's parameter-change, event and transport objects read, the lock, and in
// 32-bit processing the conversion to and from doubles.
//
// BM_Vst3Overhead/<frames>/<64-bit> runs the two block by block in turn, so a
// busy machine slows both alike, and reports the wrapper's own work in percent
// of the headless block (`wrapper_pct`).

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <vector>

#include "HeadlessBlock.h"
#include "framework/vst3/Vst3Abi.h"
#include "plugin/Voxtrel.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kSampleRate = 48000.0;  // Hz
constexpr double kTempo = 120.0;         // BPM
constexpr int kKey = 57;
constexpr int kVelocity = 90;
// The class id passed to the module's factory to create the processor instance that is measured.
const Uid kClassId = Uid::FromWords(0xF2AEE70D, 0x00DE4F4E, 0x546C6B61, 0x54616334);

// Host objects of a block: one event at most, no parameter changes.
struct Events final : IEventList {
    // Refuses every interface, so the plug-in can read this list only through IEventList.
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // Reference counts are fixed at 1 because the list is a member of Vst3Block and lives exactly
    // as long as it; nothing is freed through release.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    // One event only while `pending` is set. The constructor sets it for the first block alone, so
    // every timed block runs with no event and the note keeps sounding.
    int32 getEventCount() override { return pending ? 1 : 0; }
    tresult getEvent(int32 index, Event& e) override {
        // Only index 0 exists, and only while the note is pending; any other request is refused.
        if (index != 0 || !pending) return kInvalidArgument;
        e = note;
        return kResultOk;
    }
    // The host's input list takes no events from the plug-in.
    tresult addEvent(Event&) override { return kResultFalse; }
    bool pending = false;
    Event note{};
};

struct NoChanges final : IParameterChanges {
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    // No parameter ever changes, so the wrapper's parameter path only reads a count of zero.
    int32 getParameterCount() override { return 0; }
    IParamValueQueue* getParameterData(int32) override { return nullptr; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
};

// An instance of the bundle's class, set up as a host sets it up, playing
// the key; its process call and buffers.
class Vst3Block {
  public:
    // Sets up the instance in a host's order: factory, instance, component, initialize,
    // setupProcessing, setActive, setProcessing. Then it builds the buffers and the process data,
    // and plays one block with the note-on. If the module, the factory or the instance is missing,
    // it returns early and `Ok()` is false.
    Vst3Block(int frames, bool doubles) : frames_(frames), doubles_(doubles) {
        // Static, so the module is loaded once per process and every Vst3Block of every benchmark
        // shares it; RTLD_NOW resolves all symbols at load, not during a timed block.
        static void* module = dlopen(VOXTREL_VST3_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        auto get =
            module != nullptr ? reinterpret_cast<GetFactoryProc>(dlsym(module, "GetPluginFactory")) : nullptr;
        IPluginFactory* factory = get != nullptr ? get() : nullptr;
        if (factory == nullptr) return;
        void* obj = nullptr;
        factory->createInstance(reinterpret_cast<FIDString>(kClassId.bytes),
                                reinterpret_cast<FIDString>(IAudioProcessor::iid.bytes), &obj);
        // The factory is released once the instance exists; the instance holds its own reference.
        factory->release();
        processor_ = static_cast<IAudioProcessor*>(obj);
        if (processor_ == nullptr) return;
        void* component = nullptr;
        processor_->queryInterface(reinterpret_cast<const int8*>(IComponent::iid.bytes), &component);
        component_ = static_cast<IComponent*>(component);
        component_->initialize(nullptr);
        // Realtime mode, the sample size chosen by `doubles`, the block size as the largest block,
        // and 48 kHz, matching the headless block.
        ProcessSetup setup{kRealtime, doubles ? kSample64 : kSample32, frames, kSampleRate};
        processor_->setupProcessing(setup);
        component_->setActive(1);
        processor_->setProcessing(1);

        const size_t n = static_cast<size_t>(frames);
        // Four channels of `frames` samples in one vector: channels 0 and 1 feed the input bus, 2
        // and 3 take the output bus. At 64 frames, channel 2 starts at index 128. Both widths are
        // allocated, but only the one matching `doubles` is attached.
        f32_.assign(4 * n, 0.0f);
        f64_.assign(4 * n, 0.0);
        for (size_t c = 0; c < 4; ++c) {
            p32_[c] = f32_.data() + c * n;
            p64_[c] = f64_.data() + c * n;
        }
        for (int b = 0; b < 2; ++b) {
            buses_[b].numChannels = 2;
            if (doubles) {
                // Bus b takes channels 2b and 2b+1 of the pointer array.
                buses_[b].channelBuffers64 = p64_ + 2 * b;
            } else {
                buses_[b].channelBuffers32 = p32_ + 2 * b;
            }
        }
        // The transport reports playing with a valid tempo, so the plug-in sees a running host
        // clock in every block.
        context_.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        context_.tempo = kTempo;
        context_.sampleRate = kSampleRate;
        data_.processMode = kRealtime;
        data_.symbolicSampleSize = doubles ? kSample64 : kSample32;
        data_.numSamples = frames;
        data_.numInputs = 1;
        data_.numOutputs = 1;
        data_.inputs = &buses_[0];
        data_.outputs = &buses_[1];
        data_.inputParameterChanges = &changes_;
        data_.inputEvents = &events_;
        data_.processContext = &context_;

        events_.note.type = Event::kNoteOnEvent;
        events_.note.noteOn.pitch = kKey;
        // The MIDI velocity is scaled to the 0..1 range of the event: 90 / 127 is about 0.709.
        events_.note.noteOn.velocity = kVelocity / 127.0f;
        events_.pending = true;
        // The untimed first block carries the note-on. Clearing `pending` afterwards makes the
        // timed blocks hold the note rather than retrigger it.
        Process();
        events_.pending = false;
    }
    // Tears down in the reverse order of the constructor.
    ~Vst3Block() {
        if (processor_ == nullptr) return;
        processor_->setProcessing(0);
        component_->setActive(0);
        component_->terminate();
        component_->release();
        processor_->release();
    }
    bool Ok() const { return processor_ != nullptr; }
    void Process() {
        processor_->process(data_);
        // Index 2 * frames_ is the first sample of channel 2, the left output. Passing it to
        // DoNotOptimize keeps the process call and its output from being optimised away.
        benchmark::DoNotOptimize(doubles_ ? f64_[2 * frames_] : f32_[2 * frames_]);
    }

  private:
    int frames_;
    bool doubles_;
    IAudioProcessor* processor_ = nullptr;
    IComponent* component_ = nullptr;
    std::vector<float> f32_;
    std::vector<double> f64_;
    float* p32_[4] = {};
    double* p64_[4] = {};
    AudioBusBuffers buses_[2] = {};
    ProcessContext context_{};
    Events events_;
    NoChanges changes_;
    ProcessData data_{};
};

// Baseline: the same held note at the same rate and tempo, without the VST 3 wrapper.
void BM_Headless(benchmark::State& state) {
    HeadlessBlock headless(static_cast<int>(state.range(0)), kSampleRate, kTempo, kKey, kVelocity);
    for (auto _ : state) headless.Process();
    // Items are frames, so the reported rate is samples per second of one channel.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Vst3(benchmark::State& state) {
    // A nonzero second argument selects 64-bit processing.
    Vst3Block vst3(static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!vst3.Ok()) {
        state.SkipWithError("the VST 3 module could not be loaded");
        return;
    }
    for (auto _ : state) vst3.Process();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Vst3Overhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    // Both blocks are built with the same frame count, so each timed pair processes equal work.
    const int frames = static_cast<int>(state.range(0));
    HeadlessBlock headless(frames, kSampleRate, kTempo, kKey, kVelocity);
    Vst3Block vst3(frames, state.range(1) != 0);
    if (!vst3.Ok()) {
        state.SkipWithError("the VST 3 module could not be loaded");
        return;
    }
    // Times one call on the steady clock and returns its length in nanoseconds.
    const auto timed = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    double headlessNs = 0.0, vst3Ns = 0.0;
    // Alternating the two calls within each iteration lets a slowdown of the machine fall on both
    // sums alike.
    for (auto _ : state) {
        headlessNs += timed([&] { headless.Process(); });
        vst3Ns += timed([&] { vst3.Process(); });
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["headless_ns"] = headlessNs / blocks;
    state.counters["vst3_ns"] = vst3Ns / blocks;
    // The wrapper's extra time as a percentage of the headless block. For example, 1000 ns
    // headless and 1100 ns through VST 3 give 100 * 100 / 1000 = 10.
    state.counters["wrapper_pct"] = 100.0 * (vst3Ns - headlessNs) / headlessNs;
}

}  // namespace

BENCHMARK(BM_Headless)->Arg(64)->Arg(512);
// ArgsProduct gives four runs: 64 and 512 frames, each in 32-bit and 64-bit.
BENCHMARK(BM_Vst3)->ArgsProduct({{64, 512}, {0, 1}})->ArgNames({"frames", "64bit"});
// At least one second per run, so the averaged per-block times rest on many blocks.
BENCHMARK(BM_Vst3Overhead)->ArgsProduct({{64, 512}, {0, 1}})->ArgNames({"frames", "64bit"})->MinTime(1.0);
