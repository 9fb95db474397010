// Preset and scene file operations that the commands of OnParamChange run,
// under PluginLock. The formats live in presets/ and scenes/; this file takes
// the paths from the editor's file selectors, applies what a read gives to
// the host parameters, the kernel and the editor, and shows the preset name.
//
// Saves go through WriteFileAtomically: a save that fails (full disk, no
// permission, missing folder) leaves the old file as it was, and the preset
// name is shown only after a complete save. Reads take only regular files of
// at most 1 MiB, so a folder, pipe or device changes nothing.

#include <algorithm>
#include <array>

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

void Voxtrel::SelectPresetFile() {
    const int number = preset_library::PresetNumberFromSelectorValue(ParamValue(Param::PresetSelector));
    const std::string folder = preset_library::PresetsFolderOf(GetCommonDocumentsPath());
    // No documents folder: no path, so the load that follows reads nothing.
    SetFileSelectorPath(FileCommand::PresetLoad, preset_library::PresetLibraryPath(folder, number));
}

void Voxtrel::LoadPresetFile() {
    const std::string path = GetFileSelectorPath(FileCommand::PresetLoad);
    const auto line = tag_file::ReadTagLine(path);
    if (!line || line->empty()) return;
    for (const preset_file::ReadValue& r : preset_file::ReadPresetValues(*line))
        ApplyFileValue(r.index, r.value);
    ShowPresetName(preset_file::PresetDisplayName(path));
    RefreshAfterFileLoad();
}

void Voxtrel::SavePresetFile() {
    const std::string path = GetFileSelectorPath(FileCommand::PresetSave);
    PlainValues values;
    for (int i = 0; i < NParams(); ++i) values[static_cast<size_t>(i)] = ParamValue(i);
    if (tag_file::WriteFileAtomically(path, preset_file::FormatPresetFile(values)) !=
        tag_file::WriteResult::kWritten) {
        return;
    }
    const std::string name = preset_file::PresetDisplayName(path);
    if (!name.empty()) ShowPresetName(name);
}

void Voxtrel::LoadSceneFile() {
    const auto line = tag_file::ReadTagLine(GetFileSelectorPath(FileCommand::SceneLoad));
    if (!line || line->empty()) return;
    const int bank = scene_file::SceneBankOf(ParamValue(Param::SceneSelector));
    for (const preset_file::ReadValue& r : scene_file::ReadSceneValues(*line, bank))
        ApplyFileValue(r.index, r.value);
    RefreshAfterFileLoad();
}

void Voxtrel::SaveSceneFile() {
    const std::string path = GetFileSelectorPath(FileCommand::SceneSave);
    PlainValues values;
    for (int i = 0; i < NParams(); ++i) values[static_cast<size_t>(i)] = ParamValue(i);
    const int bank = scene_file::SceneBankOf(ParamValue(Param::SceneSelector));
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
