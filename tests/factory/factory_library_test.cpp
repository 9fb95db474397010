// Our factory library: every preset is in the library under its own name,
// writes only values inside their parameters' ranges, loads into a fresh
// instance, and sounds (not silent, finite, never at the output's +-1.2
// limit); the library is level by loudness; the installer adds only missing
// files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "framework/IPlugHeadless.h"
#include "plugin/Voxtrel.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "presets/TagFile.h"
#include "presets/TempFolder.h"
#include "tools/factory/FactoryLibrary.h"
#include "tools/factory/FactoryLoudness.h"
#include "tools/factory/FactoryVolumes.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSecondsPerPreset = 0.5;  // the sanitized build is many times slower
#else
constexpr double kSecondsPerPreset = 2.0;
#endif
// A set plays its eight keys in turn, half a second each: a step of the
// slowest set in half time.
constexpr double kSecondsPerSet = 4.0;
constexpr double kOutputLimit = 1.2;  // the kernel's output clip
constexpr double kAudiblePeak = 0.02;

TEST(FactoryLibrary, The134PresetsAreTheLibrarysFactoryEntries) {
    const auto presets = factory::BuildFactoryPresets();
    ASSERT_EQ(presets.size(), static_cast<size_t>(preset_library::kNumFactoryEntries));
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(VOXTREL_FACTORY_DIR)) {
        files.insert(e.path().filename().string());
    }
    EXPECT_EQ(files.size(), presets.size()) << "one generated file per preset, nothing else";
    for (size_t i = 0; i < presets.size(); ++i) {
        const preset_library::PresetEntry* e = presets[i].entry;
        ASSERT_NE(e, nullptr) << "preset " << i << " has a name the library does not know";
        EXPECT_EQ(e->number, static_cast<int>(i) + 1);
        EXPECT_EQ(files.count(std::string(e->menuText) + ".voxtrelpreset"), 1u) << e->menuText;
        // Its level comes from the table of volumes, which follows the library.
        EXPECT_EQ(factory::kFactoryVolumes[i].menuText, e->menuText);
        EXPECT_EQ(presets[i].values[Param::MainVolume], factory::kFactoryVolumes[i].mainVolume)
            << e->menuText;
        const double mode = presets[i].values[Param::SequencerMode];
        EXPECT_EQ(mode, e->category == preset_library::Category::KeyPlay        ? 0.0
                        : e->category == preset_library::Category::KeyTriggered ? 2.0
                                                                                : 1.0)
            << e->menuText;
    }
}

TEST(FactoryLibrary, PatternNotation) {
    std::string error;
    EXPECT_TRUE(factory::ParsePatternForTest("1! 1' . b3~ 4 #4,! 12", &error));
    EXPECT_TRUE(factory::ParsePatternForTest("1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", &error));
    for (const char* bad : {"", "x", "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "1?", "b", "0"}) {
        EXPECT_FALSE(factory::ParsePatternForTest(bad, &error)) << bad;
    }
}

// Every generated file, read back with the preset reader, holds all the
// preset parameters, each inside its parameter's range: a value beyond it
// would be clamped on loading and play something else (a set's tuning below
// -1 played it in another key).
TEST(FactoryLibrary, EveryWrittenValueLiesInItsRange) {
    for (const factory::FactoryPreset& preset : factory::BuildFactoryPresets()) {
        const std::string path = factory::FactoryFilePath(VOXTREL_FACTORY_DIR, preset);
        const auto line = tag_file::ReadTagLine(path);
        ASSERT_TRUE(line.has_value()) << path;
        const auto values = preset_file::ReadPresetValues(*line);
        EXPECT_EQ(values.size(), static_cast<size_t>(preset_file::kNumPresetParams)) << path;
        for (const preset_file::ReadValue& read : values) {
            const kernel_params::ParamInfo& info = kernel_params::kParamInfos[read.index];
            EXPECT_TRUE(read.value >= info.minimum && read.value <= info.maximum)
                << preset.entry->menuText << ": " << info.name << " = " << read.value << ", outside "
                << info.minimum << ".." << info.maximum;
        }
    }
}

// Each generated file, loaded through the plug-in's preset command into a
// fresh instance, played as it is meant to be played.
TEST(FactoryLibrary, EveryPresetLoadsAndPlays) {
    for (const factory::FactoryPreset& preset : factory::BuildFactoryPresets()) {
        const std::string path = factory::FactoryFilePath(VOXTREL_FACTORY_DIR, preset);
        IPlugHeadless host(Voxtrel::Create());
        ASSERT_TRUE(host.IsValid());
        host.Open();
        host.Setup(44100.0, 512);
        auto* plug = static_cast<Voxtrel*>(host.GetPlug());
        plug->DeliverFileChoice(Voxtrel::FileCommand::PresetLoad, path);
        ASSERT_EQ(plug->GetPresetNameText(), preset.entry->menuText) << "loaded";
        EXPECT_EQ(plug->GetParam(Param::SequencerMode)->Value(), preset.values[Param::SequencerMode]);

        const bool set = preset.entry->category == preset_library::Category::KeyTriggered;
        const auto out =
            factory::AuditionPreset(host, preset.entry->category, set ? kSecondsPerSet : kSecondsPerPreset);
        double peak = 0.0;
        bool finite = true;
        for (double s : out) {
            finite = finite && std::isfinite(s);
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_TRUE(finite) << preset.entry->menuText;
        EXPECT_GT(peak, kAudiblePeak) << preset.entry->menuText << " is silent";
        EXPECT_LT(peak, kOutputLimit) << preset.entry->menuText << " clips";

        // A key-triggered set sounds on every one of its eight keys.
        if (set) {
            const size_t frames = out.size() / 2, each = frames / 8;
            for (size_t b = 0; b < 8; ++b) {
                double bankPeak = 0.0;
                for (size_t i = b * each; i < (b + 1) * each; ++i)
                    bankPeak = std::max(bankPeak, std::fabs(out[i]));
                EXPECT_GT(bankPeak, kAudiblePeak) << preset.entry->menuText << " bank " << b;
            }
        }
    }
}

// The library is level: each preset, played as voxtrel-render plays it,
// lies within +-3 LU of the library's median integrated loudness, and no
// sample peak passes -1 dBFS. The 134 renders of 8 s take about 3 s in the
// optimised build and run in child processes, several at a time.
TEST(FactoryLibrary, EveryPresetIsLevelByLoudness) {
    const auto presets = factory::BuildFactoryPresets();
    std::vector<render_tool::RenderOptions> auditions;
    for (const factory::FactoryPreset& preset : presets) {
        auditions.push_back(factory_loudness::AuditionOptions(
            factory::FactoryFilePath(VOXTREL_FACTORY_DIR, preset), preset.entry->category));
    }
    const int jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, 4);
    const auto measured = factory_loudness::MeasureEachInOwnProcess(auditions, jobs);
    std::vector<double> loudness;
    for (size_t i = 0; i < presets.size(); ++i) {
        ASSERT_TRUE(measured[i].has_value()) << presets[i].entry->menuText << " was not measured";
        ASSERT_TRUE(std::isfinite(measured[i]->integratedLufs)) << presets[i].entry->menuText << " is silent";
        loudness.push_back(measured[i]->integratedLufs);
    }
    const double median = factory_loudness::Median(loudness);
    for (size_t i = 0; i < presets.size(); ++i) {
        EXPECT_NEAR(measured[i]->integratedLufs, median, factory_loudness::kWindowLu)
            << presets[i].entry->menuText << " (LUFS; the library's median)";
        EXPECT_LE(measured[i]->samplePeakDbfs, factory_loudness::kPeakLimitDbfs)
            << presets[i].entry->menuText << " (sample peak, dBFS)";
    }
}

int RunInstaller(const std::string& home) {
    const std::string command = std::string("HOME='") + home +
                                "' XDG_CONFIG_HOME= '" VOXTREL_FACTORY_BINARY
                                "' install '" VOXTREL_FACTORY_DIR "' >/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FactoryLibrary, InstallAddsMissingFilesAndKeepsTheUsers) {
    TempFolder home;
    ASSERT_EQ(RunInstaller(home.Path()), 0);
    const std::string folder = home.Path() + "/Documents/TulkAudio/Voxtrel/Presets/Factory";
    size_t count = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) count += e.is_regular_file();
    EXPECT_EQ(count, static_cast<size_t>(preset_library::kNumFactoryEntries));
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/Documents/TulkAudio/Voxtrel/Presets/User"));

    // The user changed one and removed another: the change stays, the
    // removed one comes back.
    const std::string first =
        folder + "/" + std::string(preset_library::FindPresetEntry(1)->menuText) + ".voxtrelpreset";
    const std::string second =
        folder + "/" + std::string(preset_library::FindPresetEntry(2)->menuText) + ".voxtrelpreset";
    const std::string mine = std::string(tag_file::kHeader) + "<FilterCutoff_A>0.25</FilterCutoff_A>";
    std::ofstream(first, std::ios::binary | std::ios::trunc) << mine;
    std::filesystem::remove(second);
    ASSERT_EQ(RunInstaller(home.Path()), 0);
    EXPECT_EQ(TempFolder::ReadFile(first), mine);
    EXPECT_TRUE(std::filesystem::exists(second));
}

}  // namespace
