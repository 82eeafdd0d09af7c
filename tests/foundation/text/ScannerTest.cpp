/*
 * Checks Scanner and CharacterSet: hex numbers, markup, skipped white space, letter case and the
 * standard sets. Scanner is a cursor that moves on after a successful scan, so the order of calls
 * in a test matters, and locations are counted in UTF-16 units.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Scanner.h"

using fnd::CharacterSet;
using fnd::Scanner;

namespace {

TEST(Scanner, HexWithOptionalPrefixes) {
    // The location is where the scan stops: "  #0XABcd" ends at 2 + 1 + 2 + 4 = 9. A number too
    // large gives the highest 32-bit value but its digits are still consumed. A failed scan stays
    // at 0, even after a #.
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
        std::uint64_t location;
    } cases[] = {
        {"#FF8800", 0xFF8800u, 7},
        {"0x1a", 0x1Au, 4},
        {"  #0XABcd", 0xABCDu, 9},
        {"ff zz", 0xFFu, 2},
        {"0xg", 0u, 1},  // "0x" without a digit after it: just the 0
        {"123456789ABC", 0xFFFFFFFFu, 12},
        {"#", std::nullopt, 0},
        {"zz", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Scanner s(c.text);
        EXPECT_EQ(s.scanHex(), c.value) << c.text;
        EXPECT_EQ(s.location(), c.location) << c.text;
    }
}

TEST(Scanner, MarkupOverMarkersWithNothingSkipped) {
    Scanner s("Hi #name! @you\n");
    // Skipping is switched off so that blanks and the line break stay in the pieces.
    s.setCharactersToBeSkipped(std::nullopt);
    auto markers = CharacterSet::fromCharacters("#!@");
    auto stop = CharacterSet::whitespaceAndNewlines();
    std::vector<std::string> pieces;
    // At any position either plain text or a marker comes next, so each round moves on. The word
    // after a marker runs to white space, which is why the ! stays in "name!".
    while (!s.isAtEnd()) {
        if (auto plain = s.scanUpToCharacters(markers)) pieces.push_back("text:" + *plain);
        if (auto marker = s.scanCharacters(markers)) {
            auto word = s.scanUpToCharacters(stop);
            pieces.push_back(*marker + "|" + word.value_or(""));
        }
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"text:Hi ", "#|name!", "text: ", "@|you", "text:\n"}));
}

TEST(Scanner, SkipsWhiteSpaceByDefaultAndCountsUtf16) {
    Scanner s("  \xF0\x9F\x98\x80 key = value;");
    EXPECT_FALSE(s.scanString("key"));
    EXPECT_EQ(s.location(), 0u);  // a failed scan does not move
    // The leading blanks are skipped first, so the scan stops at the blank after the smile: 2 + 2
    // = 4.
    EXPECT_EQ(s.scanUpToString(" "), "\xF0\x9F\x98\x80");
    EXPECT_EQ(s.location(), 4u);
    // Only white space in front is skipped; the blank after key belongs to the result.
    EXPECT_EQ(s.scanUpToString("="), "key ");
    EXPECT_TRUE(s.scanString("="));
    EXPECT_EQ(s.scanCharacters(CharacterSet::alphanumerics()), "value");
    EXPECT_FALSE(s.scanUpToString(";"));  // nothing before it
    EXPECT_TRUE(s.scanString(";"));
    EXPECT_TRUE(s.isAtEnd());
    s.setLocation(99);
    // A location past the end is held to the length: 2 blanks, 2 units for the smile and 13 more.
    EXPECT_EQ(s.location(), 17u);
}

TEST(Scanner, LiteralsIgnoreCaseUnlessAskedNotTo) {
    Scanner s("Key: VALUE end");
    EXPECT_TRUE(s.scanString("key:"));
    // The blank before END stops the scan, and letter case is ignored here too.
    EXPECT_EQ(s.scanUpToString(" END"), "VALUE");
    Scanner strict("Key");
    strict.setCaseSensitive(true);
    EXPECT_FALSE(strict.scanString("key"));
    EXPECT_TRUE(strict.scanString("Key"));
    EXPECT_EQ(Scanner("abc").scanUpToString("x"), "abc");  // to the end when absent
}

TEST(CharacterSet, StandardSetsAndInversion) {
    // The no-break space counts as white space, while a line break belongs to another set.
    EXPECT_TRUE(CharacterSet::whitespaces().contains(U'\u00A0'));
    EXPECT_FALSE(CharacterSet::whitespaces().contains(U'\n'));
    EXPECT_TRUE(CharacterSet::newlines().contains(U'\u2028'));
    EXPECT_TRUE(CharacterSet::decimalDigits().contains(U'\u0663'));
    EXPECT_FALSE(CharacterSet::decimalDigits().contains(U'x'));
    EXPECT_TRUE(CharacterSet::uppercaseLetters().contains(U'\u00C9'));
    // Members are code points, not bytes: C3 A9 is read as the single character U+00E9.
    EXPECT_TRUE(CharacterSet::fromCharacters("a\xC3\xA9").contains(U'\u00E9'));
    EXPECT_FALSE(CharacterSet::fromCharacters("a").inverted().contains(U'a'));
    EXPECT_TRUE(CharacterSet::fromCharacters("a").inverted().contains(U'b'));
}

}  // namespace
