#pragma once
// What a filter screen tells the screen that opened it: the user applied a
// filter. The saved search chosen may be none; the query filter is the whole
// new filter.
#include <memory>

#include "datamodel/TQMItem.h"

namespace ui {
class ViewController;
}

namespace tq {

class TQMQueryFilter;

class TQKFilterDelegate {
  public:
    virtual ~TQKFilterDelegate() = default;
    virtual void filterViewController(ui::ViewController& filterScreen, const std::shared_ptr<TQMItem>& searchSelected,
                                      const std::shared_ptr<TQMQueryFilter>& queryFilter) = 0;
};

}  // namespace tq
