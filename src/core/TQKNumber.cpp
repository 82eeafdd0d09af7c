/*
 * Formats numbers as display text through one formatter per kind, made on first use and kept in a
 * shared table. The lock covers finding or making a formatter, not the formatting itself. A
 * formatter keeps the locale it was made in until resetForTesting empties the table.
 */
#include "core/TQKNumber.h"

#include <array>
#include <memory>
#include <mutex>

#include "foundation/NumberFormatter.h"

namespace tq {

namespace {

using fnd::NumberFormatter;

// The values index the table and kKinds is its size, so a new kind goes before kKinds and needs a
// case in make.
enum Kind { kPercent, kDecimal, kCurrency, kInt, kWord, kKinds };

struct Formatters {
    std::mutex mutex;
    std::array<std::shared_ptr<NumberFormatter>, kKinds> formatters;
};

Formatters& shared() {
    static Formatters* formatters = new Formatters();  // lives for the process
    return *formatters;
}

std::shared_ptr<NumberFormatter> make(Kind kind) {
    auto f = std::make_shared<NumberFormatter>();  // in the current locale
    switch (kind) {
    case kPercent:
        f->setStyle(NumberFormatter::Style::Percent);
        f->setMaximumFractionDigits(2);
        break;
    case kDecimal:
        f->setStyle(NumberFormatter::Style::Decimal);
        f->setMaximumFractionDigits(2);
        // Ties go to the even digit: 0.125 gives 0.12.
        f->setRoundingMode(NumberFormatter::Rounding::HalfEven);
        break;
    case kCurrency:
        f->setStyle(NumberFormatter::Style::Currency);
        break;
    case kInt:
        f->setStyle(NumberFormatter::Style::Decimal);
        f->setMaximumFractionDigits(0);
        // Ties go up here, so 2.5 gives 3, where half-even would give 2.
        f->setRoundingMode(NumberFormatter::Rounding::HalfUp);
        break;
    case kWord:
        f->setStyle(NumberFormatter::Style::SpellOut);
        break;
    case kKinds:
        break;
    }
    return f;
}

// Configured once, then only read: formatting happens outside the lock.
std::string format(Kind kind, double value) {
    std::shared_ptr<NumberFormatter> f;
    {
        Formatters& s = shared();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto& slot = s.formatters[kind];
        if (!slot) slot = make(kind);
        // This copy shares ownership, so the formatter outlives a resetForTesting that empties the
        // slot during formatting.
        f = slot;
    }
    return f->format(value);
}

}  // namespace

std::string TQKNumber::percentString(double value) { return format(kPercent, value); }
std::string TQKNumber::decimalString(double value) { return format(kDecimal, value); }
std::string TQKNumber::currencyString(double value) { return format(kCurrency, value); }
std::string TQKNumber::intString(double value) { return format(kInt, value); }
std::string TQKNumber::wordString(double value) { return format(kWord, value); }
// Any value other than zero counts as yes, negative numbers and NaN included.
std::string TQKNumber::boolString(double value) { return value != 0 ? "Yes" : "No"; }

// Codes outside 0 to 3 give no text, which callers can tell from an empty string.
std::optional<std::string> TQKNumber::stringForKeypadFormat(double value, int code) {
    switch (code) {
    case 0: return intString(value);
    case 1: return decimalString(value);
    case 2: return currencyString(value);
    case 3: return percentString(value);
    default: return std::nullopt;
    }
}

void TQKNumber::resetForTesting() {
    Formatters& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& f : s.formatters) f.reset();
}

}  // namespace tq
