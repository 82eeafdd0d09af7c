/*
 * Compares, hashes and prints a pick by its date in seconds since 1970 together with its option,
 * so equal picks hash alike; an option other than kBefore prints as "After ".
 */
#include "filters/TQKDateFilterPick.h"

#include <functional>

#include "foundation/Value.h"

namespace tq {

bool TQKDateFilterPick::isEqual(const fnd::Object& other) const {
    const auto* pick = dynamic_cast<const TQKDateFilterPick*>(&other);
    return pick && pick->option_ == option_ && pick->date_.timeIntervalSince1970() == date_.timeIntervalSince1970();
}

std::size_t TQKDateFilterPick::hash() const {
    return std::hash<double>()(date_.timeIntervalSince1970()) ^ static_cast<std::size_t>(option_);
}

std::string TQKDateFilterPick::description() const {
    return std::string(option_ == kBefore ? "Before " : "After ") + fnd::Value(date_).stringValue();
}

}  // namespace tq
