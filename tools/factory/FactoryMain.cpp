// voxtrel-factory: makes and installs our factory library.
//
//   voxtrel-factory generate DIR   writes the 134 factory presets into DIR
//                                  with our own preset writer
//   voxtrel-factory install DIR    copies them from DIR into the user's
//                                  presets folder, <documents>/TulkAudio/
//                                  Voxtrel/Presets/Factory, adding only files
//                                  that are missing: a file the user has is
//                                  never replaced; makes the User folder.
//                                  A DIR that is no folder, or holds none
//                                  of the factory files, is refused before
//                                  any folder is made
//   voxtrel-factory folder         prints the user's presets folder
//   voxtrel-factory --help         prints the usage on standard output
//
// Exit status: 0 done, 1 a file could not be written (or a preset holds a
// value outside its parameter's range), 2 bad arguments (an install DIR that
// is no folder of factory presets included).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "presets/DocumentsFolder.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "presets/TagFile.h"
#include "tools/CommandLine.h"
#include "tools/factory/FactoryLibrary.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: voxtrel-factory generate DIR | install DIR | folder\n"
    "Makes and installs the factory presets.\n"
    "  generate DIR   writes the 134 factory presets into DIR with our own preset\n"
    "                 writer (the build does this into build/factory/Factory)\n"
    "  install DIR    copies them from DIR into the Factory folder of your presets\n"
    "                 folder, adding only the files that are missing: a file you\n"
    "                 have is never replaced; also makes the empty User folder;\n"
    "                 a DIR holding none of the factory files is refused\n"
    "  folder         prints your presets folder\n"
    "                 (<documents>/TulkAudio/Voxtrel/Presets/)\n"
    "  -h, --help     this text\n"
    "Exit status: 0 done, 1 a file could not be written, 2 bad arguments.\n"
    "Folders: generate makes DIR, install the Factory and User folders.\n";

// A value beyond its parameter's range would be clamped when the preset is
// loaded and so play something else than the library describes: such a
// preset is reported and not written, which fails the build.
bool AllValuesInRange(const factory::FactoryPreset& preset) {
    bool inRange = true;
    for (const int32_t index : preset_file::PresetParamIndices()) {
        const kernel_params::ParamInfo& info = kernel_params::kParamInfos[index];
        const double value = preset.values[static_cast<size_t>(index)];
        if (!(value >= info.minimum && value <= info.maximum)) {
            std::fprintf(stderr, "voxtrel-factory: %s sets %s to %g, outside %g..%g\n",
                         std::string(preset.entry->menuText).c_str(), info.name, value, info.minimum,
                         info.maximum);
            inRange = false;
        }
    }
    return inRange;
}

int Generate(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    int failures = 0;
    for (const factory::FactoryPreset& preset : factory::BuildFactoryPresets()) {
        if (!AllValuesInRange(preset)) {
            ++failures;
            continue;
        }
        const std::string path = factory::FactoryFilePath(folder, preset);
        if (tag_file::WriteFileAtomically(path, preset_file::FormatPresetFile(preset.values)) !=
            tag_file::WriteResult::kWritten) {
            std::fprintf(stderr, "voxtrel-factory: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : kExitFailure;
}

// Creates `path` with `contents` only when nothing is there yet.
enum class CopyResult { kCopied, kKept, kFailed };
CopyResult CopyIfMissing(const std::string& path, const std::string& contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno == EEXIST ? CopyResult::kKept : CopyResult::kFailed;
    size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());  // ours: made just now
        return CopyResult::kFailed;
    }
    return CopyResult::kCopied;
}

// Empty when `from` holds at least one of the factory preset files; else
// what is wrong with it, naming it. Nothing could be installed from it, and
// no folder is made for nothing.
std::string SourceProblem(const std::string& from, const std::vector<factory::FactoryPreset>& library) {
    std::error_code error;
    if (!std::filesystem::is_directory(from, error)) {
        return "no folder " + command_line::Quoted(from) + " to install from";
    }
    for (const factory::FactoryPreset& preset : library) {
        if (std::filesystem::is_regular_file(factory::FactoryFilePath(from, preset), error)) return {};
    }
    return command_line::Quoted(from) + " holds none of the " + std::to_string(library.size()) +
           " factory preset files";
}

int Install(const std::string& from) {
    const std::vector<factory::FactoryPreset> library = factory::BuildFactoryPresets();
    if (const std::string problem = SourceProblem(from, library); !problem.empty()) {
        std::fprintf(stderr, "voxtrel-factory: %s; build first (the build writes build/factory/Factory)\n",
                     problem.c_str());
        return kExitUsage;
    }
    const std::string presets = preset_library::PresetsFolderOf(preset_file::DocumentsFolder());
    if (presets.empty()) {
        std::fprintf(stderr, "voxtrel-factory: no home folder, so no presets folder\n");
        return kExitFailure;
    }
    const std::string target = presets + std::string(preset_library::kFactoryFolder);
    std::error_code error;
    // The User folder too, so the save dialog can reach the numbered user
    // slots; an existing folder is left as it is.
    std::filesystem::create_directories(presets + std::string(preset_library::kUserFolder), error);
    std::filesystem::create_directories(target, error);
    if (error) {
        std::fprintf(stderr, "voxtrel-factory: cannot make %s: %s\n", target.c_str(),
                     error.message().c_str());
        return kExitFailure;
    }
    int copied = 0, kept = 0, failed = 0;
    for (const factory::FactoryPreset& preset : library) {
        const auto contents = tag_file::ReadRegularFile(factory::FactoryFilePath(from, preset));
        if (!contents) {
            std::fprintf(stderr, "voxtrel-factory: %s is missing; build first\n",
                         factory::FactoryFilePath(from, preset).c_str());
            ++failed;
            continue;
        }
        switch (CopyIfMissing(factory::FactoryFilePath(target, preset), *contents)) {
            case CopyResult::kCopied:
                ++copied;
                break;
            case CopyResult::kKept:
                ++kept;
                break;
            case CopyResult::kFailed:
                ++failed;
                break;
        }
    }
    std::printf("Factory presets in %s: %d installed, %d already there (kept)%s\n", target.c_str(), copied,
                kept, failed ? ", some could not be written" : "");
    return failed == 0 ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 3) return Generate(argv[2]);
    if (command == "install" && argc == 3) return Install(argv[2]);
    if (command == "folder" && argc == 2) {
        std::printf("%s\n", preset_library::PresetsFolderOf(preset_file::DocumentsFolder()).c_str());
        return 0;
    }
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command.size() > 1 && command.front() == '-') {
        std::fprintf(stderr, "voxtrel-factory: unknown option %s\n", command_line::Quoted(command).c_str());
    }
    std::fprintf(stderr,
                 "usage: voxtrel-factory generate DIR | install DIR | folder\n"
                 "(voxtrel-factory --help says more)\n");
    return kExitUsage;
}
