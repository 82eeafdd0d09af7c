#pragma once
// What an item picker reports to its delegate. Every method is optional: the
// picker sends one only when its implements…() flag is set. Where a block is
// set too, the picker calls the block first and the delegate second.
#include <memory>
#include <vector>

#include "datamodel/TQMItem.h"

namespace tq {

class TQKItemSelectViewController;

class TQKItemSelectViewControllerDelegate {
  public:
    virtual ~TQKItemSelectViewControllerDelegate() = default;

    // A row tapped in single selection, or none for "Clear".
    virtual bool implementsSelectedItem() const { return false; }
    virtual void TQKItemSelectViewControllerSelectedItem(TQKItemSelectViewController& picker,
                                                         const std::shared_ptr<TQMItem>& item) {
        (void)picker, (void)item;
    }
    // Done in multiple selection, with the items in the order they were picked.
    virtual bool implementsSelectedItems() const { return false; }
    virtual void TQKItemSelectViewControllerSelectedItems(TQKItemSelectViewController& picker,
                                                          const std::vector<std::shared_ptr<TQMItem>>& items) {
        (void)picker, (void)items;
    }
    // Cancel in multiple selection.
    virtual bool implementsDidCancel() const { return false; }
    virtual void TQKItemSelectViewControllerDidCancel(TQKItemSelectViewController& picker) { (void)picker; }
};

}  // namespace tq
