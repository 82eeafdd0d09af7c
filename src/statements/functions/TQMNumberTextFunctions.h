#pragma once
// The library's number and text functions: money, percentages and grouped
// numbers, yes/no words and defaults, separators that appear only next to a
// value, lists as text, phone and e-mail checks, UPC-E to UPC-A codes and
// images as base64 PNG text.
//
// Numbers given as text are read as doubles (a text that does not begin with
// a number reads 0), so amounts keep their cents. The number functions
// configure the manager's shared number formatter and leave it so.
//
// A value a function cannot show exactly is shown another honest way or
// refused, never as another number: past 2^53 spelled-out numbers and
// percentages are written as the number's digits, toIntFromString reads the
// text's digits as they are (refusing one with no decimal form), an amount
// or percentage that is no finite number gives the empty text, and an
// amount rounding to no cents has no sign. Texts are cut at whole
// characters (firstSixCharacters, lastSixCharacters).
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "graphics/Image.h"

namespace tq {

class TQMFunctionManager;

class TQMNumberTextFunctions {
  public:
    static void registerIn(TQMFunctionManager& manager);

    // A number unchanged; a text as the double it begins with (0 without
    // one); anything else the integer 0.
    static fnd::Value numberFromId(const fnd::Value& value);
    // "$1,234.57": rounded half up to cents on the number's decimal text; the
    // empty text for zero and for a value that is no finite number.
    static fnd::Value toCurrency(const fnd::Value& value);
    static fnd::Value floatWithZero(const fnd::Value& value);
    static fnd::Value yesOrNo(const fnd::Value& value);
    // The UPC-A check digit of 11 digits; -1 for any other length.
    static int composeUPCACheckDigit(const std::string& digits);
    // Base64 text of an encoded picture; none when it is no picture.
    static std::optional<gfx::Image> decodeBase64ToImage(const std::string& text);
};

}  // namespace tq
