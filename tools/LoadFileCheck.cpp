/*
 * Sorts a preset or scene file into usable, missing, unreadable, of the other kind, or holding no
 * values. It reads the file through the tag-file reader and tries its tag line as values of the
 * asked kind, then of the other kind. The message functions turn that verdict into words:
 * LoadProblem puts the quoted path before LoadProblemReason's text.
 */
#include "tools/LoadFileCheck.h"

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
    // A line counts only when it yields at least one value; the 0 reads a scene as bank A.
    return kind == LoadKind::kPreset ? !preset_file::ReadPresetValues(line).empty()
                                     : !scene_file::ReadSceneValues(line, 0).empty();
}

LoadKind OtherKind(LoadKind kind) { return kind == LoadKind::kPreset ? LoadKind::kScene : LoadKind::kPreset; }

}  // namespace

const char* KindName(LoadKind kind) { return kind == LoadKind::kPreset ? "preset" : "scene"; }

LoadCheck CheckLoadFile(const std::string& path, LoadKind kind, std::string* contents) {
    std::optional<std::string> text = tag_file::ReadRegularFile(path);
    // A failed read is split by asking about the path again: absent gives kMissing, any other
    // failure kUnreadable.
    if (!text) return tag_file::IsMissingFile(path) ? LoadCheck::kMissing : LoadCheck::kUnreadable;
    const std::string line(tag_file::TagLineOf(*text));
    // The tag line was copied out of *text above, so moving the text here leaves `line` intact.
    if (contents != nullptr) *contents = std::move(*text);
    if (HoldsValues(line, kind)) return LoadCheck::kUsable;
    // Example: a scene file checked as a preset yields no preset values but does yield scene
    // values, so the result is kOtherKind.
    return HoldsValues(line, OtherKind(kind)) ? LoadCheck::kOtherKind : LoadCheck::kNoValues;
}

std::string LoadProblem(const std::string& path, LoadKind kind, LoadCheck check) {
    if (check == LoadCheck::kUsable) return {};
    return command_line::Quoted(path) + " " + LoadProblemReason(path, kind, check);
}

std::string LoadProblemReason(const std::string& path, LoadKind kind, LoadCheck check) {
    const std::string values = std::string(KindName(kind)) + " values";
    switch (check) {
        case LoadCheck::kUsable:
            return {};
        case LoadCheck::kMissing:
            return "does not exist";
        case LoadCheck::kUnreadable:
            // The file is read again here, so the reason reported is the one at this call, not at
            // the check.
            return "cannot be read: " + UnreadableReason(path);
        case LoadCheck::kOtherKind:
            return "holds no " + values + ": is it a " + KindName(OtherKind(kind)) + " file?";
        case LoadCheck::kNoValues:
            break;
    }
    return "holds no " + values + " (a " + KindName(kind) +
           " file is one line of <Name>value</Name> elements)";
}

std::string UnreadableReason(const std::string& path) {
    std::string why;
    // `why` is filled only when the read fails, so a readable file gives an empty string.
    return tag_file::ReadRegularFile(path, &why) ? std::string() : why;
}

}  // namespace tool_files
