// The VST 2.4 editor in a real X11 window: the test host hands the built
// Voxtrel.so a parent window on an Xvfb server of its own, drives the editor
// with effEditIdle as a host's idle timer does, and plays the user with XTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileWatch.h"
#include "PresetThreads.h"
#include "Vst2TestHost.h"
#include "editor/EditorLayout.h"
#include "kernel/ParamIndex.h"
#include "plugin/FileHarness.h"
#include "xvfb/EditorPicture.h"
#include "xvfb/HostWindowTest.h"
#include "xvfb/SilentDisplay.h"
#include "xvfb/StandInDialog.h"

namespace {

using editor_layout::kControls;
using editor_layout::Rect;
using editor_layout::Scale;
using namespace vst2;

constexpr int kEditorW = 1000, kEditorH = 530;

Rect RectOfEntry(int entry) { return kControls[static_cast<size_t>(entry)].RectAt(Scale::Half); }
Rect RectOfParam(int paramIdx) { return RectOfEntry(editor_layout::FindControlOfParam(paramIdx)); }

// The editor as the snapshot tool draws it offscreen, with host settings.
std::vector<uint32_t> OffscreenSnapshot(const std::vector<std::string>& settings) {
    return ::OffscreenSnapshot(VOXTREL_SNAPSHOT_BINARY, "vst2", kEditorW, kEditorH, settings);
}

class Vst2EditorWindowTest : public HostWindowTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHostWindow(1100, 620));
        ASSERT_TRUE(VoxtrelLibrary().IsOpen()) << VoxtrelLibrary().Error();
        plug = std::make_unique<Vst2TestHost>(VoxtrelLibrary().Entry("VSTPluginMain"));
        ASSERT_NE(plug->Effect(), nullptr);
        plug->Start(44100.0, 512);
    }
    void TearDown() override {
        plug.reset();
        HostWindowTest::TearDown();
    }

    Window OpenEditor() {
        EXPECT_EQ(plug->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
        const std::vector<Window> children = host.Children(parent);
        return children.size() == 1 ? children[0] : 0;
    }
    bool IdleUntil(const std::function<bool()>& done) { return plug->IdleEditorUntil(done); }
    // Idles long enough for several frames to be drawn.
    void IdleFrames(int frames) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(45 * frames);
        IdleUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    std::vector<uint32_t> Screenshot(Window editor) {
        return HostWindowTest::Screenshot(editor, kEditorW, kEditorH);
    }
    // Idles until the window shows `expected`; returns the pixels that still differ.
    int IdleUntilShown(Window editor, const std::vector<uint32_t>& expected) {
        int differences = -1;
        IdleUntil([&] { return (differences = CountDifferences(Screenshot(editor), expected)) == 0; });
        return differences;
    }
    int AutomationsOf(int paramIdx) const {
        int n = 0;
        for (const HostAutomation& a : plug->automations)
            n += a.opcode == audioMasterAutomate && a.index == paramIdx;
        return n;
    }

    std::unique_ptr<Vst2TestHost> plug;
};

}  // namespace

TEST_F(Vst2EditorWindowTest, HasAnEditorOfItsSizeInTheHostsWindow) {
    EXPECT_NE(plug->Effect()->flags & effFlagsHasEditor, 0);
    ERect* rect = nullptr;
    ASSERT_EQ(plug->Dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kEditorW);
    EXPECT_EQ(rect->bottom - rect->top, kEditorH);

    const Window editor = OpenEditor();
    ASSERT_NE(editor, 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host.Display(), editor, &attributes));
    EXPECT_EQ(attributes.width, kEditorW);
    EXPECT_EQ(attributes.height, kEditorH);
    EXPECT_EQ(attributes.map_state, IsViewable);
    // What the window shows is what the offscreen editor draws.
    EXPECT_EQ(IdleUntilShown(editor, OffscreenSnapshot({})), 0);

    EXPECT_EQ(plug->Dispatch(effEditClose), 1);
    XSync(host.Display(), False);
    EXPECT_TRUE(host.Children(parent).empty());
}

// While the plug-in's own thread loads a preset that automation asked for
// from a slow disk (a network folder, a busy drive), the host's main thread,
// which asked for nothing, waits for nothing: a parameter's text, its value,
// an editor idle and the program's name each come back with the file still
// being read. A host's GUI makes such calls all the time.
TEST_F(Vst2EditorWindowTest, TheHostsCallsNeverWaitForALoadTheyDidNotAskFor) {
    TemporaryHome home;
    preset_threads::WriteEntries(home);
    ASSERT_NE(OpenEditor(), 0u);
    const auto loaded = [&] {
        return std::fabs(plug->Parameter(Param::FilterCutoff_A) - preset_threads::EntryCutoff(2)) < 1e-6;
    };
    SlowPluginReads slowDisk(1000);
    const long readsBefore = slowDisk.Begun();
    std::thread([&] {
        plug->SetParameter(Param::PresetSelector,
                           static_cast<float>(realtime_scenario::Normalized(Param::PresetSelector, 2)));
        plug->ProcessFloat(64);
    }).join();
    ASSERT_GE(preset_threads::WaitUntil([&] { return slowDisk.Begun() > readsBefore; }).count(), 0)
        << "the plug-in's thread never read the preset";
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"effGetParamDisplay", [&] { plug->Text(effGetParamDisplay, Param::FilterCutoff_A, 64); }},
        {"getParameter", [&] { plug->Parameter(Param::FilterCutoff_A); }},
        {"effEditIdle", [&] { plug->Dispatch(effEditIdle); }},
        {"effGetProgramName", [&] { plug->Text(effGetProgramName, 0, 64); }},
    };
    for (const auto& [name, call] : calls) {
        call();
        EXPECT_FALSE(loaded()) << name << " returned only once the load it did not ask for was done";
    }
    // The load lands all the same, from the plug-in's thread.
    EXPECT_GE(preset_threads::WaitUntil(loaded, std::chrono::seconds(20)).count(), 0);
}

// A display that takes the connection and never answers (a wedged server, a
// stale forwarded display): effEditOpen fails within the deadline rather than
// hold the host's thread, and the host's next try on a live display opens.
TEST_F(Vst2EditorWindowTest, ASilentDisplayKeepsTheEditorClosedWithinTheDeadline) {
    const std::string shown = std::getenv("DISPLAY");
    SilentDisplay silent;
    std::string error;
    ASSERT_TRUE(silent.Listen(SilentDisplay::Socket::Abstract, &error)) << error;
    setenv("DISPLAY", silent.Name().c_str(), 1);
    double seconds = 0;
    EXPECT_EQ(
        CallWithin(
            silent, std::chrono::seconds(3),
            [&] { return plug->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)); }, &seconds),
        0);
    EXPECT_LT(seconds, 3.0) << "effEditOpen waited for the silent display";
    setenv("DISPLAY", shown.c_str(), 1);
    XSync(host.Display(), False);
    EXPECT_TRUE(host.Children(parent).empty());
    EXPECT_NE(OpenEditor(), 0u);
    EXPECT_EQ(plug->Dispatch(effEditClose), 1);
}

TEST_F(Vst2EditorWindowTest, ClicksAndDragsChangeParametersThroughTheHost) {
    const Window editor = OpenEditor();
    ASSERT_NE(editor, 0u);
    IdleFrames(2);

    // A step's gate switch: one click, one host-visible change of that parameter.
    const Rect gate = RectOfParam(Param::SeqGateStep01_A);
    const float gateBefore = plug->Parameter(Param::SeqGateStep01_A);
    user.Click(editor, (gate.left + gate.right) / 2, (gate.top + gate.bottom) / 2);
    ASSERT_TRUE(IdleUntil([&] { return AutomationsOf(Param::SeqGateStep01_A) > 0; }));
    EXPECT_NE(plug->Parameter(Param::SeqGateStep01_A), gateBefore);
    EXPECT_EQ(AutomationsOf(Param::SeqGateStep01_A), 1);

    // A knob: dragging down by more than four of its heights sweeps it from
    // the top to the bottom, with the pointer held by the editor all the way.
    const Rect knob = RectOfParam(Param::FilterCutoff_A);
    plug->SetParameter(Param::FilterCutoff_A, 1.0f);
    const int x = (knob.left + knob.right) / 2, y = (knob.top + knob.bottom) / 2;
    user.MoveTo(editor, x, y);
    user.Press(1);
    ASSERT_TRUE(IdleUntil([&] {
        for (const HostAutomation& a : plug->automations)
            if (a.opcode == audioMasterBeginEdit && a.index == Param::FilterCutoff_A) return true;
        return false;
    }));
    for (int step = 1; step <= 10; ++step) {
        user.MoveTo(editor, x, y + step * knob.Height() / 2);
        plug->Dispatch(effEditIdle);
    }
    user.Release(1);
    ASSERT_TRUE(IdleUntil([&] { return plug->Parameter(Param::FilterCutoff_A) < 0.01f; }));
    EXPECT_GT(AutomationsOf(Param::FilterCutoff_A), 1);
    IdleFrames(2);
    // The window shows the new values exactly as the offscreen editor does.
    EXPECT_EQ(IdleUntilShown(
                  editor, OffscreenSnapshot({"SeqGateStep01_A=" + std::to_string(gateBefore > 0.5f ? 0 : 1),
                                             "FilterCutoff_A=0"})),
              0);
}

TEST_F(Vst2EditorWindowTest, TheEffectMenuChoosesAnEffectAndItsPanelShows) {
    const Window editor = OpenEditor();
    ASSERT_NE(editor, 0u);
    IdleFrames(2);
    const Rect title = RectOfEntry(editor_layout::kFXSlot1SelectorPopup);
    size_t menusSeen = 0;
    // Item 1: "FX Slot 1 : Chorus".
    std::thread player([&] { menusSeen = user.ChooseMenuItem(1); });
    user.Click(editor, (title.left + title.right) / 2, (title.top + title.bottom) / 2);
    const bool chosen = IdleUntil([&] { return plug->Parameter(Param::FXSlot1Selector) > 0.1f; });
    player.join();
    ASSERT_EQ(menusSeen, 1u);
    ASSERT_TRUE(chosen);
    EXPECT_NEAR(plug->Parameter(Param::FXSlot1Selector), 1.0f / 6.0f, 1e-6);  // value 2 of 1..7
    EXPECT_TRUE(user.PopupMenus().empty());
    EXPECT_EQ(IdleUntilShown(editor, OffscreenSnapshot({"FXSlot1Selector=2"})), 0);
}

// The desktop's dialog (a stand-in first on PATH) delivers a file: a preset
// saved through the save selector loads back through the load selector.
TEST_F(Vst2EditorWindowTest, FileDialogsSaveAndLoadAPreset) {
    StandInDialog dialog;
    const std::string preset = (dialog.Dir() / "My Bass \"1\".voxtrelpreset").string();
    const Window editor = OpenEditor();
    ASSERT_NE(editor, 0u);
    IdleFrames(1);

    plug->SetParameter(Param::FilterCutoff_A, 0.25f);
    dialog.Answer(preset + "\n", 0);
    const Rect save = RectOfEntry(editor_layout::kPresetSaveSelector);
    user.Click(editor, (save.left + save.right) / 2, (save.top + save.bottom) / 2);
    ASSERT_TRUE(IdleUntil([&] { return fs::exists(preset); }));

    plug->SetParameter(Param::FilterCutoff_A, 0.75f);
    const Rect load = RectOfEntry(editor_layout::kPresetLoadSelector);
    user.Click(editor, (load.left + load.right) / 2, (load.top + load.bottom) / 2);
    ASSERT_TRUE(IdleUntil([&] { return std::fabs(plug->Parameter(Param::FilterCutoff_A) - 0.25f) < 1e-4f; }));
    // The last dialog was an open dialog for presets.
    const std::vector<std::string> args = dialog.Arguments();
    EXPECT_EQ(std::find(args.begin(), args.end(), "--save"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--file-filter=*.voxtrelpreset | *.voxtrelpreset"),
              args.end());
}

// Without zenity or kdialog the editor says so, and the selector acts as after
// a cancelled dialog: one edit of its parameter, no file read.
TEST_F(Vst2EditorWindowTest, WithoutADialogProgramTheEditorSaysSo) {
    StandInDialog noDialog(nullptr);
    const Window editor = OpenEditor();
    ASSERT_NE(editor, 0u);
    const std::vector<uint32_t> plain = OffscreenSnapshot({});
    ASSERT_EQ(IdleUntilShown(editor, plain), 0);
    const float cutoff = plug->Parameter(Param::FilterCutoff_A);
    const Rect load = RectOfEntry(editor_layout::kPresetLoadSelector);
    user.Click(editor, (load.left + load.right) / 2, (load.top + load.bottom) / 2);
    ASSERT_TRUE(IdleUntil([&] { return AutomationsOf(Param::PresetLoad) == 1; }));
    IdleFrames(1);
    // The message covers part of the editor's bottom-left corner.
    const std::vector<uint32_t> shown = Screenshot(editor);
    int changedBottomLeft = 0;
    for (int y = kEditorH - 80; y < kEditorH; ++y)
        for (int x = 0; x < kEditorW / 2; ++x) {
            const size_t i = static_cast<size_t>(y * kEditorW + x);
            changedBottomLeft += shown[i] != plain[i];
        }
    EXPECT_GT(changedBottomLeft, 500);
    EXPECT_EQ(plug->Parameter(Param::FilterCutoff_A), cutoff);
}

// Hosts open and close editors at will, and close plug-ins with the editor
// still open; nothing of a window, a timer or a connection may stay behind.
TEST_F(Vst2EditorWindowTest, OpenAndCloseAHundredTimesLeavesNothingBehind) {
    const int filesBefore = OpenFileCount();
    for (int round = 0; round < 100; ++round) {
        ASSERT_NE(OpenEditor(), 0u) << round;
        plug->Dispatch(effEditIdle);
        ASSERT_EQ(plug->Dispatch(effEditClose), 1);
        XSync(host.Display(), False);
        ASSERT_TRUE(host.Children(parent).empty()) << round;
    }
    EXPECT_EQ(OpenFileCount(), filesBefore);

    // Two instances with editors open at once, then each plug-in closed with
    // its editor still open.
    Vst2TestHost second(VoxtrelLibrary().Entry("VSTPluginMain"));
    second.Start(44100.0, 512);
    const Window secondParent = host.MakeParent(1000, 530);
    ASSERT_NE(OpenEditor(), 0u);
    ASSERT_EQ(second.Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(secondParent)), 1);
    plug->Dispatch(effEditIdle);
    second.Dispatch(effEditIdle);
    second.Close();
    plug->Close();
    XSync(host.Display(), False);
    EXPECT_TRUE(host.Children(parent).empty());
    EXPECT_TRUE(host.Children(secondParent).empty());
    XDestroyWindow(host.Display(), secondParent);
    EXPECT_EQ(OpenFileCount(), filesBefore);
}
