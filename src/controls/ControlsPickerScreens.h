#pragma once
// The navigation shell's hamburger menu opens its function-map picker and
// its context list through TQKPickerScreens; these are the real screens for
// it: a single-choice item picker without search bar and the statement list.
// TQKit::install() (tqkit/TQKit.h) calls install() with the rest of the kit
// (a static registration alone may be dropped by the linker); a host that
// links the controls alone calls it once at start-up. Calling it again is
// harmless.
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

    // Installs these screens as the shared TQKPickerScreens.
    static void install();
};

}  // namespace tq
