/*
 * Checks Regex: whole and partial matches, group ranges, replacement, options and compile errors.
 * Most patterns go through compiled(), which reports a bad one as a failure; the tests for bad
 * patterns call Regex::make directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Regex.h"
#include "foundation/Text.h"

using fnd::Range;
using fnd::Regex;

namespace {

// A bad pattern fails the test but still yields a working Regex, so callers can use the result
// without checking it.
Regex compiled(const char* pattern, unsigned options = Regex::kNone) {
    auto r = Regex::make(pattern, options);
    EXPECT_TRUE(r) << pattern;
    return r ? *r : *Regex::make("x");
}

TEST(Regex, WholeMatchOfTheAddressPattern) {
    auto email = compiled("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]+");
    EXPECT_TRUE(email.matchesWhole("ann.lee+x@mail.example.org"));
    EXPECT_FALSE(email.matchesWhole("ann@example"));
    EXPECT_FALSE(email.matchesWhole("write to ann@example.org"));  // found inside, but not whole
    EXPECT_TRUE(email.firstMatch("write to ann@example.org"));
}

TEST(Regex, MatchesAndGroupsAreUtf16Ranges) {
    const std::string smile = "\xF0\x9F\x98\x80";
    auto words = compiled("((?:^|[A-Z])[a-z]+)");
    // The smile takes two UTF-16 units but four bytes. After the 9 units of "firstName", "Value"
    // therefore starts at 9 + 2 = 11; a byte offset would be 13.
    std::string s = "firstName" + smile + "Value";
    auto all = words.allMatches(s);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].range, Range(0, 5));
    EXPECT_EQ(all[1].range, Range(5, 4));
    EXPECT_EQ(all[2].groups.at(0), Range(11, 5));
    EXPECT_EQ(fnd::text::substring(s, all[2].range), "Value");

    auto optional = compiled("a(b)?(c)");
    auto m = optional.firstMatch("xac");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->range, Range(1, 2));
    // A group that took no part keeps its slot, so (c) stays at index 1. The list starts with the
    // first group, not with the whole match.
    EXPECT_FALSE(m->groups.at(0).found());
    EXPECT_EQ(m->groups.at(1), Range(2, 1));

    EXPECT_FALSE(compiled("z").firstMatch("abc"));
    EXPECT_TRUE(compiled("z").allMatches("").empty());
}

TEST(Regex, ReplaceAllWithGroupReferences) {
    auto column = compiled(" (_[a-zA-Z0-9]+_[a-zA-Z0-9]+)");
    // The blank is part of the match but not of the group, so it disappears with the replacement.
    EXPECT_EQ(column.replaceAll("select _a_b, _c_d", "[$1]"), "select[_a_b],[_c_d]");
    EXPECT_EQ(compiled("t\\.").replaceAll("t.name = t.id", ""), "name = id");
    // An escaped dollar stands for itself and not for a group reference.
    EXPECT_EQ(compiled("\\d").replaceAll("a1b2", "\\$"), "a$b$");
}

TEST(Regex, CommentsStrippedUntilNoneRemain) {
    auto comment = compiled("/\\*[^\\*/]+\\*/");
    std::string s = "a /* one */ b /* two */c";
    while (comment.firstMatch(s)) s = comment.replaceAll(s, "");
    EXPECT_EQ(s, "a  b c");
}

TEST(Regex, OptionsAndCompileErrors) {
    EXPECT_TRUE(compiled("abc", Regex::kCaseInsensitive).matchesWhole("AbC"));
    EXPECT_FALSE(compiled("abc").matchesWhole("AbC"));
    // With the option, ^ also matches after a line break, here before both b's.
    EXPECT_EQ(compiled("^b", Regex::kAnchorsMatchLines).allMatches("a\nb\nb").size(), 2u);
    EXPECT_TRUE(compiled("a.b", Regex::kDotMatchesLineSeparators).matchesWhole("a\nb"));
    EXPECT_FALSE(compiled("a.b").matchesWhole("a\nb"));

    fnd::Error error;
    // The error argument may be left out, as in the last call.
    EXPECT_FALSE(Regex::make("(unclosed", Regex::kNone, &error));
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error.code(), 2048);
    EXPECT_FALSE(Regex::make("[z-a]"));
}

}  // namespace
