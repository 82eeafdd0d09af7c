#include "foundation/NumberFormatter.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <mutex>

#include "foundation/detail/IcuDates.h"

namespace fnd {

struct NumberFormatter::Icu {
    // ICU promises thread-safe formatting for some of its formatters only (not
    // for rule-based ones), so calls through one formatter take turns.
    std::mutex use;
    // Owns the formatter; `decimal` only points at it, so the two are replaced together.
    std::unique_ptr<icu::NumberFormat> format;
    icu::DecimalFormat* decimal = nullptr;  // the same object when it is one
};

NumberFormatter::NumberFormatter() : locale_(Locale::current()) {
    rebuild();
}
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::rebuild() {
    auto built = std::make_unique<Icu>();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& locale = detail::icuLocale(locale_);
    switch (style_) {
        case Style::None:
            // The formatter takes ownership of the symbols passed by pointer. The pattern "#"
            // gives neither fraction digits nor grouping.
            built->format = std::make_unique<icu::DecimalFormat>(
                icu::UnicodeString(u"#"), new icu::DecimalFormatSymbols(locale, status), status);
            break;
        case Style::Decimal:
            built->format.reset(icu::NumberFormat::createInstance(locale, UNUM_DECIMAL, status));
            break;
        case Style::Currency:
            built->format.reset(icu::NumberFormat::createInstance(locale, UNUM_CURRENCY, status));
            break;
        case Style::Percent:
            built->format.reset(icu::NumberFormat::createInstance(locale, UNUM_PERCENT, status));
            break;
        case Style::SpellOut:
            built->format = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, locale, status);
            break;
    }
    if (U_FAILURE(status) || !built->format) {
        // Only a broken ICU data set gets here; fall back to plain digits.
        status = U_ZERO_ERROR;
        built->format = std::make_unique<icu::DecimalFormat>(icu::UnicodeString(u"#"), status);
    }
    // Null for spell-out, whose rule-based class is no DecimalFormat; hence the null checks in
    // applyAttributes() and the getters.
    built->decimal = dynamic_cast<icu::DecimalFormat*>(built->format.get());
    // Must come before applyAttributes(), which works on whatever icu_ holds.
    icu_ = std::move(built);
    applyAttributes();
}

void NumberFormatter::applyAttributes() {
    icu::DecimalFormat* d = icu_->decimal;
    if (!d) return;
    UErrorCode status = U_ZERO_ERROR;
    // The pattern goes first because it sets digit counts and grouping itself, and the explicit
    // settings below must win. With "##0.00" and a stored maximum of 3, the pattern sets two
    // digits and the maximum then rises to 3, whichever setter was called first.
    if (positiveFormat_) {
        d->applyPattern(detail::toIcu(*positiveFormat_), status);
        status = U_ZERO_ERROR;
    }
    if (currencySymbol_) {
        // Changed in a copy, as ICU hands out its symbols read-only.
        icu::DecimalFormatSymbols symbols(*d->getDecimalFormatSymbols());
        symbols.setSymbol(icu::DecimalFormatSymbols::kCurrencySymbol, detail::toIcu(*currencySymbol_));
        d->setDecimalFormatSymbols(symbols);
    }
    // Maximum before minimum and the reverse on the way down keep ICU from
    // clamping one to the other's old value.
    if (maxFraction_) d->setMaximumFractionDigits(*maxFraction_);
    // From a style's 0 to 3 digits to a wanted 4 to 6, the maximum is already 6 here, so a minimum
    // of 4 fits below it.
    if (minFraction_) d->setMinimumFractionDigits(*minFraction_);
    if (maxFraction_) d->setMaximumFractionDigits(*maxFraction_);
    if (significant_) d->setSignificantDigitsUsed(*significant_);
    if (maxSignificant_) d->setMaximumSignificantDigits(*maxSignificant_);
    if (minSignificant_) d->setMinimumSignificantDigits(*minSignificant_);
    if (maxSignificant_) d->setMaximumSignificantDigits(*maxSignificant_);
    if (grouping_) d->setGroupingUsed(*grouping_);
    // Mode and increment are written on every pass, set or not, so a fresh formatter or a new
    // pattern cannot bring in its own.
    switch (rounding_) {
        case Rounding::HalfEven:
            d->setRoundingMode(icu::DecimalFormat::kRoundHalfEven);
            break;
        case Rounding::HalfDown:
            d->setRoundingMode(icu::DecimalFormat::kRoundHalfDown);
            break;
        case Rounding::HalfUp:
            d->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
            break;
    }
    // Zero turns stepping off; a step of 0.25 makes 1.30 come out as 1.25.
    d->setRoundingIncrement(increment_ > 0 ? increment_ : 0.0);
}

void NumberFormatter::setStyle(Style style) {
    style_ = style;
    // Cleared before rebuild(), which would otherwise apply them to the new style. This happens
    // even if the style is unchanged, so setting it again restores its defaults.
    minFraction_.reset();
    maxFraction_.reset();
    minSignificant_.reset();
    maxSignificant_.reset();
    significant_.reset();
    grouping_.reset();
    positiveFormat_.reset();
    rebuild();
}

void NumberFormatter::setLocale(Locale locale) {
    if (locale == locale_) return;  // every attribute is kept either way
    locale_ = std::move(locale);
    rebuild();
}

int NumberFormatter::minimumFractionDigits() const {
    return icu_->decimal ? icu_->decimal->getMinimumFractionDigits() : 0;
}
void NumberFormatter::setMinimumFractionDigits(int digits) {
    minFraction_ = std::max(0, digits);
    // The later call wins: with a stored maximum of 2, a minimum of 4 raises the maximum to 4. The
    // stored pair thus never crosses.
    if (maxFraction_ && *maxFraction_ < *minFraction_) maxFraction_ = minFraction_;
    applyAttributes();
}
int NumberFormatter::maximumFractionDigits() const {
    return icu_->decimal ? icu_->decimal->getMaximumFractionDigits() : 0;
}
void NumberFormatter::setMaximumFractionDigits(int digits) {
    maxFraction_ = std::max(0, digits);
    // The mirror case: with a stored minimum of 3, a maximum of 1 lowers the minimum to 1.
    if (minFraction_ && *minFraction_ > *maxFraction_) minFraction_ = maxFraction_;
    applyAttributes();
}

bool NumberFormatter::usesSignificantDigits() const {
    return icu_->decimal && icu_->decimal->areSignificantDigitsUsed();
}
void NumberFormatter::setUsesSignificantDigits(bool uses) {
    significant_ = uses;
    applyAttributes();
}
int NumberFormatter::minimumSignificantDigits() const {
    return icu_->decimal ? icu_->decimal->getMinimumSignificantDigits() : 0;
}
void NumberFormatter::setMinimumSignificantDigits(int digits) {
    minSignificant_ = std::max(1, digits);
    if (maxSignificant_ && *maxSignificant_ < *minSignificant_) maxSignificant_ = minSignificant_;
    // Giving a count also switches significant digits on, even after they were turned off.
    significant_ = true;
    applyAttributes();
}
int NumberFormatter::maximumSignificantDigits() const {
    return icu_->decimal ? icu_->decimal->getMaximumSignificantDigits() : 0;
}
void NumberFormatter::setMaximumSignificantDigits(int digits) {
    maxSignificant_ = std::max(1, digits);
    if (minSignificant_ && *minSignificant_ > *maxSignificant_) minSignificant_ = maxSignificant_;
    significant_ = true;
    applyAttributes();
}

void NumberFormatter::setRoundingMode(Rounding mode) {
    rounding_ = mode;
    applyAttributes();
}
void NumberFormatter::setRoundingIncrement(double increment) {
    // Negative steps and NaN both fail the comparison and become 0, meaning no step.
    increment_ = increment > 0 ? increment : 0;
    applyAttributes();
}

bool NumberFormatter::usesGroupingSeparator() const {
    return icu_->decimal && icu_->decimal->isGroupingUsed();
}
void NumberFormatter::setUsesGroupingSeparator(bool uses) {
    grouping_ = uses;
    applyAttributes();
}

std::string NumberFormatter::currencySymbol() const {
    // Tested for being set, not for being non-empty, so a chosen "" is answered as it is.
    if (currencySymbol_) return *currencySymbol_;
    return locale_.currencySymbol();
}
void NumberFormatter::setCurrencySymbol(std::string symbol) {
    currencySymbol_ = std::move(symbol);
    applyAttributes();
}

std::string NumberFormatter::positiveFormat() const {
    if (!icu_->decimal) return {};
    icu::UnicodeString pattern;
    icu_->decimal->toPattern(pattern);
    std::string text = detail::fromIcu(pattern);
    // ICU writes the pattern from its current state, which may differ from the text that was set.
    // A negative part follows a semicolon, so "0.00;(0.00)" gives "0.00"; without a semicolon,
    // find() answers npos and the whole text stays.
    return text.substr(0, text.find(';'));
}
void NumberFormatter::setPositiveFormat(std::string pattern) {
    positiveFormat_ = std::move(pattern);
    applyAttributes();
}

std::string NumberFormatter::format(double value) const {
    icu::UnicodeString out;
    std::lock_guard lock(icu_->use);
    icu_->format->format(value, out);
    return detail::fromIcu(out);
}

std::optional<double> NumberFormatter::parse(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    icu::UnicodeString input = detail::toIcu(text);
    icu::Formattable result;
    icu::ParsePosition position(0);
    std::lock_guard lock(icu_->use);
    icu_->format->parse(input, result, position);
    // The whole text must be used up: "12kg" stops at index 2 of 4 and gives nothing. Both numbers
    // count UTF-16 units.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU may have stored an integer; getDouble() converts it and reports an error for anything
    // not numeric.
    double value = result.getDouble(status);
    if (U_FAILURE(status)) return std::nullopt;
    return value;
}

}  // namespace fnd
