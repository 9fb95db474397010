// What the built VST 2.4 library tells its host when the user acts in its
// editor: the test host opens the editor in a real X11 window (an Xvfb server
// of the test's own), idles it as a host's timer does, runs blocks on an audio
// thread of its own, and logs each automation, begin and end edit and display
// update with its thread. The desktop's file dialog is a stand-in first on
// PATH, and the presets folder lies in a temporary home.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostLog.h"
#include "LockWatch.h"
#include "Vst2TestHost.h"
#include "editor/EditorLayout.h"
#include "framework/graphics/x11/X11Window.h"
#include "plugin/FileHarness.h"
#include "xvfb/HostWindowTest.h"
#include "xvfb/StandInDialog.h"

namespace {

using editor_layout::Scale;
using host_log::Told;
using namespace vst2;

class Vst2HostLogTest : public HostWindowTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHostWindow(1100, 620));
        dialog.emplace();  // after the server has started: PATH then holds the dialog alone
        host_log::WriteSoundFiles(home, &presetFile, &sceneFile);
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(plug, 48000.0, 256));
        plug->countHeldLocks = MutexesHeldNow;
        ASSERT_NO_FATAL_FAILURE(OpenEditor());
        audio.emplace([this] { plug->ProcessFloat(256); });
        IdleFor(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        audio.reset();
        if (plug && plug->Effect()) plug->Dispatch(effEditClose);
        plug.reset();
        dialog.reset();
        HostWindowTest::TearDown();
    }

    void OpenEditor() {
        ASSERT_EQ(plug->Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
        const std::vector<Window> children = host.Children(parent);
        ASSERT_EQ(children.size(), 1u);
        editor = children[0];
    }
    bool IdleUntil(const std::function<bool()>& done) { return plug->IdleEditorUntil(done); }
    void IdleFor(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        IdleUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    std::vector<double> Values() const {
        std::vector<double> values;
        for (int i = 0; i < kernel_params::kNumParams; ++i) values.push_back(plug->Parameter(i));
        return values;
    }
    std::vector<Told> Log() const {
        std::vector<Told> log;
        for (const HostAutomation& a : plug->Automations()) {
            Told t{Told::kOther, a.index, a.value, a.thread, a.locksHeld};
            if (a.opcode == audioMasterBeginEdit) t.kind = Told::kBegin;
            if (a.opcode == audioMasterAutomate) t.kind = Told::kValue;
            if (a.opcode == audioMasterEndEdit) t.kind = Told::kEnd;
            if (a.opcode == audioMasterUpdateDisplay) t.kind = Told::kEverything;
            if (t.kind == Told::kOther || t.kind == Told::kEverything) t.param = -1;
            log.push_back(t);
        }
        return log;
    }
    void ClickEntry(int entry) {
        const editor_layout::Rect r =
            editor_layout::kControls[static_cast<size_t>(entry)].RectAt(Scale::Half);
        user.Click(editor, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A press held for `held` while the host idles, then released.
    void PressEntry(int entry, std::chrono::milliseconds held) {
        const editor_layout::Rect r =
            editor_layout::kControls[static_cast<size_t>(entry)].RectAt(Scale::Half);
        user.MoveTo(editor, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        user.Press(1);
        IdleFor(held);
        user.Release(1);
    }
    // Idles until `param` holds `value`, then a while longer for anything the
    // plug-in tells the host afterwards.
    bool IdleUntilHeld(int param, double value) {
        const bool held =
            IdleUntil([&] { return std::fabs(plug->Parameter(param) - value) < host_log::kSameValue; });
        IdleFor(std::chrono::milliseconds(300));
        return held;
    }

    TemporaryHome home;
    std::optional<StandInDialog> dialog;
    std::string presetFile, sceneFile;
    std::optional<Vst2TestHost> plug;
    Window editor = 0;
    std::optional<host_log::AudioThread> audio;
};

}  // namespace

// enabled once every change the plug-in makes to its own parameters reaches
// the host, from a thread other than the audio thread: a menu choice as one
// edit (audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit), a
// load or a step as an automation per changed value or audioMasterUpdateDisplay.
TEST_F(Vst2HostLogTest, EveryChangeTheUserMakesReachesTheHostOffTheAudioThread) {
    for (const host_log::UserAction& a : host_log::UserActions(presetFile, sceneFile)) {
        SCOPED_TRACE(a.name);
        const std::vector<double> before = Values();
        plug->ClearAutomations();
        if (!a.file.empty()) dialog->Answer(a.file + "\n", 0);
        std::thread player;
        if (a.menuItem >= 0) player = std::thread([&] { user.ChooseMenuItem(a.menuItem); });
        ClickEntry(a.entry);
        const bool done = IdleUntilHeld(a.param, a.value);
        // A load tells the host after it has applied the values: on a slow
        // build, give it time to finish telling.
        IdleUntil([&] { return host_log::UntoldChanges(before, Values(), Log()).empty(); });
        if (player.joinable()) player.join();
        ASSERT_TRUE(done);
        host_log::ExpectTheHostHeardAll(a, before, Values(), Log(), audio->Id());
    }
}

// enabled once a press of ◀ or ▶ steps once whatever the host does with the
// automation: here the host calls setParameter back with each value, as some
// VST 2.4 hosts do.
TEST_F(Vst2HostLogTest, OnePressOfAStepButtonStepsOnceWhenTheHostSetsTheValueBack) {
    constexpr auto kHeld = std::chrono::milliseconds(120);
    plug->setParameterBack = true;
    PressEntry(editor_layout::kPresetForwardButton, kHeld);
    IdleUntilHeld(Param::FilterCutoff_A, host_log::kEntryOneCutoff);
    EXPECT_EQ(plug->Parameter(Param::FilterCutoff_A), static_cast<float>(host_log::kEntryOneCutoff))
        << "library entry 1, not 2";

    // The user's own change since: a step back to number 0, which names no
    // entry, must leave it.
    constexpr float kOwnCutoff = 0.875f;
    plug->SetParameter(Param::FilterCutoff_A, kOwnCutoff);
    PressEntry(editor_layout::kPresetBackwardButton, kHeld);
    IdleFor(std::chrono::milliseconds(500));
    EXPECT_EQ(plug->Parameter(Param::FilterCutoff_A), kOwnCutoff) << "nothing new loaded";
}

// Closing the editor, or the plug-in, while a file dialog is open tells the
// host nothing: the dialog ends without an answer, so the selector's value
// does not step, and the selector still remembers the file it loaded last.
// The press that opened the dialog tells nothing either.
TEST_F(Vst2HostLogTest, ClosingWithAFileDialogOpenTellsTheHostNothing) {
    using namespace std::chrono_literals;
    dialog->Answer(presetFile + "\n", 0);
    ClickEntry(editor_layout::kPresetLoadSelector);
    ASSERT_TRUE(IdleUntilHeld(Param::FilterCutoff_A, host_log::kPresetCutoff));

    struct Closer {
        const char* name;
        std::function<void()> close;
    };
    const Closer closers[] = {
        {"effEditClose", [&] { plug->Dispatch(effEditClose); }},
        {"effClose",  // a host stops processing first
         [&] {
             audio.reset();
             plug->Close();
         }},
    };
    for (const Closer& c : closers) {
        SCOPED_TRACE(c.name);
        // The last click on the selector is past a double click's time.
        IdleFor(std::chrono::milliseconds(X11Window::kDoubleClickMs + 100));
        const float selectorValue = plug->Parameter(Param::PresetLoad);
        plug->ClearAutomations();
        dialog->Hold();
        dialog->ForgetArguments();
        ClickEntry(editor_layout::kPresetLoadSelector);
        ASSERT_TRUE(IdleUntil([&] { return !dialog->Arguments().empty(); })) << "the dialog opens";
        IdleFor(200ms);
        EXPECT_EQ(host_log::Text(Log()), "nothing") << "from the press";

        c.close();
        dialog->Release();
        std::this_thread::sleep_for(300ms);  // blocks go on while the plug-in is open
        EXPECT_EQ(host_log::Text(Log()), "nothing") << "from the close";
        if (plug->Effect() == nullptr) break;
        EXPECT_EQ(plug->Parameter(Param::PresetLoad), selectorValue) << "the selector's value stays";

        // Opened again, the next dialog starts on the file loaded before.
        ASSERT_NO_FATAL_FAILURE(OpenEditor());
        dialog->Answer(presetFile + "\n", 0);
        dialog->ForgetArguments();
        ClickEntry(editor_layout::kPresetLoadSelector);
        ASSERT_TRUE(IdleUntil([&] { return plug->Parameter(Param::PresetLoad) != selectorValue; }));
        EXPECT_EQ(dialog->StartFile(), presetFile) << "where the dialog starts";
    }
}
