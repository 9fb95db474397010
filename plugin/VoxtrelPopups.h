#pragma once
// The editor's three pop-up selectors: invisible click areas over the effect
// titles and the preset name that open a menu. A choice stores its parameter
// under PluginLock and runs the plug-in's OnParamChange, which shows the
// chosen effect or asks for the preset; the host is then told of every value
// that changed, and the preset load runs on this thread.
//
// Threads: the editor's thread. No lock is held while a menu is open.

#include <array>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "presets/PresetLibrary.h"

// The shared part: no parameter, draws nothing visible.
class IPopupSelectorBase : public IControl {
  public:
    IPopupSelectorBase(IPlugBase* plug, const IRECT& rect);
    // Opens the menu (any button), then marks the control for two redraws.
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    bool Draw(IGraphics* graphics) override;

  protected:
    virtual void ShowMenu() = 0;
    // Stores `value` (clamped) into parameter `paramIdx` and runs
    // OnParamChange(paramIdx) under PluginLock, tells the host of what
    // changed, then runs the work the choice started (a preset load).
    void StoreAndDispatch(int paramIdx, double value);
};

// An effect slot's selector: item i of its menu sets its parameter to i + 1.
class IPopupEffectSelector : public IPopupSelectorBase {
  public:
    const IPopupMenu& GetMenu() const { return mMenu; }

  protected:
    IPopupEffectSelector(IPlugBase* plug, const IRECT& rect, int paramIdx, const char* const* texts,
                         int count);
    void ShowMenu() override;

  private:
    int mParamIdx;
    IPopupMenu mMenu;
};

// Effect of slot 1 (FXSlot1Selector 1..7).
class IPopupMenu_FXSlot1Selector : public IPopupEffectSelector {
  public:
    IPopupMenu_FXSlot1Selector(IPlugBase* plug, const IRECT& rect);
};

// Effect of slot 2 (FXSlot2Selector 1..3).
class IPopupMenu_FXSlot2Selector : public IPopupEffectSelector {
  public:
    IPopupMenu_FXSlot2Selector(IPlugBase* plug, const IRECT& rect);
};

// The preset library: a main menu of 12 items and ten submenus, 245 items in
// all; a choice sets PresetSelector to the entry's number.
class IPopupMenu_PresetSelector : public IPopupSelectorBase {
  public:
    static constexpr int kNumMenus = 1 + preset_library::kNumPresetSubmenus;

    IPopupMenu_PresetSelector(IPlugBase* plug, const IRECT& rect);
    // Menu 0 is the main menu, 1..10 the submenus.
    const IPopupMenu& GetMenu(int index) const { return mMenus[static_cast<size_t>(index)]; }
    // All items could be made; a menu missing one would shift every choice.
    bool IsComplete() const { return mComplete; }

  protected:
    void ShowMenu() override;

  private:
    std::array<IPopupMenu, kNumMenus> mMenus;
    bool mComplete = true;
};
