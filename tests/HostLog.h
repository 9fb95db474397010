#pragma once
// What the plug-in told a test host, in one form for both builds, and the
// checks that the host hears of every change: every parameter whose value
// changed reached the log (as a value of its own, or as a note that every
// value changed), the last value told is the value it holds, a single choice
// is one edit with begin and end, and no call came from the audio thread or
// while the caller held a lock (PluginLock above all). Also the host's audio thread, for tests that play the
// user while blocks run, as in a real host.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/EditorLayout.h"
#include "kernel/ParamIndex.h"
#include "presets/PresetFile.h"
#include "scenes/SceneFile.h"

namespace host_log {

struct Told {
    enum Kind {
        kBegin,       // VST 3 beginEdit, VST 2.4 audioMasterBeginEdit
        kValue,       // VST 3 performEdit, VST 2.4 audioMasterAutomate
        kEnd,         // VST 3 endEdit, VST 2.4 audioMasterEndEdit
        kEverything,  // VST 3 restartComponent(kParamValuesChanged), VST 2.4 audioMasterUpdateDisplay
        kOther,       // any other call (setDirty, a restart for something else)
    };
    Kind kind;
    int param;     // kBegin, kValue, kEnd
    double value;  // kValue: normalised
    std::thread::id thread;
    int locksHeld;  // mutex locks the calling thread held
};

// Values that differ by less than this are the same (a float host value).
inline constexpr double kSameValue = 1e-6;

// The parameters whose value differs between `before` and `after` (host
// values, normalised) and of which the log says nothing: no value of its own
// and no note that every value changed.
inline std::vector<int> UntoldChanges(const std::vector<double>& before, const std::vector<double>& after,
                                      const std::vector<Told>& log) {
    const bool everything =
        std::any_of(log.begin(), log.end(), [](const Told& t) { return t.kind == Told::kEverything; });
    std::vector<int> untold;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (std::fabs(before[i] - after[i]) < kSameValue || everything) continue;
        const bool told = std::any_of(log.begin(), log.end(), [&](const Told& t) {
            return t.kind == Told::kValue && t.param == static_cast<int>(i);
        });
        if (!told) untold.push_back(static_cast<int>(i));
    }
    return untold;
}

// The parameters whose last told value is not the value they hold now (a
// note that every value changed makes the host read them all again).
inline std::vector<int> WronglyTold(const std::vector<double>& after, const std::vector<Told>& log) {
    std::vector<double> last(after.size(), -1.0);
    for (const Told& t : log) {
        if (t.kind == Told::kEverything) std::fill(last.begin(), last.end(), -1.0);
        if (t.kind == Told::kValue && t.param >= 0 && t.param < static_cast<int>(last.size()))
            last[static_cast<size_t>(t.param)] = t.value;
    }
    std::vector<int> wrong;
    for (size_t i = 0; i < after.size(); ++i)
        if (last[i] >= 0.0 && std::fabs(last[i] - after[i]) >= kSameValue)
            wrong.push_back(static_cast<int>(i));
    return wrong;
}

// True when `param`'s value is told inside a begin and an end of its own.
inline bool IsOneEdit(const std::vector<Told>& log, int param) {
    int state = 0;  // 0 before begin, 1 begun, 2 value told, 3 ended
    for (const Told& t : log) {
        if (t.param != param || t.kind == Told::kEverything || t.kind == Told::kOther) continue;
        if (t.kind == Told::kBegin && state == 0) state = 1;
        if (t.kind == Told::kValue && (state == 1 || state == 2)) state = 2;
        if (t.kind == Told::kEnd && state == 2) state = 3;
    }
    return state == 3;
}

// What the log says of `param`, in order: "B" for a begin, "V" a value, "E"
// an end ("BVE": one edit and nothing more).
inline std::string KindsOf(const std::vector<Told>& log, int param) {
    std::string kinds;
    for (const Told& t : log) {
        if (t.param != param) continue;
        if (t.kind == Told::kBegin) kinds += 'B';
        if (t.kind == Told::kValue) kinds += 'V';
        if (t.kind == Told::kEnd) kinds += 'E';
    }
    return kinds;
}

// The log, or what it says of `param` (-1: all of it), as text for a failure
// message: "begin 172, value 172 = 1.000000, end 172".
inline std::string Text(const std::vector<Told>& log, int param = -1) {
    std::string text;
    for (const Told& t : log) {
        if (param >= 0 && t.param != param) continue;
        if (!text.empty()) text += ", ";
        switch (t.kind) {
            case Told::kBegin:
                text += "begin " + std::to_string(t.param);
                break;
            case Told::kValue:
                text += "value " + std::to_string(t.param) + " = " + std::to_string(t.value);
                break;
            case Told::kEnd:
                text += "end " + std::to_string(t.param);
                break;
            case Told::kEverything:
                text += "every value";
                break;
            case Told::kOther:
                text += "other";
                break;
        }
    }
    return text.empty() ? "nothing" : text;
}

inline long CallsFrom(const std::vector<Told>& log, std::thread::id thread) {
    return std::count_if(log.begin(), log.end(), [&](const Told& t) { return t.thread == thread; });
}

inline long CallsHoldingALock(const std::vector<Told>& log) {
    return std::count_if(log.begin(), log.end(), [](const Told& t) { return t.locksHeld > 0; });
}

// The names of the first few `params`, for a failure message.
inline std::string Names(const std::vector<int>& params) {
    std::string text = std::to_string(params.size()) + ":";
    for (size_t i = 0; i < params.size() && i < 8; ++i)
        text += std::string(" ") + kernel_params::kParamInfos[params[i]].name;
    return params.size() > 8 ? text + " ..." : text;
}

// A host's audio thread: runs `block` again and again, a short period apart,
// from construction until destruction.
class AudioThread {
  public:
    explicit AudioThread(std::function<void()> block)
        : block_(std::move(block)), thread_([this] {
              while (running_.load()) {
                  block_();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~AudioThread() {
        running_.store(false);
        thread_.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    std::thread::id Id() const { return thread_.get_id(); }

  private:
    std::function<void()> block_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// The files the user's actions load, in a temporary home's presets folder:
// library entries 1 and 2, a preset and a bank-A scene, each with a filter
// cutoff of its own (the range is 0..1, so plain and normalised agree) and,
// for the preset and the scene, every other value of theirs moved too.
inline constexpr double kEntryOneCutoff = 0.125, kEntryTwoCutoff = 0.25;
inline constexpr double kPresetCutoff = 0.375, kSceneCutoff = 0.625;

template <typename Home>
void WriteSoundFiles(const Home& home, std::string* preset, std::string* scene) {
    using kernel_params::kParamInfos;
    home.WriteLibraryFile(1, "<FilterCutoff_A>0.125</FilterCutoff_A>");
    home.WriteLibraryFile(2, "<FilterCutoff_A>0.25</FilterCutoff_A>");
    // Each value three eighths of the way from its default towards the far end of its range.
    std::array<double, kernel_params::kNumParams> values{};
    for (int i = 0; i < kernel_params::kNumParams; ++i) {
        const kernel_params::ParamInfo& p = kParamInfos[i];
        const double far = p.defaultValue - p.minimum > p.maximum - p.defaultValue ? p.minimum : p.maximum;
        values[static_cast<size_t>(i)] = p.defaultValue + (far - p.defaultValue) * 3.0 / 8.0;
    }
    values[Param::SceneSelector] = 0.0;  // bank A stays shown: the scene loads into it
    values[Param::FilterCutoff_A] = kPresetCutoff;
    *preset = home.PresetsFolder() + "Loaded.voxtrelpreset";
    home.folder.Write("Documents/TulkAudio/Voxtrel/Presets/Loaded.voxtrelpreset",
                      preset_file::FormatPresetFile(values));
    values[Param::FilterCutoff_A] = kSceneCutoff;
    *scene = home.PresetsFolder() + "Loaded.voxtrelscene";
    home.folder.Write("Documents/TulkAudio/Voxtrel/Presets/Loaded.voxtrelscene",
                      scene_file::FormatSceneFile(values, 0));
}

// What the user does in the editor, in the order the tests play it on one
// instance: each choice differs from the state the one before left.
struct UserAction {
    const char* name;
    int entry;         // the control clicked (editor_layout)
    int menuItem;      // the item chosen in its menu, or -1
    std::string file;  // the dialog's answer, or empty
    int param;         // done once this parameter
    double value;      // holds this normalised value
    bool oneEdit;      // a single choice: told as one edit of `param`
    int selector;      // the file selector's parameter, or -1: its dialog's answer is told as
                       // one edit of its own (begin, value, end) and the press tells nothing
};

inline std::vector<UserAction> UserActions(const std::string& presetFile, const std::string& sceneFile) {
    namespace el = editor_layout;
    return {
        {"effect menu of slot 1: Tube Dist", el::kFXSlot1SelectorPopup, 3, "", Param::FXSlot1Selector,
         3.0 / 6.0, true, -1},
        {"effect menu of slot 2: Reverb", el::kFXSlot2SelectorPopup, 2, "", Param::FXSlot2Selector, 1.0, true,
         -1},
        {"preset menu: library entry 1", el::kPresetSelectorPopup, 1, "", Param::FilterCutoff_A,
         kEntryOneCutoff, false, -1},
        {"LOAD of a preset file", el::kPresetLoadSelector, -1, presetFile, Param::FilterCutoff_A,
         kPresetCutoff, false, Param::PresetLoad},
        {"load of a scene file", el::kSceneLoadSelector, -1, sceneFile, Param::FilterCutoff_A, kSceneCutoff,
         false, Param::SceneLoad},
        {"a step to library entry 2", el::kPresetForwardButton, -1, "", Param::FilterCutoff_A,
         kEntryTwoCutoff, false, -1},
    };
}

// The host heard of everything `action` changed, rightly, off the audio
// thread and with no lock held.
inline void ExpectTheHostHeardAll(const UserAction& action, const std::vector<double>& before,
                                  const std::vector<double>& after, const std::vector<Told>& log,
                                  std::thread::id audioThread) {
    EXPECT_TRUE(UntoldChanges(before, after, log).empty())
        << "untold " << Names(UntoldChanges(before, after, log));
    EXPECT_TRUE(WronglyTold(after, log).empty())
        << "told a value they do not hold " << Names(WronglyTold(after, log));
    if (action.oneEdit) {
        EXPECT_TRUE(IsOneEdit(log, action.param)) << "one edit with begin and end";
    }
    if (action.selector >= 0) {
        EXPECT_EQ(KindsOf(log, action.selector), "BVE")
            << "the dialog's answer as one edit of its own, and nothing at the press: "
            << Text(log, action.selector);
    }
    EXPECT_EQ(CallsFrom(log, audioThread), 0) << "calls from the audio thread";
    EXPECT_EQ(CallsHoldingALock(log), 0) << "calls made while holding a lock";
}

}  // namespace host_log
