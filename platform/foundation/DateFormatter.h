#pragma once
// Turns dates into text and back, by a UTS #35 pattern or by date and time
// styles, in a time zone and locale.
//
// A formatter is stateful on purpose: every attribute keeps its value until it is
// set again, and callers that share one formatter see what the previous caller
// left. The pattern in force is whichever was set last: setting a style (or the
// locale while styles are in force) rebuilds the pattern from the styles, and
// setting a pattern or template afterwards replaces it.
//
// Not thread-safe: use one formatter from one thread at a time (callers that share
// one guard it). A new formatter takes the current locale and the device zone.
//
// Parsing is strict, as the host platform's formatters are: the whole text must
// match the pattern. Style patterns of ICU 72 put U+202F (narrow no-break space)
// before AM/PM in en_US, so "2:05 PM" typed with a plain space does not parse with
// a time style; explicit patterns with a plain space are unaffected.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

namespace fnd {

class DateFormatter {
  public:
    enum class Style { None, Short, Medium, Long, Full };

    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // Pattern and styles (see above for which wins).
    const std::string& pattern() const { return pattern_; }
    void setPattern(std::string pattern);
    Style dateStyle() const { return dateStyle_; }
    void setDateStyle(Style style);
    Style timeStyle() const { return timeStyle_; }
    void setTimeStyle(Style style);
    // Sets the locale's best pattern for a skeleton of fields: "yyyyMMMd hh:mm"
    // gives "MMM d, yyyy, hh:mm a" in en_US.
    void setPatternFromTemplate(std::string_view skeleton);
    static std::string patternFromTemplate(std::string_view skeleton, const Locale& locale);

    // Zone and locale.
    const TimeZone& timeZone() const { return zone_; }
    void setTimeZone(TimeZone zone);
    const Locale& locale() const { return locale_; }
    void setLocale(Locale locale);

    // With a date style in force, the days around today (read from fnd::Clock)
    // are written as "Today", "Yesterday", "Tomorrow" in the locale's language,
    // followed by the time when a time style is set too. Parsing is unaffected.
    bool doesRelativeFormatting() const { return relative_; }
    void setDoesRelativeFormatting(bool relative);

    // Operations. An empty pattern writes "" and parses nothing.
    std::string format(Date date) const;
    std::optional<Date> parse(std::string_view text) const;

  private:
    struct Cache;
    void rebuildFromStyles();
    void invalidate();
    Cache& cache() const;
    std::optional<std::string> relativeText(Date date) const;

    std::string pattern_;
    Style dateStyle_ = Style::None;
    Style timeStyle_ = Style::None;
    bool patternFromStyles_ = false;
    bool relative_ = false;
    TimeZone zone_;
    Locale locale_;
    mutable std::unique_ptr<Cache> cache_;
};

}  // namespace fnd
