/*
 * Fixes the edge behaviour of general string utilities and of helpers that scan and edit SQL as
 * plain text. The string tests centre on what counts as one character when text is cut, trimmed or
 * replaced. The SQL tests locate the FROM keyword, read table aliases and insert columns ahead of
 * FROM.
 */
#include <gtest/gtest.h>

#include "core/SqlTextHelpers.h"
#include "core/StringExtensions.h"

using namespace tq;

TEST(StringExtensions, PrefixesMarkersAndRepeats) {
    EXPECT_EQ(ext::ensurePrefix("/Data", "/"), "/Data");
    EXPECT_EQ(ext::ensurePrefix("Data", "/"), "/Data");
    EXPECT_EQ(ext::ensurePrefix("Data", ""), "Data");
    EXPECT_EQ(ext::stringAfterString("a=b=c", "="), "b=c");
    EXPECT_EQ(ext::stringAfterString("abc", "="), "abc");
    EXPECT_EQ(ext::stringByRepeatingString("ab", 3), "ababab");
    EXPECT_EQ(ext::stringByRepeatingString("ab", 0), "");
    EXPECT_TRUE(ext::caseInsensitiveHasPrefix("Hello", "hE"));
    EXPECT_TRUE(ext::caseInsensitiveContains("hello", "LL"));
    // An empty needle counts as not found, unlike std::string::find, which finds it at 0.
    EXPECT_FALSE(ext::caseInsensitiveContains("hello", ""));
    EXPECT_FALSE(ext::caseInsensitiveHasPrefix("hello", ""));
}

TEST(StringExtensions, CountGraphemeClusters) {
    const std::string eAcute = "e\xCC\x81";           // e + combining acute: one character
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, skin tone: one character
    const struct {
        std::string in, firstEight, trimmedSingle, afterFirst;
    } cases[] = {
        {"abcdefgh" + thumbs, "abcdefgh", "abcdefgh" + thumbs, "bcdefgh" + thumbs},
        {"abcdefgh", "abcdefgh", "abcdefgh", "bcdefgh"},
        {eAcute + "bcdefgh" + eAcute, eAcute + "bcdefgh", eAcute + "bcdefgh" + eAcute, "bcdefgh" + eAcute},
        {"x  ", "x  ", "x ", "  "},
        {"x\t", "x\t", "x\t", "\t"},
        {" \xCC\x81", " \xCC\x81", " \xCC\x81", ""},  // a blank carrying a mark is no blank
        {thumbs, thumbs, thumbs, ""},
        {"", "", "", ""},
    };
    // Cuts fall between whole characters, not code points. In the third row the first eight code
    // points would end at "g", because the accent takes one of them; the expected cut ends at "h".
    for (const auto& c : cases) {
        EXPECT_EQ(ext::firstEightCharString(c.in), c.firstEight) << c.in;
        EXPECT_EQ(ext::stringByTrimmingSingleEndSpace(c.in), c.trimmedSingle) << c.in;
        EXPECT_EQ(ext::stringAfterFirstCharacter(c.in), c.afterFirst) << c.in;
    }
    // Trimming takes spaces alone, so it stops at the tab and keeps the space before it.
    EXPECT_EQ(ext::stringByTrimmingEndSpaces("x \t  "), "x \t");
    EXPECT_EQ(ext::stringByTrimmingEndSpaces("   "), "");
}

TEST(StringExtensions, ReplacingWordBoundariesAndCharacterSets) {
    EXPECT_EQ(ext::stringByReplacingWordBoundaries("hello world!", "_"), "hello_world_");
    EXPECT_EQ(ext::stringByReplacingWordBoundaries("caf\xC3\xA9 42", "_"), "caf\xC3\xA9_42");
    // The accent stays with its word, while the hyphen and the four-byte emoji become one
    // underscore apiece.
    EXPECT_EQ(ext::stringByReplacingWordBoundaries("e\xCC\x81-\xF0\x9F\x98\x80", "_"), "e\xCC\x81__");
    EXPECT_TRUE(ext::containsCharacter(fnd::CharacterSet::decimalDigits(), "7"));
    // The set holds just the combining accent and still matches, so the search looks inside a
    // character.
    EXPECT_TRUE(ext::containsCharacter(fnd::CharacterSet::fromCharacters("\xCC\x81"), "e\xCC\x81"));
    EXPECT_FALSE(ext::containsCharacter(fnd::CharacterSet::decimalDigits(), "x"));
}

TEST(SqlTextHelpers, FindsTheTopLevelFrom) {
    const struct {
        std::string sql;
        std::uint64_t location;
    } cases[] = {
        {"select a from t", 9},
        {"select a FROM t", 9},
        {"select a From t", 9},
        {"select (select x from u) as m from t", 30},
        {"select (select max(x) from u) as m from t", 22},
        {"select fromDate, a from t", 7},
        {"select a, b", fnd::kNotFound},
        {"", fnd::kNotFound},
    };
    // Locations are zero-based. In the fourth row the bracketed "from" at 17 is passed over for
    // the one at 30.
    for (const auto& c : cases) {
        const auto range = rangeOfFromStatement(c.sql);
        EXPECT_EQ(range.location, c.location) << c.sql;
        EXPECT_EQ(range.length, c.location == fnd::kNotFound ? 0u : 4u) << c.sql;
    }
}

TEST(SqlTextHelpers, AliasesAndInsertedColumns) {
    EXPECT_EQ(aliasForTable("SELECT c.name FROM Customer c WHERE c.id = 1", "Customer"), "c");
    EXPECT_EQ(aliasForTable("SELECT c.name FROM Customer\n  c WHERE x", "Customer"), "c");
    // Nothing follows the table name here, so there is no alias to return.
    EXPECT_EQ(aliasForTable("SELECT * FROM Customer", "Customer"), std::nullopt);
    EXPECT_EQ(aliasForTable("SELECT * FROM Customer", "Order"), std::nullopt);

    std::string sql = "SELECT a, b FROM t";
    insertStringBeforeFromClause(sql, "c");
    EXPECT_EQ(sql, "SELECT a, b, c FROM t");
    std::string multiLine = "SELECT a\n  FROM t\n WHERE x = 1";
    insertStringBeforeFromClause(multiLine, "b");
    // The new column goes in front of the line break, so the indentation before FROM survives.
    EXPECT_EQ(multiLine, "SELECT a, b\n  FROM t\n WHERE x = 1");
    std::string noFrom = "SELECT a";
    insertStringBeforeFromClause(noFrom, "b");
    EXPECT_EQ(noFrom, "SELECT a");
}
