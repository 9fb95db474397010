#pragma once
// The editor's three pop-up selectors: invisible click areas over the effect
// titles and the preset name that open a menu. A choice stores its parameter
// directly under PluginLock (the host is not told) and then runs the
// plug-in's OnParamChange, which shows the chosen effect or loads the preset.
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
    // Stores `value` (clamped) into parameter `paramIdx` under PluginLock,
    // without telling the host, then runs OnParamChange(paramIdx).
    void StoreAndDispatch(int paramIdx, double value);
};

// Effect of slot 1: item i sets FXSlot1Selector to i + 1.
class IPopupMenu_FXSlot1Selector : public IPopupSelectorBase {
  public:
    IPopupMenu_FXSlot1Selector(IPlugBase* plug, const IRECT& rect);
    const IPopupMenu& GetMenu() const { return mMenu; }

  protected:
    void ShowMenu() override;

  private:
    IPopupMenu mMenu;
};

// Effect of slot 2: item i sets FXSlot2Selector to i + 1.
class IPopupMenu_FXSlot2Selector : public IPopupSelectorBase {
  public:
    IPopupMenu_FXSlot2Selector(IPlugBase* plug, const IRECT& rect);
    const IPopupMenu& GetMenu() const { return mMenu; }

  protected:
    void ShowMenu() override;

  private:
    IPopupMenu mMenu;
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
