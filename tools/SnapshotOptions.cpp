#include "tools/SnapshotOptions.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "files/OutputFile.h"
#include "framework/IPlugHeadless.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "kernel/ParamIndex.h"
#include "plugin/Voxtrel.h"
#include "presets/PresetDisplayName.h"
#include "presets/PresetLibrary.h"
#include "scenes/SceneFile.h"
#include "tools/CommandLine.h"
#include "tools/LoadFileCheck.h"

namespace snapshot_tool {

namespace {

bool ParseInt(std::string_view text, int* value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// X,Y inside the editor of the scale.
bool ParseClick(std::string_view text, editor_layout::Scale scale, SnapshotAction* action,
                std::string* error) {
    const size_t comma = text.find(',');
    int x = 0, y = 0;
    if (comma == std::string_view::npos || !ParseInt(text.substr(0, comma), &x) ||
        !ParseInt(text.substr(comma + 1), &y)) {
        *error = "--click expects X,Y in editor pixels, not " + command_line::Quoted(text);
        return false;
    }
    if (x < 0 || y < 0 || x >= editor_layout::EditorWidth(scale) || y >= editor_layout::EditorHeight(scale)) {
        *error = "--click " + std::string(text) + " lies outside the " +
                 std::to_string(editor_layout::EditorWidth(scale)) + " x " +
                 std::to_string(editor_layout::EditorHeight(scale)) + " editor";
        return false;
    }
    action->kind = SnapshotAction::kClick;
    action->x = x;
    action->y = y;
    return true;
}

}  // namespace

bool ParseSnapshotOptions(int argc, const char* const* argv, SnapshotOptions* options, std::string* error) {
    *options = SnapshotOptions{};
    bool haveOutput = false;
    // Clicks are checked against the layout, which may come after them.
    std::vector<std::string> clicks;
    const auto onOption = [&](std::string_view arg, std::string_view value) {
        if (arg == "--help") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--force") {
            options->force = true;
        } else if (arg == "-o") {
            if (value.empty()) {
                *error = "-o needs a file name";
                return false;
            }
            options->outputPath = std::string(value);
            haveOutput = true;
        } else if (arg == "--layout") {
            if (value == "vst3") {
                options->scale = editor_layout::Scale::Full;
            } else if (value == "vst2") {
                options->scale = editor_layout::Scale::Half;
            } else {
                *error = "--layout expects vst3 or vst2, not " + command_line::Quoted(value);
                return false;
            }
        } else if (arg == "--set") {
            SnapshotAction action{SnapshotAction::kSet, {}, 0, 0};
            if (!render_tool::ParseParamSetting(value, &action.setting, error)) return false;
            options->actions.push_back(action);
        } else if (arg == "--click") {
            options->actions.push_back(SnapshotAction{SnapshotAction::kClick, {}, 0, 0});
            clicks.emplace_back(value);
        } else if (arg == "--menu") {
            if (value.empty()) {
                *error = "--menu needs an item";
                return false;
            }
            options->menuAnswers.emplace_back(value);
        } else {  // --file
            options->fileAnswers.emplace_back(value);
        }
        return true;
    };
    using command_line::Takes;
    // Two images can't both be meant; the answers and steps each count, and
    // of two layouts the last does.
    if (!command_line::WalkOptions(argc, argv,
                                   {{"--help", Takes::kNothing, 'h'},
                                    {"--version"},
                                    {"--force"},
                                    {"-o", Takes::kOneValue, 'o'},
                                    {"--layout", Takes::kValue},
                                    {"--set", Takes::kValue},
                                    {"--click", Takes::kValue},
                                    {"--menu", Takes::kValue},
                                    {"--file", Takes::kValue}},
                                   onOption, error)) {
        return false;
    }
    if (options->help || options->version) return true;
    size_t next = 0;
    for (SnapshotAction& action : options->actions) {
        if (action.kind == SnapshotAction::kClick &&
            !ParseClick(clicks[next++], options->scale, &action, error))
            return false;
    }
    if (!haveOutput) {
        *error = "no output file: give -o FILE.png";
        return false;
    }
    return true;
}

std::string SnapshotUsage() {
    return "usage: voxtrel-editor-snapshot -o FILE.png [options]\n"
           "Draws the plug-in's editor, as a host would show it, into a PNG image.\n"
           "\n"
           "  -o FILE.png        the image to write (refused if it exists, unless --force;\n"
           "                     a symbolic link is followed to its file)\n"
           "  --layout vst3|vst2 the 2000 x 1060 editor of the VST 3 build (default) or the\n"
           "                     1000 x 530 editor of the VST 2.4 build\n"
           "  --set NAME=VALUE   set a parameter by name as a host does; repeatable, in order\n"
           "                     with the clicks\n"
           "  --click X,Y        click at X,Y in editor pixels, through the controls; repeatable\n"
           "  --menu ITEM        the answer to the next pop-up menu: an item's text or 0-based index,\n"
           "                     submenus separated by '/' (\"FX Slot 1 : Chorus\",\n"
           "                     \"Factory > Sequencer (PTC) A/3\"); without one a menu is dismissed\n"
           "  --file PATH        the answer to the next file dialog (an empty PATH cancels);\n"
           "                     without one a dialog is cancelled\n"
           "  --force            overwrite the output file\n"
           "  -h, --help         this text\n"
           "  --version          print the name and version\n"
           "A value follows its option as the next word or joined to it (--layout=vst2,\n"
           "-oFILE.png); a long option may be shortened while it names one option alone;\n"
           "-- ends the options. -o may be given once; of two --layout the last counts.\n"
           "An answer no menu or dialog asked for, a LOAD that read no values from its file, a\n"
           "library preset (menu, back, forward, PresetSelector) that loaded nothing and a SAVE\n"
           "that wrote nothing are errors (exit status 1, no image written).\n";
}

namespace {

// Which file is at a path (none, or its device and inode), to tell a file a
// save wrote (a new file renamed over the name) from one left as it was.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {true, info.st_dev, info.st_ino};
}

// What the file work behind a dialog answered with `path` failed to do, as
// one line; empty when it read or wrote what was asked. `before` is the file
// at `path` before the dialog opened.
std::string DialogProblem(IPlugBase& plug, int action, const std::string& extensions, const std::string& path,
                          const FileIdentity& before) {
    using tool_files::LoadKind;
    const LoadKind kind =
        extensions.find("voxtrelscene") != std::string::npos ? LoadKind::kScene : LoadKind::kPreset;
    const std::string kindName = tool_files::KindName(kind);
    const double selector = plug.GetParam(Param::SceneSelector)->Value();
    const bool noBank = kind == LoadKind::kScene && scene_file::SceneBankOf(selector) < 0;
    char bankText[96];
    std::snprintf(bankText, sizeof bankText, "SceneSelector %g names no bank", selector);
    const std::string file = command_line::Quoted(path);

    if (action == IFileSelectorControl::kFileOpen) {
        const tool_files::LoadCheck check = tool_files::CheckLoadFile(path, kind);
        if (check != tool_files::LoadCheck::kUsable) {
            return "the " + kindName + " LOAD read no " + kindName + ": " +
                   tool_files::LoadProblem(path, kind, check);
        }
        if (noBank) return "the scene LOAD of " + file + " read nothing: " + bankText;
        return {};
    }
    const FileIdentity after = IdentityOf(path);
    if (!after.exists || after == before) {
        // The plug-in saves silently; the writer it saved with tells why, by
        // the same checks (a temporary file made and dropped at once).
        file_output::OutputFile probe;
        std::string reason = "it could not be written";
        if (probe.Open(path, file_output::Existing::kReplace, nullptr)) {
            probe.Discard();
        } else {
            reason = probe.FailureReason();
        }
        return "the " + kindName + " SAVE wrote nothing to " + file + ": " + reason;
    }
    if (noBank) return "the scene SAVE wrote " + file + " without scene values: " + bankText;
    return {};
}

// What the library preset load that a step ran (a menu choice, a click of
// the back or forward button, a preset number set as a host sets it) failed
// to read, as one line naming the preset; empty when its file holds preset
// values. The plug-in shows why in its preset name; the line gives the whole
// path, by the same checks as a LOAD dialog's file.
std::string LibraryLoadProblem(const Voxtrel& voxtrel) {
    using tool_files::LoadKind;
    const std::string path = voxtrel.GetFileSelectorPath(Voxtrel::FileCommand::PresetLoad);
    const tool_files::LoadCheck check = tool_files::CheckLoadFile(path, LoadKind::kPreset);
    if (check == tool_files::LoadCheck::kUsable) return {};
    const preset_library::PresetEntry* entry = preset_library::FindPresetEntry(
        preset_library::PresetNumberFromSelectorValue(voxtrel.GetCurrentPresetNumber()));
    const std::string name =
        entry != nullptr ? std::string(entry->menuText) : preset_file::PresetDisplayName(path);
    std::string line = "the library preset " + command_line::Quoted(name) + " loaded nothing: ";
    if (path.empty()) return line + "there is no home folder to find the presets folder in";
    line += tool_files::LoadProblem(path, LoadKind::kPreset, check);
    if (check == tool_files::LoadCheck::kMissing && entry != nullptr) {
        line += entry->category == preset_library::Category::User
                    ? " (an empty user slot)"
                    : " (the factory presets are not installed: voxtrel-factory install puts them there)";
    }
    return line;
}

// The first of `answers` that no `asker` took when `shown` of them opened,
// as one line naming it and what `clicked` on opens one; empty when every
// answer was taken.
std::string UnaskedAnswer(const char* option, const std::vector<std::string>& answers, int shown,
                          const char* asker, const char* clicked) {
    if (static_cast<size_t>(shown) >= answers.size()) return {};
    return std::string(option) + " " + command_line::Quoted(answers[static_cast<size_t>(shown)]) +
           " was never asked for: no " + asker + " opened for it (a --click on " + clicked + " opens one)";
}

}  // namespace

bool ApplySnapshotOptions(IPlugHeadless& host, IScriptedResponder& responder, const SnapshotOptions& options,
                          std::string* error) {
    IPlugBase* plug = host.GetPlug();
    IGraphics* gui = plug != nullptr ? plug->GetGUI() : nullptr;
    if (gui == nullptr) {
        *error = "the plug-in has no editor";
        return false;
    }
    for (const std::string& answer : options.menuAnswers) responder.QueueMenuChoice(answer);
    for (const std::string& answer : options.fileAnswers) {
        if (answer.empty()) {
            responder.QueueFileCancel();
        } else {
            responder.QueueFile(answer);
        }
    }
    gui->SetResponder(&responder);
    const auto* voxtrel = dynamic_cast<const Voxtrel*>(plug);
    const auto libraryLoads = [voxtrel] { return voxtrel != nullptr ? voxtrel->GetLibraryPresetLoads() : 0; };
    for (const SnapshotAction& action : options.actions) {
        // A step loads at most one library preset, within the step.
        const uint64_t loadsBefore = libraryLoads();
        if (action.kind == SnapshotAction::kSet) {
            host.SetParameterValue(action.setting.index, action.setting.value);
            if (libraryLoads() != loadsBefore) {
                *error = LibraryLoadProblem(*voxtrel);
                if (!error->empty()) return false;
            }
            continue;
        }
        // The answer the next dialog takes, and the file it names as it is
        // before the click: a click opens at most one dialog, whose file work
        // is done when the click returns.
        const size_t nextDialog = static_cast<size_t>(responder.DialogsShown());
        const std::string answer =
            nextDialog < options.fileAnswers.size() ? options.fileAnswers[nextDialog] : "";
        const FileIdentity before = IdentityOf(answer);
        const size_t nextMenu = static_cast<size_t>(responder.MenusShown());
        gui->OnMouseDown(action.x, action.y, IMouseMod(true));
        gui->OnMouseUp(action.x, action.y, IMouseMod(true));
        // A click opens at most one menu, which took the next answer; the
        // clicks after it are not run.
        if (responder.HadUnmatchedMenuChoice()) {
            const std::string answer = nextMenu < options.menuAnswers.size()
                                           ? command_line::Quoted(options.menuAnswers[nextMenu])
                                           : "";
            *error = "--menu " + answer + " named no item of the menu it was given to";
            return false;
        }
        if (static_cast<size_t>(responder.DialogsShown()) > nextDialog && !answer.empty()) {
            *error = DialogProblem(*plug, responder.LastDialogAction(), responder.LastDialogExtensions(),
                                   answer, before);
            if (!error->empty()) return false;
        }
        if (libraryLoads() != loadsBefore) {
            *error = LibraryLoadProblem(*voxtrel);
            if (!error->empty()) return false;
        }
    }
    // An answer no menu or dialog took means a click missed what it aimed at.
    *error = UnaskedAnswer("--menu", options.menuAnswers, responder.MenusShown(), "menu",
                           "an effect title or the preset name");
    if (error->empty()) {
        *error = UnaskedAnswer("--file", options.fileAnswers, responder.DialogsShown(), "file dialog",
                               "a LOAD or SAVE button");
    }
    return error->empty();
}

}  // namespace snapshot_tool
