#include "foundation/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "foundation/Clock.h"

namespace fnd {

Date Date::now() { return Clock::current().now(); }

std::string Date::description() const {
    std::time_t t = static_cast<std::time_t>(std::floor(seconds_));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace fnd
