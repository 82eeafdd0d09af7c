#pragma once
// ISO 8601 date-time text, as the store and the sync stream exchange it.
//
// Writing gives "yyyy-MM-dd'T'HH:mm:ss" in a zone (the device zone unless given),
// then "Z" when the zone is at GMT at that moment, else the signed offset
// "+hhmm" / "-hhmm". Fractions of a second are dropped. Where the zone's offset
// has seconds (local mean times of old dates: St. John's in 1930 was -2:30:52)
// or the local year is outside 1...9999 (9999-12-31T23:00Z east of GMT), the
// text is GMT's, with "Z"; a moment past year 9999 or before year 1 in GMT
// too (as a text such as "9999-12-31T23:00:00-0500" reads) takes the nearest
// whole-minute offset that gives it four digits. So every text this reads has
// a written form, and every text reads back as the moment written, in every
// zone. A date that is not finite, or further than 23:59 from years
// 1...9999, is refused: its text is empty.
//
// Reading takes any ISO 8601 date-time with a "T": extended or basic form
// ("2024-03-10T09:05:00", "20240310T090500"), minutes or seconds, a fraction of a
// second with "." or ",", and an optional offset "Z", "+hh", "+hh:mm" or "+hhmm".
// A text without an offset is local time in the given zone. Anything else,
// including fields out of range, gives no date.
//
// Every function is safe to call from any thread at once: no state is shared.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/TimeZone.h"

namespace fnd {

class Iso8601 {
  public:
    static std::string format(Date date);
    static std::string format(Date date, const TimeZone& zone);
    static std::optional<Date> parse(std::string_view text);
    static std::optional<Date> parse(std::string_view text, const TimeZone& zone);

    // The date-only form "yyyy-MM-dd": the calendar day in the zone, and its
    // midnight when read.
    static std::string formatDate(Date date);
    static std::string formatDate(Date date, const TimeZone& zone);
    static std::optional<Date> parseDate(std::string_view text);
    static std::optional<Date> parseDate(std::string_view text, const TimeZone& zone);
};

}  // namespace fnd
