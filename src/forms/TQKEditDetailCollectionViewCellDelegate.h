#pragma once
// How a section cell reports back to the form (or block cell) that hosts
// it. The two optional reports are sent only when the delegate says it
// implements them.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Geometry.h"

namespace ui {
class View;
}

namespace tq {

class TQMItem;
class TQKEditDetailCollectionViewCell;

class TQKEditDetailCollectionViewCellDelegate {
  public:
    virtual ~TQKEditDetailCollectionViewCellDelegate() = default;

    // The cell's needed size changed; scroll: the host should bring it into view.
    virtual void collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell, fnd::Size size,
                                                       bool scroll) = 0;
    // The user changed the named fields of the item (the form's, or a block item).
    virtual void collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell& cell,
                                                 const std::shared_ptr<TQMItem>& item,
                                                 const std::vector<std::string>& fields) = 0;

    // Optional.
    virtual bool implementsShouldSetSaveEnabled() const { return false; }
    virtual void collectionViewCellShouldSetSaveEnabled(TQKEditDetailCollectionViewCell& cell, bool enabled) {
        (void)cell, (void)enabled;
    }
    virtual bool implementsDidChangeFirstResponder() const { return false; }
    // view: what now holds the keyboard focus inside the cell, or none.
    virtual void collectionViewCellDidChangeFirstResponder(TQKEditDetailCollectionViewCell& cell,
                                                           const std::shared_ptr<ui::View>& view) {
        (void)cell, (void)view;
    }
};

}  // namespace tq
