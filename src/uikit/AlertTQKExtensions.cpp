/*
 * Builds action sheets and alert views and hands them back unshown, so the caller chooses where
 * and when to present them. In the two list sheets each button's handler holds its own shared
 * pointer and a copy of the caller's block, so the choice arrives as the object itself. The alert
 * view passes on a button index instead, which makes the order of adding buttons part of its
 * contract.
 */
#include "uikit/AlertTQKExtensions.h"

#include "ui/Device.h"

namespace tq {

std::shared_ptr<ui::Alert> AlertTQKExtensions::actionSheetForDimensions(
    const std::vector<std::shared_ptr<TQMDimension>>& dimensions, const std::string& title,
    std::function<void(const std::shared_ptr<TQMDimension>&)> select) {
    auto sheet = ui::Alert::actionSheet(title);
    for (const auto& dimension : dimensions) {
        // A null entry gets no button, so button indexes can fall behind positions in the vector.
        // That does no harm here because the handler passes the object and ignores the index.
        if (!dimension) continue;
        sheet->addButton(dimension->stringValue(), ui::AlertActionStyle::Default,
                         [dimension, select](ui::Alert&, int) {
                             if (select) select(dimension);
                         });
    }
    return sheet;
}

std::shared_ptr<ui::Alert> AlertTQKExtensions::actionSheetForMediaAbstracts(
    const std::vector<std::shared_ptr<TQMItem>>& items, const std::string& title,
    std::function<void(const std::shared_ptr<TQMItem>&)> select) {
    auto sheet = ui::Alert::actionSheet(title);
    for (const auto& item : items) {
        if (!item) continue;
        std::string name = item->valueForKey("name").stringValue();
        if (name.empty()) name = item->valueForKey("fileName").stringValue();
        if (name.empty()) continue;
        sheet->addButton(name, ui::AlertActionStyle::Default, [item, select](ui::Alert&, int) {
            if (select) select(item);
        });
    }
    return sheet;
}

void AlertTQKExtensions::showSeparatorOnLastButtonForIPadForActionSheet(const std::shared_ptr<ui::Alert>& sheet) {
    if (!sheet || ui::Device::current().idiom() == ui::Idiom::Phone) return;
    // Call this once the real buttons are in: the empty button has to come last to give the one
    // before it a separator.
    sheet->setCancelButtonIndex(sheet->addButton(""));
}

std::shared_ptr<ui::Alert> AlertTQKExtensions::alertViewWithCompletionBlock(
    const std::string& title, const std::string& message, std::function<void(int)> completion,
    const std::optional<std::string>& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles) {
    auto alert = ui::Alert::alertView(title, message, std::nullopt, {});
    auto report = [completion](ui::Alert&, int index) {
        if (completion) completion(index);
    };
    // The cancel button is added first to take index 0. With cancel "No" and others "A" and "B"
    // the block gets 0, 1 or 2; without a cancel title "A" is 0 and "B" is 1.
    if (cancelButtonTitle) alert->setCancelButtonIndex(alert->addButton(*cancelButtonTitle, ui::AlertActionStyle::Cancel, report));
    for (const auto& other : otherButtonTitles) alert->addButton(other, ui::AlertActionStyle::Default, report);
    return alert;
}

}  // namespace tq
