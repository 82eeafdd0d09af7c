#pragma once
// Splits a camel-case word into capitalised words: "itemTypeName" gives
// " Item Type Name". Each word is a lower-case run at the start or an
// upper-case letter followed by lower-case letters; anything else (digits,
// upper-case runs, punctuation) is dropped. Every word is preceded by one
// space, so a result with words begins with a space that callers trim; no
// word gives the empty string.
#include <string>

namespace tq {

std::string deCamelCase(const std::string& text);

}  // namespace tq
