// The plug-in's side of its editor. This build has no editor: BuildGui makes
// no controls, GetGUI() stays null and the operations below only keep what an
// editor would show (the slot titles). An editor build fills GuiControlTable in
// BuildGui and makes these push into its controls.

#include "plugin/Voxtrel.h"

bool Voxtrel::BuildGui() { return true; }

// Hides or shows every control of the four groups by its flag.
void Voxtrel::ApplyControlHiddenFlags() {}

void Voxtrel::ShowFxSlotTitle(int slot, const char* title) {
    if (slot == 1 || slot == 2) mFxSlotTitles[static_cast<size_t>(slot - 1)] = title;
}

// Bound controls follow a value the plug-in set itself (normalised 0..1).
void Voxtrel::ShowParamInEditor(int paramIdx, double normalizedValue) {
    (void)paramIdx;
    (void)normalizedValue;
}
