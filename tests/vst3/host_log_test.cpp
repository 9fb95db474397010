// What the built VST 3 module tells its host when the user acts in its
// editor: the test host opens the editor in a real X11 window (an Xvfb server
// of the test's own), runs blocks on an audio thread of its own, passes every
// edit into the next process() as Ardour does, and logs each call into the
// host with its thread. The desktop's file dialog is a stand-in first on
// PATH, and the presets folder lies in a temporary home.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostLog.h"
#include "LockWatch.h"
#include "TestFrame.h"
#include "Vst3TestHost.h"
#include "editor/EditorLayout.h"
#include "framework/graphics/x11/X11Window.h"
#include "plugin/FileHarness.h"
#include "xvfb/HostWindowTest.h"
#include "xvfb/StandInDialog.h"

namespace {

using editor_layout::Scale;
using host_log::Told;
using namespace Steinberg;

class Vst3HostLogTest : public HostWindowTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenHostWindow(2100, 1150));
        dialog.emplace();  // after the server has started: PATH then holds the dialog alone
        host_log::WriteSoundFiles(home, &presetFile, &sceneFile);
        ASSERT_NO_FATAL_FAILURE(StartVoxtrelInstance(factory, plug, 48000.0, 256));
        plug->PassEditsToProcess(true);
        plug->handler.countHeldLocks = MutexesHeldNow;
        ASSERT_NO_FATAL_FAILURE(AttachView());
        audio.emplace([this] { plug->Process(256); });
        frame.RunFor(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        audio.reset();
        if (view) {
            view->removed();
            view->release();
        }
        plug.reset();
        if (factory) factory->release();
        dialog.reset();
        HostWindowTest::TearDown();
    }

    // Attaches the editor's view to the host's window, with a new view when
    // there is none.
    void AttachView() {
        if (view == nullptr) {
            view = plug->Controller()->createView(Vst::ViewType::kEditor);
            ASSERT_NE(view, nullptr);
            view->setFrame(&frame);
        }
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        const std::vector<Window> children = host.Children(parent);
        ASSERT_EQ(children.size(), 1u);
        editor = children[0];
    }
    std::vector<double> Values() const {
        std::vector<double> values;
        for (int i = 0; i < kernel_params::kNumParams; ++i)
            values.push_back(plug->Value(static_cast<Vst::ParamID>(i)));
        return values;
    }
    std::vector<Told> Log() const {
        std::vector<Told> log;
        for (const HostCall& c : plug->handler.Calls()) {
            Told t{Told::kOther, static_cast<int>(c.id), c.value, c.thread, c.locksHeld};
            if (c.kind == HostCall::kBeginEdit) t.kind = Told::kBegin;
            if (c.kind == HostCall::kPerformEdit) t.kind = Told::kValue;
            if (c.kind == HostCall::kEndEdit) t.kind = Told::kEnd;
            if (c.kind == HostCall::kRestartComponent && (c.flags & Vst::kParamValuesChanged) != 0)
                t.kind = Told::kEverything;
            if (t.kind == Told::kOther || t.kind == Told::kEverything) t.param = -1;
            log.push_back(t);
        }
        return log;
    }
    void ClickEntry(int entry) {
        const editor_layout::Rect r =
            editor_layout::kControls[static_cast<size_t>(entry)].RectAt(Scale::Full);
        user.Click(editor, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A press held for `held` (several process cycles), then released.
    void PressEntry(int entry, std::chrono::milliseconds held) {
        const editor_layout::Rect r =
            editor_layout::kControls[static_cast<size_t>(entry)].RectAt(Scale::Full);
        user.MoveTo(editor, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        user.Press(1);
        frame.RunFor(held);
        user.Release(1);
    }
    // Runs the editor until `param` holds `value`, then a while longer for
    // anything the plug-in tells the host afterwards.
    bool RunUntilHeld(int param, double value) {
        const bool held = frame.RunUntil([&] {
            return std::fabs(plug->Value(static_cast<Vst::ParamID>(param)) - value) < host_log::kSameValue;
        });
        frame.RunFor(std::chrono::milliseconds(300));
        return held;
    }

    TemporaryHome home;
    std::optional<StandInDialog> dialog;
    std::string presetFile, sceneFile;
    IPluginFactory* factory = nullptr;
    std::unique_ptr<Vst3TestHost> plug;
    TestFrame frame;
    IPlugView* view = nullptr;
    Window editor = 0;
    std::optional<host_log::AudioThread> audio;
};

}  // namespace

// enabled once every change the plug-in makes to its own parameters reaches
// the host, from a thread other than the audio thread: a menu choice as one
// edit (beginEdit, performEdit, endEdit), a load or a step as an edit per
// changed value or restartComponent(kParamValuesChanged); and what the host
// passes back runs no command again nor undoes the load.
TEST_F(Vst3HostLogTest, EveryChangeTheUserMakesReachesTheHostOffTheAudioThread) {
    for (const host_log::UserAction& a : host_log::UserActions(presetFile, sceneFile)) {
        SCOPED_TRACE(a.name);
        const std::vector<double> before = Values();
        plug->handler.ClearCalls();
        if (!a.file.empty()) dialog->Answer(a.file + "\n", 0);
        std::thread player;
        if (a.menuItem >= 0) player = std::thread([&] { user.ChooseMenuItem(a.menuItem); });
        ClickEntry(a.entry);
        const bool done = RunUntilHeld(a.param, a.value);
        // A load tells the host after it has applied the values: on a slow
        // build, give it time to finish telling.
        frame.RunUntil([&] { return host_log::UntoldChanges(before, Values(), Log()).empty(); });
        if (player.joinable()) player.join();
        ASSERT_TRUE(done);
        host_log::ExpectTheHostHeardAll(a, before, Values(), Log(), audio->Id());
    }
}

// enabled once a press of ◀ or ▶ steps once whatever the host passes back:
// here every edit, the press's 1 included, comes back through process().
TEST_F(Vst3HostLogTest, OnePressOfAStepButtonStepsOnceWhenTheHostPassesEditsBack) {
    constexpr auto kHeld = std::chrono::milliseconds(120);  // past several process cycles
    PressEntry(editor_layout::kPresetForwardButton, kHeld);
    RunUntilHeld(Param::FilterCutoff_A, host_log::kEntryOneCutoff);
    EXPECT_EQ(plug->Value(Param::FilterCutoff_A), host_log::kEntryOneCutoff) << "library entry 1, not 2";

    // The user's own change since: a step back to number 0, which names no
    // entry, must leave it.
    constexpr double kOwnCutoff = 0.875;
    plug->Controller()->setParamNormalized(Param::FilterCutoff_A, kOwnCutoff);
    PressEntry(editor_layout::kPresetBackwardButton, kHeld);
    frame.RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(plug->Value(Param::FilterCutoff_A), kOwnCutoff) << "nothing new loaded";
}

// Closing the editor while a file dialog is open tells the host nothing: the
// dialog ends without an answer, so the selector's value does not step, and
// the selector still remembers the file it loaded last. The press that opened
// the dialog tells nothing either.
TEST_F(Vst3HostLogTest, ClosingTheViewWithAFileDialogOpenTellsTheHostNothing) {
    using namespace std::chrono_literals;
    dialog->Answer(presetFile + "\n", 0);
    ClickEntry(editor_layout::kPresetLoadSelector);
    ASSERT_TRUE(RunUntilHeld(Param::FilterCutoff_A, host_log::kPresetCutoff));

    struct Closer {
        const char* name;
        std::function<void()> close;
    };
    const Closer closers[] = {
        {"removed()", [&] { view->removed(); }},
        {"the view released without removed()",
         [&] {
             view->release();
             view = nullptr;
         }},
    };
    for (const Closer& c : closers) {
        SCOPED_TRACE(c.name);
        // The last click on the selector is past a double click's time.
        frame.RunFor(std::chrono::milliseconds(X11Window::kDoubleClickMs + 100));
        const double selectorValue = plug->Value(Param::PresetLoad);
        plug->handler.ClearCalls();
        dialog->Hold();
        dialog->ForgetArguments();
        ClickEntry(editor_layout::kPresetLoadSelector);
        ASSERT_TRUE(frame.RunUntil([&] { return !dialog->Arguments().empty(); })) << "the dialog opens";
        frame.RunFor(200ms);
        EXPECT_EQ(host_log::Text(Log()), "nothing") << "from the press";

        c.close();
        dialog->Release();
        std::this_thread::sleep_for(300ms);  // blocks go on, passing back whatever was told
        EXPECT_EQ(host_log::Text(Log()), "nothing") << "from the close";
        EXPECT_EQ(plug->Value(Param::PresetLoad), selectorValue) << "the selector's value stays";

        // Opened again, the next dialog starts on the file loaded before.
        ASSERT_NO_FATAL_FAILURE(AttachView());
        dialog->Answer(presetFile + "\n", 0);
        dialog->ForgetArguments();
        ClickEntry(editor_layout::kPresetLoadSelector);
        ASSERT_TRUE(frame.RunUntil([&] { return plug->Value(Param::PresetLoad) != selectorValue; }));
        EXPECT_EQ(dialog->StartFile(), presetFile) << "where the dialog starts";
    }
}
