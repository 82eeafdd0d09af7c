#pragma once
// The sort state of a grid: the label of the sorted column and its
// direction. The grid owns one and shows it as an arrow; hosts read it to
// order their rows. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"

namespace tq {

class TQKColumnSort : public fnd::Object {
  public:
    static std::shared_ptr<TQKColumnSort> sortWithLabel(std::optional<std::string> label, bool ascending);

    std::string className() const override { return "TQKColumnSort"; }
    // "label: <label>, ascending: YES|NO"; without a label only the direction.
    std::string description() const override;

    std::optional<std::string> label;
    bool ascending = false;
};

using TQKColumnSortPtr = std::shared_ptr<TQKColumnSort>;

}  // namespace tq
