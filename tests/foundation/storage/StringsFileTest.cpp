/*
 * Checks that StringsFile::parse turns the text of a strings table into a dictionary of UTF-8
 * values, or refuses it. Each case goes through parse as an in-memory string, so no file is
 * touched. Accepted input is compared by way of lookup; malformed input must give an empty
 * optional.
 */
#include <gtest/gtest.h>

#include "foundation/StringsFile.h"

namespace fnd {
namespace {

// Folds a refused table and a missing key into marker strings, so one EXPECT_EQ covers both and
// its failure output tells them apart.
std::string lookup(const std::optional<Dictionary>& table, const std::string& key) {
    if (!table) return "<refused>";
    auto it = table->find(key);
    return it == table->end() ? "<absent>" : it->second.string();
}

TEST(StringsFile, ReadsEntriesAndEscapes) {
    // Octal escapes count in base 8: \101 is 64 + 1 = 65, 'A'. A high surrogate without its
    // partner becomes U+FFFD, and the later of two equal keys wins.
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    } cases[] = {
        {R"("a" = "b";)", "a", "b"},
        {"/* c */ \"a\" /* c */ = /* c */ \"b\" /* c */ ;", "a", "b"},
        {"// line\n\"a\" = \"b\"; // after", "a", "b"},
        {R"("q" = "say \"hi\"\\";)", "q", "say \"hi\"\\"},
        {R"("e" = "1\n2\t3\r";)", "e", "1\n2\t3\r"},
        {R"("u" = "caf\U00e9 \u20AC";)", "u", "caf\xc3\xa9 \xe2\x82\xac"},
        {R"("pair" = "\UD83D\UDE00";)", "pair", "\xf0\x9f\x98\x80"},
        {R"("lone" = "\UD83Dx";)", "lone", "\xef\xbf\xbdx"},
        {R"("oct" = "\101\7";)", "oct", "A\a"},
        {R"(unquoted.key_1 = value/x;)", "unquoted.key_1", "value/x"},
        {R"("self";)", "self", "self"},
        {R"("dup" = "1"; "dup" = "2";)", "dup", "2"},
        {"\xEF\xBB\xBF\"bom\" = \"ok\";", "bom", "ok"},
        {R"("Starts in %1$d minutes" = "In %1$d min";)", "Starts in %1$d minutes", "In %1$d min"},
        {"\"multi\" = \"line\none\";", "multi", "line\none"},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(StringsFile::parse(c.text), c.key), c.expected) << c.text;
}

TEST(StringsFile, ReadsUtf16WithEitherByteOrder) {
    auto encode = [](const std::u16string& s, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : s) {
            // U+00C9 splits into 00 and C9, written in that order for big-endian and swapped for
            // little-endian.
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    // U+1F600 takes two UTF-16 units, D83D DE00, which must come back as one four-byte UTF-8
    // sequence.
    const std::u16string text = u"\"Yes\" = \"\u00c9t\U0001F600\";";
    for (bool be : {false, true})
        EXPECT_EQ(lookup(StringsFile::parse(encode(text, be)), "Yes"), "\xc3\x89t\xf0\x9f\x98\x80") << be;
}

TEST(StringsFile, RefusesMalformedTablesWhole) {
    const char* cases[] = {
        R"("a" = "b")",            // no semicolon
        R"("a" = "b)",             // unterminated text
        R"("a" = ;)",              // no value
        R"("a" "b";)",             // no equals sign
        R"("ok" = "1"; /* open)",  // unterminated comment
        R"(= "b";)",               // no key
        R"("a" = "b"; "c" = "\)",  // escape at the end
        R"("a" = "\U";)",          // \U without digits
    };
    // Two cases begin with a valid entry; it must not survive the error after it.
    for (const char* text : cases) EXPECT_FALSE(StringsFile::parse(text)) << text;
    // No entries is still a valid table, distinct from a refusal.
    auto empty = StringsFile::parse("  /* only a comment */ \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace fnd
