/*
 * Wraps ICU time zones in immutable shared values and answers offset and short name for a moment.
 * Lookups by abbreviation, the GMT zone and the host's zone all go through withIdentifier(), which
 * turns ICU's placeholder for unknown names into no zone. An installed default, guarded by one
 * mutex, takes precedence over the host's zone, which is detected once and kept.
 */
#include "foundation/TimeZone.h"

#include <unicode/strenum.h>

#include <algorithm>
#include <mutex>

#include "foundation/detail/IcuDates.h"

namespace fnd {

namespace {

std::mutex gDefaultMutex;
// The zones below are never destroyed: threads that outlive main() (the log
// dispatcher's, the dispatch pool's) still read them while statics go.
std::optional<TimeZone>& installedDefault() {
    static auto& zone = *new std::optional<TimeZone>();
    return zone;
}

// The common abbreviations the host platform's table maps to zones. Daylight and
// standard forms name the same zone, as on the platform.
struct Abbreviation {
    const char* abbreviation;
    const char* identifier;
};
constexpr Abbreviation kAbbreviations[] = {
    {"GMT", "GMT"},
    {"UTC", "UTC"},
    {"BST", "Europe/London"},
    {"WET", "Europe/Lisbon"},
    {"WEST", "Europe/Lisbon"},
    {"CET", "Europe/Paris"},
    {"CEST", "Europe/Paris"},
    {"EET", "Europe/Istanbul"},
    {"EEST", "Europe/Istanbul"},
    {"MSK", "Europe/Moscow"},
    {"IST", "Asia/Kolkata"},
    {"SGT", "Asia/Singapore"},
    {"HKT", "Asia/Hong_Kong"},
    {"JST", "Asia/Tokyo"},
    {"KST", "Asia/Seoul"},
    {"EST", "America/New_York"},
    {"EDT", "America/New_York"},
    {"CST", "America/Chicago"},
    {"CDT", "America/Chicago"},
    {"MST", "America/Denver"},
    {"MDT", "America/Denver"},
    {"PST", "America/Los_Angeles"},
    {"PDT", "America/Los_Angeles"},
    {"AKST", "America/Juneau"},
    {"AKDT", "America/Juneau"},
    {"HST", "Pacific/Honolulu"},
    {"ART", "America/Argentina/Buenos_Aires"},
    {"BRT", "America/Sao_Paulo"},
    {"NZST", "Pacific/Auckland"},
    {"NZDT", "Pacific/Auckland"},
};

}  // namespace

std::optional<TimeZone> TimeZone::withIdentifier(std::string_view identifier) {
    if (identifier.empty()) return std::nullopt;
    // ICU answers an unknown name with a placeholder zone, not null, so the id is compared with
    // that placeholder's below.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(detail::toIcu(identifier)));
    if (!zone) return std::nullopt;
    icu::UnicodeString id;
    zone->getID(id);
    icu::UnicodeString unknown;
    icu::TimeZone::getUnknown().getID(unknown);
    if (id == unknown) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    // The name is ICU's id, not the caller's text, so an offset zone written "GMT+2" is named
    // "GMT+02:00". Equality rests on this name.
    impl->name = detail::fromIcu(id);
    impl->zone = std::move(zone);
    return TimeZone(std::move(impl));
}

// The match is exact, case included. The zone found carries the identifier as its name: "EDT"
// gives "America/New_York", in winter too.
std::optional<TimeZone> TimeZone::withAbbreviation(std::string_view abbreviation) {
    for (const auto& entry : kAbbreviations) {
        if (abbreviation == entry.abbreviation) return withIdentifier(entry.identifier);
    }
    return std::nullopt;
}

TimeZone TimeZone::utc() {
    static const TimeZone& gmt = *new TimeZone(*withIdentifier("GMT"));
    return gmt;
}

std::vector<std::string> TimeZone::knownIdentifiers() {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    // This set holds canonical zones tied to a place. Aliases and zones such as "GMT" are left
    // out, though withIdentifier() accepts them.
    std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) return out;
    while (const char* id = ids->next(nullptr, status)) {
        if (U_FAILURE(status)) break;
        // Copied at once, because ICU may reuse the buffer on the next call.
        out.emplace_back(id);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TimeZone TimeZone::defaultZone() {
    {
        std::lock_guard lock(gDefaultMutex);
        if (installedDefault()) return *installedDefault();
    }
    // Called after the lock is released, so the first detection of the host's zone does not hold
    // up other users of the default.
    return system();
}

std::optional<TimeZone> TimeZone::setDefault(std::optional<TimeZone> zone) {
    std::lock_guard lock(gDefaultMutex);
    // After the swap, zone holds what was installed before, or nullopt when the host's zone was in
    // use.
    std::swap(installedDefault(), zone);
    return zone;
}

TimeZone TimeZone::system() {
    // Read once: the host's zone does not change under a running process, and
    // every calendar of the library asks for it.
    static const TimeZone& host = *new TimeZone([] {
        std::unique_ptr<icu::TimeZone> detected(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        if (detected) detected->getID(id);
        // A failed detection leaves id empty, and withIdentifier() refuses that as it does an
        // unknown id; both end as GMT.
        auto zone = withIdentifier(detail::fromIcu(id));
        return zone ? *zone : utc();
    }());
    return host;
}

const std::string& TimeZone::name() const {
    return impl_->name;
}

int TimeZone::secondsFromGMT(Date at) const {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    impl_->zone->getOffset(detail::toUDate(at), false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    // ICU gives milliseconds. New York in July: raw -18000000 plus dst 3600000 is -14400000, so
    // -14400 seconds.
    return (raw + dst) / 1000;
}

std::string TimeZone::abbreviation(Date at) const {
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    impl_->zone->getOffset(detail::toUDate(at), false, raw, dst, status);
    // A nonzero daylight part picks the summer form, "EDT" rather than "EST". If getOffset fails,
    // dst stays 0 and the standard name is used.
    impl_->zone->getDisplayName(dst != 0, icu::TimeZone::SHORT, icu::Locale("en_US"), out);
    return detail::fromIcu(out);
}

}  // namespace fnd
