// Preset and scene file operations that the commands of OnParamChange run.
// This build keeps no files: the selectors have no remembered path, so every
// load finds no file and changes nothing, and every save writes nothing, as a
// file that cannot be opened does. A build with preset and scene files
// replaces these.

#include "plugin/Voxtrel.h"

void Voxtrel::SelectPresetFile() {}
void Voxtrel::LoadPresetFile() {}
void Voxtrel::SavePresetFile() {}
void Voxtrel::LoadSceneFile() {}
void Voxtrel::SaveSceneFile() {}
