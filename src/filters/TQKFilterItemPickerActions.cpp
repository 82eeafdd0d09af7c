/*
 * Passes the item chosen in the picker straight to the block given at construction, if any.
 */
#include "filters/TQKFilterItemPickerActions.h"

namespace tq {

void TQKFilterItemPickerActions::TQKItemSelectViewControllerSelectedItem(TQKItemSelectViewController&,
                                                                         const std::shared_ptr<TQMItem>& item) {
    if (picked_) picked_(item);
}

}  // namespace tq
