#pragma once
// Display texts of numbers: percent, decimal, currency, whole-number and
// spelled-out texts, "Yes"/"No", and the text for a key-pad format code.
//
// Each kind has one shared formatter, built on first use in the device locale
// current at that moment and never changed afterwards; tests pin the locale
// first and call resetForTesting() so the next use builds in the pinned locale.
#include <optional>
#include <string>

namespace tq {

class TQKNumber {
public:
    static std::string percentString(double value);   // at most 2 fraction digits
    static std::string decimalString(double value);   // grouping, at most 2 fraction digits, ties to even
    static std::string currencyString(double value);  // the locale's currency
    static std::string intString(double value);       // no fraction, ties away from zero
    static std::string wordString(double value);      // spelled out
    static std::string boolString(double value);      // "Yes" for any non-zero value
    // Key-pad format: 0 whole number, 1 decimal, 2 currency, 3 percent; other codes none.
    static std::optional<std::string> stringForKeypadFormat(double value, int format);

    static void resetForTesting();
};

}  // namespace tq
