#pragma once
// A point in time: seconds since 1970-01-01 00:00:00 UTC, as a double.
#include <compare>
#include <string>

namespace fnd {

class Date {
  public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

    static Date now();  // reads fnd::Clock
    static constexpr Date fromTimeIntervalSince1970(double s) { return Date(s); }
    static constexpr Date distantPast() { return Date(-62135769600.0); }
    static constexpr Date distantFuture() { return Date(64092211200.0); }

    constexpr double timeIntervalSince1970() const { return seconds_; }
    constexpr double timeIntervalSince(const Date& other) const { return seconds_ - other.seconds_; }
    Date byAdding(double seconds) const { return Date(seconds_ + seconds); }
    // Whole milliseconds since 1970, truncated toward zero. Moments beyond the
    // range of long long are clamped to it; a NaN date gives 0.
    long long milliseconds() const;

    // "yyyy-MM-dd HH:mm:ss +0000" in UTC: what "%@" prints for a date. Days before
    // the Gregorian reform of 1582 are written in the Julian calendar, as the
    // calendars of fnd::Calendar count them.
    std::string description() const;

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;

  private:
    double seconds_ = 0.0;
};

}  // namespace fnd
