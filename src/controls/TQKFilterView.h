#pragma once
// The banner above a list that shows the filter in force. This plain banner
// is one label of "field: value" lines (the filter's conditions in order,
// then the extra key/value pairs); the filter screens make a richer one
// through FilterScreenFactory. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace tq {

class TQMQueryFilter;

class TQKFilterView : public ui::View {
  public:
    explicit TQKFilterView(const fnd::Rect& frame);

    // Shows the filter (none shows nothing of it) and then each dictionary of
    // keyValues with its "key" and "value"; the title, when given, heads
    // the lines.
    virtual void loadQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& itemType,
                                 const std::optional<std::string>& title, const fnd::Array& keyValues);

    // The lines shown, for readers of the plain banner.
    const std::shared_ptr<ui::Label>& label() const { return label_; }

  private:
    std::shared_ptr<ui::Label> label_;
};

}  // namespace tq
