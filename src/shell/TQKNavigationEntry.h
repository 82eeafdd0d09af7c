#pragma once
// What a screen tells the navigation stack about itself: its identity, so a
// screen whose identity equals that of the screen on top takes that screen's
// place, and whether its history entry is unique. The navigation shell reads
// it from the screens it pushes; screens of every subsystem may adopt it.
#include <optional>
#include <string>

namespace ui {
class NavigationController;
}

namespace tq {

class TQKNavigationEntry {
  public:
    virtual ~TQKNavigationEntry() = default;
    // None is a screen without identity; two entries that both answer none
    // count as the same entry.
    virtual std::optional<std::string> identifierForNavigationEntry(ui::NavigationController* navigationController) = 0;
    // Optional: none means "not implemented".
    virtual std::optional<bool> historyEntryUnique() { return std::nullopt; }
};

}  // namespace tq
