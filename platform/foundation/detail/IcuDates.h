#pragma once
// Private to the date, calendar and formatter sources: the ICU objects behind
// the public value types, and UTF-8 <-> ICU string conversion. Never included by
// a public header.
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

namespace fnd {

struct TimeZone::Impl {
    std::unique_ptr<const icu::TimeZone> zone;
    std::string name;
};

struct Locale::Impl {
    icu::Locale locale;
    std::string identifier;
};

namespace detail {

inline icu::UnicodeString toIcu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string fromIcu(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

inline double toUDate(Date d) {
    return d.timeIntervalSince1970() * 1000.0;
}
inline Date fromUDate(double millis) {
    return Date(millis / 1000.0);
}

inline const icu::TimeZone& icuZone(const TimeZone& z) {
    return *z.impl().zone;
}
inline const icu::Locale& icuLocale(const Locale& l) {
    return l.impl().locale;
}

}  // namespace detail
}  // namespace fnd
