#pragma once
// The key pad's cash-register arithmetic on exact amounts.
//
// An amount is a signed 64-bit count of the smallest unit of its format:
// hundredths for decimal and currency, ten-thousandths for percent. Texts
// are read in the C locale (sign, digits, optional "." and digits), so a
// value written by the key pad reads back the same in every locale, and are
// rounded to the unit half away from zero. Binary floating point is never
// used for the amounts: it shifted 4.60 to 0.45 and overflowed 32 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq::keypad {

// 2 for hundredths, 4 for ten-thousandths.
using Decimals = int;

// The amount of the text in units of 10^-decimals; none when the text holds
// no number (or one beyond the 64-bit range). Blanks around it are allowed.
std::optional<std::int64_t> readAmount(std::string_view text, Decimals decimals);
// The sign, the whole part, "." and exactly `decimals` digits.
std::string writeAmount(std::int64_t amount, Decimals decimals);

// A number key: the key's digit appended to the amount's digits (amount × 10
// + key, away from zero for an amount whose text is negative), where the
// key's text is read as a whole number of units (0 when it holds none). No
// previous amount starts from the key alone. None when the result would have
// more than 15 digits (units): the most a double, which a number field keeps
// the amount in, holds exactly, so every amount a key makes reads back as
// typed.
std::optional<std::string> amountAfterKey(std::string_view oldText, std::string_view keyText, Decimals decimals);
// A number key on a whole-number pad: the key's text appended to the typed
// text; none when the result would hold more than 15 digits, for the same
// reason as above.
std::optional<std::string> wholeAfterKey(std::string_view oldText, std::string_view keyText);
// Backspace: the amount divided by 10, truncated toward zero; text without a
// number counts as 0.
std::string amountAfterBackspace(std::string_view text, Decimals decimals);

// The leading number of a text as a single-precision float, in the C locale;
// 0 when it has none.
float leadingFloat(std::string_view text);

// Whether the amount of the text is above the maximum, compared exactly
// with the number the maximum was set as (the shortest decimal its float
// reads back from): an amount a cent above a maximum of 1000000 is above it,
// though both read as the same float, and 2.30 is not above a maximum of
// 2.3, though the float holds 2.2999999523. A text that holds no amount is
// compared by its leading number.
bool aboveMaximum(std::string_view text, float maximum, Decimals decimals);

}  // namespace tq::keypad
