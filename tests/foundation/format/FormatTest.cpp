/*
 * Checks formatPrintf, which fills printf-style directives from an array of Values and returns the
 * text. Most tests are tables run through expectCases, one format with its values and result per
 * row. The directive, not the kind of the value, decides the conversion, so strings can feed %d
 * and integers can feed %f. Missing values and unknown directives give defined text instead of an
 * error.
 */
#include <string>

#include <gtest/gtest.h>

#include "foundation/Format.h"

namespace {

using fnd::Array;
using fnd::formatPrintf;
using fnd::Value;

struct Case {
    const char* format;
    Array values;
    const char* expected;
};

// Uses EXPECT, so one wrong row does not hide the rows after it.
void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(formatPrintf(c.format, c.values), c.expected) << "format: " << c.format;
    }
}

// A nil Value and an explicit null are written differently, "(null)" and "<null>".
TEST(FormatPrintf, ObjectDirectiveWritesDescriptions) {
    expectCases({
        {"%@", {Value()}, "(null)"},
        {"%@", {Value::null()}, "<null>"},
        {"%@", {"text"}, "text"},
        {"%@", {true}, "1"},
        {"%@", {12.0}, "12"},
        {"%@ %@ [Line %d] %@ %@", {"2026-01-02", "-[A b]", 42, "V", "hello"}, "2026-01-02 -[A b] [Line 42] V hello"},
        {"Größe: %@ ✓", {"groß"}, "Größe: groß ✓"},
    });
}

// Lengths cut the value to their width: 5000000000 - 4294967296 = 705032704 for a plain %d, 70000
// - 65536 = 4464 for %hd, and 511, which is 0x1ff, leaves ff for %hhx. A star takes its width from
// the values before the number itself, so {4, 1, 3, 2} means 1 in width 4, then 2 in width 3.
TEST(FormatPrintf, Integers) {
    expectCases({
        {"%d", {42}, "42"},
        {"%i", {-7}, "-7"},
        {"%d", {"12abc"}, "12"},
        {"%d", {3.9}, "3"},
        {"%ld", {Value::int64(9007199254740993LL)}, "9007199254740993"},
        {"%li", {Value::int64(-5000000000LL)}, "-5000000000"},
        {"%lld %qd %zd", {1, 2, 3}, "1 2 3"},
        // Without a length the value is read as 32 bits, as varargs did.
        {"%d", {Value::int64(5000000000LL)}, "705032704"},
        {"%u", {-1}, "4294967295"},
        {"%lu", {Value::int64(-1)}, "18446744073709551615"},
        {"%lu", {Value::int64(123)}, "123"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"%hd %hhx", {70000, 511}, "4464 ff"},
        {"%5d|%-5d|%05d|%+d", {7, 7, 7, 7}, "    7|7    |00007|+7"},
        {"%*d|%-*d", {4, 1, 3, 2}, "   1|2  "},
        {"%c%c", {72, 105}, "Hi"},
    });
}

TEST(FormatPrintf, FloatingPoint) {
    expectCases({
        {"%f", {1.5}, "1.500000"},
        {"%.2f", {3.14159}, "3.14"},
        {"%.2f", {2}, "2.00"},
        {"%.f", {2.4}, "2"},
        {"%0.0f", {7.6}, "8"},
        {"%.0f%%", {99.6}, "100%"},
        {"%.2f MB", {"12.345"}, "12.35 MB"},
        {"%e", {12345.678}, "1.234568e+04"},
        {"%g", {0.1}, "0.1"},
        {"%g", {1e-5}, "1e-05"},
        {"%g", {100000.0}, "100000"},
        {"%g", {1234567.0}, "1.23457e+06"},
        // %g reads the value in single precision: 0.1f is 0.100000001...
        {"%.9g", {0.1}, "0.100000001"},
        {"%.9f", {0.1}, "0.100000000"},
        {"%f", {Value()}, "0.000000"},
    });
}

// Positions count from one and may repeat or run backwards. "%%" uses up no value, and a position
// past the end reads as missing, hence 0.
TEST(FormatPrintf, PercentAndPositions) {
    expectCases({
        {"100%%", {}, "100%"},
        {"%%d", {5}, "%d"},
        {"Starts in %1$d minutes", {5}, "Starts in 5 minutes"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"%1$@ %1$@", {"x"}, "x x"},
        {"%1$.2f", {1.0}, "1.00"},
        {"%3$d", {1, 2}, "0"},
    });
}

TEST(FormatPrintf, MissingAndExtraValuesNeverCrash) {
    expectCases({
        {"%d and %@", {1}, "1 and (null)"},
        {"%s|%@|%d|%f", {}, "(null)|(null)|0|0.000000"},
        {"only %d", {1, 2, 3}, "only 1"},
        {"no directives", {"ignored"}, "no directives"},
        {"", {}, ""},
    });
}

// Inserted text is not scanned again: the "%d" inside "a%db" stays as it is.
TEST(FormatPrintf, UnknownDirectivesAreCopied) {
    expectCases({
        {"50%", {}, "50%"},
        {"%y", {1}, "%y"},
        {"%n", {1}, "%n"},
        {"%5.2", {1}, "%5.2"},
        {"%l", {}, "%l"},
        {"%s", {"a%db"}, "a%db"},
    });
}

TEST(FormatPrintf, HugeWidthIsCapped) {
    std::string out = formatPrintf("%*d", {1000000000, 1});
    // The result is 4095 spaces and the digit, so the cap shortens the padding and not the number.
    // The literal width below does not fit in 32 bits and must reach the same cap.
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_EQ(out.back(), '1');
    EXPECT_EQ(formatPrintf("%99999999999d", {1}).size(), 4096u);
}

}  // namespace
