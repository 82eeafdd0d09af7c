/*
 * Exercises the string helpers in groups: UTF-16 counting, marker cuts, quote and comment removal,
 * comparisons, a switch over strings, camel case and time conversion. Most groups run a table of
 * inputs against expected results, with missing or empty input among the rows. Tests whose results
 * hang on locale or time zone pin it first, and the comment stripper also runs under a time limit
 * on large texts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/StringHelpers.h"
#include "support/BoundedRun.h"
#include "foundation/testing/Pin.h"

using namespace tq;

TEST(StringHelpers, CountsUtf16CodeUnits) {
    const std::string text = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600, b
    // The emoji lies outside the basic plane and takes a surrogate pair, so the length is 1 + 2 +
    // 1 = 4. The next check counts the high half of that pair as a unit of its own.
    EXPECT_EQ(utf16Length(text), 4u);
    EXPECT_EQ(countOfCharacter(text, u'\xD83D'), 1u);
    EXPECT_EQ(countOfCharacter(text, u'a'), 1u);
}

TEST(StringHelpers, NumberOfLines) {
    const struct {
        std::string text;
        std::size_t lines;
    } cases[] = {
        {"", 0}, {"a", 1}, {"a\n", 1}, {"a\r\nb", 2}, {"a\xE2\x80\xA8" "b\r\n", 2},
        {"a\rb\xC2\x85" "c", 3}, {"\n\n", 2},
    };
    // A terminator closes a line without opening another, so "a\n" is one line and "\n\n" is two.
    // "\r\n" counts once, and a lone "\r", U+0085 and U+2028 also end a line.
    for (const auto& c : cases) EXPECT_EQ(numberOfLines(c.text), c.lines) << c.text;
}

TEST(StringHelpers, ExpressionTests) {
    EXPECT_TRUE(containsRelation("Customer.name"));
    EXPECT_TRUE(containsRelation("a->b"));
    // The QueryFilter prefix rules out a relation even though the text has an arrow.
    EXPECT_FALSE(containsRelation("QueryFilter.x->y"));
    EXPECT_TRUE(containsQueryFilter("QueryFilter.open"));
    // The second "/" piece decides, as statement paths begin with "/".
    EXPECT_TRUE(containsBlockWithValueSpecifier("/lines[code=A]/qty"));
    // Without the leading slash the second piece is "qty", which has no brackets.
    EXPECT_FALSE(containsBlockWithValueSpecifier("lines[code=A]/qty"));
    EXPECT_FALSE(isLiteral(""));
    EXPECT_TRUE(isLiteral("\"x\""));
    EXPECT_FALSE(containsString("abc", ""));
    EXPECT_FALSE(beginsWithString("abc", ""));
    EXPECT_TRUE(beginsWithString("abc", "ab"));
    // With no needles, "contains all" holds trivially and "contains any" cannot.
    EXPECT_TRUE(containsStrings("abc", {}));
    EXPECT_FALSE(containsAnyString("abc", {}));
    EXPECT_TRUE(containsAnyString("abc", {"x", "c"}));
}

TEST(StringHelpers, MarkerCuts) {
    EXPECT_EQ(stringAfterString("a.b.c", "."), "b.c");
    EXPECT_EQ(stringAfterLastOccuranceOfString("a.b.c", "."), "c");
    EXPECT_EQ(stringBeforeLastOccuranceOfString("a.b.c", "."), "a.b");
    // A missing marker answers missing instead of crashing.
    EXPECT_EQ(stringAfterString("abc", "/"), std::nullopt);
    EXPECT_EQ(stringAfterLastOccuranceOfString("abc", "/"), std::nullopt);
    EXPECT_EQ(stringBeforeLastOccuranceOfString("abc", "/"), std::nullopt);
    // The end marker "c" is present, but the missing start marker alone makes the answer missing.
    EXPECT_EQ(stringBetweenStringAndLastOccuranceOfString("abc", "/", "c"), std::nullopt);
    // Cuts count UTF-16 units across a surrogate pair.
    EXPECT_EQ(stringAfterString("\xF0\x9F\x98\x80/x", "/"), "x");
}

TEST(StringHelpers, ScanningCutsIgnoreCase) {
    const struct {
        std::string text;
        std::optional<std::string> between, until;
    } cases[] = {
        {"level[member]", "member", "level"},
        {"level[]", std::nullopt, "level"},
        {"level[member", "member", "level"},
        {"level", std::nullopt, "level"},
        {"[member]", "member", std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    // An absent end marker lets the cut run to the end of the text, so "level[member" still gives
    // "member". An empty cut is reported as missing rather than as an empty string, as for
    // "level[]".
    for (const auto& c : cases) {
        EXPECT_EQ(stringBetweenString(c.text, "[", "]"), c.between) << c.text;
        EXPECT_EQ(stringUntilString(c.text, "["), c.until) << c.text;
    }
    EXPECT_EQ(stringBetweenString("xSTARTmidEndy", "start", "end"), "mid");
    // The start is the last "/", so "b/c" is not the answer.
    EXPECT_EQ(stringBetweenLastOccuranceOfStringAndString("a/b/c.d", "/", "."), "c");
}

TEST(StringHelpers, QuotesAndTrimming) {
    EXPECT_EQ(stringByRemovingOuterQuotes("\"abc\""), "abc");
    EXPECT_EQ(stringByRemovingOuterQuotes("\"\""), "");
    EXPECT_EQ(stringByRemovingOuterQuotes("\"a\\\"b\""), "\"a\\\"b\"");  // odd count: unchanged
    // Four quotes are an even count, so the outer pair goes and the inner two stay.
    EXPECT_EQ(stringByRemovingOuterQuotes("\"a\"b\"\""), "a\"b\"");
    // The single-quote form also turns each \' into a plain quote.
    EXPECT_EQ(stringByRemovingOuterSingleQuotes("'it\\'s\\''"), "it's'");
    EXPECT_EQ(stringByTrimmingWhiteSpace(" \t\n x y \r\n"), "x y");
    EXPECT_EQ(stringWithNegativeFormatByStrippingParenthesis("($1,234.50)"), " - $1,234.50");
    EXPECT_EQ(stringWithNegativeFormatByStrippingParenthesis("12"), "12");
}

TEST(StringHelpers, RemovesCommentsRepeatedly) {
    EXPECT_EQ(stringAfterRemovingComments("a/* one\ntwo */b"), "ab");
    // A comment is removed when its body has at least one character and no asterisk, so this one
    // and the next stay as they are.
    EXPECT_EQ(stringAfterRemovingComments("a/**/b"), "a/**/b");
    EXPECT_EQ(stringAfterRemovingComments("a/* x*y */b"), "a/* x*y */b");
    // The outer comment is well formed once the inner one is gone.
    EXPECT_EQ(stringAfterRemovingComments("a/* x /* y */ z */b"), "ab");
    EXPECT_EQ(stringAfterRemovingComments("/*x/*a*/*/ /**a*/ /* é */c"), " /**a*/ c");
    // Many comments in one text (synced JSON) take one pass, not one per comment.
    // A bounded run each: a hang fails the test.
    for (const std::size_t comments : {20000u, 200000u}) {
        // The verdict comes back as text, "1" or "0". The larger input is 200000 x 8 = 1,600,000
        // characters, where restarting the scan for each comment would make the work grow with the
        // square of the count.
        const auto run = tqtest::runBounded(
            [comments] {
                std::string text;
                for (std::size_t n = 0; n < comments; ++n) text += "/* c */x";
                return stringAfterRemovingComments(text) == std::string(comments, 'x') ? "1" : "0";
            },
            30);
        // Must come before the text check, since a run that was cut off has no verdict to compare.
        ASSERT_TRUE(run.finished) << comments << " comments did not end within 30 s";
        EXPECT_EQ(run.text, "1");
        std::printf("[ time ] %zu comments: %.3f s\n", comments, run.seconds);
    }
}

TEST(StringHelpers, Comparisons) {
    fnd::testing::LocalePin locale("en_US");
    // The sharp s folds to "ss", so texts of different length compare equal.
    EXPECT_TRUE(isCaseInsensitiveEqualToString("Stra\xC3\x9F" "e", std::string("STRASSE")));
    EXPECT_FALSE(isCaseInsensitiveEqualToString("a", std::nullopt));
    // A nullptr ends the candidate list, so the "a" behind it is not reached.
    EXPECT_FALSE(isEqualToAnyString("a", {nullptr, "a"}));
    EXPECT_TRUE(isEqualToAnyString("b", {"a", "b", nullptr}));
    EXPECT_FALSE(isEqualToAnyString("B", {"a", "b", nullptr}));
    EXPECT_TRUE(isCaseInsensitiveEqualToAnyString("B", {"a", "b", nullptr}));
    EXPECT_FALSE(isCaseInsensitiveEqualToAnyStringInArray("a", {}));
    EXPECT_TRUE(isISO8601Timestamp("2016-03-01T10:00:00"));
    EXPECT_FALSE(isISO8601Timestamp("2016-03-01t10:00:00"));
    // Empty text passes as a long, and so do digits inside double quotes.
    EXPECT_TRUE(isLongString(""));
    EXPECT_TRUE(isLongString("\"123\""));
    EXPECT_FALSE(isLongString("12a"));
    EXPECT_TRUE(isDateString("2016-03-01 10:05:09"));
    EXPECT_FALSE(isDateString("2016-03-01"));
    EXPECT_TRUE(doesMatchRegStringExp("+49 (89) 123-4", "\\+?[0-9() .-]+"));
    EXPECT_FALSE(doesMatchRegStringExp("call 123", "[0-9]+"));  // part match is not enough
    EXPECT_FALSE(doesMatchRegStringExp("abc", "(["));          // invalid pattern
}

TEST(StringHelpers, BlockSwitchFallsThroughUntilYes) {
    std::vector<std::string> ran;
    auto block = [&ran](const char* name, bool stop) -> std::function<bool()> {
        return [&ran, name, stop] {
            ran.push_back(name);
            return stop;
        };
    };
    const std::vector<SwitchEntry> entries = {std::string("A"), block("A", false), std::string("B"),
                                              block("B", true), std::string("C"), block("C", false)};
    // Names and blocks alternate in the list. Execution starts at the block of the matching name
    // and goes on while blocks return false: A returns false, B returns true, and C is not run.
    blockSwitch("A", entries);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));

    ran.clear();
    bool defaulted = false;
    blockSwitchWithDefault("Z", [&] { defaulted = true; }, entries);
    EXPECT_TRUE(defaulted);
    EXPECT_TRUE(ran.empty());

    // C found but only two blocks: nothing runs, not even the default.
    defaulted = false;
    blockSwitchWithDefault("C", [&] { defaulted = true; },
                           {std::string("A"), block("A", true), std::string("B"), block("B", true),
                            std::string("C")});
    EXPECT_FALSE(defaulted);
    EXPECT_TRUE(ran.empty());
}

TEST(StringHelpers, CamelCaseWords) {
    const struct {
        std::string in, out;
    } words[] = {{"firstName", "First Name"}, {"URLString", "U R L String"}, {"item2Count", "Item2 Count"},
                 {"customer_id", "Customer_id"}, {"", ""}, {"ABC", "A B C"}};
    // A space goes before each capital after the first character, and the first letter is raised.
    // Digits and underscores do not split, so "item2Count" gives "Item2 Count".
    for (const auto& c : words) EXPECT_EQ(wordsFromCamelCase(c.in), c.out);
    EXPECT_EQ(camelCaseFromNaturalLanguage("Net sales amount"), "netSalesAmount");
    EXPECT_EQ(camelCaseFromNaturalLanguage(" Net  sales amount\t", true), "NetSalesAmount");
    // Just the first letter of a later word is raised; the rest keeps its case.
    EXPECT_EQ(camelCaseFromNaturalLanguage("net SALES"), "netSALES");
}

TEST(StringHelpers, AppendWithDelimiter) {
    std::string s;
    appendStringWithDelimiter(s, std::string("x"), ",");
    // The delimiter is written even when the target is empty. An empty or missing value adds
    // neither text nor delimiter.
    EXPECT_EQ(s, ",x");
    appendStringWithDelimiter(s, std::string(""), ",");
    appendStringWithDelimiter(s, std::nullopt, ",");
    EXPECT_EQ(s, ",x");
}

TEST(JavaTime, RoundsToFiveMinutesInTheDeviceZone) {
    fnd::testing::TimeZonePin zone("UTC");
    const struct {
        std::string text;
        double seconds;
    } cases[] = {
        {"1500000000", 1500000000.0},     // 02:40:00 exactly
        {"1500000100000", 1500000000.0},  // milliseconds, 02:41:40 -> 02:40
        {"1500000180000", 1500000300.0},  // 02:43 -> 02:45
        {"1500001080", 1500001200.0},     // 02:58 -> 03:00, carried into the hour
        {"253402300799", 253402300800.0}, // still seconds: 9999-12-31 23:59 -> next year
        {"253402300800", 253402200.0},    // milliseconds: 1978-01-11 21:31:40 -> 21:30
        {"abc", 0.0},
    };
    // Numbers above 253402300799 are read as milliseconds, the rest as seconds. For example,
    // 1500000180000 becomes 1500000180 s, which is 180 s past a five-minute mark; the next mark is
    // nearer, giving 1500000300. Text that is no number yields the epoch.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(javaTimeToDate(c.text).timeIntervalSince1970(), c.seconds) << c.text;
    }
}

TEST(JavaTime, RoundsInHalfHourZones) {
    // 02:41 UTC is 08:11 in Kolkata (+0530): it rounds to 08:10 local, 02:40 UTC.
    fnd::testing::TimeZonePin zone("Asia/Kolkata");
    EXPECT_DOUBLE_EQ(javaTimeToDate("1500000100").timeIntervalSince1970(), 1500000000.0);
}
