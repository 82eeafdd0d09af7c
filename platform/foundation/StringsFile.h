#pragma once
// Parser of old-style strings tables ("Localizable.strings"):
//
//   /* comment */  // comment
//   "key" = "value";
//   "key only";            (the key is its own value)
//   unquoted_key = "value";  (letters, digits and _$+/:.-)
//
// Quoted texts know the escapes \" \\ \n \t \r \a \b \f \v, \Uxxxx (UTF-16
// unit, surrogate pairs joined) and up to three octal digits. The bytes are
// UTF-8 (a BOM is skipped) or UTF-16 with its BOM. A later duplicate key wins.
// A table with any syntax error is refused whole.
#include <optional>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

class StringsFile {
  public:
    // Keys to String values in file order; nullopt on a syntax error.
    static std::optional<Dictionary> parse(std::string_view bytes);
};

}  // namespace fnd
