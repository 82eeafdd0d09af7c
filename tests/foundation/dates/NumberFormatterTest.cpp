/*
 * Checks how NumberFormatter turns doubles into locale text and back. Settings build up on one
 * formatter object, and choosing a style replaces the digit limits and grouping, so most setups
 * here pick the style first and adjust it afterwards. The tests go from typical configurations
 * through the defaults of a style, the order of setters and a change of locale to parsing, and end
 * with configured formatters shared by several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "DatesTestSupport.h"
#include "foundation/NumberFormatter.h"

using fnd::NumberFormatter;
using NumberStyle = fnd::NumberFormatter::Style;
using Rounding = fnd::NumberFormatter::Rounding;

namespace {
// The expected commas, dollar signs and English words depend on the locale pinned in SetUp. A new
// formatter takes the current locale, so build it inside the test body, after the pin is in place.
class NumberFormatterTest : public datetest::PinnedTest {};  // en_US
}  // namespace

TEST_F(NumberFormatterTest, ConfigurationsInUse) {
    using Setup = std::function<void(NumberFormatter&)>;
    // The value is scaled by 100 before rounding: 0.123456 becomes 12.3456 and then "12.35%". Only
    // the maximum is set, so 0.1 gives "10%" without padding zeros.
    const Setup percent2 = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Percent);
        f.setMaximumFractionDigits(2);
    };
    const Setup decimal2 = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setMaximumFractionDigits(2);
    };
    // Ties move away from zero on both sides, so 2.5 gives "3" and -2.5 gives "-3".
    const Setup integerHalfUp = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setMaximumFractionDigits(0);
        f.setRoundingMode(Rounding::HalfUp);
    };
    // Only exact ties go toward zero: 0.135 gives "0.13", while 0.1351 is past the tie and gives
    // "0.14".
    const Setup halfDown = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setMaximumFractionDigits(2);
        f.setRoundingMode(Rounding::HalfDown);
    };
    const Setup exactlyTwo = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setMinimumFractionDigits(2);
        f.setMaximumFractionDigits(2);
    };
    // No style is chosen here; the pattern alone sets the digits. It holds no comma, so 1234.5
    // comes out as "1234.50", and negative values take the same digits after a minus sign.
    const Setup positive2 = [](NumberFormatter& f) { f.setPositiveFormat("##0.00"); };
    const Setup positive4 = [](NumberFormatter& f) { f.setPositiveFormat("##0.0000"); };
    // Significant digits count from the first nonzero digit, on either side of the decimal point:
    // 1234.5 becomes "1,230" and 0.012345 becomes "0.0123".
    const Setup significant3 = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setMaximumSignificantDigits(3);
    };
    const Setup atLeast3Significant = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setMinimumSignificantDigits(3);
    };
    // Only grouping is switched off. The decimal style's limit of three fraction digits still
    // applies, which is just enough for 1234567.891.
    const Setup ungrouped = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setUsesGroupingSeparator(false);
    };
    const Setup euro = [](NumberFormatter& f) {
        f.setStyle(NumberStyle::Currency);
        f.setCurrencySymbol("€");
    };
    struct Case {
        const char* what;
        Setup setup;
        double value;
        const char* text;
    };
    // Without a rounding mode, ties go to the even digit: 1234.5 gives "1234" but 1235.5 gives
    // "1236". The value 0.135 has no exact double, yet it gives "0.14" here and "0.13" under half
    // down, so the tie is judged on its short decimal form.
    const Case cases[] = {
        {"percent", percent2, 0.256, "25.6%"},
        {"percent", percent2, 0.1, "10%"},
        {"percent", percent2, 1, "100%"},
        {"percent", percent2, 0.123456, "12.35%"},
        {"decimal", decimal2, 1234.5678, "1,234.57"},
        {"decimal", decimal2, 2, "2"},
        {"decimal ties to even", decimal2, 0.125, "0.12"},
        {"decimal ties to even", decimal2, 0.135, "0.14"},
        {"currency", [](NumberFormatter& f) { f.setStyle(NumberStyle::Currency); }, 1234.5, "$1,234.50"},
        {"currency", [](NumberFormatter& f) { f.setStyle(NumberStyle::Currency); }, -3, "-$3.00"},
        {"integer half up", integerHalfUp, 2.5, "3"},
        {"integer half up", integerHalfUp, -2.5, "-3"},
        {"integer half up", integerHalfUp, 1234.4, "1,234"},
        {"integer half up", integerHalfUp, -0.5, "-1"},
        {"half down", halfDown, 0.135, "0.13"},
        {"half down", halfDown, -0.135, "-0.13"},
        {"half down", halfDown, 0.1351, "0.14"},
        {"spell out", [](NumberFormatter& f) { f.setStyle(NumberStyle::SpellOut); }, 42, "forty-two"},
        {"exactly two", exactlyTwo, 3, "3.00"},
        {"exactly two", exactlyTwo, 1234.567, "1,234.57"},
        {"no style", [](NumberFormatter&) {}, 1234.5, "1234"},
        {"no style", [](NumberFormatter&) {}, 1235.5, "1236"},
        {"positive format", positive2, 1234.5, "1234.50"},
        {"positive format", positive2, -0.5, "-0.50"},
        {"positive format", positive4, 3.14159, "3.1416"},
        {"significant", significant3, 1234.5, "1,230"},
        {"significant", significant3, 0.012345, "0.0123"},
        {"minimum significant", atLeast3Significant, 1.5, "1.50"},
        {"ungrouped", ungrouped, 1234567.891, "1234567.891"},
        {"currency symbol", euro, 1234.5, "€1,234.50"},
    };
    for (const auto& c : cases) {
        // Each row gets a new formatter, because settings left by an earlier setup would otherwise
        // carry over into the next one.
        NumberFormatter f;
        c.setup(f);
        EXPECT_EQ(f.format(c.value), c.text) << c.what << " " << c.value;
    }
}

TEST_F(NumberFormatterTest, StyleStartsFromItsDefaults) {
    NumberFormatter f;
    EXPECT_EQ(f.style(), NumberStyle::None);
    struct Defaults {
        NumberStyle style;
        int minFraction, maxFraction;
        bool grouping;
    };
    for (auto d : {Defaults{NumberStyle::None, 0, 0, false}, Defaults{NumberStyle::Decimal, 0, 3, true},
                   Defaults{NumberStyle::Currency, 2, 2, true}, Defaults{NumberStyle::Percent, 0, 0, true}}) {
        // The one formatter is reused, and before each style it is given seven fraction digits and
        // the opposite grouping. The checks below can then pass only if setStyle itself writes
        // these values.
        f.setMaximumFractionDigits(7);
        f.setUsesGroupingSeparator(!d.grouping);
        f.setStyle(d.style);
        EXPECT_EQ(f.minimumFractionDigits(), d.minFraction) << static_cast<int>(d.style);
        EXPECT_EQ(f.maximumFractionDigits(), d.maxFraction) << static_cast<int>(d.style);
        EXPECT_EQ(f.usesGroupingSeparator(), d.grouping) << static_cast<int>(d.style);
    }
    f.setStyle(NumberStyle::Decimal);
    EXPECT_EQ(f.positiveFormat(), "#,##0.###");
}

TEST_F(NumberFormatterTest, OrderOfSettingMatters) {
    // Fraction digits set before the currency style are lost; after it they hold.
    NumberFormatter before;
    before.setMaximumFractionDigits(0);
    before.setStyle(NumberStyle::Currency);
    EXPECT_EQ(before.format(1234.5), "$1,234.50");
    NumberFormatter after;
    after.setStyle(NumberStyle::Currency);
    after.setMaximumFractionDigits(0);
    // The dropped .5 is a tie, and the default rounding leaves the even 4 in place.
    EXPECT_EQ(after.format(1234.5), "$1,234");

    // Symbol, increment and rounding survive the style set last; the digits do not.
    NumberFormatter nonZero;
    nonZero.setCurrencySymbol("");
    nonZero.setRoundingIncrement(0);
    nonZero.setMaximumFractionDigits(0);
    nonZero.setRoundingMode(Rounding::HalfDown);
    nonZero.setStyle(NumberStyle::Currency);
    EXPECT_EQ(nonZero.currencySymbol(), "");
    EXPECT_EQ(nonZero.maximumFractionDigits(), 2);
    EXPECT_EQ(nonZero.format(1234.125), "1,234.12");
    // This value proves that half down survived the style: ties to even would give 0.14. The
    // 1234.125 above gives .12 under either mode.
    EXPECT_EQ(nonZero.format(0.135), "0.13");

    // A later setting changes what the next caller of a shared formatter gets.
    NumberFormatter shared;
    shared.setStyle(NumberStyle::Decimal);
    EXPECT_EQ(shared.format(1.23456), "1.235");
    shared.setMaximumFractionDigits(1);
    EXPECT_EQ(shared.format(1.23456), "1.2");
    // Rounding to one digit carries 9.99 up to 10.0, and with a minimum of zero fraction digits
    // the trailing zero is dropped.
    EXPECT_EQ(shared.format(9.99), "10");
}

TEST_F(NumberFormatterTest, LocaleChangesSymbolsAndKeepsSettings) {
    NumberFormatter f;
    f.setStyle(NumberStyle::Decimal);
    f.setMaximumFractionDigits(2);
    // The locale is changed after the digits are set, so the two-digit limit must outlast it:
    // 1234.5678 still rounds to two places, now with the point and the comma swapped.
    f.setLocale(fnd::Locale("de_DE"));
    EXPECT_EQ(f.format(1234.5678), "1.234,57");
    EXPECT_EQ(f.parse("1.234,5"), 1234.5);
    f.setStyle(NumberStyle::Percent);
    f.setMaximumFractionDigits(2);
    EXPECT_EQ(f.format(0.125), "12,5\u00a0%");
    f.setStyle(NumberStyle::SpellOut);
    // The expected word contains soft hyphens (U+00AD), which are usually invisible when printed,
    // so a failure may show two texts that look alike.
    EXPECT_EQ(f.format(42), "zwei\u00adund\u00advierzig");
    {
        // A new formatter takes the current locale.
        auto pin = fnd::testing::pinLocale("de_DE");
        // Built while the inner pin is alive, so it starts in German although the fixture pins
        // en_US.
        NumberFormatter fresh;
        fresh.setStyle(NumberStyle::Currency);
        EXPECT_EQ(fresh.format(1234.5), "1.234,50\u00a0€");
    }
}

TEST_F(NumberFormatterTest, ParsesOnlyWholeNumbersOfItsForm) {
    struct Case {
        NumberStyle style;
        const char* text;
        std::optional<double> value;
    };
    // The text has to be used up completely: "12abc" gives no value rather than 12. Parsing also
    // undoes the style's scaling, so "25%" returns 0.25.
    const Case cases[] = {
        {NumberStyle::Decimal, "1,234.5", 1234.5},
        {NumberStyle::Decimal, "-0.25", -0.25},
        {NumberStyle::Decimal, "12abc", std::nullopt},
        {NumberStyle::Decimal, "abc", std::nullopt},
        {NumberStyle::Decimal, "", std::nullopt},
        {NumberStyle::Percent, "25%", 0.25},
        {NumberStyle::Currency, "$1,234.50", 1234.5},
        {NumberStyle::SpellOut, "forty-two", 42},
        {NumberStyle::None, "1234", 1234},
    };
    for (const auto& c : cases) {
        NumberFormatter f;
        f.setStyle(c.style);
        EXPECT_EQ(f.parse(c.text), c.value) << static_cast<int>(c.style) << " " << c.text;
    }
}

// Both formatters are fully configured before the first thread starts; the threads only call
// format and parse. Keep setters out of the loop, since a later setting changes what other callers
// of the same object get.
TEST_F(NumberFormatterTest, ConfiguredFormattersServeSeveralThreads) {
    NumberFormatter words;
    words.setStyle(NumberStyle::SpellOut);
    NumberFormatter decimal;
    decimal.setStyle(NumberStyle::Decimal);
    decimal.setMaximumFractionDigits(2);
    // Threads count mismatches in an atomic, and the single check runs on the main thread after
    // the loop.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (words.format(42) != "forty-two") ++wrong;
                if (decimal.format(1234.5678) != "1,234.57") ++wrong;
                if (decimal.parse("1,234.5") != 1234.5) ++wrong;
            }
        });
    }
    // Joining comes first because the threads hold references to the local formatters and the
    // counter, and the total is final only once they have all ended.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
