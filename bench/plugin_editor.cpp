// The editor's cost when a plug-in instance opens: creating an instance with
// its editor built (images already decoded by an earlier instance, as for
// every instance after the first), the same plus the first full draw at full
// and half size, and decoding every image of a set once (what the first
// instance of a process pays on top). The VST 3 build's editor chooses its
// size when a view is made: opening a view for a small screen (the half
// size) and for a large one (the full size), with the screen's size at hand,
// is timed beside the builds' editors of one size, and asking the X server
// for the screen's size on its own.

#include <benchmark/benchmark.h>

#include <memory>

#include "editor/EditorImages.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/LICE.h"
#include "framework/graphics/x11/X11Screen.h"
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

// The screens of a small and a large desktop.
bool SmallScreen(int* width, int* height) {
    *width = 1920;
    *height = 1080;
    return true;
}
bool LargeScreen(int* width, int* height) {
    *width = 2560;
    *height = 1440;
    return true;
}

// The VST 3 build's instance, whose first view is made for a small screen
// (range 0: the half size) or a large one (1: the full size), and drawn
// whole once, as the view does when the host attaches it.
void BM_CreateAndFirstFullDrawVst3View(benchmark::State& state) {
    const VoxtrelEditorOptions editor = VoxtrelEditorOptions::SizedPerView();
    const IScreenSizeQuery screen = state.range(0) == 0 ? &SmallScreen : &LargeScreen;
    Voxtrel::Create({}, &CreateKernel, editor)->OnNewEditorView(screen);
    for (auto _ : state) {
        std::unique_ptr<Voxtrel> plug = Voxtrel::Create({}, &CreateKernel, editor);
        plug->OnNewEditorView(screen);
        plug->GetGUI()->DrawAll();
        benchmark::DoNotOptimize(plug.get());
    }
}
BENCHMARK(BM_CreateAndFirstFullDrawVst3View)->Arg(0)->Arg(1)->ArgName("large")->Unit(benchmark::kMillisecond);

// What a VST 3 view made while none lives asks the X server: the default
// screen's size, through a connection of its own. Needs a display.
void BM_ScreenSizeQuery(benchmark::State& state) {
    int width = 0, height = 0;
    if (!X11DefaultScreenSize(&width, &height)) {
        state.SkipWithError("no X display (DISPLAY)");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(X11DefaultScreenSize(&width, &height));
    }
}
BENCHMARK(BM_ScreenSizeQuery)->Unit(benchmark::kMicrosecond);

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
