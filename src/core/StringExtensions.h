#pragma once
// Text operations that count user-perceived characters (grapheme clusters:
// a letter with its combining marks, an emoji) rather than UTF-16 units.
// A blank is U+0020 alone. Searches that do not ignore case are exact.
//
// They live in their own namespace because StringHelpers.h has UTF-16-based
// operations of the same names with other results.
#include <cstddef>
#include <string>

#include "foundation/CharacterSet.h"

namespace tq::ext {

// s when it begins with the prefix, else the prefix followed by s.
std::string ensurePrefix(const std::string& s, const std::string& prefix);
// The part after the first occurrence of the marker; s when it does not occur.
std::string stringAfterString(const std::string& s, const std::string& marker);
// The first 8 characters when s has more, else s.
std::string firstEightCharString(const std::string& s);
// s without all its trailing blanks (other white space stays).
std::string stringByTrimmingEndSpaces(const std::string& s);
// s without its last character when that is a blank.
std::string stringByTrimmingSingleEndSpace(const std::string& s);
// s without its first character when it has at least 2; else "".
std::string stringAfterFirstCharacter(const std::string& s);
std::string stringByRepeatingString(const std::string& text, std::size_t count);
// Every character becomes `replacement` unless its first UTF-16 unit is a
// letter or mark or a decimal digit.
std::string stringByReplacingWordBoundaries(const std::string& s, const std::string& replacement);
// False for an empty text.
bool caseInsensitiveContains(const std::string& s, const std::string& text);
bool caseInsensitiveHasPrefix(const std::string& s, const std::string& text);

// True when any code point of the character belongs to the set.
bool containsCharacter(const fnd::CharacterSet& set, const std::string& character);

}  // namespace tq::ext
