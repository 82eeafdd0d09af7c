/*
 * Builds a single-choice item picker and a multi-line list for callers that know only the
 * TQKPickerScreens interface. Incoming items and callbacks are converted to the types the two
 * controllers take, and a callback that was not given is not set on the controller. install()
 * makes an instance of this class the shared one.
 */
#include "controls/ControlsPickerScreens.h"

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKMultiLineSelectConfig.h"
#include "controls/TQKMultiLineSelectViewController.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "results/TQMSearchResultsStatic.h"

namespace tq {

std::shared_ptr<ui::ViewController> ControlsPickerScreens::makeItemPicker(
    const std::shared_ptr<TQMSearchResultsStatic>& results, const std::string& itemType, DidSelectItem didSelectItem) {
    // Values that are not a TQMItem are left out, and null results give a picker with no items.
    results::Items items;
    if (results) {
        for (const auto& value : results->allItems())
            if (auto item = value.objectAs<TQMItem>()) items.push_back(std::move(item));
    }
    auto picker = TQKItemSelectViewController::initWithStaticResults(
        results::TQMSearchResultsStatic::singleSection(items), itemType);
    // The menu's choices are a short fixed list: nothing to search.
    picker->setDisableSearch(true);
    // The callback is moved into the wrapper, which lives with the picker, so the parameter must
    // not be used after this.
    if (didSelectItem)
        picker->setDidSelectItem([block = std::move(didSelectItem)](TQKItemSelectViewController& chooser,
                                                                    const ItemPtr& item) { block(chooser, item); });
    return picker;
}

std::shared_ptr<ui::ViewController> ControlsPickerScreens::makeMultiLineList(const std::vector<ItemPtr>& items,
                                                                             MultiLineAnswers answers) {
    auto list = TQKMultiLineSelectViewController::multiLineViewControllerWithItems(results::Items(items.begin(), items.end()));
    if (answers.numberOfLinesForItem)
        list->setNumberOfLinesForItem(
            [block = std::move(answers.numberOfLinesForItem)](const ItemPtr& item) -> std::int64_t { return block(item); });
    if (answers.configForItem)
        list->setConfigForItem([block = std::move(answers.configForItem)](
                                   const ItemPtr& item) -> std::shared_ptr<TQKMultiLineSelectConfig> {
            // The answer's configuration is copied field by field into the kind the list takes:
            // lines, image and the delete switch. A null answer stays null. A field added to one
            // type has to be carried over here as well.
            auto config = block(item);
            if (!config) return nullptr;
            return TQKMultiLineSelectConfig::configWithLines(config->lines, config->image, config->disableDelete);
        });
    if (answers.shouldDeleteItem) list->setShouldDeleteItem(std::move(answers.shouldDeleteItem));
    if (answers.didSelectItem) list->setDidSelectItem(std::move(answers.didSelectItem));
    return list;
}

void ControlsPickerScreens::install() {
    // Replaces any instance installed earlier; the class has no fields of its own, so nothing is
    // lost by that.
    TQKPickerScreens::setShared(std::make_shared<ControlsPickerScreens>());
}

}  // namespace tq
