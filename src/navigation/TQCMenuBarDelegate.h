#pragma once
// What the menu bar reports: one call per button tap, the menu bar first.
// The shell adopts it.
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class Button;
class LongPressGesture;
}  // namespace ui

namespace tq {

class TQKMenuBarViewController;
class TQMItem;

class TQCMenuBarDelegate {
  public:
    using AppDefs = std::vector<std::shared_ptr<TQMItem>>;
    virtual ~TQCMenuBarDelegate() = default;
    virtual void backButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) = 0;
    // Every state the recognizer reports, began included; the delegate picks.
    virtual void backButtonLongPressed(TQKMenuBarViewController& menuBar, ui::Button& sender,
                                       ui::LongPressGesture& gesture) = 0;
    virtual void hamburgerButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender,
                                        const std::optional<AppDefs>& appDefs) = 0;
    virtual void searchButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) = 0;
    virtual void createButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) = 0;
    virtual void scanButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) = 0;
    virtual void exportButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) = 0;
    virtual void discussionButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) = 0;
};

}  // namespace tq
