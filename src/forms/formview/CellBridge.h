/*
 * Takes the callbacks of section cells and hands three of them on, with unchanged arguments, to a
 * receiver held by weak pointer. The pointer is locked anew for each call, so the receiver may go
 * away between calls but stays alive while one runs.
 */
#pragma once
// Passes a form view's section cells' reports to the form: sizes, focus and
// modifications. Requests to enable Save are dropped, as the form view
// decides Save by mode. Without a receiver every report is dropped.
#include <memory>

#include "forms/TQKEditDetailCollectionViewCellDelegate.h"

namespace tq {

// Repeats the signatures of the cell callbacks that are passed on, so a receiver need not be a
// cell delegate itself.
class CellBridgeDelegate {
  public:
    virtual ~CellBridgeDelegate() = default;
    virtual void collectionViewCellDidChangeFirstResponder(TQKEditDetailCollectionViewCell& cell,
                                                           const std::shared_ptr<ui::View>& view) = 0;
    virtual void collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell, fnd::Size size,
                                                       bool scroll) = 0;
    virtual void collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell& cell,
                                                 const std::shared_ptr<TQMItem>& item,
                                                 const std::vector<std::string>& fields) = 0;
};

class CellBridge : public TQKEditDetailCollectionViewCellDelegate {
  public:
    std::shared_ptr<CellBridgeDelegate> bridgeDelegate() const { return bridgeDelegate_.lock(); }
    // The weak pointer lets the receiver own the bridge without forming a reference cycle.
    void setBridgeDelegate(std::weak_ptr<CellBridgeDelegate> d) { bridgeDelegate_ = std::move(d); }

    void collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell, fnd::Size size, bool scroll) override {
        if (auto d = bridgeDelegate()) d->collectionViewCellDidChangeSizeNeeded(cell, size, scroll);
    }
    void collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell& cell, const std::shared_ptr<TQMItem>& item,
                                         const std::vector<std::string>& fields) override {
        if (auto d = bridgeDelegate()) d->collectionViewCellDidModifyItem(cell, item, fields);
    }
    // True even while no receiver is set; the call then ends in the bridge.
    bool implementsDidChangeFirstResponder() const override { return true; }
    void collectionViewCellDidChangeFirstResponder(TQKEditDetailCollectionViewCell& cell,
                                                   const std::shared_ptr<ui::View>& view) override {
        if (auto d = bridgeDelegate()) d->collectionViewCellDidChangeFirstResponder(cell, view);
    }
    // True although the override below has an empty body, so a cell that asks is told the call is
    // taken, and its request changes nothing.
    bool implementsShouldSetSaveEnabled() const override { return true; }
    void collectionViewCellShouldSetSaveEnabled(TQKEditDetailCollectionViewCell&, bool) override {}

  private:
    std::weak_ptr<CellBridgeDelegate> bridgeDelegate_;
};

}  // namespace tq
