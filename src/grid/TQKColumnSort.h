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

    // The label of the sorted column.
    const std::optional<std::string>& label() const { return label_; }
    void setLabel(std::optional<std::string> label) { label_ = std::move(label); }
    bool ascending() const { return ascending_; }
    void setAscending(bool ascending) { ascending_ = ascending; }

  private:
    std::optional<std::string> label_;
    bool ascending_ = false;
};

using TQKColumnSortPtr = std::shared_ptr<TQKColumnSort>;

}  // namespace tq
