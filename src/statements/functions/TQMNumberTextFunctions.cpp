/*
 * Turns values into display text and back: a value is read as a number, text or list, then
 * formatted by plain string work or by a number formatter borrowed from the shared
 * TQMFunctionManager. registerIn binds each operation to a name, while the public statics and the
 * helpers before them hold the work that several names share, with numberFromId as the usual
 * number reader. The borrowed formatter keeps its settings between calls, so a setting made in one
 * function can still be in force in the next. Input of the wrong kind gives nil, an empty text, a
 * default or the value itself, depending on the function.
 */
#include "statements/functions/TQMNumberTextFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMDimension.h"
#include "foundation/Base64.h"
#include "foundation/Bundle.h"
#include "foundation/Decimal.h"
#include "foundation/Format.h"
#include "foundation/NumberFormatter.h"
#include "foundation/Regex.h"
#include "foundation/Text.h"
#include "statements/TQMFunctionManager.h"
#include "statements/functions/TQMImageObject.h"

namespace tq {

namespace {

using NumberStyle = fnd::NumberFormatter::Style;
using NumberRounding = fnd::NumberFormatter::Rounding;

// The number a server's or a statement's text starts with, "." its decimal
// mark in every locale.
double leadingDouble(const std::string& text) {
    return fnd::strtodC(text.c_str());
}

// Falls back to the key itself when there is no main bundle, so "Yes", "No" and "None" still
// appear, untranslated.
std::string localizedWord(const std::string& key) {
    const auto bundle = fnd::Bundle::main();
    return bundle ? bundle->localizedString(key, "") : key;
}

// Doubles from here up are all whole numbers, and printf or ICU would write
// digits of their binary value that were never received.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

// A number times 100 with `decimals` fraction digits and "%". Past 2^53 the
// number's shortest decimal text is written (its fraction digits zero); a
// value that is no finite number is refused with the empty text.
fnd::Value percentText(double value, int decimals) {
    const double scaled = value * 100;
    // The check is on the product, because a finite value can overflow here: 1e307 times 100 is
    // already infinity.
    if (!std::isfinite(scaled)) return fnd::Value(std::string());
    if (std::fabs(scaled) >= kExactIntegerLimit) {
        std::string text = fnd::Decimal::fromDouble(scaled).toString();
        if (decimals > 0) text += "." + std::string(static_cast<std::size_t>(decimals), '0');
        return fnd::Value(text + "%");
    }
    // The precision is passed as the "*" argument, so one format serves every digit count: 0.256
    // with 1 decimal is scaled to 25.6 and written "25.6%".
    return fnd::Value(fnd::formatPrintf("%.*f%%", {fnd::Value(decimals), fnd::Value(scaled)}));
}

// True for a text of no characters only; nil is not a text, so callers that also want nil test for
// it separately.
bool isEmptyText(const fnd::Value& value) {
    return value.isString() && value.string().empty();
}

// A list element as text: a text itself, anything else its description.
std::string elementText(const fnd::Value& element) {
    return element.isString() ? element.string() : fnd::formatPrintf("%@", {element});
}

std::string joinedElements(const fnd::Array& elements, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += separator;
        out += elementText(elements[i]);
    }
    return out;
}

// Rounds a decimal text half up (toward +infinity on ties, as floor(x + 0.5)
// does) to whole cents.
double roundedToCents(double value) {
    const std::string text = fnd::Decimal::fromDouble(value).toString();
    // The sign is taken off first so that the digits can be handled as a magnitude; it is put back
    // on return.
    const bool negative = !text.empty() && text[0] == '-';
    const std::string magnitude = negative ? text.substr(1) : text;
    const auto dot = magnitude.find('.');
    const std::string whole = magnitude.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : magnitude.substr(dot + 1);
    // Pads to at least three digits so the reads of tenths, hundredths and the deciding third
    // digit stay in range: "5" becomes "500", and a whole number gets "000".
    fraction.resize(std::max<std::size_t>(fraction.size(), 3), '0');
    long double cents =
        std::strtold(whole.c_str(), nullptr) * 100  // digits alone: no decimal mark a locale could change
            + (fraction[0] - '0') * 10 + (fraction[1] - '0');
    const int third = fraction[2] - '0';
    const bool beyond = fraction.find_first_not_of('0', 3) != std::string::npos;
    // Half up means toward +infinity, so a negative tie keeps its smaller magnitude. 1.005 has
    // third digit 5 and goes to 1.01; -1.005 is an exact tie and stays at -1.00; -1.0051 has a
    // digit beyond the tie and goes to -1.01.
    if (!negative ? third >= 5 : (third > 5 || (third == 5 && beyond))) cents += 1;
    const double result = static_cast<double>(cents / 100);
    return negative ? -result : result;
}

// Wraps any text, even an empty one: "" with " - " after it gives " - ". Nil, numbers and other
// kinds give the empty text.
fnd::Value textWith(const fnd::Value& value, const char* before, const char* after) {
    if (!value.isString()) return fnd::Value(std::string());
    return fnd::Value(std::string(before) + value.string() + after);
}

// Returns the separator alone, without the value. Unlike textWith it treats an empty text as
// absent, and any other non-nil value, the number 0 included, as present.
fnd::Value separatorIfPresent(const fnd::Value& value, const char* separator) {
    return fnd::Value(std::string(value.isNil() || isEmptyText(value) ? "" : separator));
}

// Uses the manager's separate non-zero formatter as it is already configured, unlike
// floatWithZero, which sets up the general one.
fnd::Value floatWithoutZero(const fnd::Value& value) {
    const double number = TQMNumberTextFunctions::numberFromId(value).doubleValue();
    return TQMFunctionManager::sharedInstance().withNonZeroNumberFormatter(
        [number](fnd::NumberFormatter& f) { return fnd::Value(f.format(number)); });
}

// Words for a number; past 2^53 the formatter's words name another number,
// so its digits are written instead.
fnd::Value spellOut(double number) {
    // Infinity also passes the size test, so the finite check comes first and leaves it to the
    // formatter instead of the decimal conversion.
    if (std::isfinite(number) && std::fabs(number) >= kExactIntegerLimit)
        return fnd::Value(fnd::Decimal::fromDouble(number).toString());
    return TQMFunctionManager::sharedInstance().withNumberFormatter([number](fnd::NumberFormatter& f) {
        f.setStyle(NumberStyle::SpellOut);
        return fnd::Value(f.format(number));
    });
}

// Keeps "not a text" apart from a text that reads as 0, so the caller chooses the default. A
// number is not accepted here, unlike in numberFromId.
std::optional<double> textNumber(const fnd::Value& value) {
    if (!value.isString()) return std::nullopt;
    return leadingDouble(value.string());
}

// The 8-digit UPC-E code expanded to UPC-A, or the empty text.
fnd::Value convertToUPCA(const fnd::Value& value) {
    if (!value.isString() || fnd::text::length(value.string()) != 8) return fnd::Value(std::string());
    const std::string& code = value.string();
    if (code.size() != 8) return fnd::Value(std::string());  // non-ASCII characters
    // A character that is not a digit counts as "0", the same rule composeUPCACheckDigit follows.
    const auto digit = [&code](int i) {
        const char c = code[static_cast<std::size_t>(i)];
        return c >= '0' && c <= '9' ? std::string(1, c) : std::string("0");
    };
    // Only the six middle digits are used. The first character is replaced by the fixed "0" of the
    // body, and the eighth, the old check digit, is dropped and computed afresh.
    const std::string d1 = digit(1), d2 = digit(2), d3 = digit(3), d4 = digit(4), d5 = digit(5),
                      d6 = digit(6);
    std::string manufacturer, product;
    // The last middle digit tells where the zeros were squeezed out. For 04252614 it is 1, so the
    // manufacturer is 4, 2, 1 and "00" and the product is "00" and 526, giving the body
    // 04210000526.
    if (d6 == "0" || d6 == "1" || d6 == "2") {
        manufacturer = d1 + d2 + d6 + "00";
        product = "00" + d3 + d4 + d5;
    } else if (d6 == "3") {
        manufacturer = d1 + d2 + d3 + "00";
        product = "000" + d4 + d5;
    } else if (d6 == "4") {
        manufacturer = d1 + d2 + d3 + d4 + "0";
        product = "0000" + d5;
    } else {
        // Digits 5 to 9 are themselves the product's last digit: 01234565 gives manufacturer 12345
        // and product 00006.
        manufacturer = d1 + d2 + d3 + d4 + d5;
        product = "0000" + d6;
    }
    // Each branch yields five manufacturer and five product digits, so the body has exactly the 11
    // digits the check digit needs and never gets its -1.
    const std::string body = "0" + manufacturer + product;
    return fnd::Value(body + std::to_string(TQMNumberTextFunctions::composeUPCACheckDigit(body)));
}

}  // namespace

fnd::Value TQMNumberTextFunctions::numberFromId(const fnd::Value& value) {
    if (value.isNumber()) return value;
    if (value.isString()) return fnd::Value(leadingDouble(value.string()));
    return fnd::Value(0);
}

fnd::Value TQMNumberTextFunctions::toCurrency(const fnd::Value& value) {
    const double number = numberFromId(value).doubleValue();
    // No amount, or none that can be shown ("1e999" reads as infinity).
    if (number == 0 || !std::isfinite(number)) return fnd::Value(std::string());
    // Past 2^52 a double has no cents to round; an amount rounding to no
    // cents has no sign.
    double rounded = std::fabs(number) >= kExactIntegerLimit / 2 ? number : roundedToCents(number);
    // A small negative amount such as -0.001 comes back as negative zero, which compares equal to
    // 0, so this assignment replaces it with plain zero.
    if (rounded == 0) rounded = 0;
    return TQMFunctionManager::sharedInstance().withNumberFormatter([rounded](fnd::NumberFormatter& f) {
        // The cents are settled before the formatter is borrowed, so ties are decided by
        // roundedToCents and not by the mode set here.
        f.setStyle(NumberStyle::Currency);
        f.setRoundingIncrement(0);
        f.setRoundingMode(NumberRounding::HalfDown);
        f.setCurrencySymbol("$");
        return fnd::Value(f.format(rounded));
    });
}

fnd::Value TQMNumberTextFunctions::floatWithZero(const fnd::Value& value) {
    const double number = numberFromId(value).doubleValue();
    return TQMFunctionManager::sharedInstance().withNumberFormatter([number](fnd::NumberFormatter& f) {
        f.setStyle(NumberStyle::Decimal);
        f.setMaximumFractionDigits(2);
        // Ties go to the even digit here, unlike in toCurrency: 0.125 shows as 0.12, where
        // toCurrency rounds it to 0.13.
        f.setRoundingMode(NumberRounding::HalfEven);
        return fnd::Value(f.format(number));
    });
}

fnd::Value TQMNumberTextFunctions::yesOrNo(const fnd::Value& value) {
    // Nil and other kinds give upper-case "NO", distinct from the "No" of a false text or number.
    // Neither word is localized.
    if (!value.isString() && !value.isNumber()) return fnd::Value("NO");
    return fnd::Value(value.boolValue() ? "Yes" : "No");
}

int TQMNumberTextFunctions::composeUPCACheckDigit(const std::string& digits) {
    if (digits.size() != 11) return -1;
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i] >= '0' && digits[i] <= '9' ? digits[i] - '0' : 0;
        sum += (i % 2 == 0) ? 3 * d : d;  // positions 1, 3, ... 11 weigh 3
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten. For 01234500006 the
    // weighted sum is 3 * 12 + 9 = 45, so the digit is 5.
    return (10 - sum % 10) % 10;
}

void TQMNumberTextFunctions::registerIn(TQMFunctionManager& m) {
    using V = fnd::Value;
    // Numbers and money.
    m.registerFunction1("numberFromId", numberFromId);
    m.registerFunction1("floatWithoutZero", floatWithoutZero);
    m.registerFunction1("floatWithZero", floatWithZero);
    // A plain "$ " with a space is put before the formatted number, so zero and nil still give a
    // text here, while toCurrency gives an empty one for them.
    m.registerFunction1("toCurrencyWithoutZero",
                        [](const V& v) { return V("$ " + floatWithoutZero(v).stringValue()); });
    m.registerFunction1("toCurrencyWithZero",
                        [](const V& v) { return V("$ " + floatWithZero(v).stringValue()); });
    m.registerFunction1("toCurrency", toCurrency);
    // The input is a fraction, not a percentage: 0.256 is shown as "26%".
    m.registerFunction1("toPercent", [](const V& v) { return percentText(numberFromId(v).doubleValue(), 0); });
    m.registerFunction1("toPercentWith1Decimal",
                        [](const V& v) { return percentText(numberFromId(v).doubleValue(), 1); });
    m.registerFunction1("toPercentWith2Decimal",
                        [](const V& v) { return percentText(numberFromId(v).doubleValue(), 2); });
    // Only texts are read. A number passed here counts as 0 and shows "0%".
    m.registerFunction1("toPercentFromString",
                        [](const V& v) { return percentText(textNumber(v).value_or(0), 0); });
    m.registerFunction1("toGroupedDecimal", [](const V& v) {
        const double number = numberFromId(v).doubleValue();
        // Zero gives the empty text, and so does whatever numberFromId reads as 0, such as nil or
        // "abc".
        if (number == 0) return V(std::string());
        return TQMFunctionManager::sharedInstance().withNumberFormatter([number](fnd::NumberFormatter& f) {
            f.setUsesGroupingSeparator(true);
            f.setUsesSignificantDigits(true);
            f.setMinimumSignificantDigits(0);
            f.setMaximumFractionDigits(3);
            f.setMinimumFractionDigits(0);
            return V(f.format(number));
        });
    });
    m.registerFunction1("toIntFromString", [](const V& v) {
        // The number the text starts with, read as decimal digits (a double
        // would change digits past its 17th); one with no decimal form
        // ("1e999", "inf") is refused.
        if (!v.isString()) return V("0");
        const char* start = v.string().c_str();
        char* end = nullptr;
        // The double is thrown away; the call only finds where the number ends, so that its own
        // characters can be converted.
        fnd::strtodC(start, &end);
        if (end == start) return V("0");
        const auto exact = fnd::Decimal::fromString(std::string(start, static_cast<std::size_t>(end - start)));
        // A fraction is kept despite the name: "12.7 kg" gives "12.7". Text without a leading
        // number has already given "0", so nil means a number that has no decimal form.
        return exact ? V(exact->toString()) : V();
    });
    m.registerFunction1("spellOutNumber",
                        [](const V& v) { return v.isNumber() ? spellOut(v.doubleValue()) : V(); });
    m.registerFunction1("spellOutNumberFromString",
                        [](const V& v) { return v.isString() ? spellOut(leadingDouble(v.string())) : V(); });

    // Yes, no and defaults.
    m.registerFunction1("yesOrNo", yesOrNo);
    m.registerFunction1("yesOrBlank", [](const V& v) {
        return V(std::string((v.isString() || v.isNumber()) && v.boolValue() ? "Yes" : ""));
    });
    // A text is judged by its leading number, not by its wording: "2" is Yes, while "true" reads
    // as 0 and is No.
    m.registerFunction1("numberToBooleanString", [](const V& v) {
        bool truth = false;
        if (v.isNumber()) truth = v.boolValue();
        if (v.isString()) truth = leadingDouble(v.string()) != 0;
        return V(localizedWord(truth ? "Yes" : "No"));
    });
    m.registerFunction0("alwaysNo", [] { return V(false); });
    // Only a numeric zero counts as empty; the text "0" is returned unchanged.
    m.registerFunction1("noneIfEmpty", [](const V& v) {
        if (v.isNil() || isEmptyText(v) || (v.isNumber() && v.doubleValue() == 0))
            return V(localizedWord("None"));
        return v;
    });
    m.registerFunction1("noneIfCurrencyEmpty", [](const V& v) {
        // Here a text reading as 0 is empty too, so "0.00" and "abc" both give None.
        const bool none = v.isNil() || isEmptyText(v) || (v.isString() && leadingDouble(v.string()) == 0) ||
                          (v.isNumber() && v.doubleValue() == 0);
        if (none) return V(localizedWord("None"));
        return V("$ " + floatWithZero(v).stringValue());
    });
    // Only texts and dimensions have a text to show; a number therefore gives "N/A", as nil does.
    m.registerFunction1("notAvailable", [](const V& v) {
        std::string text;
        if (v.isString()) text = v.string();
        if (const auto dimension = v.objectAs<TQMDimension>()) text = dimension->stringValue();
        return V(text.empty() || text == "NaN" ? std::string("N/A") : text);
    });
    m.registerFunction1("icon", [](const V&) { return V(std::string()); });

    // Texts.
    m.registerFunction1("toUpper",
                        [](const V& v) { return v.isString() ? V(fnd::text::uppercase(v.string())) : V(); });
    m.registerFunction1("toLower",
                        [](const V& v) { return v.isString() ? V(fnd::text::lowercase(v.string())) : V(); });
    // Whole characters: an emoji or an accented letter is never cut.
    m.registerFunction1("firstSixCharacters", [](const V& v) {
        if (!v.isString()) return v;
        return V(fnd::text::firstCharacters(v.string(), 6));
    });
    m.registerFunction1("lastSixCharacters", [](const V& v) {
        if (!v.isString()) return v;
        const auto characters = fnd::text::characterRanges(v.string());
        // With six or fewer characters the whole text is the answer, and the subtraction below
        // would go under zero for fewer than six.
        if (characters.size() <= 6) return v;
        return V(fnd::text::substringFrom(v.string(), characters[characters.size() - 6].location));
    });
    m.registerFunction1("suffixSpaceIfNotNil", [](const V& v) { return textWith(v, "", " "); });
    m.registerFunction1("suffixColonSpaceIfNotNil", [](const V& v) { return textWith(v, "", ": "); });
    m.registerFunction1("suffixDashIfNotNil", [](const V& v) { return textWith(v, "", " - "); });
    m.registerFunction1("prefixSpaceIfNotNil", [](const V& v) { return textWith(v, " ", ""); });
    m.registerFunction1("prefixColonSpaceIfNotNil", [](const V& v) { return textWith(v, ": ", ""); });
    m.registerFunction1("prefixDashIfNotNill", [](const V& v) { return textWith(v, " - ", ""); });
    m.registerFunction1("commaIfNotNil", [](const V& v) { return separatorIfPresent(v, ", "); });
    m.registerFunction1("spaceIfNotNil", [](const V& v) { return separatorIfPresent(v, " "); });
    m.registerFunction1("hyphenIfNotNil", [](const V& v) { return separatorIfPresent(v, "-"); });
    m.registerFunction1("lSpace", [](const V& v) { return v.isString() ? V(" " + v.string()) : v; });
    m.registerFunction1("rSpace", [](const V& v) { return v.isString() ? V(v.string() + " ") : v; });
    m.registerFunction1("asJson", [](const V& v) {
        // A dimension is written as its path. Values that are neither text nor dimension are
        // returned as they are, not as JSON.
        std::optional<std::string> text;
        if (v.isString()) text = v.string();
        if (const auto dimension = v.objectAs<TQMDimension>()) text = dimension->path();
        if (!text) return v;
        // The writer takes arrays only at the top level: write ["text"] and
        // keep the string literal between the brackets.
        const auto json = TQMJsonSerialization::serializeJsonObjectToString(V(fnd::Array{V(*text)}));
        // Guards the subtraction of the two brackets: with a shorter result the length would wrap
        // around.
        if (!json || json->size() < 2) return v;
        return V(json->substr(1, json->size() - 2));
    });

    // Lists.
    m.registerFunction1("toCSVString", [](const V& v) {
        // The empty text is returned for a value that is no list, where toCsvFromArray returns
        // nil; the joined text is the same.
        return V(v.isArray() ? joinedElements(v.array(), ",") : std::string());
    });
    m.registerFunction1("toCsvFromArray",
                        [](const V& v) { return v.isArray() ? V(joinedElements(v.array(), ",")) : V(); });
    // Each display text is followed by a line end, the last one included, and no comma is written.
    m.registerFunction1("toCsvFromArrayOfDimensions", [](const V& v) {
        std::string out;
        if (v.isArray()) {
            for (const auto& dimension : TQMDimension::dimensionsForPaths(v.array()))
                out += dimension->display() + "\n";
        }
        return V(out);
    });
    m.registerFunction1("toCsvFromJsonList", [](const V& v) {
        // A parsed result that is not an array gives the empty text. The separator is ", " here,
        // against "," in the two functions for ready lists.
        const V parsed = TQMJsonSerialization::parseJsonString(v);
        return V(parsed.isArray() ? joinedElements(parsed.array(), ", ") : std::string());
    });

    // Checks and barcodes.
    m.registerFunction1("isValidPhoneNumber", [](const V& v) {
        // An empty or missing number passes, so an optional field can stay blank; isValidEmail
        // refuses the same input.
        if (!v.isString() || v.string().empty()) return V(true);
        const std::string& text = v.string();
        const auto length = fnd::text::length(text);
        const fnd::Range found = fnd::text::findPhoneNumber(text);
        // The match must cover the whole text, so a number inside other words fails, and so does a
        // complete match shorter than 10.
        return V(found.location == 0 && found.length == length && length >= 10);
    });
    m.registerFunction1("isValidEmail", [](const V& v) {
        if (!v.isString() || v.string().empty()) return V(false);
        // Matched against the whole text at once: a search from every
        // position would take time growing with the square of its length.
        // Never destroyed: the library's threads may use it past the end of main.
        static const auto& pattern =
            *new auto(fnd::Regex::make("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]+"));
        // If the pattern could not be built, every address is refused.
        return V(pattern && pattern->matchesWhole(v.string()));
    });
    m.registerFunction1("convertToUPCA", convertToUPCA);

    // Images as base64 PNG text (76-character lines, CR LF).
    m.registerFunction1("encodeToBase64String", [](const V& v) {
        const auto image = v.objectAs<TQMImageObject>();
        // Nil covers both a value that is no image and an image that fails to encode.
        const auto png = image ? image->image().encodePng() : std::nullopt;
        return png ? V(fnd::base64Encode(fnd::Data(png->begin(), png->end()), 76)) : V();
    });
    m.registerFunction1("decodeBase64ToImage", [](const V& v) {
        const auto image = v.isString() ? decodeBase64ToImage(v.string()) : std::nullopt;
        return image ? TQMImageObject::valueWithImage(*image) : V();
    });
}

std::optional<gfx::Image> TQMNumberTextFunctions::decodeBase64ToImage(const std::string& text) {
    const auto data = fnd::base64Decode(text);
    // Both steps can fail, on text that is no base64 and on bytes that are no picture, and either
    // gives no image.
    return data ? gfx::Image::decode(gfx::Bytes(data->begin(), data->end())) : std::nullopt;
}

}  // namespace tq
