#pragma once
// What a filtered item model tells its owner, row by row, so that a list can
// animate one row at a time. Every call comes on the main queue; when it
// comes, the model's rows already agree with the owner's list after the
// owner applies that call.
#include <cstdint>
#include <memory>
#include <vector>

#include "datamodel/TQMItem.h"

namespace tq::results {

class TQKFilteredItemModelDelegate {
  public:
    virtual ~TQKFilteredItemModelDelegate() = default;

    virtual void didInsertItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) = 0;
    virtual void didRemoveItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) = 0;
    virtual void didUpdateItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) = 0;
    // A load has finished: every item the query returned, in its order,
    // including those the filter keeps out of the rows.
    virtual void didUpdateData(const std::vector<std::shared_ptr<TQMItem>>& items) = 0;
    // That load failed (its statement could not run, a page could not be
    // read): sent right after its didUpdateData, whose list then holds only
    // what was read before the failure. Its rows are no answer: a list shown
    // without rows for it would say "none" for a failure.
    virtual void didFailToLoad() {}

    // After a load, the row the owner may scroll to; only sent to owners
    // that implement it.
    virtual bool implementsShouldScrollToIndex() const { return false; }
    virtual void shouldScrollToIndex(std::int64_t /*index*/) {}
};

}  // namespace tq::results
