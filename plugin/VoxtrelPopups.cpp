/*
 * Implements the editor's pop-up selectors. Each control fills its rectangle with a fully
 * transparent colour and opens a menu through the editor's graphics when the mouse is pressed. A
 * valid choice goes to StoreAndDispatch, which sets the parameter and runs OnParamChange inside
 * ChangeParamsFromEditor. The effect selectors turn menu item i into the value i + 1. The preset
 * selector builds a main menu whose items from index 2 on open submenus, and turns the chosen menu
 * and item into a library number; if any item failed to build, that menu never opens.
 */
#include "plugin/VoxtrelPopups.h"

#include <iterator>
#include <string>

#include "framework/IPlugBase.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/LICE.h"
#include "kernel/ParamIndex.h"

using namespace kernel_params;

namespace {

// The texts follow the selector's values in order, since item i stores i + 1; reordering them
// would select a different effect than the one shown.
constexpr const char* kFxSlot1MenuTexts[] = {
    "FX Slot 1 : No Effect",  "FX Slot 1 : Chorus",   "FX Slot 1 : Flanger",    "FX Slot 1 : Tube Dist",
    "FX Slot 1 : Solid Dist", "FX Slot 1 : Foldback", "FX Slot 1 : Bitcrusher",
};
constexpr const char* kFxSlot2MenuTexts[] = {
    "FX Slot 2 : No Effect",
    "FX Slot 2 : Delay",
    "FX Slot 2 : Reverb",
};

// The fill that draws nothing: a black of alpha 0 laid over by its own alpha.
constexpr LICE_pixel kInvisible = LICE_RGBA(0, 0, 0, 0);

}  // namespace

// ------------------------------------------------------------------ shared part

IPopupSelectorBase::IPopupSelectorBase(IPlugBase* plug, const IRECT& rect)
    : IControl(plug, rect, -1, IChannelBlend(IChannelBlend::kBlendNone, 1.0f)) {}

void IPopupSelectorBase::OnMouseDown(int, int, const IMouseMod&) {
    ShowMenu();
    Redraw();
    SetDirty(true);
}

bool IPopupSelectorBase::Draw(IGraphics* graphics) {
    LICE_FillRect(graphics->GetDrawBitmap(), mRECT.L, mRECT.T, mRECT.W(), mRECT.H(), kInvisible, 1.0f,
                  LICE_BLIT_USE_ALPHA);
    return true;
}

void IPopupSelectorBase::StoreAndDispatch(int paramIdx, double value) {
    IParam* param = mPlug->GetParam(paramIdx);
    // An index that names no parameter stores nothing and runs no change.
    if (param == nullptr) return;
    mPlug->ChangeParamsFromEditor([&] {
        param->Set(value);
        mPlug->OnParamChange(paramIdx);
    });
}

// ------------------------------------------------------------------ effect selectors

IPopupEffectSelector::IPopupEffectSelector(IPlugBase* plug, const IRECT& rect, int paramIdx,
                                           const char* const* texts, int count)
    : IPopupSelectorBase(plug, rect), mParamIdx(paramIdx) {
    for (int i = 0; i < count; ++i) mMenu.AddItem(texts[i]);
}

void IPopupEffectSelector::ShowMenu() {
    IGraphics* graphics = mPlug != nullptr ? mPlug->GetGUI() : nullptr;
    if (graphics == nullptr) return;
    const IPopupMenu* chosen = graphics->CreateIPopupMenu(&mMenu, &mRECT);
    // Any result other than this control's own menu, such as none at all, counts as no choice.
    if (chosen != &mMenu) return;
    const int item = mMenu.GetChosenItemIdx();
    // Indexes outside the menu are dropped before they can become a parameter value.
    if (item < 0 || item >= mMenu.GetNItems()) return;
    // The values are 1-based: item 0 ("No Effect") stores 1, and item 6 ("Bitcrusher") stores 7.
    StoreAndDispatch(mParamIdx, item + 1.0);
}

IPopupMenu_FXSlot1Selector::IPopupMenu_FXSlot1Selector(IPlugBase* plug, const IRECT& rect)
    : IPopupEffectSelector(plug, rect, Param::FXSlot1Selector, kFxSlot1MenuTexts,
                           static_cast<int>(std::size(kFxSlot1MenuTexts))) {}

IPopupMenu_FXSlot2Selector::IPopupMenu_FXSlot2Selector(IPlugBase* plug, const IRECT& rect)
    : IPopupEffectSelector(plug, rect, Param::FXSlot2Selector, kFxSlot2MenuTexts,
                           static_cast<int>(std::size(kFxSlot2MenuTexts))) {}

// ------------------------------------------------------------------ preset selector

IPopupMenu_PresetSelector::IPopupMenu_PresetSelector(IPlugBase* plug, const IRECT& rect)
    : IPopupSelectorBase(plug, rect) {
    using namespace preset_library;
    // The submenus first, each in number order, then the main menu.
    for (int k = 0; k < kNumPresetSubmenus; ++k) {
        const PresetSubmenu& sub = kPresetSubmenus[static_cast<size_t>(k)];
        // Submenu k is kept at mMenus[k + 1] because slot 0 holds the main menu.
        IPopupMenu& menu = mMenus[static_cast<size_t>(k + 1)];
        for (int i = 0; i < sub.count; ++i) {
            const PresetEntry* entry = FindPresetEntry(sub.firstNumber + i);
            const std::string text = entry != nullptr ? std::string(entry->menuText) : std::string();
            // A missing entry or an item that could not be added marks the control incomplete, so
            // ShowMenu refuses to open a menu whose positions would be shifted.
            if (entry == nullptr || menu.AddItem(text.c_str()) == nullptr) mComplete = false;
        }
    }
    IPopupMenu& main = mMenus[0];
    for (int i = 0; i < kNumPresetMainItems; ++i) {
        const std::string text(PresetMainMenuText(i));
        // Main items 0 and 1 are plain items; item i from 2 on opens mMenus[i - 1], so item 2
        // opens the first submenu.
        IPopupMenu* submenu = i >= 2 ? &mMenus[static_cast<size_t>(i - 1)] : nullptr;
        if (main.AddItem(text.c_str(), submenu) == nullptr) mComplete = false;
    }
}

void IPopupMenu_PresetSelector::ShowMenu() {
    using namespace preset_library;
    IGraphics* graphics = mPlug != nullptr ? mPlug->GetGUI() : nullptr;
    if (graphics == nullptr || !mComplete) return;
    const IPopupMenu* chosen = graphics->CreateIPopupMenu(&mMenus[0], &mRECT);
    if (chosen == nullptr) return;
    // Only an item of our own tree counts.
    int number = -1;
    // The returned menu is matched against each menu in the tree; a menu that matches none leaves
    // number at -1.
    for (int m = 0; m < kNumMenus; ++m) {
        if (chosen != &mMenus[static_cast<size_t>(m)]) continue;
        const int item = chosen->GetChosenItemIdx();
        // A main-menu item is passed with -1 as its sub-item. Submenu m is passed as main position
        // m + 1, the inverse of the mapping in the constructor; for example, mMenus[1] is main
        // item 2.
        number = m == 0 ? PresetNumberFromMenuChoice(item, -1) : PresetNumberFromMenuChoice(m + 1, item);
    }
    if (number < 0) return;
    StoreAndDispatch(Param::PresetSelector, number);
}
