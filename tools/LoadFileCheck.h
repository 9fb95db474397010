#pragma once
// What a preset or scene file holds for the plug-in's load commands. The
// plug-in reads a file it cannot use silently and keeps its sound (the
// format's rule); a tool that names a file to load checks it first, so that it
// never plays or draws the sound it started from in the file's place.
//
// The file is read by the plug-in's own reading rule (presets/TagFile.h).

#include <string>

namespace tool_files {

enum class LoadKind { kPreset, kScene };

enum class LoadCheck {
    kUsable,      // it holds at least one value of its kind
    kMissing,     // nothing at the path
    kUnreadable,  // not a regular file of at most 1 MiB that can be read
    kOtherKind,   // no value of its kind, but values of the other kind
    kNoValues,    // no value of either kind (an empty file, the header alone, garbage)
};

// `contents`, when given, receives the text the check read (all of a file
// that could be read), so that a caller uses exactly what was checked.
LoadCheck CheckLoadFile(const std::string& path, LoadKind kind, std::string* contents = nullptr);

// What is wrong with the file, naming it, as the end of a sentence:
// "'x.voxtrelscene' holds no preset values: is it a scene file?". Empty for
// kUsable.
std::string LoadProblem(const std::string& path, LoadKind kind, LoadCheck check);
// The same without the name: "holds no preset values", "cannot be read: Is
// a directory".
std::string LoadProblemReason(const std::string& path, LoadKind kind, LoadCheck check);

// Why a file cannot be read, as the reading rule (tag_file::ReadRegularFile)
// gives it: "Permission denied", "Is a directory", "not a regular file",
// "larger than 1 MiB", "No such file or directory". Empty when it can.
std::string UnreadableReason(const std::string& path);

// "preset" or "scene".
const char* KindName(LoadKind kind);

}  // namespace tool_files
