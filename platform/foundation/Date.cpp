#include "foundation/Date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "foundation/Calendar.h"
#include "foundation/Clock.h"

namespace fnd {

namespace {
// 1582-10-15 00:00:00 UTC, the first day of the Gregorian calendar.
constexpr double kGregorianReform = -12219292800.0;
// 10000-01-01 00:00:00 UTC.
constexpr double kYear10000 = 253402300800.0;
}  // namespace

Date Date::now() {
    return Clock::current().now();
}

long long Date::milliseconds() const {
    const double ms = std::trunc(seconds_ * 1000.0);
    if (std::isnan(ms)) return 0;
    // 2^63 is exactly representable; anything at or beyond it would overflow.
    constexpr double kLimit = 9223372036854775808.0;
    if (ms >= kLimit) return std::numeric_limits<long long>::max();
    if (ms < -kLimit) return std::numeric_limits<long long>::min();
    return static_cast<long long>(ms);
}

std::string Date::description() const {
    // The C library writes the common range quickly; ICU's calendar handles the
    // Julian days before 1582 and the far future. Moments beyond ICU's range of
    // about 5.8 million years are clamped to it, and NaN is read as 1970.
    constexpr double kIcuReach = 1.8e14;
    double whole = std::isnan(seconds_) ? 0.0 : std::clamp(std::floor(seconds_), -kIcuReach, kIcuReach);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(whole);
    if (whole >= kGregorianReform && whole < kYear10000 && gmtime_r(&t, &tm)) {
        year = tm.tm_year + 1900;
        month = tm.tm_mon + 1;
        day = tm.tm_mday;
        hour = tm.tm_hour;
        minute = tm.tm_min;
        second = tm.tm_sec;
    } else {
        const Calendar utc(TimeZone::utc(), Locale("en_US_POSIX"));
        const auto c = utc.components(Calendar::Era | Calendar::Year | Calendar::Month | Calendar::Day |
                                          Calendar::Hour | Calendar::Minute | Calendar::Second,
                                      Date(whole));
        // Years before Christ count down from 1; written astronomically (1 BC is 0000).
        year = c.era == 0 ? 1 - c.year.value_or(1) : c.year.value_or(1);
        month = c.month.value_or(1);
        day = c.day.value_or(1);
        hour = c.hour.value_or(0);
        minute = c.minute.value_or(0);
        second = c.second.value_or(0);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", year, month, day, hour, minute,
                  second);
    return buf;
}

}  // namespace fnd
