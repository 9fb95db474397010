// The plug-in's preset and scene commands: what a load and a save do to the
// parameters, the kernel, the files and the preset name; the library's back,
// forward and number commands; and that sweeps and host automation never
// touch a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <random>

#include "FileHarness.h"
#include "PluginHarness.h"
#include "presets/FullDisk.h"
#include "presets/PresetFile.h"
#include "presets/TagFile.h"
#include "scenes/SceneFile.h"

using FileCommand = Voxtrel::FileCommand;
using kernel_params::kParamInfos;

namespace {

constexpr const char* kInitialPresetName = "< Presets Library >";

// Every preset parameter at a value a file keeps exactly (eighths of its
// range: at most six digits and exact in a float), with a held key playing it.
void SetExactSound(PluginHarness& h, uint32_t seed) {
    std::mt19937 random(seed);
    for (const int32_t i : preset_file::PresetParamIndices()) {
        const double min = kParamInfos[i].minimum, max = kParamInfos[i].maximum;
        h.Set(i, min + (max - min) * static_cast<double>(random() % 9) / 8.0);
    }
    h.Set(Param::SequencerMode, 0);  // keys play the voice
    h.Set(Param::MainVolume, 0.75);
    // The drift keeps the value drawn above: each instance draws its drift
    // noise from its own seed, so two instances sound alike only until the
    // drift first samples that noise, 1.16 s into a held key, and the renders
    // here are shorter.
}

std::vector<double> RenderHeldKey(PluginHarness& h, int frames) {
    h.host.QueueMidi(On(45, 100));
    std::vector<double> out(static_cast<size_t>(frames) * 2);
    h.host.Render(out.data(), out.data() + frames, frames);
    return out;
}

void Choose(PluginHarness& h, FileCommand command, const std::string& path) {
    h.plug->DeliverFileChoice(command, path);
}

// The host values, but for the four file commands, whose values the
// selectors toggle with every dialog.
std::vector<double> HostValues(const PluginHarness& h) {
    std::vector<double> v;
    for (int i = 0; i < kernel_params::kNumParams; ++i) {
        const bool command = i == Param::PresetLoad || i == Param::PresetSave || i == Param::SceneLoad ||
                             i == Param::SceneSave;
        v.push_back(command ? 0.0 : h.Host(i));
    }
    return v;
}

TEST(PresetFiles, SavedPresetLoadsIntoAFreshInstanceAndRendersBitIdentically) {
    TempFolder folder;
    const std::string path = folder.Path("Sound.voxtrelpreset");
    PluginHarness a;
    SetExactSound(a, 21);
    Choose(a, FileCommand::PresetSave, path);
    ASSERT_TRUE(folder.Exists("Sound.voxtrelpreset"));
    EXPECT_EQ(a.plug->GetPresetNameText(), "Sound");

    PluginHarness b;
    Choose(b, FileCommand::PresetLoad, path);
    EXPECT_EQ(b.plug->GetPresetNameText(), "Sound");
    for (const int32_t i : preset_file::PresetParamIndices()) {
        ASSERT_EQ(b.Host(i), a.Host(i)) << kParamInfos[i].name;
        ASSERT_EQ(b.Kernel(i), a.Kernel(i)) << kParamInfos[i].name;
    }
    EXPECT_EQ(std::string(b.plug->GetFxSlotTitle(1)), a.plug->GetFxSlotTitle(1));
    EXPECT_EQ(b.ShownBank(), a.ShownBank());

    // B saves what it loaded: the same bytes.
    Choose(b, FileCommand::PresetSave, folder.Path("Again.voxtrelpreset"));
    EXPECT_EQ(folder.Read("Again.voxtrelpreset"), folder.Read("Sound.voxtrelpreset"));

    PluginHarness fresh;
    SetExactSound(fresh, 21);
    PluginHarness loaded;
    Choose(loaded, FileCommand::PresetLoad, path);
    const auto expected = RenderHeldKey(fresh, 44100);
    const auto got = RenderHeldKey(loaded, 44100);
    double peak = 0;
    for (double s : expected) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.0);
    EXPECT_TRUE(expected == got) << "the loaded instance renders the same bits";
}

TEST(PresetFiles, ReadingRulesSeenThroughThePlugin) {
    TempFolder folder;
    PluginHarness h;
    const auto before = HostValues(h);
    const std::string whole = "<FilterCutoff_A>0.25</FilterCutoff_A>";

    // Line ends alone: nothing loads, the name stays.
    Choose(h, FileCommand::PresetLoad, folder.Write("end.voxtrelpreset", "\n\r\n"));
    EXPECT_EQ(HostValues(h), before);
    EXPECT_EQ(h.plug->GetPresetNameText(), kInitialPresetName);
    // A folder, a pipe, a missing file, a file over 1 MiB: the same.
    ASSERT_EQ(::mkfifo(folder.Path("pipe").c_str(), 0600), 0);
    for (const std::string& path : {folder.Path(), folder.Path("pipe"), folder.Path("missing"),
                                    folder.Write("big", whole + std::string(tag_file::kMaxFileBytes, ' '))}) {
        Choose(h, FileCommand::PresetLoad, path);
        EXPECT_EQ(HostValues(h), before) << path;
        EXPECT_EQ(h.plug->GetPresetNameText(), kInitialPresetName) << path;
    }

    // Two lines: only the second counts. Out-of-range values are clamped for
    // the host and the kernel; step counts stay unrounded.
    Choose(
        h, FileCommand::PresetLoad,
        folder.Write("two.voxtrelpreset",
                     "<FilterResonance_A>0.5</FilterResonance_A>\n" + whole +
                         "<FilterResonance_A>1e39</FilterResonance_A><EnvFilterDecay_A>2</EnvFilterDecay_A>"
                         "<SequencerSteps_A>7.6</SequencerSteps_A><MainVolume>x</MainVolume>"
                         "<FXSlot1Selector>3</FXSlot1Selector>"));
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.25);
    EXPECT_EQ(h.Host(Param::FilterResonance_A), 1.0);
    EXPECT_EQ(h.Kernel(Param::FilterResonance_A), 1.0);
    EXPECT_EQ(h.Host(Param::EnvFilterDecay_A), 1.0);
    EXPECT_EQ(h.Kernel(Param::EnvFilterDecay_A), 1.0);
    EXPECT_EQ(h.Host(Param::SequencerSteps_A), static_cast<double>(7.6f));
    EXPECT_EQ(h.Host(Param::MainVolume), before[Param::MainVolume]);
    EXPECT_STREQ(h.plug->GetFxSlotTitle(1), "FX Slot 1 : Flanger") << "the panels follow the load";
    EXPECT_EQ(h.plug->GetPresetNameText(), "two");

    // A scene file holds no preset tag: nothing changes but the name.
    const auto loaded = HostValues(h);
    Choose(h, FileCommand::PresetLoad,
           folder.Write("scene.voxtrelscene",
                        std::string(tag_file::kHeader) + "<FilterCutoff>0.75</FilterCutoff>"));
    EXPECT_EQ(HostValues(h), loaded);
    EXPECT_EQ(h.plug->GetPresetNameText(), "scene");
}

// A file that a text editor saved with a line end (LF, CR LF, or an empty
// line after it) loads as the file without it; a file with a real second line
// loads that line alone.
TEST(PresetFiles, LineEndsAtTheEndOfAFileLoadAsWithout) {
    TempFolder folder;
    PluginHarness saver;
    SetExactSound(saver, 8);
    saver.Set(Param::SceneSelector, 3);
    Choose(saver, FileCommand::PresetSave, folder.Path("plain.voxtrelpreset"));
    Choose(saver, FileCommand::SceneSave, folder.Path("plain.voxtrelscene"));
    const std::string preset = folder.Read("plain.voxtrelpreset");
    const std::string scene = folder.Read("plain.voxtrelscene");
    ASSERT_FALSE(preset.empty());
    ASSERT_FALSE(scene.empty());

    const auto LoadedPreset = [&](const std::string& name, const std::string& text) {
        PluginHarness h;
        Choose(h, FileCommand::PresetLoad, folder.Write(name + ".voxtrelpreset", text));
        EXPECT_EQ(h.plug->GetPresetNameText(), name);
        return HostValues(h);
    };
    const auto LoadedScene = [&](const std::string& name, const std::string& text) {
        PluginHarness h;
        h.Set(Param::SceneSelector, 6);  // bank G
        Choose(h, FileCommand::SceneLoad, folder.Write(name + ".voxtrelscene", text));
        return HostValues(h);
    };
    const auto presetValues = LoadedPreset("plain", preset);
    const auto sceneValues = LoadedScene("plain", scene);
    const PluginHarness fresh;
    ASSERT_NE(presetValues, HostValues(fresh)) << "the preset changes the sound";
    EXPECT_EQ(presetValues[Param::FilterCutoff_A], saver.Host(Param::FilterCutoff_A));
    EXPECT_EQ(sceneValues[Param::FilterCutoff_G], saver.Host(Param::FilterCutoff_D));
    const std::pair<const char*, const char*> ends[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"lflf", "\n\n"}};
    for (const auto& [name, end] : ends) {
        EXPECT_EQ(LoadedPreset(name, preset + end), presetValues) << name;
        EXPECT_EQ(LoadedScene(name, scene + end), sceneValues) << name;
    }

    // A real second line: only it loads.
    const auto second = LoadedPreset("two", preset + "\n<MainVolume>0.125</MainVolume>\n");
    auto expected = HostValues(fresh);
    expected[Param::MainVolume] = 0.125;
    EXPECT_EQ(second, expected);
}

TEST(PresetFiles, FailedSaveKeepsTheOldFileAndTheName) {
    TempFolder folder;
    PluginHarness h;
    Choose(h, FileCommand::PresetSave, folder.Path("missing/x.voxtrelpreset"));
    EXPECT_EQ(h.plug->GetPresetNameText(), kInitialPresetName) << "nothing was saved";
    EXPECT_TRUE(folder.Entries().empty());

    const std::string path = folder.Path("Kept.voxtrelpreset");
    Choose(h, FileCommand::PresetSave, path);
    const std::string old = folder.Read("Kept.voxtrelpreset");
    ASSERT_FALSE(old.empty());
    h.Set(Param::FilterCutoff_A, 0.125);

    // The disk fills up during the next saves.
    constexpr rlim_t kRoomOnDisk = 8192;  // bytes, less than a preset file
    EXPECT_EQ(RunOnAFullDisk(kRoomOnDisk,
                             [&] {
                                 Choose(h, FileCommand::PresetSave, folder.Path("Other.voxtrelpreset"));
                                 return h.plug->GetPresetNameText() == "Kept" ? 0 : 1;
                             }),
              0)
        << "the name of the failed save is not shown";
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Kept.voxtrelpreset"})
        << "no partial or temporary file";
    RunOnAFullDisk(kRoomOnDisk, [&] {
        Choose(h, FileCommand::PresetSave, path);
        return 0;
    });
    EXPECT_EQ(folder.Read("Kept.voxtrelpreset"), old) << "the old file survives byte for byte";
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Kept.voxtrelpreset"});
}

TEST(PresetFiles, SweepsAndHostAutomationNeverTouchAFile) {
    TempFolder folder;
    PluginHarness h;
    const std::string preset = folder.Path("p.voxtrelpreset");
    const std::string scene = folder.Path("s.voxtrelscene");
    Choose(h, FileCommand::PresetSave, preset);
    Choose(h, FileCommand::SceneSave, scene);
    Choose(h, FileCommand::PresetLoad, preset);
    Choose(h, FileCommand::SceneLoad, scene);
    ASSERT_TRUE(folder.Exists("p.voxtrelpreset") && folder.Exists("s.voxtrelscene"));
    // Files that would change the sound if read; the saved ones are removed.
    folder.Write("load.voxtrelpreset", "<FilterCutoff_A>0.125</FilterCutoff_A>");
    std::filesystem::remove(preset);
    std::filesystem::remove(scene);
    std::filesystem::rename(folder.Path("load.voxtrelpreset"), preset);
    std::filesystem::copy_file(preset, scene);
    const auto before = HostValues(h);

    h.plug->OnParamReset();
    for (int i = 0; i < 3; ++i) {
        for (int idx : {Param::PresetLoad, Param::PresetSave, Param::SceneLoad, Param::SceneSave}) {
            h.Set(idx, i % 2 ? 0.0 : 1.0);
            h.host.QueueParamChange(idx, i % 2 ? 1.0 : 0.0);
        }
        h.Block({});
    }
    h.host.RestoreState(h.host.SaveState());
    EXPECT_EQ(HostValues(h)[Param::FilterCutoff_A], before[Param::FilterCutoff_A]);
    EXPECT_EQ(folder.Read("p.voxtrelpreset"), "<FilterCutoff_A>0.125</FilterCutoff_A>") << "not written";
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"p.voxtrelpreset", "s.voxtrelscene"}));

    // A cancelled dialog delivers nothing: no read then, none later.
    Choose(h, FileCommand::PresetLoad, "");
    h.Set(Param::PresetLoad, 1.0);
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), before[Param::FilterCutoff_A]);
}

TEST(PresetLibrary, BackForwardAndNumbersAtTheEdges) {
    TemporaryHome home;
    std::string text = std::string(tag_file::kHeader) + "<FilterCutoff_A>";
    home.WriteLibraryFile(1, text + "0.125</FilterCutoff_A>");
    home.WriteLibraryFile(2, text + "0.25</FilterCutoff_A>");
    home.WriteLibraryFile(233, text + "0.375</FilterCutoff_A>");
    home.WriteLibraryFile(234, text + "0.5</FilterCutoff_A>");
    PluginHarness h;
    ASSERT_EQ(Voxtrel::GetCommonDocumentsPath(), home.folder.Path() + "/Documents");

    auto press = [&](int button) {
        h.Set(button, 1.0);
        h.Set(button, 0.0);  // the release does nothing
        EXPECT_EQ(h.Host(Param::PresetSelector), 0.0);
        EXPECT_EQ(h.Kernel(Param::PresetSelector), 0.0);
    };
    press(Param::PresetForward);  // from 0
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 1.0f);
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.125);
    EXPECT_EQ(h.plug->GetPresetNameText(), "WLCM - Welcome to Voxtrel");
    press(Param::PresetForward);
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.25);
    EXPECT_EQ(h.plug->GetPresetNameText(), "PTC - " + std::string(preset_library::FindPresetEntry(2)->name));
    press(Param::PresetBackward);
    press(Param::PresetBackward);  // to 0: no entry, nothing changes
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 0.0f);
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.125);
    EXPECT_EQ(h.plug->GetFileSelectorPath(FileCommand::PresetLoad), home.PresetsFolder());
    press(Param::PresetBackward);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), -1.0f);
    press(Param::PresetBackward);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), -1.0f) << "the range floor";
    press(Param::PresetForward);
    press(Param::PresetForward);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 1.0f);

    // A number through PresetSelector (as the menu or the host sets it).
    h.Set(Param::PresetSelector, 233);
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.375);
    EXPECT_EQ(h.Host(Param::PresetSelector), 0.0);
    press(Param::PresetForward);
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.5);
    EXPECT_EQ(h.plug->GetPresetNameText(), "USR - Voxtrel User Preset 100");
    press(Param::PresetForward);
    press(Param::PresetForward);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 236.0f);
    EXPECT_EQ(h.plug->GetPresetNameText(), "USR - Voxtrel User Preset 100") << "235 and 236 name no entry";
    press(Param::PresetBackward);
    press(Param::PresetBackward);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 234.0f);
    h.Set(Param::PresetSelector, 0.49);
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 0.49f);
    EXPECT_EQ(h.plug->GetFileSelectorPath(FileCommand::PresetLoad), home.PresetsFolder());
    h.Set(Param::PresetSelector, 141);
    EXPECT_EQ(h.plug->GetFileSelectorPath(FileCommand::PresetLoad),
              home.PresetsFolder() + "User/USR - Voxtrel User Preset 007.voxtrelpreset");
    EXPECT_EQ(h.Host(Param::FilterCutoff_A), 0.5) << "a slot never saved loads nothing";
    EXPECT_FALSE(
        std::filesystem::exists(home.PresetsFolder() + "User/USR - Voxtrel User Preset 007.voxtrelpreset"))
        << "nothing is created";
}

// A library preset that gives nothing to load (not installed, an empty user
// slot, something there that cannot be read) says so where the preset name
// shows, from the back and forward buttons and from a host's number alike.
// Nothing else changes, and the next step goes on from its number.
TEST(PresetLibrary, APresetThatCannotLoadSaysSoAndChangesNothing) {
    TemporaryHome home;
    home.WriteLibraryFile(2, std::string(tag_file::kHeader) + "<FilterCutoff_A>0.25</FilterCutoff_A>");
    // A folder where entry 3's file belongs.
    std::filesystem::create_directories(preset_library::PresetLibraryPath(home.PresetsFolder(), 3));
    PluginHarness h;
    const auto press = [&](int button) {
        h.Set(button, 1.0);
        h.Set(button, 0.0);
    };
    const struct {
        const char* step;
        std::function<void()> run;
        const char* name;
        double cutoff;  // FilterCutoff_A afterwards; NAN: as before
    } steps[] = {
        {"forward to 1", [&] { press(Param::PresetForward); },
         "Not installed: WLCM - Welcome to Voxtrel (\u2026/Presets/Factory)", NAN},
        {"forward to 2", [&] { press(Param::PresetForward); }, "PTC - Acid Rain", 0.25},
        {"forward to 3", [&] { press(Param::PresetForward); },
         "Cannot load: PTC - Alkaline Drift (\u2026/Presets/Factory)", NAN},
        {"the host's 141", [&] { h.Set(Param::PresetSelector, 141); },
         "Empty slot: USR 007 (\u2026/Presets/User)", NAN},
        {"back to 140", [&] { press(Param::PresetBackward); }, "Empty slot: USR 006 (\u2026/Presets/User)",
         NAN},
    };
    for (const auto& s : steps) {
        const auto before = HostValues(h);
        std::vector<double> kernelBefore;
        for (int i = 0; i < kernel_params::kNumParams; ++i) kernelBefore.push_back(h.Kernel(i));
        s.run();
        EXPECT_EQ(h.plug->GetPresetNameText(), s.name) << s.step;
        if (!std::isnan(s.cutoff)) {
            EXPECT_EQ(h.Host(Param::FilterCutoff_A), s.cutoff) << s.step;
            continue;
        }
        EXPECT_EQ(HostValues(h), before) << s.step;
        for (int i = 0; i < kernel_params::kNumParams; ++i)
            ASSERT_EQ(h.Kernel(i), kernelBefore[static_cast<size_t>(i)])
                << s.step << " " << kParamInfos[i].name;
    }
    EXPECT_EQ(h.plug->GetCurrentPresetNumber(), 140.0f);
}

TEST(SceneFiles, SavedFromOneBankLoadsIntoAnother) {
    TempFolder folder;
    PluginHarness h;
    SetExactSound(h, 5);
    h.Set(Param::SceneSelector, 2);  // bank C
    Choose(h, FileCommand::SceneSave, folder.Path("c.voxtrelscene"));
    EXPECT_TRUE(folder.Read("c.voxtrelscene").ends_with("</SequencerSteps>"));
    const std::string name = h.plug->GetPresetNameText();

    PluginHarness g;
    g.Set(Param::SceneSelector, 5);  // bank F
    const auto before = HostValues(g);
    Choose(g, FileCommand::SceneLoad, folder.Path("c.voxtrelscene"));
    const auto after = HostValues(g);
    std::vector<bool> isBankF(kernel_params::kNumParams, false);
    for (const auto& tag : scene_file::SceneTags()) {
        const int f = tag.bankAIndex + 5;
        isBankF[static_cast<size_t>(f)] = true;
        EXPECT_EQ(after[static_cast<size_t>(f)], h.Host(tag.bankAIndex + 2)) << tag.name;
        EXPECT_EQ(g.Kernel(f), h.Kernel(tag.bankAIndex + 2)) << tag.name;
    }
    for (int i = 0; i < kernel_params::kNumParams; ++i) {
        if (!isBankF[static_cast<size_t>(i)]) {
            EXPECT_EQ(after[static_cast<size_t>(i)], before[static_cast<size_t>(i)]) << kParamInfos[i].name;
        }
    }
    EXPECT_EQ(g.ShownBank(), 5);
    EXPECT_EQ(h.plug->GetPresetNameText(), name) << "a scene has no name";

    // A selector value that names no bank: the header alone, and a load of
    // it changes nothing.
    h.plug->GetParam(Param::SceneSelector)->Set(2.5);
    Choose(h, FileCommand::SceneSave, folder.Path("none.voxtrelscene"));
    EXPECT_EQ(folder.Read("none.voxtrelscene"), tag_file::kHeader);
}

}  // namespace
