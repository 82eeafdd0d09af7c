#pragma once
// Seam to the pickers and entry controls, which the hamburger menu opens: a
// single-choice item picker over a fixed result and a multi-line list. They
// install it at start-up; with none the "Views:" row and the context button
// do nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "graphics/Image.h"

namespace ui {
class ViewController;
}

namespace tq {

class TQMItem;
class TQMSearchResultsStatic;

class TQKPickerScreens {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;
    // The picker and the chosen item (none: the picker's Clear).
    using DidSelectItem = std::function<void(ui::ViewController& picker, const ItemPtr& item)>;

    struct MultiLineConfig {
        std::vector<std::string> lines;
        std::optional<gfx::Image> image;
        bool disableDelete = false;
    };
    struct MultiLineAnswers {
        std::function<int(const ItemPtr& item)> numberOfLinesForItem;
        std::function<std::optional<MultiLineConfig>(const ItemPtr& item)> configForItem;
        std::function<void(const ItemPtr& item)> didSelectItem;
        std::function<bool(const ItemPtr& item)> shouldDeleteItem;
    };

    virtual ~TQKPickerScreens() = default;
    // Single choice, no search bar.
    virtual std::shared_ptr<ui::ViewController> makeItemPicker(const std::shared_ptr<TQMSearchResultsStatic>& results,
                                                               const std::string& itemType,
                                                               DidSelectItem didSelectItem) = 0;
    virtual std::shared_ptr<ui::ViewController> makeMultiLineList(const std::vector<ItemPtr>& items,
                                                                  MultiLineAnswers answers) = 0;

    static std::shared_ptr<TQKPickerScreens> shared();
    static void setShared(std::shared_ptr<TQKPickerScreens> screens);
};

}  // namespace tq
