#pragma once
// Action sheets that list dimensions or media items, and an alert view that
// reports the tapped button's index to a block. Sheets come back unshown.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "ui/controllers/Alert.h"

namespace tq {

class AlertTQKExtensions {
public:
    // One button per dimension, titled with its string value.
    static std::shared_ptr<ui::Alert> actionSheetForDimensions(
        const std::vector<std::shared_ptr<TQMDimension>>& dimensions, const std::string& title,
        std::function<void(const std::shared_ptr<TQMDimension>&)> select);
    // One button per media item, titled with its "name", else its
    // "fileName"; an item with neither gets no button.
    static std::shared_ptr<ui::Alert> actionSheetForMediaAbstracts(
        const std::vector<std::shared_ptr<TQMItem>>& items, const std::string& title,
        std::function<void(const std::shared_ptr<TQMItem>&)> select);
    // On a tablet, an empty cancel button after the others, so the last real
    // button is drawn with its separator; nothing on a phone or for none.
    static void showSeparatorOnLastButtonForIPadForActionSheet(const std::shared_ptr<ui::Alert>& sheet);
    // An alert view (not shown) whose buttons report their index to the
    // block: the cancel button 0 when there is one, then the others in order.
    static std::shared_ptr<ui::Alert> alertViewWithCompletionBlock(
        const std::string& title, const std::string& message, std::function<void(int)> completion,
        const std::optional<std::string>& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);
};

}  // namespace tq
