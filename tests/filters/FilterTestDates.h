#pragma once
// A wall-clock moment in the device's (pinned) zone, for the filter tests.
#include "foundation/Calendar.h"
#include "foundation/Date.h"

namespace filterstest {

inline fnd::Date localMoment(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    fnd::DateComponents parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    parts.hour = hour;
    parts.minute = minute;
    parts.second = second;
    return *fnd::Calendar::current().dateFromComponents(parts);
}

}  // namespace filterstest
