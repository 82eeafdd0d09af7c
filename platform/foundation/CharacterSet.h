#pragma once
// A set of Unicode code points, as scanners and trimming use them: one of the
// standard sets, an explicit list of characters, or the inverse of either.
#include <functional>
#include <string_view>

namespace fnd {

class CharacterSet {
public:
    static CharacterSet whitespaces();              // blanks and tabs (Zs and U+0009)
    static CharacterSet newlines();                 // U+000A-U+000D, U+0085, U+2028, U+2029
    static CharacterSet whitespaceAndNewlines();
    static CharacterSet decimalDigits();            // Nd
    static CharacterSet alphanumerics();            // L, M and N
    static CharacterSet uppercaseLetters();         // Lu and Lt
    // Exactly the characters of a UTF-8 text: fromCharacters("#!@").
    static CharacterSet fromCharacters(std::string_view characters);

    CharacterSet inverted() const;
    bool contains(char32_t c) const { return test_(c); }

private:
    explicit CharacterSet(std::function<bool(char32_t)> test) : test_(std::move(test)) {}
    std::function<bool(char32_t)> test_;
};

}  // namespace fnd
