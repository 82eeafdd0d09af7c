#pragma once
// Turns numbers into text and back in a style and locale.
//
// A formatter is stateful, and the order of setting matters, as with ICU's own
// formatters: setting the style starts from that style's defaults, dropping the
// fraction digits, significant digits, grouping and positive format set before
// it. The locale, rounding mode, rounding increment and currency symbol survive a
// style change. Changing the locale keeps every attribute.
//
// Not thread-safe while being configured; once no longer changed, a formatter
// may format and parse from several threads at once. A new formatter has no style and the current
// locale.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Locale.h"

namespace fnd {

class NumberFormatter {
  public:
    enum class Style {
        None,      // whole numbers, no grouping: "1234"
        Decimal,   // "1,234.568" (at most 3 fraction digits)
        Currency,  // "$1,234.57"
        Percent,   // 0.25 -> "25%"
        SpellOut,  // 42 -> "forty-two"
    };
    enum class Rounding {
        HalfEven,  // ties to the even neighbour (the default)
        HalfDown,  // ties toward zero
        HalfUp,    // ties away from zero
    };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // Style and locale.
    Style style() const { return style_; }
    void setStyle(Style style);
    const Locale& locale() const { return locale_; }
    void setLocale(Locale locale);

    // Digits (ignored by SpellOut).
    int minimumFractionDigits() const;
    void setMinimumFractionDigits(int digits);
    int maximumFractionDigits() const;
    void setMaximumFractionDigits(int digits);
    bool usesSignificantDigits() const;
    void setUsesSignificantDigits(bool uses);
    int minimumSignificantDigits() const;
    void setMinimumSignificantDigits(int digits);
    int maximumSignificantDigits() const;
    void setMaximumSignificantDigits(int digits);

    // Rounding: the mode at ties, and a step to round to (0: none).
    Rounding roundingMode() const { return rounding_; }
    void setRoundingMode(Rounding mode);
    double roundingIncrement() const { return increment_; }
    void setRoundingIncrement(double increment);

    // Grouping, currency symbol and pattern.
    bool usesGroupingSeparator() const;
    void setUsesGroupingSeparator(bool uses);
    // The locale's symbol unless set; "" writes currencies without one.
    std::string currencySymbol() const;
    void setCurrencySymbol(std::string symbol);
    // A UTS #35 number pattern for positive numbers: "##0.00". Negative numbers
    // take it with a minus sign.
    std::string positiveFormat() const;
    void setPositiveFormat(std::string pattern);

    // Operations. Text that is not a whole number in this formatter's form
    // parses to nothing.
    std::string format(double value) const;
    std::optional<double> parse(std::string_view text) const;

  private:
    struct Icu;
    void rebuild();
    void applyAttributes();

    Style style_ = Style::None;
    Locale locale_;
    Rounding rounding_ = Rounding::HalfEven;
    double increment_ = 0;
    std::optional<std::string> currencySymbol_;
    // Attributes that a style change resets.
    std::optional<int> minFraction_, maxFraction_, minSignificant_, maxSignificant_;
    std::optional<bool> significant_, grouping_;
    std::optional<std::string> positiveFormat_;
    std::unique_ptr<Icu> icu_;
};

}  // namespace fnd
