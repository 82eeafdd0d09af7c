/*
 * Decides whether a message row shows its date: the item overload reads both processing times and
 * the clock, and the numeric overload compares them without touching either, so it can be called
 * with fixed times.
 */
#include "discussions/DiscussionDateLine.h"

#include <cmath>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Date.h"

namespace tq {

bool DiscussionDateLine::showsDate(std::optional<double> processedAt, std::optional<double> previousProcessedAt,
                                   double now) {
    if (!processedAt || !previousProcessedAt) return false;
    constexpr double kOneHour = 3600, kSixHours = 6 * kOneHour, kOneDay = 24 * kOneHour, kOneWeek = 7 * kOneDay;
    // The absolute value treats a time ahead of the clock like one equally far behind it.
    const double age = std::fabs(*processedAt - now);
    double limit = kSixHours;
    if (age <= kOneDay) {
        limit = 300;
    } else if (age <= kOneWeek) {
        limit = kOneHour;
    }
    // A row processed two hours ago gets the 300 limit, so a gap of 301 shows the date. The
    // difference is signed: a row processed before the one above shows none.
    return *processedAt - *previousProcessedAt > limit;
}

bool DiscussionDateLine::showsDate(const std::shared_ptr<TQMItem>& row, const std::shared_ptr<TQMItem>& previous) {
    return showsDate(processedAt(row), processedAt(previous), fnd::Date::now().timeIntervalSince1970());
}

std::optional<double> DiscussionDateLine::processedAt(const std::shared_ptr<TQMItem>& item) {
    if (!item || !item->header()) return std::nullopt;
    const fnd::Value value = item->header()->valueForKey("processedAt");
    if (!value.isDate()) return std::nullopt;
    return value.date().timeIntervalSince1970();
}

}  // namespace tq
