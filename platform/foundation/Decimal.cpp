/*
 * Parses, converts and orders decimal numbers held as text. Input is split into a bare digit
 * string and a power of ten, and canonical() turns the pair into the single spelling each value
 * may have. Equality and isZero() compare that text directly, so whatever builds a Decimal must
 * supply canonical text. Doubles take the same path through the parser, while ordering works on
 * the digits and never rounds.
 */
#include "foundation/Decimal.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/Text.h"

namespace fnd {

namespace {

// Builds the canonical text from a sign, a digit string and a decimal exponent.
std::string canonical(bool negative, std::string digits, long exponent) {
    // value = digits * 10^exponent
    std::size_t first = digits.find_first_not_of('0');
    // Zero drops its sign and fraction here, so "-0.00" and "0" become equal.
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    // Only fraction zeros go: 1250 with exponent -2 becomes 125 with -1, while 100 with exponent 0
    // keeps both zeros.
    while (exponent < 0 && !digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    std::string out;
    if (exponent >= 0) {
        out = digits + std::string(static_cast<std::size_t>(exponent), '0');
    } else {
        std::size_t frac = static_cast<std::size_t>(-exponent);
        // Pads until one digit is left before the point: "5" with exponent -3 becomes "0005", then
        // "0.005".
        if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
        out = digits.substr(0, digits.size() - frac) + "." + digits.substr(digits.size() - frac);
    }
    return negative ? "-" + out : out;
}

}  // namespace

std::optional<Decimal> Decimal::fromString(const std::string& text) {
    std::size_t i = 0, n = text.size();
    while (i < n && fnd::text::isAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    long exponent = 0;
    bool any = false;
    for (; i < n && fnd::text::isAsciiDigit(text[i]); ++i) digits += text[i], any = true;
    if (i < n && text[i] == '.') {
        for (++i; i < n && fnd::text::isAsciiDigit(text[i]); ++i) digits += text[i], --exponent, any = true;
    }
    if (!any) return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        long e = 0;
        bool edigits = false;
        for (; i < n && fnd::text::isAsciiDigit(text[i]); ++i) {
            // Further digits are consumed but not added, so e stays at 999999 or less and cannot
            // overflow.
            if (e < 100000) e = e * 10 + (text[i] - '0');
            edigits = true;
        }
        if (!edigits) return std::nullopt;
        exponent += eneg ? -e : e;
    }
    while (i < n && fnd::text::isAsciiSpace(text[i])) ++i;
    if (i != n) return std::nullopt;
    // Limits the zeros canonical() may have to write. Fraction digits count too, so 401 of them
    // without an exponent are refused.
    if (exponent > 400 || exponent < -400) return std::nullopt;
    return Decimal(canonical(negative, digits, exponent));
}

Decimal Decimal::fromDouble(double v) {
    // The shortest text that reads back as the same double, whatever the C
    // locale; NaN and infinities have no decimal form and give 0.
    if (!std::isfinite(v)) return Decimal();
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    auto d = fromString(std::string(buf, res.ptr));
    return d ? *d : Decimal();
}

Decimal Decimal::fromInteger(long long v) { return Decimal(std::to_string(v)); }

double Decimal::doubleValue() const {
    double d = 0;
    auto res = std::from_chars(text_.data(), text_.data() + text_.size(), d);
    // On this error from_chars leaves d unchanged, so overflow and underflow are told apart by the
    // leading digit.
    if (res.ec == std::errc::result_out_of_range) {
        bool negative = text_[0] == '-';
        bool large = text_[negative ? 1 : 0] != '0';  // canonical: "0.000…" is tiny
        if (!large) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return d;
}

int Decimal::compare(const Decimal& other) const {
    bool an = text_[0] == '-', bn = other.text_[0] == '-';
    if (an != bn) return an ? -1 : 1;
    auto magnitude = [](const std::string& s, bool neg) {
        std::string m = neg ? s.substr(1) : s;
        auto dot = m.find('.');
        std::string ip = dot == std::string::npos ? m : m.substr(0, dot);
        std::string fp = dot == std::string::npos ? "" : m.substr(dot + 1);
        return std::pair{ip, fp};
    };
    auto [ai, af] = magnitude(text_, an);
    auto [bi, bf] = magnitude(other.text_, bn);
    int c = 0;
    // Integer parts have no leading zeros, so the longer one is larger: "100" beats "99" although
    // it sorts first as text.
    if (ai.size() != bi.size()) c = ai.size() < bi.size() ? -1 : 1;
    else if (ai != bi) c = ai < bi ? -1 : 1;
    else {
        // Equal lengths make text order match numeric order: for 0.5 and 0.25, "50" is compared
        // with "25".
        std::size_t len = std::max(af.size(), bf.size());
        af.resize(len, '0');
        bf.resize(len, '0');
        if (af != bf) c = af < bf ? -1 : 1;
    }
    return an ? -c : c;
}

}  // namespace fnd
