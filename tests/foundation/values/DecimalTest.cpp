/*
 * Checks an exact decimal type by its text: fromString yields nothing for malformed input, and
 * toString writes one canonical spelling per value. Comparison and the conversions to and from
 * double are then checked through those two. The locale test changes LC_NUMERIC, which the whole
 * process shares, and puts it back on its last line, so it must not return early.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "foundation/Decimal.h"

using fnd::Decimal;

namespace {

TEST(Decimal, ParsesToCanonicalText) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.50", "12.5"}, {"-3", "-3"},      {"+7", "7"},         {"1e3", "1000"},     {"1.5E-2", "0.015"},
        {"0.000", "0"},    {"-0", "0"},       {".5", "0.5"},       {"5.", "5"},         {"  42  ", "42"},
        {"007.100", "7.1"}, {"-0.0010", "-0.001"}, {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789"},
    };
    for (auto [text, canonical] : cases) {
        auto d = Decimal::fromString(text);
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(d->toString(), canonical) << text;
    }
    // Parsing is all or nothing: trailing rubbish, a second sign or an exponent without digits
    // refuses the whole text. 1e99999 is well formed but still refused.
    for (const char* bad : {"", " ", "abc", "1.2.3", "1e", "--1", "+", ".", "1 2", "0x10", "1e99999"}) {
        EXPECT_FALSE(Decimal::fromString(bad)) << bad;
    }
}

TEST(Decimal, ComparesExactly) {
    auto d = [](const char* s) { return *Decimal::fromString(s); };
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"0.1", "0.10", 0},  {"9.99", "10.01", -1}, {"-1", "1", -1},   {"-2", "-1", -1},
        {"0.3", "0.25", 1},  {"100", "99.999", 1},  {"0", "-0.001", 1}, {"1.0000000000000000001", "1", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(d(c.a).compare(d(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(d("2.50"), d("2.5"));
    EXPECT_TRUE(d("0.00").isZero());
}

TEST(Decimal, ConvertsFromAndToDoubleInAnyLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the text behind the returned pointer, so the name is
    // copied first.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(Decimal::fromDouble(0.1).toString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(-2.5e-7).toString(), "-0.00000025");
    EXPECT_EQ(Decimal::fromDouble(1e21).toString(), "1000000000000000000000");
    EXPECT_EQ(Decimal::fromDouble(std::nan("")).toString(), "0");
    EXPECT_EQ(Decimal::fromDouble(HUGE_VAL).toString(), "0");
    EXPECT_EQ(Decimal::fromString("12.75")->doubleValue(), 12.75);
    // Doubles end near 1.8e308, so 1e400 becomes infinity, and -1e-400 is too small and becomes
    // zero.
    EXPECT_EQ(Decimal::fromString("1e400")->doubleValue(), HUGE_VAL);
    EXPECT_EQ(Decimal::fromString("-1e-400")->doubleValue(), 0.0);
    EXPECT_EQ(Decimal::fromInteger(-42).toString(), "-42");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
