#include "foundation/Decimal.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fnd {

namespace {

// Builds the canonical text from a sign, a digit string and a decimal exponent.
std::string canonical(bool negative, std::string digits, long exponent) {
    // value = digits * 10^exponent
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    while (exponent < 0 && !digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    std::string out;
    if (exponent >= 0) {
        out = digits + std::string(static_cast<std::size_t>(exponent), '0');
    } else {
        std::size_t frac = static_cast<std::size_t>(-exponent);
        if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
        out = digits.substr(0, digits.size() - frac) + "." + digits.substr(digits.size() - frac);
    }
    return negative ? "-" + out : out;
}

}  // namespace

std::optional<Decimal> Decimal::fromString(const std::string& text) {
    std::size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    long exponent = 0;
    bool any = false;
    for (; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i) digits += text[i], any = true;
    if (i < n && text[i] == '.') {
        for (++i; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i) digits += text[i], --exponent, any = true;
    }
    if (!any) return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        long e = 0;
        bool edigits = false;
        for (; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            if (e < 100000) e = e * 10 + (text[i] - '0');
            edigits = true;
        }
        if (!edigits) return std::nullopt;
        exponent += eneg ? -e : e;
    }
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i != n) return std::nullopt;
    if (exponent > 400 || exponent < -400) return std::nullopt;
    return Decimal(canonical(negative, digits, exponent));
}

Decimal Decimal::fromDouble(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    // Prefer the shortest text that reads back to the same double.
    for (int precision = 1; precision <= 17; ++precision) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", precision, v);
        if (std::strtod(shorter, nullptr) == v) {
            auto d = fromString(shorter);
            if (d) return *d;
        }
    }
    auto d = fromString(buf);
    return d ? *d : Decimal();
}

Decimal Decimal::fromInteger(long long v) { return Decimal(std::to_string(v)); }

double Decimal::doubleValue() const { return std::strtod(text_.c_str(), nullptr); }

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
    if (ai.size() != bi.size()) c = ai.size() < bi.size() ? -1 : 1;
    else if (ai != bi) c = ai < bi ? -1 : 1;
    else {
        std::size_t len = std::max(af.size(), bf.size());
        af.resize(len, '0');
        bf.resize(len, '0');
        if (af != bf) c = af < bf ? -1 : 1;
    }
    return an ? -c : c;
}

}  // namespace fnd
