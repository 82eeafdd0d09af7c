#pragma once
// An exact decimal number kept as its canonical decimal text, so "0.10" and
// "12" survive a round trip without binary rounding.
#include <optional>
#include <string>

namespace fnd {

class Decimal {
public:
    Decimal() = default;
    // Parses "-12.50", "3", "1e3"; nullopt for anything else.
    static std::optional<Decimal> fromString(const std::string& text);
    static Decimal fromDouble(double v);
    static Decimal fromInteger(long long v);

    // Canonical text: no exponent, no trailing fraction zeros ("12.5", "0", "-3").
    const std::string& toString() const { return text_; }
    double doubleValue() const;
    bool isZero() const { return text_ == "0"; }

    friend bool operator==(const Decimal& a, const Decimal& b) { return a.text_ == b.text_; }
    int compare(const Decimal& other) const;  // -1, 0, 1

private:
    explicit Decimal(std::string canonical) : text_(std::move(canonical)) {}
    std::string text_ = "0";
};

}  // namespace fnd
