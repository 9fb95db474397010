/*
 * Builds menus item by item: items are allocated without throwing and owned by the menu's vector
 * through unique pointers, so running out of memory gives null instead of an exception.
 */
#include "framework/graphics/IPopupMenu.h"

#include <new>

IPopupMenuItem::IPopupMenuItem(const char* text, IPopupMenu* submenu, int flags)
    : mText(text != nullptr ? text : ""), mSubmenu(submenu), mFlags(flags) {}

IPopupMenuItem* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int flags) {
    std::unique_ptr<IPopupMenuItem> item(new (std::nothrow) IPopupMenuItem(text, submenu, flags));
    if (item == nullptr) return nullptr;
    try {
        mItems.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The item lives on the heap, so this pointer stays valid when later appends move the vector's
    // storage.
    return mItems.back().get();
}

IPopupMenuItem* IPopupMenu::AddSeparator() { return AddItem("", nullptr, IPopupMenuItem::kSeparator); }

IPopupMenuItem* IPopupMenu::GetItem(int index) const {
    if (index < 0 || index >= GetNItems()) return nullptr;
    return mItems[static_cast<size_t>(index)].get();
}

const char* IPopupMenu::GetItemText(int index) const {
    const IPopupMenuItem* item = GetItem(index);
    return item != nullptr ? item->GetText() : "";
}
