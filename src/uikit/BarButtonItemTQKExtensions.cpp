/*
 * Hides a bar item without taking it out of its bar, and keeps what is needed to show it again in
 * the item itself.
 */
#include "uikit/BarButtonItemTQKExtensions.h"

namespace tq {

void BarButtonItemTQKExtensions::setHidden(ui::BarButtonItem& item, bool hidden) {
    if (hidden) {
        item.userInfo()[kSavedTitleKey] = fnd::Value(item.title());
        item.setTitle("");
        item.setWidth(0.01);
        item.setEnabled(false);
        return;
    }
    auto saved = item.userInfo().find(kSavedTitleKey);
    item.setTitle(saved != item.userInfo().end() && saved->second.isString() ? saved->second.stringValue() : "");
    item.setWidth(0);
    item.setEnabled(true);
}

bool BarButtonItemTQKExtensions::hidden(const ui::BarButtonItem& item) {
    // Both tests are needed, since an enabled item may have no title and a disabled one may still
    // show its own.
    return item.title().empty() && !item.isEnabled();
}

}  // namespace tq
