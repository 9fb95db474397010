// A host's life with the VST 2.4 library, whole, in one process: its audio
// thread is made first, then the library is loaded, an instance opened and
// played (automation that moves a preset number, so the plug-in's own thread
// works too) from that thread and from one made after the load, closed, and
// the library unloaded. The exit status is the verdict: in the sanitized
// build LeakSanitizer checks the whole process at its exit, and fails it when
// it cannot (its scan of a thread-local block of the library's that the C
// library allocated, whose bounds it must guess) as when it finds a leak.
//
//   load_play_unload LIBRARY

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "framework/vst2/Vst2Abi.h"
#include "kernel/ParamIndex.h"

using namespace vst2;

namespace {

constexpr int kFrames = 64;
constexpr int kBlocks = 50;
constexpr int kPresetNumbers = 5;                // the automation steps through 0..4
constexpr double kPresetSelectorSpan = 10001.0;  // PresetSelector's range, -1..10000

intptr_t AnswerHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Blocks of automation on the calling thread.
void Play(AEffect* effect) {
    float silence[2][kFrames] = {}, rendered[2][kFrames] = {};
    float* in[2] = {silence[0], silence[1]};
    float* out[2] = {rendered[0], rendered[1]};
    for (int b = 0; b < kBlocks; ++b) {
        const double number = b % kPresetNumbers;
        effect->setParameter(effect, Param::PresetSelector,
                             static_cast<float>((number + 1.0) / kPresetSelectorSpan));
        effect->processReplacing(effect, in, out, kFrames);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_play_unload LIBRARY\n");
        return 2;
    }
    std::atomic<bool> opened{false};
    AEffect* effect = nullptr;
    std::thread early([&] {
        while (!opened.load()) std::this_thread::yield();
        if (effect != nullptr) Play(effect);
    });
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        library != nullptr ? reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain")) : nullptr;
    effect = entry != nullptr ? entry(&AnswerHost) : nullptr;
    if (effect != nullptr) {
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    opened.store(true);
    early.join();
    if (effect == nullptr) {
        std::fprintf(stderr, "load_play_unload: %s\n",
                     library == nullptr ? dlerror() : "no plug-in from the entry");
        return 1;
    }
    std::thread late([&] { Play(effect); });
    late.join();
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose(library);
    return 0;
}
