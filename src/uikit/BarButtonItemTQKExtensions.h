#pragma once
// Bar items hidden in place: a hidden item keeps its title in its userInfo
// under "savedTitle" and gets it back when shown again.
#include "ui/controllers/BarButtonItem.h"

namespace tq {

class BarButtonItemTQKExtensions {
public:
    static constexpr const char* kSavedTitleKey = "savedTitle";
    // Hiding empties the title, narrows the item to 0.01 and disables it;
    // showing restores the saved title, the automatic width and enables it.
    static void setHidden(ui::BarButtonItem& item, bool hidden);
    // An empty title on a disabled item, however it came about.
    static bool hidden(const ui::BarButtonItem& item);
};

}  // namespace tq
