/*
 * Lets a list of multi-line rows leave decisions to another object: how a row is set up, how many
 * lines it has, what a selection does and whether a row may be deleted. The list is passed along
 * with the item, so one object can serve several lists.
 */
#pragma once
// The statement list's delegate. It is asked without checking first, so a
// delegate answers all four.
#include <cstdint>
#include <memory>

#include "controls/TQKMultiLineSelectConfig.h"
#include "datamodel/TQMItem.h"

namespace tq {

class TQKMultiLineSelectViewController;

class TQKItemStatementViewControllerDelegate {
  public:
    // Virtual, so destroying a delegate through this interface also runs the derived destructor.
    virtual ~TQKItemStatementViewControllerDelegate() = default;
    virtual std::shared_ptr<TQKMultiLineSelectConfig> multiLineViewControllerConfigForItem(
        TQKMultiLineSelectViewController& list, const std::shared_ptr<TQMItem>& item) = 0;
    virtual std::int64_t multiLineViewControllerNumberOfLinesForItem(TQKMultiLineSelectViewController& list,
                                                                     const std::shared_ptr<TQMItem>& item) = 0;
    virtual void multiLineViewControllerDidSelectItem(TQKMultiLineSelectViewController& list,
                                                      const std::shared_ptr<TQMItem>& item) = 0;
    virtual bool multiLineViewControllerShouldDeleteItem(TQKMultiLineSelectViewController& list,
                                                         const std::shared_ptr<TQMItem>& item) = 0;
};

}  // namespace tq
