// The editor's cost when a plug-in instance opens: creating an instance with
// its editor built (images already decoded by an earlier instance, as for
// every instance after the first), the same plus the first full draw at full
// and half size, and decoding every image of a set once (what the first
// instance of a process pays on top).

#include <benchmark/benchmark.h>

#include <memory>

#include "editor/EditorImages.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/LICE.h"
#include "plugin/Voxtrel.h"

namespace {

VoxtrelEditorOptions Editor(benchmark::State& state) {
    return {state.range(0) == 0 ? editor_layout::Scale::Full : editor_layout::Scale::Half, nullptr};
}

void BM_CreateWithEditor(benchmark::State& state) {
    const VoxtrelEditorOptions editor = Editor(state);
    Voxtrel::Create({}, &CreateKernel, editor);  // fills the image cache
    for (auto _ : state) {
        std::unique_ptr<Voxtrel> plug = Voxtrel::Create({}, &CreateKernel, editor);
        benchmark::DoNotOptimize(plug.get());
    }
}
BENCHMARK(BM_CreateWithEditor)->Arg(0)->Arg(1)->ArgName("half")->Unit(benchmark::kMillisecond);

void BM_CreateAndFirstFullDraw(benchmark::State& state) {
    const VoxtrelEditorOptions editor = Editor(state);
    Voxtrel::Create({}, &CreateKernel, editor);
    for (auto _ : state) {
        std::unique_ptr<Voxtrel> plug = Voxtrel::Create({}, &CreateKernel, editor);
        plug->GetGUI()->DrawAll();
        benchmark::DoNotOptimize(plug.get());
    }
}
BENCHMARK(BM_CreateAndFirstFullDraw)->Arg(0)->Arg(1)->ArgName("half")->Unit(benchmark::kMillisecond);

void BM_DecodeAllImages(benchmark::State& state) {
    const IResourceTable& table = state.range(0) == 0 ? kEditorImagesFull : kEditorImagesHalf;
    for (auto _ : state) {
        for (int i = 0; i < table.count; ++i) {
            std::unique_ptr<LICE_IBitmap> image =
                LICE_LoadPNGFromMemory(table.entries[i].data, table.entries[i].size);
            benchmark::DoNotOptimize(image.get());
        }
    }
}
BENCHMARK(BM_DecodeAllImages)->Arg(0)->Arg(1)->ArgName("half")->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One host parameter change with the editor built: the value reaches the
// kernel and the editor's control; the 815 grouped controls are shown or
// hidden again only when a group's flag moves (a bank, effect or synth panel
// switch), so this change, which moves none, pays one comparison of the flags.
void BM_HostParamChangeWithEditor(benchmark::State& state) {
    std::unique_ptr<Voxtrel> plug = Voxtrel::Create();
    double v = 0.0;
    for (auto _ : state) {
        v = v < 0.5 ? 0.75 : 0.25;
        plug->SetParameterValueFromHost(Param::FilterCutoff_A, v);
    }
}
BENCHMARK(BM_HostParamChangeWithEditor);

}  // namespace
