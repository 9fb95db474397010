// A preset saved in the VST 2.4 build loads in the VST 3 build and sounds the
// same. One host process loads both built plug-ins, as a host does when a
// project moves from one build to the other. Each editor runs in a real window
// on an Xvfb server of the test's own, the file commands start from the
// editors' selectors, and the desktop's file dialog is a stand-in first on PATH.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/EditorLayout.h"
#include "kernel/ParamIndex.h"
#include "plugin/PluginHarness.h"
#include "presets/PresetFile.h"
#include "presets/TempFolder.h"
#include "vst2/Vst2TestHost.h"
#include "vst3/TestFrame.h"
#include "vst3/Vst3TestHost.h"
#include "xvfb/StandInDialog.h"
#include "xvfb/XvfbServer.h"

namespace {

using editor_layout::Scale;
using kernel_params::kParamInfos;
using namespace Steinberg;

constexpr double kSampleRate = 48000.0;
constexpr int32_t kBlockSize = 256;
constexpr int kBlocks = 160;  // 0.85 s

// Clicks the middle of table entry `entry` of an editor drawn at `scale`.
void ClickEntry(TestHostDisplay& user, Window editor, int entry, Scale scale) {
    const editor_layout::Rect r = editor_layout::kControls[static_cast<size_t>(entry)].RectAt(scale);
    user.Click(editor, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A distinctive sound in the host's normalised values: every preset parameter
// at an eighth of its range (a value the file keeps exactly: at most six
// digits, exact in a float), with the keys playing the voice. The drift may
// stay in: the renders end before it first samples its noise, 1.16 s into a
// held key.
std::vector<std::pair<int32_t, float>> DistinctiveSound() {
    std::mt19937 random(5);
    std::vector<std::pair<int32_t, float>> sound;
    for (const int32_t i : preset_file::PresetParamIndices())
        sound.emplace_back(i, static_cast<float>(random() % 9) / 8.0f);
    const std::pair<int32_t, float> fixed[] = {{Param::SequencerMode, 0.0f}, {Param::MainVolume, 0.75f}};
    for (const auto& [index, value] : fixed)
        std::find_if(sound.begin(), sound.end(), [&](const auto& s) { return s.first == index; })->second =
            value;
    return sound;
}

// Where two texts part, for a failure message that shows only that place.
std::string FirstDifference(const std::string& a, const std::string& b) {
    const auto at =
        static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    const size_t from = at < 40 ? 0 : at - 40;
    return "from byte " + std::to_string(at) + ": \"" + a.substr(from, 80) + "\" vs \"" + b.substr(from, 80) +
           "\"";
}

// The notes both builds play: (block, offset, status, key, velocity).
struct Note {
    int block, offset;
    uint8_t status, key, velocity;
};
constexpr Note kNotes[] = {
    {0, 17, 0x90, 45, 100},
    {40, 100, 0x90, 52, 64},
    {60, 3, 0x80, 45, 0},
    {95, 200, 0x80, 52, 0},
};

struct Rendered {
    std::vector<double> left, right;
    void Append(const StereoBlock& block) {
        left.insert(left.end(), block.left.begin(), block.left.end());
        right.insert(right.end(), block.right.begin(), block.right.end());
    }
};

}  // namespace

TEST(PresetBetweenBuilds, SavedInVst2LoadsInVst3AndRendersTheSameBits) {
    std::string error;
    ASSERT_TRUE(StartXvfb(&error)) << error;
    TestHostDisplay host, user;
    ASSERT_TRUE(host.Connect());
    ASSERT_TRUE(user.Connect());
    StandInDialog dialog;
    const std::string preset = (dialog.Dir() / "Between Builds.voxtrelpreset").string();
    const auto sound = DistinctiveSound();

    // VST 2.4: the sound set through the host's parameter calls, saved through
    // the editor's save selector.
    ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
    Vst2TestHost vst2(VoxtrelLibrary().Entry("VSTPluginMain"));
    ASSERT_NE(vst2.Effect(), nullptr);
    vst2.Start(kSampleRate, kBlockSize);
    for (const auto& [index, value] : sound) vst2.SetParameter(index, value);
    const Window parent2 = host.MakeParent(1100, 620);
    ASSERT_EQ(vst2.Dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(parent2)), 1);
    const std::vector<Window> editors2 = host.Children(parent2);
    ASSERT_EQ(editors2.size(), 1u);
    dialog.Answer(preset + "\n", 0);
    ClickEntry(user, editors2[0], editor_layout::kPresetSaveSelector, Scale::Half);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(preset) && std::chrono::steady_clock::now() < deadline) {
        vst2.Dispatch(vst2::effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(preset));
    vst2.Dispatch(vst2::effEditClose);
    XDestroyWindow(host.Display(), parent2);

    // The file holds the bytes the headless plug-in writes for these values.
    {
        TempFolder folder;
        PluginHarness headless;
        // The same host calls as the VST 2.4 build's.
        for (const auto& [index, value] : sound) headless.plug->SetParameterFromHost(index, value);
        headless.plug->DeliverFileChoice(Voxtrel::FileCommand::PresetSave,
                                         folder.Path("Headless.voxtrelpreset"));
        const std::string saved = TempFolder::ReadFile(preset),
                          written = folder.Read("Headless.voxtrelpreset");
        EXPECT_TRUE(saved == written) << FirstDifference(saved, written);
    }

    // VST 3: the preset loaded through the editor's load selector.
    ASSERT_TRUE(VoxtrelModule().IsOpen()) << VoxtrelModule().Error();
    IPluginFactory* factory = VoxtrelModule().Factory();
    ASSERT_NE(factory, nullptr);
    auto vst3 = std::make_unique<Vst3TestHost>(factory);
    ASSERT_NE(vst3->Component(), nullptr);
    ASSERT_EQ(vst3->Start(kSampleRate, kBlockSize, Vst::kSample64), kResultOk);
    const Window parent3 = host.MakeParent(2100, 1150);
    TestFrame frame;
    IPlugView* view = vst3->Controller()->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent3), kPlatformTypeX11EmbedWindowID), kResultOk);
    const std::vector<Window> editors3 = host.Children(parent3);
    EXPECT_EQ(editors3.size(), 1u);
    if (editors3.size() == 1) {
        ClickEntry(user, editors3[0], editor_layout::kPresetLoadSelector, Scale::Full);
        EXPECT_TRUE(frame.RunUntil([&] {
            return std::any_of(vst3->handler.edits.begin(), vst3->handler.edits.end(),
                               [](const auto& edit) { return edit.first == Param::PresetLoad; });
        }));
    }
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    XDestroyWindow(host.Display(), parent3);
    for (const auto& [index, value] : sound)
        ASSERT_EQ(static_cast<float>(vst3->Value(static_cast<Vst::ParamID>(index))), vst2.Parameter(index))
            << kParamInfos[index].name;

    // The same notes through both, in 64-bit processing.
    Rendered out2, out3;
    for (int block = 0; block < kBlocks; ++block) {
        for (const Note& n : kNotes) {
            if (n.block != block) continue;
            vst2.Midi(n.offset, n.status, n.key, n.velocity);
            if (n.status == 0x90) {
                vst3->NoteOn(n.offset, n.key, static_cast<float>(n.velocity) / 127.0f);
            } else {
                vst3->NoteOff(n.offset, n.key);
            }
        }
        out2.Append(vst2.ProcessDouble(kBlockSize));
        out3.Append(vst3->Process(kBlockSize));
    }
    vst3.reset();
    factory->release();

    double peak = 0.0;
    for (double s : out2.left) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01);
    EXPECT_TRUE(out2.left == out3.left && out2.right == out3.right) << "both builds render the same bits";
}
