#pragma once
// Command line of voxtrel-editor-snapshot: which editor to draw, and the host
// settings, clicks and menu and dialog answers to apply before drawing it.
// Parsing has no side effects, so it is tested on its own.

#include <string>
#include <vector>

#include "editor/EditorLayout.h"
#include "tools/RenderOptions.h"

class IPlugHeadless;
class IScriptedResponder;

namespace snapshot_tool {

// One step before the drawing, in command-line order.
struct SnapshotAction {
    enum Kind { kSet, kClick } kind;
    render_tool::ParamSetting setting;  // kSet
    int x = 0, y = 0;                   // kClick, in editor pixels
};

struct SnapshotOptions {
    std::string outputPath;
    editor_layout::Scale scale = editor_layout::Scale::Full;  // --layout vst3 (default) or vst2
    std::vector<SnapshotAction> actions;                      // --set and --click
    std::vector<std::string> menuAnswers;                     // --menu, for the menus in the order they open
    std::vector<std::string> fileAnswers;  // --file, for the dialogs in the order they open
    bool force = false;                    // overwrite an existing output file
    bool help = false;
    bool version = false;  // --version
};

// Parses argv[1..argc-1] as GNU tools take options (command_line::WalkOptions).
// On failure returns false and a one-line message in `error`; `options` is
// then unspecified. -o may be given once. [main]
bool ParseSnapshotOptions(int argc, const char* const* argv, SnapshotOptions* options, std::string* error);

std::string SnapshotUsage();

// Queues the menu and dialog answers, then applies the settings (as a host's
// parameter changes) and the clicks (through the controls' mouse handling) in
// order. False with a one-line message when a --menu answer named no item
// (naming it; the clicks after it are not run),
// when a --menu or --file answer was never asked for (no menu or dialog
// opened for it), when a LOAD dialog's file gave the plug-in no values of its
// kind (a missing file, a scene file for a preset, ...), when a library
// preset that a step loaded (a menu choice, the back or forward button, a
// PresetSelector value) gave none (not installed, an empty user slot) and
// when a SAVE dialog's file was not written (a missing folder, a read-only
// file).
bool ApplySnapshotOptions(IPlugHeadless& host, IScriptedResponder& responder, const SnapshotOptions& options,
                          std::string* error);

}  // namespace snapshot_tool
