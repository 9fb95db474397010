// voxtrel-loudness: measures the loudness of our factory library and finds
// the MainVolume that levels each preset.
//
//   voxtrel-loudness [--jobs N] DIR
//       plays every factory preset file in DIR (build/factory/Factory) as
//       FactoryLoudness.h describes, with the file's own MainVolume, and
//       prints its integrated loudness, its sample peak and that MainVolume,
//       then the library's span and peak
//   voxtrel-loudness --levels [--jobs N] DIR > volumes.cpp
//       finds for each preset, starting from its file's MainVolume, the
//       MainVolume that brings it to the library's
//       loudness with its sample peak below the limit, and prints the table
//       of volumes as the source file tools/factory/FactoryVolumes.cpp, only
//       when every preset was measured; the report goes to standard error
//   voxtrel-loudness --help, voxtrel-loudness --version
//       prints the usage, or the name and version, on standard output
//
// Options and DIR come in any order, as GNU tools take them (--jobs=8, and
// "--" before a DIR that begins with '-'). DIR must be a folder holding
// factory preset files: anything else (a User folder among them) is refused
// before a preset is played, as is an option it does not know or a second
// folder. A stop (SIGINT, SIGTERM, SIGHUP or another of tools/StopSignals.h)
// ends the measuring processes and waits for them before the tool ends. A
// factory preset whose file is missing, or holds no preset values, is
// reported as such and not measured (not played), told apart from one that
// plays silent; preset files of other names are named as skipped.
//
// Exit status: 0 done (with --levels: every preset levelled), 1 a preset
// could not be measured (or, with --levels, not levelled by its volume
// alone; or standard output could not be written), 2 bad arguments (a DIR
// that is no folder of presets included), 128 + N stopped by signal N.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kernel/ParamIndex.h"
#include "presets/PresetFile.h"
#include "presets/TagFile.h"
#include "tools/CommandLine.h"
#include "tools/LoadFileCheck.h"
#include "tools/StandardOutput.h"
#include "tools/StopSignals.h"
#include "tools/factory/FactoryLibrary.h"
#include "tools/factory/FactoryLoudness.h"

namespace {

using factory_loudness::Measurement;

constexpr const char* kTool = "voxtrel-loudness";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kDefaultJobs = 4;
constexpr int kMaxJobs = 64;

constexpr const char* kUsage =
    "usage: voxtrel-loudness [--levels] [--jobs N] DIR\n"
    "Plays each factory preset in DIR (build/factory/Factory) for 8 s with its\n"
    "file's own MainVolume, as voxtrel-render --preset plays it (one held key) but\n"
    "key-play presets (KEY) as a row of eighth notes on C2, and prints its\n"
    "integrated loudness (EBU R128), its sample peak and that MainVolume, then the\n"
    "library's span and loudest peak.\n"
    "A preset without its file is reported (no file), files of other names are\n"
    "named as skipped, and a DIR holding none of the factory files is refused.\n"
    "  --levels     find each preset's MainVolume anew and print the table of\n"
    "               volumes as tools/factory/FactoryVolumes.cpp on standard output,\n"
    "               only when every preset was measured; the report goes to\n"
    "               standard error. Write it beside the source and move it over\n"
    "               only on success:\n"
    "                 voxtrel-loudness --levels build/factory/Factory > volumes.cpp &&\n"
    "                   mv volumes.cpp tools/factory/FactoryVolumes.cpp\n"
    "  --jobs N     presets played at a time, 1..64 (4)\n"
    "  -h, --help   this text\n"
    "  --version    print the name and version\n"
    "Options and DIR come in any order; a value follows its option as the next\n"
    "word or joined to it (--jobs=8); -- ends the options (-- -DIR).\n"
    "Exit status: 0 done, 1 a preset not measured (or not levelled by its volume),\n"
    "2 bad arguments (a DIR without factory preset files included).\n";

struct Arguments {
    bool help = false;
    bool version = false;
    bool levels = false;
    int jobs = kDefaultJobs;
    std::string folder;
};

// Options and the folder in any order, as GNU tools take them
// (command_line::WalkOptions); a word that does not begin with '-' (and is
// no option's value), or any word after "--", is the folder, and only one
// may be given. Of two --jobs the last counts. False with a one-line message
// in `error`.
bool ParseArguments(int argc, char** argv, Arguments* args, std::string* error) {
    std::vector<std::string> folders;
    using command_line::Takes;
    const bool walked = command_line::WalkOptions(
        argc, argv,
        {{"--help", Takes::kNothing, 'h'}, {"--version"}, {"--levels"}, {"--jobs", Takes::kValue}},
        [&](std::string_view option, std::string_view value) {
            if (option == "--help") {
                args->help = true;
                return true;
            }
            if (option == "--version") {
                args->version = true;
                return true;
            }
            if (option == "--levels") {
                args->levels = true;
                return true;
            }
            const std::string text(value);
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || n < 1 || n > kMaxJobs) {
                *error = "--jobs expects a whole number 1..64, not " + command_line::Quoted(value);
                return false;
            }
            args->jobs = static_cast<int>(n);
            return true;
        },
        error, &folders);
    if (!walked) return false;
    // --help and --version take no folder, and the measuring takes one.
    const bool asking = args->help || args->version;
    const size_t allowed = asking ? 0 : 1;
    if (folders.size() > allowed) {
        *error = "unexpected argument " + command_line::Quoted(folders[allowed]);
        return false;
    }
    if (asking) return true;
    if (folders.empty()) {
        *error = "no folder of presets given";
        return false;
    }
    args->folder = folders.front();
    return true;
}

// The names of the preset files in `folder`, sorted; `error` is set when the
// folder cannot be read (to its end).
std::vector<std::string> PresetFilesIn(const std::string& folder, std::error_code* error) {
    namespace fs = std::filesystem;
    const std::string extension = "." + std::string(preset_library::kPresetExtension);
    std::vector<std::string> names;
    for (fs::directory_iterator entry(folder, *error), end; !*error && entry != end;
         entry.increment(*error)) {
        std::error_code typeError;
        if (entry->path().extension() == extension && entry->is_regular_file(typeError)) {
            names.push_back(entry->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Empty when `folder` is a folder holding at least one preset file; else
// what is wrong with it, naming it. Measuring anything else would play the
// plug-in's starting sound for every preset and print a believable table.
std::string FolderProblem(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return "no folder " + command_line::Quoted(folder);
    if (!PresetFilesIn(folder, &error).empty()) return {};
    if (error) return "cannot read the folder " + command_line::Quoted(folder) + ": " + error.message();
    return command_line::Quoted(folder) + " holds no ." + std::string(preset_library::kPresetExtension) +
           " file";
}

// The preset files in `folder` that are none of the library's, which are not
// measured: their names, sorted.
std::vector<std::string> OtherPresetFiles(const std::string& folder,
                                          const std::vector<factory::FactoryPreset>& presets) {
    std::set<std::string> library;
    for (const factory::FactoryPreset& preset : presets) {
        library.insert(std::filesystem::path(factory::FactoryFilePath(folder, preset)).filename().string());
    }
    std::error_code error;
    std::vector<std::string> others = PresetFilesIn(folder, &error);
    std::erase_if(others, [&](const std::string& name) { return library.count(name) != 0; });
    return others;
}

// The loudness the library is levelled to, in LUFS: loud enough for the
// quietest presets at full MainVolume, and low enough for the ones with the
// sharpest accents to keep their peaks under the limit.
constexpr double kTargetLufs = -20.0;
// Levelling passes: the distortions make the loudness bend with the volume,
// so a few measurements converge on it.
constexpr int kLevelPasses = 6;
constexpr double kSettledLu = 0.25;  // close enough to the target to stop (a bitcrusher moves in steps)
constexpr double kMinSlope = 0.1, kMaxSlope = 1.5;
constexpr double kMinVolume = 0.001;
// The peaks are levelled a little below the aim, so that rounding the volume
// to three digits cannot lift one above it.
constexpr double kPeakAimDbfs = factory_loudness::kAimPeakDbfs - 0.1;

double Round3(double x) { return std::round(x * 1000.0) / 1000.0; }

// A volume and the loudness measured with it.
struct Step {
    double volume;
    double lufs;
};

// The MainVolume a preset file plays with: its own, within the parameter's
// range (the plug-in clamps it so), or, when it holds none, the parameter's
// default, which a fresh plug-in keeps.
double FileMainVolume(const std::string& path) {
    const kernel_params::ParamInfo& info = kernel_params::kParamInfos[Param::MainVolume];
    if (const auto line = tag_file::ReadTagLine(path)) {
        for (const preset_file::ReadValue& value : preset_file::ReadPresetValues(*line)) {
            if (value.index == Param::MainVolume)
                return std::clamp<double>(value.value, info.minimum, info.maximum);
        }
    }
    return info.defaultValue;
}

struct Library {
    std::vector<factory::FactoryPreset> presets;
    std::vector<double> volumes;                 // what each preset plays with
    std::vector<std::optional<Step>> lastSteps;  // the measurement before the current one
    std::vector<tool_files::LoadCheck> files;    // what each preset's file holds
    std::string folder;                          // where the preset files are
    std::vector<std::string> others;             // the folder's other preset files, skipped
};

// Plays each preset with its file's own MainVolume, or, `withVolumes`, with
// the library's volumes (the ones --levels tries).
std::vector<std::optional<Measurement>> Measure(const Library& library, int jobs, bool withVolumes) {
    std::vector<render_tool::RenderOptions> auditions;
    for (size_t i = 0; i < library.presets.size(); ++i) {
        const factory::FactoryPreset& preset = library.presets[i];
        auto options = factory_loudness::AuditionOptions(factory::FactoryFilePath(library.folder, preset),
                                                         preset.entry->category);
        if (withVolumes) options.settings.push_back({Param::MainVolume, library.volumes[i]});
        auditions.push_back(options);
    }
    return factory_loudness::MeasureEachInOwnProcess(auditions, jobs);
}

// The table, the span and the peak; false when a preset was not measured.
bool Report(FILE* out, const Library& library, const std::vector<std::optional<Measurement>>& measured) {
    std::vector<double> loudness;
    double maxPeak = -INFINITY;
    bool all = true;
    for (size_t i = 0; i < measured.size(); ++i) {
        const std::string name(library.presets[i].entry->menuText);
        const tool_files::LoadCheck file = library.files[i];
        if (file != tool_files::LoadCheck::kUsable || !measured[i] ||
            !std::isfinite(measured[i]->integratedLufs)) {
            const char* why = "the render failed";
            std::string unreadable;
            if (file == tool_files::LoadCheck::kMissing) {
                why = "no file";
            } else if (file == tool_files::LoadCheck::kUnreadable) {
                unreadable =
                    "the file cannot be read: " + tool_files::UnreadableReason(factory::FactoryFilePath(
                                                      library.folder, library.presets[i]));
                why = unreadable.c_str();
            } else if (file != tool_files::LoadCheck::kUsable) {
                why = "the file holds no preset values";
            } else if (measured[i]) {
                why = "silent";
            }
            std::fprintf(out, "%-36s not measured: %s\n", name.c_str(), why);
            all = false;
            continue;
        }
        std::fprintf(out, "%-36s %6.1f LUFS %6.1f dBFS  MainVolume %.3f\n", name.c_str(),
                     measured[i]->integratedLufs, measured[i]->samplePeakDbfs, library.volumes[i]);
        loudness.push_back(measured[i]->integratedLufs);
        maxPeak = std::max(maxPeak, measured[i]->samplePeakDbfs);
    }
    if (loudness.empty()) return false;
    const double median = factory_loudness::Median(loudness);
    const double lowest = *std::min_element(loudness.begin(), loudness.end());
    const double loudest = *std::max_element(loudness.begin(), loudness.end());
    int outside = 0, overPeak = 0;
    for (const auto& m : measured) {
        if (!m || !std::isfinite(m->integratedLufs)) continue;
        outside += std::fabs(m->integratedLufs - median) > factory_loudness::kWindowLu;
        overPeak += m->samplePeakDbfs > factory_loudness::kPeakLimitDbfs;
    }
    std::fprintf(out,
                 "%zu presets: %.1f .. %.1f LUFS (median %.1f, span %.1f LU), max sample peak %.1f dBFS; "
                 "%d outside the median +-%.0f LU, %d above %.0f dBFS\n",
                 loudness.size(), lowest, loudest, median, loudest - lowest, maxPeak, outside,
                 factory_loudness::kWindowLu, overPeak, factory_loudness::kPeakLimitDbfs);
    return all;
}

// The factory presets the folder has no file for, and the preset files of
// other names it holds, which were skipped.
void ReportFolder(FILE* out, const Library& library) {
    const auto missing =
        std::count(library.files.begin(), library.files.end(), tool_files::LoadCheck::kMissing);
    if (missing > 0) {
        std::fprintf(out, "%td of the %zu factory presets have no file in %s\n", missing,
                     library.files.size(), command_line::Quoted(library.folder).c_str());
    }
    for (const std::string& other : library.others) {
        std::fprintf(out, "skipped %s: not a factory preset\n", command_line::Quoted(other).c_str());
    }
}

// Moves each volume toward the target loudness, held back where the peak
// would pass the aim. The distortions make the loudness grow more slowly
// than the volume, so after the first move each preset's own slope (LU per
// dB of volume, from its last two measurements) scales the next. True when
// every preset has settled.
bool LevelPass(Library* library, const std::vector<std::optional<Measurement>>& measured) {
    bool settled = true;
    for (size_t i = 0; i < measured.size(); ++i) {
        if (!measured[i] || !std::isfinite(measured[i]->integratedLufs)) continue;
        const Measurement& m = *measured[i];
        double& volume = library->volumes[i];
        if (std::fabs(kTargetLufs - m.integratedLufs) <= kSettledLu && m.samplePeakDbfs <= kPeakAimDbfs) {
            continue;
        }
        double slope = 1.0;
        if (const auto& last = library->lastSteps[i]; last && last->volume != volume) {
            slope = std::clamp((m.integratedLufs - last->lufs) / (20.0 * std::log10(volume / last->volume)),
                               kMinSlope, kMaxSlope);
        }
        const double gainDb =
            std::min((kTargetLufs - m.integratedLufs) / slope, kPeakAimDbfs - m.samplePeakDbfs);
        const double next = Round3(std::clamp(volume * std::pow(10.0, gainDb / 20.0), kMinVolume, 1.0));
        library->lastSteps[i] = Step{volume, m.integratedLufs};
        settled = settled && next == volume;
        volume = next;
    }
    return settled;
}

// The presets the volume could not bring inside the aim; true when none.
bool ReportMisses(const Library& library, const std::vector<std::optional<Measurement>>& measured) {
    bool none = true;
    for (size_t i = 0; i < measured.size(); ++i) {
        const std::string name(library.presets[i].entry->menuText);
        if (!measured[i]) continue;
        const Measurement& m = *measured[i];
        if (std::fabs(m.integratedLufs - kTargetLufs) > factory_loudness::kAimWindowLu ||
            m.samplePeakDbfs > factory_loudness::kAimPeakDbfs) {
            std::fprintf(stderr,
                         "voxtrel-loudness: %s stays at %.1f LUFS, peak %.1f dBFS with MainVolume %.3f: "
                         "change its sound\n",
                         name.c_str(), m.integratedLufs, m.samplePeakDbfs, library.volumes[i]);
            none = false;
        }
    }
    return none;
}

void PrintVolumesSource(const Library& library) {
    std::printf(
        "// The MainVolume of each factory preset: it brings the preset's audition\n"
        "// (FactoryLoudness.h) to %.0f LUFS integrated loudness with its sample\n"
        "// peak at most %.1f dBFS. Found by voxtrel-loudness, which printed this\n"
        "// file; after a change of the library's sounds, build, then run\n"
        "//   build/tools/voxtrel-loudness --levels build/factory/Factory > volumes.cpp &&\n"
        "//     mv volumes.cpp tools/factory/FactoryVolumes.cpp\n"
        "// and build again.\n"
        "\n"
        "#include \"tools/factory/FactoryVolumes.h\"\n"
        "\n"
        "namespace factory {\n"
        "\n"
        "const FactoryVolume kFactoryVolumes[preset_library::kNumFactoryEntries] = {\n",
        kTargetLufs, factory_loudness::kAimPeakDbfs);
    for (size_t i = 0; i < library.presets.size(); ++i) {
        std::printf("    {\"%s\", %g},\n", std::string(library.presets[i].entry->menuText).c_str(),
                    library.volumes[i]);
    }
    std::printf("};\n\n}  // namespace factory\n");
}

}  // namespace

int main(int argc, char** argv) {
    stop_signals::Install(kTool);
    Arguments args;
    std::string error;
    if (!ParseArguments(argc, argv, &args, &error)) {
        command_line::PrintArgumentError(kTool, error);
        return kExitUsage;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return tool_output::FinishStandardOutput(kTool, 0);
    }
    if (args.version) {
        std::fputs(command_line::VersionLine(kTool).c_str(), stdout);
        return tool_output::FinishStandardOutput(kTool, 0);
    }
    if (const std::string problem = FolderProblem(args.folder); !problem.empty()) {
        std::fprintf(stderr,
                     "voxtrel-loudness: %s; give the folder of the factory presets (build/factory/Factory)\n",
                     problem.c_str());
        return kExitUsage;
    }
    const std::string& folder = args.folder;
    const int jobs = args.jobs;

    Library library{factory::BuildFactoryPresets(), {}, {}, {}, folder, {}};
    library.others = OtherPresetFiles(folder, library.presets);
    for (const factory::FactoryPreset& preset : library.presets) {
        const std::string path = factory::FactoryFilePath(folder, preset);
        // --levels starts from the file's volume, to the table's three digits.
        const double volume = FileMainVolume(path);
        library.volumes.push_back(args.levels ? Round3(volume) : volume);
        library.lastSteps.emplace_back();
        library.files.push_back(tool_files::CheckLoadFile(path, tool_files::LoadKind::kPreset));
    }
    // A folder of other presets (a User folder, say) holds nothing to measure.
    if (std::none_of(library.files.begin(), library.files.end(),
                     [](tool_files::LoadCheck c) { return c != tool_files::LoadCheck::kMissing; })) {
        std::fprintf(stderr,
                     "voxtrel-loudness: %s holds none of the %zu factory preset files (skipped %s); give the "
                     "folder of the factory presets (build/factory/Factory)\n",
                     command_line::Quoted(folder).c_str(), library.presets.size(),
                     command_line::QuotedList(library.others, 3).c_str());
        return kExitUsage;
    }
    auto measured = Measure(library, jobs, args.levels);
    if (!args.levels) {
        const bool all = Report(stdout, library, measured);
        ReportFolder(stdout, library);
        return tool_output::FinishStandardOutput(kTool, all ? 0 : kExitFailure);
    }

    std::fprintf(stderr, "before:\n");
    bool measuredAll = Report(stderr, library, measured);
    ReportFolder(stderr, library);
    for (int pass = 0; pass < kLevelPasses && measuredAll; ++pass) {
        if (LevelPass(&library, measured)) break;
        measured = Measure(library, jobs, true);
        measuredAll =
            std::all_of(measured.begin(), measured.end(), [](const auto& m) { return m.has_value(); });
    }
    std::fprintf(stderr, "after:\n");
    measuredAll = Report(stderr, library, measured) && measuredAll;
    if (!measuredAll) {
        // A table with a preset's volume left as it was would look complete.
        std::fprintf(stderr, "voxtrel-loudness: not every preset was measured; no volumes written\n");
        return kExitFailure;
    }
    const bool levelled = ReportMisses(library, measured);
    PrintVolumesSource(library);
    // A cut table must not pass for the source file (the README moves it
    // over FactoryVolumes.cpp only on success).
    return tool_output::FinishStandardOutput(kTool, levelled ? 0 : kExitFailure);
}
