#include "foundation/Iso8601.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/detail/IcuDates.h"

namespace fnd {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// civil-date algorithms): ISO 8601 counts in the proleptic Gregorian calendar.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Civil {
    long long year;
    unsigned month, day;
};

Civil civilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<long long>(yoe) + era * 400 + (m <= 2), m, d};
}

unsigned daysInMonth(long long year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Local wall-clock seconds (since 1970 as if in GMT) of a moment in a zone.
double localSeconds(Date date, const TimeZone& zone, int& offset) {
    offset = zone.secondsFromGMT(date);
    return date.timeIntervalSince1970() + offset;
}

std::string dateText(double local) {
    long long seconds = static_cast<long long>(std::floor(local));
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    Civil c = civilFromDays(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", c.year, c.month, c.day);
    return buf;
}

// The moment of a local wall-clock time in a zone. In a daylight-saving gap or
// overlap ICU takes the earlier reading, as the platform's formatters do.
Date fromLocal(double localSeconds, const TimeZone& zone) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    detail::icuZone(zone).getOffset(localSeconds * 1000.0, true, raw, dst, status);
    if (U_FAILURE(status)) raw = dst = 0;
    return Date(localSeconds - (raw + dst) / 1000.0);
}

// A tiny cursor over the text.
struct IsoReader {
    std::string_view s;
    size_t i = 0;

    bool done() const { return i == s.size(); }
    bool peek(char c) const { return i < s.size() && s[i] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++i;
        return true;
    }
    bool digitAhead() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
    // Exactly n digits.
    std::optional<int> digits(int n) {
        if (i + static_cast<size_t>(n) > s.size()) return std::nullopt;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            char c = s[i + static_cast<size_t>(k)];
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        i += static_cast<size_t>(n);
        return v;
    }
};

struct DateFields {
    long long year;
    unsigned month, day;
};

std::optional<DateFields> readDate(IsoReader& r, bool& extended) {
    auto y = r.digits(4);
    if (!y) return std::nullopt;
    extended = r.take('-');
    auto m = r.digits(2);
    if (!m || (extended && !r.take('-'))) return std::nullopt;
    auto d = r.digits(2);
    if (!d || *m < 1 || *m > 12 || *d < 1 ||
        static_cast<unsigned>(*d) > daysInMonth(*y, static_cast<unsigned>(*m))) {
        return std::nullopt;
    }
    return DateFields{*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)};
}

// Seconds into the day, fraction included; hour 24 only as 24:00:00.
std::optional<double> readTime(IsoReader& r, bool extended) {
    auto h = r.digits(2);
    if (!h) return std::nullopt;
    if (extended && !r.take(':')) return std::nullopt;
    auto mi = r.digits(2);
    if (!mi) return std::nullopt;
    int sec = 0;
    double fraction = 0;
    if (extended ? r.take(':') : r.digitAhead()) {
        auto s = r.digits(2);
        if (!s) return std::nullopt;
        sec = *s;
        if (r.take('.') || r.take(',')) {
            if (!r.digitAhead()) return std::nullopt;
            double scale = 0.1;
            while (r.digitAhead()) {
                fraction += (r.s[r.i++] - '0') * scale;
                scale /= 10;
            }
        }
    }
    if (*mi > 59 || sec > 59 || *h > 24 || (*h == 24 && (*mi != 0 || sec != 0 || fraction != 0)))
        return std::nullopt;
    return *h * 3600.0 + *mi * 60.0 + sec + fraction;
}

// Offset in seconds east of GMT, or nullopt on a malformed offset. `present`
// tells whether the text had one.
std::optional<int> readOffset(IsoReader& r, bool& present) {
    present = false;
    if (r.done()) return 0;
    present = true;
    if (r.take('Z')) return 0;
    int sign = r.take('+') ? 1 : r.take('-') ? -1 : 0;
    if (!sign) return std::nullopt;
    auto h = r.digits(2);
    if (!h) return std::nullopt;
    int minutes = 0;
    if (!r.done()) {
        r.take(':');
        auto m = r.digits(2);
        if (!m) return std::nullopt;
        minutes = *m;
    }
    if (*h > 23 || minutes > 59) return std::nullopt;
    return sign * (*h * 3600 + minutes * 60);
}

}  // namespace

std::string Iso8601::format(Date date) {
    return format(date, TimeZone::defaultZone());
}

std::string Iso8601::format(Date date, const TimeZone& zone) {
    // Checked before any cast to an integer: NaN, infinities and far dates
    // have no four-digit year to write.
    constexpr double kFirstLocalSecond = -62135596800.0;  // 0001-01-01T00:00:00
    constexpr double kLastLocalSecond = 253402300799.0;   // 9999-12-31T23:59:59
    const double since1970 = date.timeIntervalSince1970();
    if (!std::isfinite(since1970) || std::abs(since1970) > 1e12) return {};
    const auto writable = [&](double local) {
        return std::floor(local) >= kFirstLocalSecond && std::floor(local) <= kLastLocalSecond;
    };
    int offset = 0;
    double local = localSeconds(date, zone, offset);
    // "+hhmm" has no room for an offset's seconds (St. John's until 1935,
    // every zone's mean time before its standard one), and a local year past
    // 9999 or before 1 has no four digits: the moment is written in GMT
    // instead, which reads back as the same moment everywhere.
    if (offset % 60 != 0 || !writable(local)) {
        offset = 0;
        local = since1970;
    }
    if (!writable(local)) {
        // Just past either end in GMT too (a text "9999-12-31T23:00:00-0500"
        // reads as such a moment): the nearest whole-minute offset a reader
        // takes ("+hhmm" up to 23:59) brings it back into four digits.
        constexpr int kLargestOffset = 23 * 3600 + 59 * 60;
        const double seconds = std::floor(since1970);
        const double past = seconds > kLastLocalSecond ? seconds - kLastLocalSecond : seconds - kFirstLocalSecond;
        const double minutes = std::ceil(std::fabs(past) / 60.0) * 60.0;
        if (minutes > kLargestOffset) return {};
        offset = static_cast<int>(past > 0 ? -minutes : minutes);
        local = since1970 + offset;
    }
    long long seconds = static_cast<long long>(std::floor(local));
    long long ofDay = ((seconds % 86400) + 86400) % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "T%02lld:%02lld:%02lld", ofDay / 3600, ofDay / 60 % 60, ofDay % 60);
    std::string out = dateText(local) + time;
    if (offset == 0) return out + "Z";
    // The sign is written once, so that -03:30 reads "-0330".
    int magnitude = std::abs(offset);
    char zoneText[16];  // room for any int, though offsets stay within a day
    std::snprintf(zoneText, sizeof zoneText, "%c%02d%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
    return out + zoneText;
}

std::optional<Date> Iso8601::parse(std::string_view text) {
    return parse(text, TimeZone::defaultZone());
}

std::optional<Date> Iso8601::parse(std::string_view text, const TimeZone& zone) {
    IsoReader r{text};
    bool extended = false;
    auto date = readDate(r, extended);
    if (!date || !r.take('T')) return std::nullopt;
    auto time = readTime(r, extended);
    if (!time) return std::nullopt;
    bool hasOffset = false;
    auto offset = readOffset(r, hasOffset);
    if (!offset || !r.done()) return std::nullopt;
    double local = static_cast<double>(daysFromCivil(date->year, date->month, date->day)) * 86400.0 + *time;
    if (hasOffset) return Date(local - *offset);
    return fromLocal(local, zone);
}

std::string Iso8601::formatDate(Date date) {
    return formatDate(date, TimeZone::defaultZone());
}

std::string Iso8601::formatDate(Date date, const TimeZone& zone) {
    int offset = 0;
    return dateText(localSeconds(date, zone, offset));
}

std::optional<Date> Iso8601::parseDate(std::string_view text) {
    return parseDate(text, TimeZone::defaultZone());
}

std::optional<Date> Iso8601::parseDate(std::string_view text, const TimeZone& zone) {
    IsoReader r{text};
    bool extended = false;
    auto date = readDate(r, extended);
    if (!date || !extended || !r.done()) return std::nullopt;
    return fromLocal(static_cast<double>(daysFromCivil(date->year, date->month, date->day)) * 86400.0, zone);
}

}  // namespace fnd
