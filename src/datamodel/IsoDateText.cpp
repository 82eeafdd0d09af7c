/*
 * Converts between dates and ISO 8601 text with ICU calendars. Plain days and times without an
 * offset are resolved in the device zone; a time with an offset is read as GMT and the offset then
 * subtracted. Parsing checks fixed character positions and answers nullopt when one does not fit.
 * The device-zone calendar is reused within a thread, so each use must set or clear its time
 * first.
 */
#include "datamodel/IsoDateText.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "foundation/TimeZone.h"

namespace tq {
namespace {

icu::TimeZone* deviceZone() {
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(fnd::TimeZone::defaultZone().name()));
}

// One calendar per thread, set to the device zone on every use so that a
// changed zone is honoured.
icu::Calendar& threadCalendar() {
    thread_local std::unique_ptr<icu::Calendar> calendar;
    if (!calendar) {
        UErrorCode status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(status);
    }
    // The calendar takes ownership of the new zone object and frees the one it held.
    calendar->adoptTimeZone(deviceZone());
    return *calendar;
}

// Reads exactly n ASCII digits and fails when they would run past the end, so callers can probe a
// position without checking the length.
bool digits(const std::string& s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

std::optional<fnd::Date> localDate(int y, int mo, int d, int h, int mi, double sec) {
    // Hour 24 is let through and the lenient calendar carries it to hour 0 of the next day;
    // seconds below 61 leave room for a leap second.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 24 || mi > 59 || sec >= 61) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& cal = threadCalendar();
    // Drops what the last use left behind, including milliseconds, which set() does not touch.
    cal.clear();
    cal.set(y, mo - 1, d, h, mi, 0);
    const UDate ms = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fnd::Date(ms / 1000.0 + sec);
}

}  // namespace

std::string isoStringFromDate(fnd::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& cal = threadCalendar();
    // Floored, not truncated, so times before 1970 fall in the right second: -0.5 becomes -1,
    // which is 23:59:59 in GMT.
    cal.setTime(std::floor(date.timeIntervalSince1970()) * 1000.0, status);
    const int y = cal.get(UCAL_EXTENDED_YEAR, status), mo = cal.get(UCAL_MONTH, status) + 1,
              d = cal.get(UCAL_DATE, status), h = cal.get(UCAL_HOUR_OF_DAY, status),
              mi = cal.get(UCAL_MINUTE, status), s = cal.get(UCAL_SECOND, status);
    const int offset = (cal.get(UCAL_ZONE_OFFSET, status) + cal.get(UCAL_DST_OFFSET, status)) / 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    std::string out = buf;
    if (std::abs(offset) < 60) {
        out += "Z";
    } else {
        // Whole minutes: an offset of -12600 seconds gives 210, written "-0330".
        const int a = std::abs(offset) / 60;
        std::snprintf(buf, sizeof buf, "%c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
        out += buf;
    }
    return out;
}

std::optional<fnd::Date> dateFromIsoString(const std::string& t) {
    int y, mo, d, h, mi, s = 0;
    // Sixteen characters cover "yyyy-MM-ddTHH:mm", so seconds are optional; the length test comes
    // before the fixed positions are read.
    if (!digits(t, 0, 4, y) || t.size() < 16 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi))
        return std::nullopt;
    std::size_t i = 16;
    double fraction = 0;
    if (i < t.size() && t[i] == ':') {
        if (!digits(t, i + 1, 2, s)) return std::nullopt;
        i += 3;
        if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
            double scale = 0.1;
            // ".25" adds 2 * 0.1 and 5 * 0.01.
            for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, scale /= 10) fraction += (t[i] - '0') * scale;
        }
    }
    if (i == t.size()) return localDate(y, mo, d, h, mi, s + fraction);
    int offset = 0;
    if (t[i] == 'Z' && i + 1 == t.size()) {
        offset = 0;
    } else if (t[i] == '+' || t[i] == '-') {
        int oh = 0, om = 0;
        std::size_t j = i + 1;
        if (!digits(t, j, 2, oh)) return std::nullopt;
        j += 2;
        if (j < t.size() && t[j] == ':') ++j;
        if (j < t.size()) {
            if (!digits(t, j, 2, om)) return std::nullopt;
            j += 2;
        }
        if (j != t.size()) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (t[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 24 || mi > 59 || s > 60) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar utc(icu::TimeZone::getGMT()->clone(), status);
    utc.clear();
    utc.set(y, mo - 1, d, h, mi, s);
    const UDate ms = utc.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // "12:00:00+01:00" is noon in GMT less 3600 seconds, so 11:00 GMT.
    return fnd::Date(ms / 1000.0 + fraction - offset);
}

std::optional<fnd::Date> dateFromDayString(const std::string& t) {
    int y, mo, d;
    if (t.size() != 10 || !digits(t, 0, 4, y) || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d))
        return std::nullopt;
    return localDate(y, mo, d, 0, 0, 0);
}

}  // namespace tq
