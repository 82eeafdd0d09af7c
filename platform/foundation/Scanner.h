#pragma once
// Reads a text piece by piece from a position, as parsers of small formats
// (colour codes, markup) do. Positions are UTF-16 code units. Before each scan
// the characters to be skipped (white space and line breaks unless changed)
// are passed over. A scan that reads nothing answers nullopt/false and leaves
// the position where it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/CharacterSet.h"

namespace fnd {

class Scanner {
public:
    explicit Scanner(std::string_view text);

    std::uint64_t location() const { return location_; }
    void setLocation(std::uint64_t location);  // clamped to the end
    // nullopt: nothing is skipped.
    void setCharactersToBeSkipped(std::optional<CharacterSet> skipped) { skipped_ = std::move(skipped); }
    // Whether scanString/scanUpToString tell upper from lower case; off by
    // default, as on the platform.
    void setCaseSensitive(bool sensitive) { caseSensitive_ = sensitive; }
    // True when nothing but skipped characters remains.
    bool isAtEnd() const;

    // The literal text at the position.
    bool scanString(std::string_view literal);
    // Everything before the next occurrence of `stop` (or to the end).
    std::optional<std::string> scanUpToString(std::string_view stop);
    std::optional<std::string> scanCharacters(const CharacterSet& set);
    std::optional<std::string> scanUpToCharacters(const CharacterSet& set);
    // A hexadecimal number after an optional "#" and an optional "0x"/"0X";
    // values beyond 32 bits saturate at 0xFFFFFFFF (all digits are read).
    std::optional<std::uint32_t> scanHex();

private:
    char32_t codePointAt(std::size_t index, std::size_t* units) const;
    std::size_t afterSkipped(std::size_t from) const;
    bool matchesAt(std::size_t at, const std::u16string& literal) const;
    std::string take(std::size_t from, std::size_t to);

    std::u16string text_;
    std::size_t location_ = 0;
    std::optional<CharacterSet> skipped_ = CharacterSet::whitespaceAndNewlines();
    bool caseSensitive_ = false;
};

}  // namespace fnd
