#pragma once
// A time zone: a named set of offset rules (ICU's zone data). A cheap value to
// copy; equal when the names are equal.
//
// The device zone is `defaultZone()`: the host's zone unless a caller (a test
// through fnd::testing::pinTimeZone, or the host) installed another. The library
// reads the device zone only through it and never changes it itself.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"

namespace fnd {

class TimeZone {
  public:
    // Lookup. Unknown names give no zone.
    // By identifier: "America/New_York", "UTC", "GMT", or an offset zone "GMT+02:00".
    static std::optional<TimeZone> withIdentifier(std::string_view identifier);
    // By a common abbreviation: "GMT", "UTC", "EST", "PDT", "CET", ...
    static std::optional<TimeZone> withAbbreviation(std::string_view abbreviation);
    // The zone named "GMT", offset 0 all year.
    static TimeZone utc();
    // Every identifier the zone data knows, sorted.
    static std::vector<std::string> knownIdentifiers();

    // The device zone. setDefault(std::nullopt) returns to the host's zone; it
    // answers what was installed before.
    static TimeZone defaultZone();
    static std::optional<TimeZone> setDefault(std::optional<TimeZone> zone);
    // The host's zone (the TZ variable or /etc/localtime) as it was at first use,
    // whatever is installed.
    static TimeZone system();

    const std::string& name() const;
    // Offset of local time from GMT at the given moment, daylight saving included.
    int secondsFromGMT(Date at) const;
    // The short name at that moment ("EST", "GMT+1"), in en_US.
    std::string abbreviation(Date at) const;

    friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.name() == b.name(); }

    struct Impl;
    const Impl& impl() const { return *impl_; }

  private:
    explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace fnd
