// Preset and scene file operations. The commands of OnParamChange only ask
// for them; OnIdle runs them on a thread that may wait (the editor's, or the
// host's main thread), never the audio thread. Files are read, parsed,
// formatted, written and synced outside PluginLock; the lock is held only to
// copy the values out or to apply what a read gives to the host parameters,
// the kernel and the editor, so the audio never waits behind a disk. The
// host is told of every value a load changed.
//
// Saves go through WriteFileAtomically, the writer every file of ours goes
// through (files/OutputFile.h): a save that fails (full disk, no permission,
// missing folder) leaves the old file as it was, a replaced file keeps its
// mode, owner, ACL and attributes, and the preset name is shown only after a
// complete save. Reads take only regular files of at most 1 MiB, so a folder,
// pipe or device changes nothing. A library preset that gives nothing to
// load (not installed, an empty user slot) changes nothing either, but says
// so where the preset name shows.

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "plugin/Voxtrel.h"
#include "presets/DocumentsFolder.h"
#include "presets/PresetDisplayName.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "presets/TagFile.h"
#include "scenes/SceneFile.h"

using namespace kernel_params;

namespace {

using PlainValues = std::array<double, kNumParams>;

}  // namespace

std::string Voxtrel::GetCommonDocumentsPath() { return preset_file::DocumentsFolder(); }

void Voxtrel::OnIdle() {
    if (!mAnyFileWorkAsked.load(std::memory_order_acquire)) return;
    FileWork work;
    uint64_t restores = 0;
    {
        PluginLockAfterWaitersGuard lock(GetPluginLock());
        work = std::exchange(mFileWorkAsked, FileWork{});
        mAnyFileWorkAsked.store(false, std::memory_order_relaxed);
        restores = RestoreCount();
    }
    // The saves keep the sound as it was when they were asked for, before a
    // load asked for with them replaces it.
    if (work.presetSave) SavePresetFile();
    if (work.sceneSave) SaveSceneFile();
    // A restore since the work was taken leaves the selector as it was, and
    // nothing is read for a load that would not apply.
    const bool library = work.presetLoad == PresetLoadKind::Library;
    const bool selected = !library || SelectPresetFile(work.libraryNumber, restores);
    if (work.presetLoad != PresetLoadKind::None && selected) {
        const auto problem = LoadPresetFile(restores);
        // A number that names no entry (0, -1, 235) has nothing to say.
        if (library && preset_library::FindPresetEntry(work.libraryNumber) != nullptr) {
            if (problem) ShowLibraryPresetProblem(work.libraryNumber, *problem, restores);
            mLibraryPresetLoads.fetch_add(1, std::memory_order_release);
        }
    }
    if (work.sceneLoad) LoadSceneFile(restores);
}

// Under PluginLock, as the restore begins: a load asked for before it would
// undo it. A save asked for stays: it writes the sound of when it runs.
void Voxtrel::OnStateRestore() {
    mFileWorkAsked.presetLoad = PresetLoadKind::None;
    mFileWorkAsked.sceneLoad = false;
}

bool Voxtrel::SelectPresetFile(int number, uint64_t restores) {
    // Finding the documents folder may read the desktop's user-dirs file.
    const std::string folder = preset_library::PresetsFolderOf(GetCommonDocumentsPath());
    // No documents folder: no path, so the load that follows reads nothing.
    const std::string path = preset_library::PresetLibraryPath(folder, number);
    PluginLockAfterWaitersGuard lock(GetPluginLock());
    if (RestoreCount() != restores) return false;
    SetFileSelectorPath(FileCommand::PresetLoad, path);
    return true;
}

std::optional<preset_file::PresetFileProblem> Voxtrel::LoadPresetFile(uint64_t restores) {
    using preset_file::PresetFileProblem;
    const std::string path = GetFileSelectorPath(FileCommand::PresetLoad);
    if (path.empty()) return PresetFileProblem::kNoFolder;
    const auto line = tag_file::ReadTagLine(path);
    if (!line)
        return tag_file::IsMissingFile(path) ? PresetFileProblem::kMissing : PresetFileProblem::kUnreadable;
    if (line->empty()) return PresetFileProblem::kUnreadable;
    const std::vector<preset_file::ReadValue> values = preset_file::ReadPresetValues(*line);
    const std::string name = preset_file::PresetDisplayName(path);
    ChangeParamsFromPlug([&] {
        // A restore since the work was taken is newer: it stands.
        if (RestoreCount() != restores) return;
        for (const preset_file::ReadValue& r : values) ApplyFileValue(r.index, r.value);
        ShowPresetName(name);
        RefreshAfterFileLoad();
        // A loaded sound starts with no key held.
        ResetNoteState();
    });
    return std::nullopt;
}

// A library preset that gave nothing to load says so where its name would
// show. Nothing else changes: no value, so the host is told nothing. (The
// command released the note, as every preset command does.)
void Voxtrel::ShowLibraryPresetProblem(int number, preset_file::PresetFileProblem problem,
                                       uint64_t restores) {
    const std::string text = preset_file::LibraryPresetProblemText(number, problem);
    PluginLockAfterWaitersGuard lock(GetPluginLock());
    if (RestoreCount() != restores) return;
    ShowPresetName(text);
}

void Voxtrel::SavePresetFile() {
    std::string path;
    PlainValues values;
    {
        PluginLockAfterWaitersGuard lock(GetPluginLock());
        path = GetFileSelectorPath(FileCommand::PresetSave);
        for (int i = 0; i < NParams(); ++i) values[static_cast<size_t>(i)] = ParamValue(i);
    }
    if (tag_file::WriteFileAtomically(path, preset_file::FormatPresetFile(values)) !=
        tag_file::WriteResult::kWritten) {
        return;
    }
    const std::string name = preset_file::PresetDisplayName(path);
    if (name.empty()) return;
    PluginLockAfterWaitersGuard lock(GetPluginLock());
    ShowPresetName(name);
}

void Voxtrel::LoadSceneFile(uint64_t restores) {
    std::string path;
    int bank = 0;
    {
        PluginLockAfterWaitersGuard lock(GetPluginLock());
        path = GetFileSelectorPath(FileCommand::SceneLoad);
        bank = scene_file::SceneBankOf(ParamValue(Param::SceneSelector));
    }
    const auto line = tag_file::ReadTagLine(path);
    if (!line || line->empty()) return;
    const std::vector<preset_file::ReadValue> values = scene_file::ReadSceneValues(*line, bank);
    ChangeParamsFromPlug([&] {
        if (RestoreCount() != restores) return;
        for (const preset_file::ReadValue& r : values) ApplyFileValue(r.index, r.value);
        RefreshAfterFileLoad();
    });
}

void Voxtrel::SaveSceneFile() {
    std::string path;
    PlainValues values;
    int bank = 0;
    {
        PluginLockAfterWaitersGuard lock(GetPluginLock());
        path = GetFileSelectorPath(FileCommand::SceneSave);
        for (int i = 0; i < NParams(); ++i) values[static_cast<size_t>(i)] = ParamValue(i);
        bank = scene_file::SceneBankOf(ParamValue(Param::SceneSelector));
    }
    tag_file::WriteFileAtomically(path, scene_file::FormatSceneFile(values, bank));
}

// A value read from a file: the host parameter holds it clamped (an infinity
// too becomes the range end), the kernel is given it as read and clamps it
// itself, and the editor shows its place in the range.
void Voxtrel::ApplyFileValue(int32_t paramIdx, float value) {
    IParam* param = GetParam(paramIdx);
    param->Set(std::clamp(static_cast<double>(value), param->GetMin(), param->GetMax()));
    SetKernelParameter(mKernel, paramIdx, value);
    ShowParamInEditor(paramIdx, preset_file::EditorValueOf(paramIdx, value));
}

// The effect panels and titles and the shown bank follow the loaded values.
void Voxtrel::RefreshAfterFileLoad() {
    OnParamChange(Param::FXSlot1Selector);
    OnParamChange(Param::FXSlot2Selector);
    OnParamChange(Param::SceneSelector);
}
