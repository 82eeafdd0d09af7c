#pragma once
// The navigation shell's hamburger menu opens its function-map picker and
// its context list through TQKPickerScreens; these are the real screens for
// it: a single-choice item picker without search bar and the statement list.
// The host calls install() once at start-up (a static registration alone may
// be dropped by the linker); it also installs the login screens' web screen
// (ControlsWebScreens). Calling it again is harmless.
#include <memory>
#include <string>
#include <vector>

#include "navigation/TQKPickerScreens.h"

namespace tq {

class ControlsPickerScreens : public TQKPickerScreens {
  public:
    std::shared_ptr<ui::ViewController> makeItemPicker(const std::shared_ptr<TQMSearchResultsStatic>& results,
                                                       const std::string& itemType,
                                                       DidSelectItem didSelectItem) override;
    std::shared_ptr<ui::ViewController> makeMultiLineList(const std::vector<ItemPtr>& items,
                                                          MultiLineAnswers answers) override;

    // Installs these screens as the shared TQKPickerScreens, and the web
    // screen for the login screens.
    static void install();
};

}  // namespace tq
