/*
 * Turns dates into text and back with ICU, using either an explicit pattern or one derived from a
 * date style, a time style and the locale. Changing the pattern, locale or zone drops the built
 * ICU formatters, and the next format or parse that needs them builds them again. Formatting first
 * tries words for nearby days and then falls back to the pattern; parsing reads the pattern only.
 * Where the pattern came from is remembered, because it decides whether a new locale recomputes it
 * and whether relative words may be used.
 */
#include "foundation/DateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include "foundation/Calendar.h"
#include "foundation/detail/IcuDates.h"

namespace fnd {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::Short:
            return icu::DateFormat::kShort;
        case DateFormatter::Style::Medium:
            return icu::DateFormat::kMedium;
        case DateFormatter::Style::Long:
            return icu::DateFormat::kLong;
        case DateFormatter::Style::Full:
            return icu::DateFormat::kFull;
        case DateFormatter::Style::None:
            break;
    }
    return icu::DateFormat::kNone;
}

// Asks ICU for the locale's formatter and reads its pattern back. Two None styles, or a formatter
// that has no pattern to read, give an empty string, which later means no formatter at all.
std::string stylePattern(DateFormatter::Style date, DateFormatter::Style time, const Locale& locale) {
    if (date == DateFormatter::Style::None && time == DateFormatter::Style::None) return {};
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), detail::icuLocale(locale)));
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
    if (!simple) return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return detail::fromIcu(pattern);
}

// Two-digit years resolve into the 100 years starting 80 years before now, with
// now read from the clock so that tests on a manual clock agree.
constexpr double kTwoDigitYearLookBack = 80.0 * 365.2425 * 86400.0;

}  // namespace

// Either pointer may be null: the pattern was empty, ICU refused it, or no separate time part is
// needed.
struct DateFormatter::Cache {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::SimpleDateFormat> timeOnly;  // relative formatting's time part
};

DateFormatter::DateFormatter() : zone_(TimeZone::defaultZone()), locale_(Locale::current()) {}
DateFormatter::~DateFormatter() = default;

void DateFormatter::invalidate() {
    cache_.reset();
}

void DateFormatter::rebuildFromStyles() {
    pattern_ = stylePattern(dateStyle_, timeStyle_, locale_);
    patternFromStyles_ = true;
    invalidate();
}

// An explicit pattern also switches relative words off, since relativeText needs a pattern from
// styles. Setting either style later replaces it.
void DateFormatter::setPattern(std::string pattern) {
    pattern_ = std::move(pattern);
    patternFromStyles_ = false;
    invalidate();
}

void DateFormatter::setDateStyle(Style style) {
    dateStyle_ = style;
    rebuildFromStyles();
}

void DateFormatter::setTimeStyle(Style style) {
    timeStyle_ = style;
    rebuildFromStyles();
}

std::string DateFormatter::patternFromTemplate(std::string_view skeleton, const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(detail::icuLocale(locale), status));
    if (U_FAILURE(status)) return {};
    icu::UnicodeString best = generator->getBestPattern(detail::toIcu(skeleton), status);
    if (U_FAILURE(status)) return {};
    return detail::fromIcu(best);
}

// The template is resolved once, for the current locale. The result counts as an explicit pattern,
// so a later setLocale keeps it as it is.
void DateFormatter::setPatternFromTemplate(std::string_view skeleton) {
    setPattern(patternFromTemplate(skeleton, locale_));
}

void DateFormatter::setTimeZone(TimeZone zone) {
    zone_ = std::move(zone);
    // The pattern does not depend on the zone, but the built formatters carry it and must be made
    // again.
    invalidate();
}

void DateFormatter::setLocale(Locale locale) {
    // The same locale again changes nothing (the pattern from styles would be
    // the same), so the formatter built for it is kept.
    if (locale == locale_) return;
    locale_ = std::move(locale);
    if (patternFromStyles_) {
        rebuildFromStyles();
    } else {
        invalidate();
    }
}

void DateFormatter::setDoesRelativeFormatting(bool relative) {
    // Nothing is invalidated, because the flag is read on each format call and the cached
    // formatters do not depend on it.
    relative_ = relative;
}

// Builds the formatters on first use, even from const methods. A failed build is cached as null
// too, and is not tried again until a setter invalidates.
DateFormatter::Cache& DateFormatter::cache() const {
    if (cache_) return *cache_;
    cache_ = std::make_unique<Cache>();
    auto make = [this](const std::string& pattern) -> std::unique_ptr<icu::SimpleDateFormat> {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(detail::toIcu(pattern),
                                                              detail::icuLocale(locale_), status);
        if (U_FAILURE(status)) return nullptr;
        format->setTimeZone(detail::icuZone(zone_));
        // Strict parsing refuses fields out of range, such as month 13, instead of rolling them
        // over into the next year.
        format->setLenient(false);
        // The window is fixed when the formatter is built. Built in mid-2024 it starts in
        // mid-1944, so 50 is read as 1950 and 30 as 2030.
        format->set2DigitYearStart(detail::toUDate(Date::now().byAdding(-kTwoDigitYearLookBack)), status);
        return format;
    };
    if (!pattern_.empty()) cache_->format = make(pattern_);
    if (patternFromStyles_ && timeStyle_ != Style::None) {
        cache_->timeOnly = make(stylePattern(Style::None, timeStyle_, locale_));
    }
    return *cache_;
}

// Answers nothing whenever the ordinary pattern should be used instead, which format takes as its
// signal to go on.
std::optional<std::string> DateFormatter::relativeText(Date date) const {
    if (!relative_ || !patternFromStyles_ || dateStyle_ == Style::None) return std::nullopt;
    Calendar calendar(zone_, locale_);
    Date now = Date::now();
    // Counts calendar days in the formatter's zone, not spans of 24 hours: from 23:50 to 00:10 the
    // next day is 1, though only 20 minutes pass.
    long long days = calendar.ordinalDayInEra(date) - calendar.ordinalDayInEra(now);
    UDateDirection direction;
    switch (days) {
        case -2:
            direction = UDAT_DIRECTION_LAST_2;
            break;
        case -1:
            direction = UDAT_DIRECTION_LAST;
            break;
        case 0:
            direction = UDAT_DIRECTION_THIS;
            break;
        case 1:
            direction = UDAT_DIRECTION_NEXT;
            break;
        case 2:
            direction = UDAT_DIRECTION_NEXT_2;
            break;
        default:
            return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter words(detail::icuLocale(locale_), nullptr, UDAT_STYLE_LONG,
                                         UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    icu::UnicodeString day;
    words.format(direction, UDAT_ABSOLUTE_DAY, day, status);
    // Locales without a word for two days away write the date itself.
    if (U_FAILURE(status) || day.isEmpty()) return std::nullopt;
    if (timeStyle_ == Style::None) return detail::fromIcu(day);

    const auto* timeOnly = cache().timeOnly.get();
    // Without a usable time formatter the day word stands alone.
    if (!timeOnly) return detail::fromIcu(day);
    icu::UnicodeString time;
    timeOnly->format(detail::toUDate(date), time);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(detail::icuLocale(locale_), status));
    if (U_FAILURE(status)) return std::nullopt;
    // The locale's glue of a date and a time, "{1}, {0}" in en_US ({1} the date).
    icu::UnicodeString glue = generator->getDateTimeFormat();
    // With "{1}, {0}", the day "Tomorrow" and the time "3:00 PM", the result is "Tomorrow, 3:00
    // PM".
    glue.findAndReplace("{1}", day);
    glue.findAndReplace("{0}", time);
    return detail::fromIcu(glue);
}

std::string DateFormatter::format(Date date) const {
    if (auto relative = relativeText(date)) return *relative;
    const auto* format = cache().format.get();
    // An empty or refused pattern formats as an empty string.
    if (!format) return {};
    icu::UnicodeString out;
    format->format(detail::toUDate(date), out);
    return detail::fromIcu(out);
}

std::optional<Date> DateFormatter::parse(std::string_view text) const {
    const auto* format = cache().format.get();
    if (!format || text.empty()) return std::nullopt;
    icu::UnicodeString input = detail::toIcu(text);
    icu::ParsePosition position(0);
    double millis = format->parse(input, position);
    // The whole text must be used up: with the pattern "yyyy", "2024x" stops at index 4 of 5 and
    // gives no date.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return detail::fromUDate(millis);
}

}  // namespace fnd
