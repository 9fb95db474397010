// The preset commands as a user meets them, on the editor's thread: loading a
// preset file (PresetLoad after a dialog), saving one (PresetSave), and
// stepping to the next library preset (PresetForward: path, read and apply).
// The file work runs outside PluginLock (bench_lock_holds times the holds).
// Files live in a temporary folder on the machine's temporary file system;
// the save includes its flush to the disk.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/BenchHome.h"
#include "plugin/Voxtrel.h"

namespace {

namespace fs = std::filesystem;

const std::string kFactoryPreset = std::string(VOXTREL_FACTORY_DIR) + "/PTC - Acid Rain.voxtrelpreset";

void BM_LoadPreset(benchmark::State& state) {
    OpenedPlugin p;
    for (auto _ : state) p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, kFactoryPreset);
    if (p.plug->GetPresetNameText() != "PTC - Acid Rain") state.SkipWithError("the preset did not load");
}
BENCHMARK(BM_LoadPreset)->Unit(benchmark::kMicrosecond);

void BM_SavePreset(benchmark::State& state) {
    BenchHome home;
    OpenedPlugin p;
    p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, kFactoryPreset);
    const std::string path = home.path + "/Saved.voxtrelpreset";
    for (auto _ : state) p.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetSave, path);
    if (!fs::exists(path)) state.SkipWithError("nothing was saved");
}
BENCHMARK(BM_SavePreset)->Unit(benchmark::kMicrosecond);

// Forward through the factory presets (wrapping back to the first).
void BM_NextLibraryPreset(benchmark::State& state) {
    BenchHome home;
    OpenedPlugin p;
    for (auto _ : state) {
        if (p.plug->GetCurrentPresetNumber() >= 134.0f) {
            state.PauseTiming();
            p.host.SetParameterValue(Param::PresetSelector, 0.0);
            state.ResumeTiming();
        }
        p.host.SetParameterValue(Param::PresetForward, 1.0);
        p.host.SetParameterValue(Param::PresetForward, 0.0);
    }
    if (p.plug->GetPresetNameText().rfind("< Presets", 0) == 0)
        state.SkipWithError("no library preset loaded");
}
BENCHMARK(BM_NextLibraryPreset)->Unit(benchmark::kMicrosecond);

}  // namespace
