#pragma once
// Pop-up menus as data: items with a text, an optional submenu and flags. The
// graphics object shows a menu (CreateIPopupMenu) and reports which menu of
// the tree holds the chosen item, with that menu's chosen index set.
//
// Threads: built and read on the editor's thread.

#include <memory>
#include <string>
#include <vector>

class IPopupMenu;

class IPopupMenuItem {
  public:
    enum Flags { kNoFlags = 0, kDisabled = 1, kTitle = 2, kChecked = 4, kSeparator = 8 };

    // `submenu` is not owned: it must outlive the item (the menus of one
    // control live and die together).
    IPopupMenuItem(const char* text, IPopupMenu* submenu = nullptr, int flags = kNoFlags);

    const char* GetText() const { return mText.c_str(); }
    IPopupMenu* GetSubmenu() const { return mSubmenu; }
    int GetFlags() const { return mFlags; }
    bool GetEnabled() const { return (mFlags & (kDisabled | kTitle | kSeparator)) == 0; }
    bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }

  private:
    std::string mText;
    IPopupMenu* mSubmenu;
    int mFlags;
};

class IPopupMenu {
  public:
    IPopupMenu() = default;
    IPopupMenu(const IPopupMenu&) = delete;
    IPopupMenu& operator=(const IPopupMenu&) = delete;

    // Appends an item and returns it, or null when it could not be made.
    IPopupMenuItem* AddItem(const char* text, IPopupMenu* submenu = nullptr, int flags = IPopupMenuItem::kNoFlags);
    IPopupMenuItem* AddSeparator();

    int GetNItems() const { return static_cast<int>(mItems.size()); }
    // Null for an index outside the items.
    IPopupMenuItem* GetItem(int index) const;
    const char* GetItemText(int index) const;

    // -1 while nothing is chosen.
    int GetChosenItemIdx() const { return mChosenItemIdx; }
    void SetChosenItemIdx(int index) { mChosenItemIdx = index; }

    // 0: texts shown as they are; otherwise each item's number is shown before it.
    int GetPrefix() const { return mPrefix; }
    void SetPrefix(int prefix) { mPrefix = prefix; }
    bool GetCanMultiCheck() const { return mCanMultiCheck; }
    void SetMultiCheck(bool multi) { mCanMultiCheck = multi; }

  private:
    int mPrefix = 0;
    int mChosenItemIdx = -1;
    bool mCanMultiCheck = false;
    std::vector<std::unique_ptr<IPopupMenuItem>> mItems;
};
