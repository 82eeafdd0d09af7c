#include "grid/TQKColumnSort.h"

namespace tq {

std::shared_ptr<TQKColumnSort> TQKColumnSort::sortWithLabel(std::optional<std::string> label, bool ascending) {
    auto sort = std::make_shared<TQKColumnSort>();
    sort->label = std::move(label);
    sort->ascending = ascending;
    return sort;
}

std::string TQKColumnSort::description() const {
    std::string text;
    if (label) text = "label: " + *label + ", ";
    return text + "ascending: " + (ascending ? "YES" : "NO");
}

}  // namespace tq
