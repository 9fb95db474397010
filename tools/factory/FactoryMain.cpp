// voxtrel-factory: makes and installs our factory library.
//
//   voxtrel-factory generate DIR   writes the 134 factory presets into DIR
//                                  with our own preset writer
//   voxtrel-factory install DIR    copies them from DIR into the user's
//                                  presets folder, <documents>/TulkAudio/
//                                  Voxtrel/Presets/Factory, adding only files
//                                  that are missing: a file the user has is
//                                  never replaced; makes the User folder.
//                                  Each file is written whole or not at all
//                                  (files/OutputFile.h), so no stop or failed
//                                  write leaves a cut file under a factory
//                                  name.
//                                  Only files that hold preset values are
//                                  copied; any other is named as skipped. A
//                                  DIR that is no folder, or holds none of
//                                  the factory files with preset values, is
//                                  refused before any folder is made
//   voxtrel-factory folder         prints the user's presets folder
//   voxtrel-factory --help         prints the usage on standard output (so
//                                  does --help after a command)
//   voxtrel-factory --version      prints the name and version
//
// Options and words as GNU tools take them: --help and --version anywhere,
// "--" before a DIR that begins with '-'.
//
// Problems are reported one line per cause, naming the files and the
// system's reason, not one line per preset.
//
// Exit status: 0 done, 1 a file could not be written or installed, or a
// folder not made (or a preset holds a value outside its parameter's range),
// 2 bad arguments (an install DIR that is no folder of factory presets
// included).

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/OutputFile.h"
#include "presets/DocumentsFolder.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "tools/CommandLine.h"
#include "tools/LoadFileCheck.h"
#include "tools/StandardOutput.h"
#include "tools/StopSignals.h"
#include "tools/factory/FactoryLibrary.h"

namespace {

constexpr const char* kTool = "voxtrel-factory";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kBuildFirst = "build first (the build writes build/factory/Factory)";

constexpr const char* kUsage =
    "usage: voxtrel-factory generate DIR | install DIR | folder\n"
    "Makes and installs the factory presets.\n"
    "  generate DIR   writes the 134 factory presets into DIR with our own preset\n"
    "                 writer (the build does this into build/factory/Factory)\n"
    "  install DIR    copies them from DIR into the Factory folder of your presets\n"
    "                 folder, adding only the files that are missing: a file you\n"
    "                 have is never replaced, and each file is written whole or\n"
    "                 not at all; also makes the empty User folder;\n"
    "                 only files that hold preset values are copied, others are\n"
    "                 named as skipped; a DIR holding none of the factory files\n"
    "                 is refused\n"
    "  folder         prints your presets folder\n"
    "                 (<documents>/TulkAudio/Voxtrel/Presets/)\n"
    "  -h, --help     this text (also after a command)\n"
    "  --version      prints the name and version\n"
    "  --             ends the options: a DIR after it may begin with '-'\n"
    "Exit status: 0 done, 1 a file could not be written or installed, or a\n"
    "folder not made, 2 bad arguments.\n"
    "Folders: generate makes DIR, install the Factory and User folders (and the\n"
    "documents and home folders above them, when missing).\n";

// Files that share one problem, reported in one line per reason (not one per
// preset): the reason and the first few names.
class Problems {
  public:
    void Add(const std::string& reason, const std::string& path) { mByReason[reason].push_back(path); }
    size_t Count() const {
        size_t count = 0;
        for (const auto& [reason, paths] : mByReason) count += paths.size();
        return count;
    }
    // "voxtrel-factory: <what> 'a', 'b' and 3 more: <reason><advice>"
    void Print(const char* what, const char* advice = "") const {
        for (const auto& [reason, paths] : mByReason) {
            std::fprintf(stderr, "%s: %s %s: %s%s\n", kTool, what, command_line::QuotedList(paths, 3).c_str(),
                         reason.c_str(), advice);
        }
    }

  private:
    std::map<std::string, std::vector<std::string>> mByReason;
};

// A value beyond its parameter's range would be clamped when the preset is
// loaded and so play something else than the library describes: such a
// preset is reported and not written, which fails the build.
bool AllValuesInRange(const factory::FactoryPreset& preset) {
    bool inRange = true;
    for (const int32_t index : preset_file::PresetParamIndices()) {
        const kernel_params::ParamInfo& info = kernel_params::kParamInfos[index];
        const double value = preset.values[static_cast<size_t>(index)];
        if (!(value >= info.minimum && value <= info.maximum)) {
            std::fprintf(stderr, "%s: %s sets %s to %g, outside %g..%g\n", kTool,
                         std::string(preset.entry->menuText).c_str(), info.name, value, info.minimum,
                         info.maximum);
            inRange = false;
        }
    }
    return inRange;
}

// Why `folder` could not be made a folder, as the end of a message: a link
// that leads nowhere is named as such (mkdir says "File exists").
std::string FolderFailure(const std::string& folder, const std::error_code& error) {
    std::error_code linkError;
    if (std::filesystem::is_symlink(folder, linkError) && !std::filesystem::exists(folder, linkError)) {
        return "it is a symbolic link to " +
               command_line::Quoted(std::filesystem::read_symlink(folder, linkError).string()) +
               ", which does not exist";
    }
    return error ? error.message() : std::strerror(ENOTDIR);
}

// Makes `folder` and the folders above it, keeping one that is there; false
// with one line, "<failure> 'folder': <why>", when it is no folder after.
bool MakeFolder(const std::string& folder, const char* failure) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::error_code isFolderError;
    if (std::filesystem::is_directory(folder, isFolderError)) return true;
    std::fprintf(stderr, "%s: %s %s: %s\n", kTool, failure, command_line::Quoted(folder).c_str(),
                 FolderFailure(folder, error).c_str());
    return false;
}

int Generate(const std::string& folder) {
    if (!MakeFolder(folder, "cannot write into")) return kExitFailure;
    int outOfRange = 0;
    Problems unwritten;
    for (const factory::FactoryPreset& preset : factory::BuildFactoryPresets()) {
        if (!AllValuesInRange(preset)) {
            ++outOfRange;
            continue;
        }
        // Written as the tools write their outputs (files/OutputFile.h), over
        // a file of an earlier build.
        const std::string path = factory::FactoryFilePath(folder, preset);
        file_output::OutputFile output;
        if (output.Open(path, file_output::Existing::kReplace, nullptr)) {
            output.Write(preset_file::FormatPresetFile(preset.values));  // a failure comes from Publish
            if (output.Publish(nullptr)) continue;
        }
        unwritten.Add(output.FailureReason(), path);
    }
    unwritten.Print("cannot write");
    return outOfRange == 0 && unwritten.Count() == 0 ? 0 : kExitFailure;
}

// A factory preset file to install, with the text that was checked.
struct Source {
    const factory::FactoryPreset* preset;
    std::string contents;
};

int Install(const std::string& from) {
    std::error_code error;
    if (!std::filesystem::is_directory(from, error)) {
        std::fprintf(stderr, "%s: no folder %s to install from; %s\n", kTool,
                     command_line::Quoted(from).c_str(), kBuildFirst);
        return kExitUsage;
    }
    // Only files that hold preset values are installed: any other would sit
    // in the library as a preset that loads nothing.
    const std::vector<factory::FactoryPreset> library = factory::BuildFactoryPresets();
    std::vector<Source> sources;
    std::vector<std::string> missing;
    Problems skipped;
    for (const factory::FactoryPreset& preset : library) {
        const std::string path = factory::FactoryFilePath(from, preset);
        Source source{&preset, {}};
        const auto check = tool_files::CheckLoadFile(path, tool_files::LoadKind::kPreset, &source.contents);
        if (check == tool_files::LoadCheck::kUsable) {
            sources.push_back(std::move(source));
        } else if (check == tool_files::LoadCheck::kMissing) {
            missing.push_back(std::filesystem::path(path).filename().string());
        } else {
            skipped.Add(tool_files::LoadProblemReason(path, tool_files::LoadKind::kPreset, check), path);
        }
    }
    skipped.Print("skipped");
    if (sources.empty()) {
        std::fprintf(stderr, "%s: %s holds none of the %zu factory preset files%s; %s\n", kTool,
                     command_line::Quoted(from).c_str(), library.size(),
                     skipped.Count() > 0 ? " with preset values" : "", kBuildFirst);
        return kExitUsage;
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "%s: %zu of the %zu factory preset files are missing from %s (%s); %s\n", kTool,
                     missing.size(), library.size(), command_line::Quoted(from).c_str(),
                     command_line::QuotedList(missing, 3).c_str(), kBuildFirst);
    }

    const std::string presets = preset_library::PresetsFolderOf(preset_file::DocumentsFolder());
    if (presets.empty()) {
        std::fprintf(stderr, "%s: no home folder, so no presets folder\n", kTool);
        return kExitFailure;
    }
    const std::string target = presets + std::string(preset_library::kFactoryFolder);
    // The User folder too, so the save dialog can reach the numbered user
    // slots; an existing folder is left as it is. Both make the folders above
    // them (the documents folder, the home folder) when missing. The factory
    // presets need no User folder: they are installed without one, and the
    // install fails at the end.
    const bool userFolderMade = MakeFolder(presets + std::string(preset_library::kUserFolder), "cannot make");
    if (!MakeFolder(target, "cannot make")) return kExitFailure;
    int copied = 0, kept = 0;
    Problems notPresets, unwritten;
    for (const Source& source : sources) {
        // Written whole, under its name only when nothing is there (a file
        // the user has is never replaced), by the writer every output uses.
        const std::string path = factory::FactoryFilePath(target, *source.preset);
        file_output::OutputFile output;
        if (output.Open(path, file_output::Existing::kRefuse, nullptr)) {
            output.Write(source.contents);  // a failure comes from Publish
            if (output.Publish(nullptr)) {
                ++copied;
                continue;
            }
        }
        if (!output.FailedOnExistingName()) {
            unwritten.Add(output.FailureReason(), path);
        } else if (const auto check = tool_files::CheckLoadFile(path, tool_files::LoadKind::kPreset);
                   check == tool_files::LoadCheck::kUsable) {
            ++kept;  // the user's: never replaced
        } else {
            // Not replaced either (it is not ours to delete), but not taken
            // for the factory preset.
            notPresets.Add(tool_files::LoadProblemReason(path, tool_files::LoadKind::kPreset, check), path);
        }
    }
    notPresets.Print("kept", "; to restore the factory preset, remove and install again");
    unwritten.Print("cannot write");
    const size_t notInstalled = missing.size() + skipped.Count() + notPresets.Count() + unwritten.Count();
    std::printf("Factory presets in %s: %d installed, %d already there (kept)",
                file_output::Escaped(target).c_str(), copied, kept);
    if (notInstalled > 0) std::printf(", %zu not installed (see above)", notInstalled);
    std::printf("\n");
    return tool_output::FinishStandardOutput(kTool, notInstalled == 0 && userFolderMade ? 0 : kExitFailure);
}

// What the command line asks for.
struct Arguments {
    bool help = false;
    bool version = false;
    std::string command;  // generate, install, folder, or empty with --help or --version alone
    std::string folder;   // the DIR of generate and install
};

// Options and words as GNU tools take them (command_line::WalkOptions): the
// first word is the command, the next its DIR; --help and --version may come
// anywhere (generate --help), and a DIR that begins with '-' follows "--".
// False with a one-line message.
bool ParseArguments(int argc, char** argv, Arguments* args, std::string* error) {
    using command_line::Takes;
    std::vector<std::string> words;
    if (!command_line::WalkOptions(
            argc, argv, {{"--help", Takes::kNothing, 'h'}, {"--version"}},
            [&](std::string_view option, std::string_view) {
                (option == "--help" ? args->help : args->version) = true;
                return true;
            },
            error, &words)) {
        return false;
    }
    const bool asking = args->help || args->version;
    if (words.empty()) {
        if (asking) return true;
        *error = "no command: give generate DIR, install DIR or folder";
        return false;
    }
    args->command = words.front();
    const bool takesFolder = args->command == "generate" || args->command == "install";
    if (!takesFolder && args->command != "folder") {
        *error = "unknown command " + command_line::Quoted(args->command);
        return false;
    }
    const size_t operands = takesFolder ? 1 : 0;
    if (words.size() - 1 > operands) {
        *error = "unexpected argument " + command_line::Quoted(words[1 + operands]);
        return false;
    }
    if (words.size() - 1 < operands && !asking) {
        *error = args->command + " needs a folder: voxtrel-factory " + args->command + " DIR";
        return false;
    }
    if (takesFolder && words.size() > 1) args->folder = words[1];
    return true;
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
    } else if (args.version) {
        std::fputs(command_line::VersionLine(kTool).c_str(), stdout);
    } else if (args.command == "generate") {
        return Generate(args.folder);
    } else if (args.command == "install") {
        return Install(args.folder);
    } else {
        std::printf("%s\n", preset_library::PresetsFolderOf(preset_file::DocumentsFolder()).c_str());
    }
    return tool_output::FinishStandardOutput(kTool, 0);
}
