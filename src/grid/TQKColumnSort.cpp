/*
 * Makes a grid's sort state and describes it as text, for example "label: Name, ascending: YES",
 * or "ascending: NO" when there is no label.
 */
#include "grid/TQKColumnSort.h"

namespace tq {

std::shared_ptr<TQKColumnSort> TQKColumnSort::sortWithLabel(std::optional<std::string> label, bool ascending) {
    auto sort = std::make_shared<TQKColumnSort>();
    sort->setLabel(std::move(label));
    sort->setAscending(ascending);
    return sort;
}

std::string TQKColumnSort::description() const {
    std::string text;
    if (label_) text = "label: " + *label_ + ", ";
    return text + "ascending: " + (ascending_ ? "YES" : "NO");
}

}  // namespace tq
