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
    // Whole milliseconds since 1970, truncated toward zero.
    long long milliseconds() const { return static_cast<long long>(seconds_ * 1000.0); }

    // "yyyy-MM-dd HH:mm:ss +0000" in UTC: what "%@" prints for a date.
    std::string description() const;

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;

private:
    double seconds_ = 0.0;
};

}  // namespace fnd
