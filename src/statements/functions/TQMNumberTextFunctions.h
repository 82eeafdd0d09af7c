#pragma once
// The library's number and text functions: money, percentages and grouped
// numbers, yes/no words and defaults, separators that appear only next to a
// value, lists as text, phone and e-mail checks, UPC-E to UPC-A codes and
// images as base64 PNG text.
//
// Numbers given as text are read as doubles (a text that does not begin with
// a number reads 0), so amounts keep their cents. The number functions
// configure the manager's shared number formatter and leave it so.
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
    // empty text for zero.
    static fnd::Value toCurrency(const fnd::Value& value);
    static fnd::Value floatWithZero(const fnd::Value& value);
    static fnd::Value yesOrNo(const fnd::Value& value);
    // The UPC-A check digit of 11 digits; -1 for any other length.
    static int composeUPCACheckDigit(const std::string& digits);
    // Base64 text of an encoded picture; none when it is no picture.
    static std::optional<gfx::Image> decodeBase64ToImage(const std::string& text);
};

}  // namespace tq
