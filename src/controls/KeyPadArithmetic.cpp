#include "controls/KeyPadArithmetic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "foundation/Text.h"

namespace tq::keypad {

namespace {

constexpr std::int64_t kKeyPadMax = std::numeric_limits<std::int64_t>::max();
// The most digits a key makes an amount: every amount of 15 digits reads
// back exactly from the double a number field keeps it in.
constexpr std::int64_t kMaxKeyedUnits = 999'999'999'999'999;

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && fnd::text::isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && fnd::text::isAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> wholeAfterKey(std::string_view oldText, std::string_view keyText) {
    std::string next(oldText);
    next += keyText;
    const auto digits = std::count_if(next.begin(), next.end(), isDigitChar);
    if (digits > 15) return std::nullopt;
    return next;
}

std::optional<std::int64_t> readAmount(std::string_view text, Decimals decimals) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string_view whole = text;
    std::string_view fraction;
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    for (char c : whole)
        if (!isDigitChar(c)) return std::nullopt;
    for (char c : fraction)
        if (!isDigitChar(c)) return std::nullopt;

    // Accumulate the magnitude in units, as unsigned so the most negative
    // amount still fits; the first dropped fraction digit rounds.
    const std::uint64_t limit = negative ? std::uint64_t(kKeyPadMax) + 1 : std::uint64_t(kKeyPadMax);
    std::uint64_t units = 0;
    const auto push = [&](int digit) {
        if (units > (limit - std::uint64_t(digit)) / 10) return false;
        units = units * 10 + std::uint64_t(digit);
        return true;
    };
    for (char c : whole)
        if (!push(c - '0')) return std::nullopt;
    for (int i = 0; i < decimals; ++i) {
        const int digit = std::size_t(i) < fraction.size() ? fraction[std::size_t(i)] - '0' : 0;
        if (!push(digit)) return std::nullopt;
    }
    if (fraction.size() > std::size_t(decimals) && fraction[std::size_t(decimals)] >= '5') {
        if (units == limit) return std::nullopt;
        ++units;
    }
    if (negative) return units == std::uint64_t(kKeyPadMax) + 1 ? std::numeric_limits<std::int64_t>::min()
                                                                 : -std::int64_t(units);
    return std::int64_t(units);
}

std::string writeAmount(std::int64_t amount, Decimals decimals) {
    const bool negative = amount < 0;
    std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(amount) : std::uint64_t(amount);
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::string fraction = std::to_string(magnitude % scale);
    fraction.insert(0, std::size_t(decimals) - fraction.size(), '0');
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / scale);
    if (decimals > 0) text += "." + fraction;
    return text;
}

std::optional<std::string> amountAfterKey(std::string_view oldText, std::string_view keyText, Decimals decimals) {
    const std::int64_t key = readAmount(keyText, 0).value_or(0);
    std::int64_t result = key;
    if (const auto old = readAmount(oldText, decimals)) {
        // The key's digit joins the amount's digits: a negative amount (its
        // text's sign, so "-0.00" too) grows away from zero like a positive one.
        const std::string_view trimmed = trimBlanks(oldText);
        const bool negative = !trimmed.empty() && trimmed.front() == '-';
        std::int64_t shifted = 0;
        if (__builtin_mul_overflow(*old, std::int64_t(10), &shifted)) return std::nullopt;
        if (negative ? __builtin_sub_overflow(shifted, key, &result) : __builtin_add_overflow(shifted, key, &result))
            return std::nullopt;
    }
    if (result > kMaxKeyedUnits || result < -kMaxKeyedUnits) return std::nullopt;
    return writeAmount(result, decimals);
}

std::string amountAfterBackspace(std::string_view text, Decimals decimals) {
    return writeAmount(readAmount(text, decimals).value_or(0) / 10, decimals);
}

float leadingFloat(std::string_view text) {
    while (!text.empty() && fnd::text::isAsciiSpace(text.front())) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large for a float: it exceeds every maximum.
        const bool negative = !text.empty() && text.front() == '-';
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return result.ec == std::errc() ? value : 0.0f;
}

bool aboveMaximum(std::string_view text, float maximum, Decimals decimals) {
    const auto amount = readAmount(text, decimals);
    if (!amount) return leadingFloat(text) > maximum;
    // The maximum as the number it was set as: the shortest decimal that
    // reads back as the float (2.3, where the float itself is 2.2999999523),
    // so an amount equal to it is not above it.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, maximum, std::chars_format::fixed);
    if (written.ec != std::errc()) return leadingFloat(text) > maximum;
    std::string_view digits(buffer, std::size_t(written.ptr - buffer));
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    // The maximum in units, toward zero, and whether digits were cut off.
    std::int64_t units = 0;
    bool cut = false;
    int fractionDigits = -1;  // none before the point
    for (const char c : digits) {
        if (c == '.') {
            fractionDigits = 0;
            continue;
        }
        if (fractionDigits >= decimals) {
            cut |= c != '0';
            continue;
        }
        if (fractionDigits >= 0) ++fractionDigits;
        // A maximum beyond the amount range: every amount is below a positive one, above a negative one.
        if (__builtin_mul_overflow(units, std::int64_t(10), &units) ||
            __builtin_add_overflow(units, std::int64_t(c - '0'), &units))
            return negative;
    }
    for (int i = std::max(fractionDigits, 0); i < decimals; ++i)
        if (__builtin_mul_overflow(units, std::int64_t(10), &units)) return negative;
    // The amount is above the maximum when above its floor in units.
    const std::int64_t floor = negative ? -units - (cut ? 1 : 0) : units;
    return *amount > floor;
}

}  // namespace tq::keypad
