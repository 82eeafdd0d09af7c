/*
 * Each set is just a predicate from code point to bool, so membership is worked out on each call
 * from ICU's character data, a range test or a stored list. Nothing changes a set after it is
 * made, and inversion wraps the earlier predicate in a new one.
 */
#include "foundation/CharacterSet.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>
#include <set>

#include "foundation/Text.h"

namespace fnd {

namespace {

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isWhitespace(char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

}  // namespace

CharacterSet CharacterSet::whitespaces() { return CharacterSet(isWhitespace); }
CharacterSet CharacterSet::newlines() { return CharacterSet(isNewline); }
CharacterSet CharacterSet::whitespaceAndNewlines() {
    return CharacterSet([](char32_t c) { return isWhitespace(c) || isNewline(c); });
}
CharacterSet CharacterSet::decimalDigits() {
    return CharacterSet([](char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; });
}
CharacterSet CharacterSet::alphanumerics() { return CharacterSet(text::isAlphanumeric); }
CharacterSet CharacterSet::uppercaseLetters() { return CharacterSet(text::isUppercaseLetter); }

CharacterSet CharacterSet::fromCharacters(std::string_view characters) {
    auto members = std::make_shared<std::set<char32_t>>();
    const auto* p = reinterpret_cast<const uint8_t*>(characters.data());
    int32_t i = 0, n = static_cast<int32_t>(characters.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past one code point and sets c negative for ill-formed bytes, which the
        // next line leaves out.
        U8_NEXT(p, i, n, c);
        if (c >= 0) members->insert(static_cast<char32_t>(c));
    }
    // The lambda owns the list through the shared pointer, so copies of the set share one list.
    return CharacterSet([members](char32_t c) { return members->count(c) > 0; });
}

CharacterSet CharacterSet::inverted() const {
    // Copied so that the inverse does not depend on this object's lifetime.
    auto test = test_;
    return CharacterSet([test](char32_t c) { return !test(c); });
}

}  // namespace fnd
