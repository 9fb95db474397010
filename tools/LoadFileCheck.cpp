#include "tools/LoadFileCheck.h"

#include <sys/stat.h>

#include <optional>

#include "presets/PresetFile.h"
#include "presets/TagFile.h"
#include "scenes/SceneFile.h"
#include "tools/CommandLine.h"

namespace tool_files {

namespace {

// The values of a kind a tag line holds; a scene is read as bank A (every
// bank reads the same tags).
bool HoldsValues(const std::string& line, LoadKind kind) {
    return kind == LoadKind::kPreset ? !preset_file::ReadPresetValues(line).empty()
                                     : !scene_file::ReadSceneValues(line, 0).empty();
}

LoadKind OtherKind(LoadKind kind) { return kind == LoadKind::kPreset ? LoadKind::kScene : LoadKind::kPreset; }

}  // namespace

const char* KindName(LoadKind kind) { return kind == LoadKind::kPreset ? "preset" : "scene"; }

LoadCheck CheckLoadFile(const std::string& path, LoadKind kind) {
    const std::optional<std::string> line = tag_file::ReadTagLine(path);
    if (!line) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) != 0 ? LoadCheck::kMissing : LoadCheck::kUnreadable;
    }
    if (HoldsValues(*line, kind)) return LoadCheck::kUsable;
    return HoldsValues(*line, OtherKind(kind)) ? LoadCheck::kOtherKind : LoadCheck::kNoValues;
}

std::string LoadProblem(const std::string& path, LoadKind kind, LoadCheck check) {
    const std::string name = command_line::Quoted(path);
    const std::string values = std::string(KindName(kind)) + " values";
    switch (check) {
        case LoadCheck::kUsable:
            return {};
        case LoadCheck::kMissing:
            return name + " does not exist";
        case LoadCheck::kUnreadable:
            return name + " cannot be read (a " + KindName(kind) +
                   " file is a readable file of at most 1 MiB)";
        case LoadCheck::kOtherKind:
            return name + " holds no " + values + ": is it a " + KindName(OtherKind(kind)) + " file?";
        case LoadCheck::kNoValues:
            break;
    }
    return name + " holds no " + values + " (a " + KindName(kind) +
           " file is one line of <Name>value</Name> elements)";
}

}  // namespace tool_files
