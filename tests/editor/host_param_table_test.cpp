// The plug-in's table of whole-valued parameters (what hosts are told) agrees
// with the editor: every parameter the editor shows as a switch or a button
// is whole-valued, and every whole-valued parameter is one the editor shows
// that way, a file command, a choice made from a pop-up menu, or a note
// parameter the plug-in writes itself.

#include <gtest/gtest.h>

#include "editor/EditorLayout.h"
#include "kernel/ParamIndex.h"
#include "plugin/HostParamTable.h"

namespace {

using editor_layout::ControlKind;

TEST(HostParamTable, WholeValuedParametersAreTheEditorsSwitchesButtonsAndChoices) {
    for (int p = 0; p < kernel_params::kNumParams; ++p) {
        const int entry = editor_layout::FindControlOfParam(p);
        const ControlKind kind =
            entry >= 0 ? editor_layout::kControls[static_cast<size_t>(entry)].kind : ControlKind::Bitmap;
        const bool stepped = entry >= 0 && (kind == ControlKind::Switch || kind == ControlKind::Contact ||
                                            kind == ControlKind::FileSelector);
        const bool choice = p == Param::FXSlot1Selector || p == Param::FXSlot2Selector ||
                            p == Param::PresetSelector ||
                            (p >= Param::Voice00_NoteGate && p <= Param::Voice00_NoteVelocity);
        EXPECT_EQ(InHostParamTable(kWholeValuedParams, p), stepped || choice)
            << kernel_params::kParamInfos[p].name;
    }
}

}  // namespace
