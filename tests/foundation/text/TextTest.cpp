#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Locale.h"
#include "foundation/LogDispatcher.h"
#include "foundation/Text.h"
#include "foundation/testing/Pin.h"

namespace text = fnd::text;
using fnd::Range;

namespace {

// "é" precomposed, "e" + combining acute, a flag (two regional indicators) and
// an emoji outside the basic plane.
const std::string kComposed = "\xC3\xA9";
const std::string kDecomposed = "e\xCC\x81";
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // 4 UTF-16 units, 1 character
const std::string kSmile = "\xF0\x9F\x98\x80";                 // 2 UTF-16 units

TEST(TextUtf16, LengthsCountCodeUnits) {
    struct Case {
        std::string text;
        std::uint64_t units;
        std::size_t characters;
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {kComposed, 1, 1},
        {kDecomposed, 2, 1},
        {kSmile, 2, 1},
        {kFlag, 4, 1},
        {"a\r\nb", 4, 3},  // CR LF is one character
        {"\xFF" "a", 2, 2},  // an invalid byte reads as U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::length(c.text), c.units) << c.text;
        EXPECT_EQ(text::characterCount(c.text), c.characters) << c.text;
    }
}

TEST(TextUtf16, SubstringAndOffsetsUseUtf16Positions) {
    std::string s = "a" + kSmile + "b" + kComposed;  // units: a=0, smile=1-2, b=3, é=4
    EXPECT_EQ(text::substring(s, Range(1, 2)), kSmile);
    EXPECT_EQ(text::substring(s, Range(3, 100)), "b" + kComposed);
    EXPECT_EQ(text::substring(s, Range(9, 1)), "");
    EXPECT_EQ(text::substring(s, Range(1, 1)), "\xEF\xBF\xBD");  // half a pair
    EXPECT_EQ(text::substringFrom(s, 3), "b" + kComposed);
    EXPECT_EQ(text::substringTo(s, 1), "a");
    EXPECT_EQ(text::characterAt(s, 1), 0xD83D);
    EXPECT_EQ(text::characterAt(s, 3), u'b');
    EXPECT_EQ(text::characterAt(s, 5), 0);

    EXPECT_EQ(text::utf8Offset(s, 1), 1u);
    EXPECT_EQ(text::utf8Offset(s, 2), 1u);  // inside the pair: its start
    EXPECT_EQ(text::utf8Offset(s, 3), 5u);
    EXPECT_EQ(text::utf8Offset(s, 99), s.size());
    EXPECT_EQ(text::utf16Offset(s, 5), 3u);
    EXPECT_EQ(text::utf16Offset(s, s.size()), 5u);

    EXPECT_EQ(text::fromUtf16(text::toUtf16(s)), s);
}

TEST(TextCharacters, RangesAndFirstCharactersKeepClustersWhole) {
    std::string s = kFlag + kDecomposed + "x";
    EXPECT_EQ(text::characterRanges(s), (std::vector<Range>{{0, 4}, {4, 2}, {6, 1}}));
    EXPECT_EQ(text::firstCharacters(s, 2), kFlag + kDecomposed);
    EXPECT_EQ(text::firstCharacters(s, 0), "");
    EXPECT_EQ(text::firstCharacters(s, 10), s);
}

TEST(TextCase, MappingsAreFullAndLocaleIndependent) {
    auto pin = fnd::testing::pinLocale("tr_TR");  // no dotless i from the device locale
    EXPECT_EQ(text::uppercase("stra\xC3\x9F" "e i"), "STRASSE I");
    EXPECT_EQ(text::lowercase("\xC3\x89LAN I"), "\xC3\xA9lan i");
    EXPECT_EQ(text::uppercaseFirst("iPhone"), "IPhone");
    EXPECT_EQ(text::uppercaseFirst(kDecomposed + "cole"), "E\xCC\x81" "cole");
    EXPECT_EQ(text::uppercaseFirst(""), "");
}

// Names a program wrote (fields, headers, keys, log levels) fold their ASCII
// letters alike whatever C locale the host installed: under tr_TR the C
// library lowers "I" to "I" (UTF-8) or to the Latin-5 dotless i.
TEST(TextCase, AsciiFoldingAndClassesIgnoreTheCLocale) {
    for (const char* name : {"C", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
        fnd::testing::CLocalePin host{name};
        if (!host.ok()) GTEST_SKIP() << "the machine has no C locale " << name;
        EXPECT_EQ(text::asciiLowercase("CustomerID"), "customerid") << name;
        EXPECT_EQ(text::asciiUppercase("invoice"), "INVOICE") << name;
        EXPECT_TRUE(text::equalsIgnoringAsciiCase("SET-COOKIE", "Set-Cookie")) << name;
        EXPECT_EQ(fnd::logLevelNamed("Info"), fnd::LogLevel::Info) << name;
        EXPECT_EQ(fnd::logLevelNamed("VERBOSE"), fnd::LogLevel::Verbose) << name;
        // Bytes of UTF-8 text are never letters or blanks ("\xFD" is the
        // dotless i in Latin-5, "\x85" a line break in Latin-1).
        for (const char byte : {'\xFD', '\x85', '\xA0'}) {
            EXPECT_FALSE(text::isAsciiLetter(byte) || text::isAsciiSpace(byte) || text::isAsciiAlphanumeric(byte))
                << name;
        }
    }
}

TEST(TextCase, CapitalizedSplitsOnlyAtBlanksTabsAndLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"ann marie", "Ann Marie"},
        {"mcDONALD", "Mcdonald"},
        {"o'neil-smith", "O'neil-smith"},
        {"a\tb\nc\r\nd", "A\tB\nC\r\nD"},
        {"  two  blanks ", "  Two  Blanks "},
        {"\xC3\xA9mile zola", "\xC3\x89mile Zola"},
        {"1st place", "1st Place"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::capitalized(in), out) << in;
}

TEST(TextCategories, UpperLettersAndAlphanumerics) {
    EXPECT_TRUE(text::isUppercaseLetter(U'A'));
    EXPECT_TRUE(text::isUppercaseLetter(U'\u01C5'));  // title-case Dž
    EXPECT_FALSE(text::isUppercaseLetter(U'a'));
    EXPECT_FALSE(text::isUppercaseLetter(U'1'));
    for (char32_t c : {U'a', U'\u00E9', U'\u0301', U'7', U'\u0663'}) EXPECT_TRUE(text::isAlphanumeric(c)) << static_cast<unsigned>(c);
    for (char32_t c : {U' ', U'-', U'_', U'\u00A0'}) EXPECT_FALSE(text::isAlphanumeric(c)) << static_cast<unsigned>(c);
    EXPECT_EQ(text::firstCodePoint(kSmile + "a"), U'\U0001F600');
    EXPECT_EQ(text::firstCodePoint(""), 0u);
    EXPECT_EQ(text::nfd(kComposed), kDecomposed);
}

TEST(TextCompare, CaseInsensitiveEqualityUsesFullFolding) {
    EXPECT_TRUE(text::equalsIgnoringCase("Stra\xC3\x9F" "e", "STRASSE"));
    EXPECT_TRUE(text::equalsIgnoringCase(kComposed, "\xC3\x89"));
    EXPECT_TRUE(text::equalsIgnoringCase(kComposed, kDecomposed));
    EXPECT_FALSE(text::equalsIgnoringCase("abc", "abd"));
    EXPECT_FALSE(text::equalsIgnoringCase("e", kComposed));
    EXPECT_TRUE(text::equalsIgnoringCase("BlOcK", "block"));
    EXPECT_TRUE(text::equalsIgnoringCase("", ""));
    EXPECT_FALSE(text::equalsIgnoringCase("block", "blocks"));
    EXPECT_FALSE(text::equalsIgnoringCase("a@", "A`"));  // neighbours of the letters stay apart
}

TEST(TextCompare, FindReportsRangesOfTheOriginalText) {
    std::string hay = kSmile + "Gro\xC3\x9F" "e Stra\xC3\x9F" "e";  // smile=0-1, G=2 ... ß=5, e=6, ' '=7, S=8
    EXPECT_EQ(text::findIgnoringCase(hay, "GROSSE"), Range(2, 5));
    EXPECT_EQ(text::findIgnoringCase(hay, "strasse"), Range(8, 6));
    // "s" matches half of the folding of "ß" only, so the first whole match is "S".
    EXPECT_EQ(text::findIgnoringCase(hay, "s"), Range(8, 1));
    EXPECT_FALSE(text::findIgnoringCase(hay, "").found());
    EXPECT_FALSE(text::findIgnoringCase("e", kComposed).found());
    EXPECT_FALSE(text::findIgnoringCase("\xC3\x9F", "s").found());
    EXPECT_TRUE(text::containsIgnoringCase("Hello World", "o w"));
    EXPECT_FALSE(text::containsIgnoringCase("Hello", "world"));
}

TEST(TextCompare, PrefixAndSuffixIgnoringCase) {
    struct Case {
        const char* text;
        const char* part;
        bool prefix, suffix;
    } cases[] = {
        {"Hello World", "hello", true, false},
        {"Hello World", "WORLD", false, true},
        {"Hello", "hello", true, true},
        {"Hello", "", false, false},
        {"", "a", false, false},
        {"Hi", "hi there", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::hasPrefixIgnoringCase(c.text, c.part), c.prefix) << c.text << "|" << c.part;
        EXPECT_EQ(text::hasSuffixIgnoringCase(c.text, c.part), c.suffix) << c.text << "|" << c.part;
    }
}

TEST(TextCompare, PrefixIgnoringCaseAndDiacritics) {
    EXPECT_TRUE(text::hasPrefixIgnoringCaseAndDiacritics("\xC3\x89lan vital", "el"));
    EXPECT_TRUE(text::hasPrefixIgnoringCaseAndDiacritics("elan", "\xC3\x89L"));
    EXPECT_TRUE(text::hasPrefixIgnoringCaseAndDiacritics("M\xC3\xBCller", "mu"));
    EXPECT_FALSE(text::hasPrefixIgnoringCaseAndDiacritics("Muller", "mi"));
    EXPECT_FALSE(text::hasPrefixIgnoringCaseAndDiacritics("Muller", ""));
}

TEST(TextCompare, OrderingsAnswerMinusOneZeroOrOne) {
    fnd::Locale en("en_US");
    EXPECT_EQ(text::compareLocalizedCaseInsensitive("a", "B", en), -1);
    EXPECT_EQ(text::compareLocalizedCaseInsensitive("b", "A", en), 1);
    EXPECT_EQ(text::compareLocalizedCaseInsensitive("abc", "ABC", en), 0);
    EXPECT_EQ(text::compareLocalizedCaseInsensitive("e", kComposed, en), -1);  // accents still count
    {
        auto pin = fnd::testing::pinLocale("en_US");
        EXPECT_EQ(text::compareLocalizedCaseInsensitive("apple", "Banana"), -1);
    }
    // Swedish sorts "ö" after "z"; English beside "o".
    EXPECT_EQ(text::compareLocalizedCaseInsensitive("\xC3\xB6", "z", fnd::Locale("sv_SE")), 1);
    EXPECT_EQ(text::compareLocalizedCaseInsensitive("\xC3\xB6", "z", en), -1);

    EXPECT_EQ(text::compareLiteral(kComposed, kDecomposed), 0);
    EXPECT_EQ(text::compareLiteral("B", "a"), -1);  // code units: upper case first
    EXPECT_EQ(text::compareLiteral("abc", "ab"), 1);

    EXPECT_EQ(text::compareCodeUnits("B", "a"), -1);
    EXPECT_NE(text::compareCodeUnits(kComposed, kDecomposed), 0);
    // UTF-16 order puts a surrogate pair (D83D...) before U+FF01, unlike UTF-8 byte order.
    EXPECT_EQ(text::compareCodeUnits(kSmile, "\xEF\xBC\x81"), -1);
    EXPECT_EQ(text::compareCodeUnits("", ""), 0);
}

TEST(TextUtf8, ValidityWhereverTheSequenceFallsInALongText) {
    // Every bad or good sequence is tried at each place in a run of ASCII
    // long enough to be read several bytes at a time.
    const struct {
        const char* sequence;
        bool valid;
    } cases[] = {
        {"\xC3\xA9", true},          {"\xF0\x9F\x98\x80", true}, {"\xC3", false},
        {"\x80", false},              {"\xED\xA0\x80", false},     {"\xC0\xAF", false},
        {"\xF4\x90\x80\x80", false}, {"\xFF", false},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at <= 17; ++at) {
            const std::string text = std::string(at, 'a') + c.sequence + std::string(17 - at, 'b');
            EXPECT_EQ(text::isValidUtf8(text), c.valid) << at << " " << c.sequence;
        }
        // And in short texts, which are checked in fewer and overlapping reads.
        for (std::size_t before = 0; before <= 5; ++before) {
            for (std::size_t after = 0; after <= 5; ++after) {
                const std::string text = std::string(before, 'a') + c.sequence + std::string(after, 'b');
                EXPECT_EQ(text::isValidUtf8(text), c.valid) << before << "+" << after << " " << c.sequence;
            }
        }
    }
    for (std::size_t n = 0; n <= 40; ++n) EXPECT_TRUE(text::isValidUtf8(std::string(n, 'x'))) << n;
}

TEST(TextHelpers, TrimSplitAndLines) {
    EXPECT_EQ(text::trim(" \t\r\n a b \xE2\x80\xA8\xC2\xA0"), "a b");
    EXPECT_EQ(text::trim(" \n "), "");
    EXPECT_EQ(text::components("a  b", " "), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(text::components("a\tb c", " "), (std::vector<std::string>{"a\tb", "c"}));
    EXPECT_EQ(text::components("x.y.", "."), (std::vector<std::string>{"x", "y", ""}));
    EXPECT_EQ(text::components("", "."), (std::vector<std::string>{""}));

    const std::pair<std::string, std::size_t> lines[] = {
        {"", 0},          {"a", 1},           {"a\n", 1},          {"\n", 1},
        {"a\n\nb", 3},    {"a\r\nb", 2},      {"a\rb\n", 2},       {"a\r\n\r\nb", 3},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85" "d", 4},
    };
    for (const auto& [s, n] : lines) EXPECT_EQ(text::lineCount(s), n) << s;
}

TEST(TextHelpers, ReplaceInsertAndPaths) {
    EXPECT_EQ(text::replaceFirst("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(text::replaceFirst("abc", "x", "+"), "abc");
    EXPECT_EQ(text::replaceFirst("abc", "", "+"), "abc");
    EXPECT_EQ(text::insert(kSmile + "b", "a", 2), kSmile + "ab");
    EXPECT_EQ(text::insert("ab", "X", 99), "abX");
    EXPECT_EQ(text::insert("ab", "X", 0), "Xab");

    const std::pair<const char*, const char*> paths[] = {
        {"/a/b/c.txt", "c.txt"}, {"/a/b/", "b"}, {"/", "/"}, {"", ""}, {"name", "name"}, {"a//", "a"},
    };
    for (auto [in, out] : paths) EXPECT_EQ(text::lastPathComponent(in), out) << in;
}

TEST(TextHelpers, PhoneNumberDetectorReportsTheRange) {
    struct Case {
        std::string text;
        Range expected;
    } cases[] = {
        {"+1 (555) 123-4567", Range(0, 17)},
        {"call 555-123-4567 now", Range(5, 12)},
        {"555-12345", Range(0, 9)},
        {kSmile + " 030 1234567.", Range(3, 11)},
        {"tel: 12 34", Range::notFound()},          // too few digits
        {"1234567890123456", Range::notFound()},    // too many digits
        {"id A1234567", Range::notFound()},         // glued to a word
        {"no number here", Range::notFound()},
        {"", Range::notFound()},
    };
    for (const auto& c : cases) EXPECT_EQ(text::findPhoneNumber(c.text), c.expected) << c.text;
}

}  // namespace

// Caseless matching: the fold, the LIKE over it, and SQLite's NOCASE order.
TEST(TextCaselessMatching, FoldsFullyAndDropsMarksOnlyWhenAsked) {
    using fnd::text::caseFolded;
    EXPECT_EQ(caseFolded("Straße"), "strasse");
    EXPECT_EQ(caseFolded("İstanbul"), "i\xCC\x87stanbul");
    EXPECT_EQ(caseFolded("İstanbul", true), "istanbul");
    EXPECT_EQ(caseFolded("ΟΔΟΣ"), caseFolded("οδος"));  // final sigma folds like the capital
    EXPECT_EQ(caseFolded("Jos\xC3\xA9"), caseFolded("JOSE\xCC\x81"));
    EXPECT_EQ(caseFolded("Jos\xC3\xA9", true), "jose");
    EXPECT_EQ(caseFolded("MiXeD 42"), "mixed 42");
}

TEST(TextCaselessMatching, LikeFoldsEveryLetterAndKeepsWildcardsAndEscapes) {
    struct Case {
        const char* text;
        const char* pattern;
        char32_t escape;
        bool matches;
    };
    const Case cases[] = {
        {"Smith", "smi%", 0, true},
        {"Smith", "%MIT%", 0, true},
        {"Smith", "smith_", 0, false},
        {"MÜLLER", "mü%", 0, true},
        {"MÜLLER", "mu%", 0, false},  // marks count
        {"Straße", "%STRASSE", 0, true},
        {"İstanbul", "%istan%", 0, false},  // "İ" folds to "i" with a dot above
        {"İstanbul", "i\xCC\x87stan%", 0, true},
        {"ΟΔΟΣΤΡΩΜΑ", "οδοσ%", 0, true},
        {"Jos\xC3\xA9", "jose\xCC\x81", 0, true},
        {"Jose\xCC\x81", "JOS\xC3\x89", 0, true},
        {"Jos\xC3\xA9", "jos_", 0, true},  // "_" is a whole character in either form
        {"Jose\xCC\x81", "jos_", 0, true},
        {"Jose\xCC\x81", "jose%", 0, false},  // a match ends on a whole character
        {"50% off", "50!%%", U'!', true},
        {"500 off", "50!%%", U'!', false},
        {"a_b", "a!_b", U'!', true},
        {"axb", "a!_b", U'!', false},
        {"Ärger_x", "ä%!_%", U'!', true},
        {"abc", "ab!", U'!', false},  // an escape with nothing after it
        {"", "%", 0, true},
        {"", "_", 0, false},
        {"aXbXc", "%x%x%", 0, true},
        // "_" takes one character of the text as given, whatever its fold's length.
        {"Stra\xC3\x9F" "e", "Stra_e", 0, true},
        {"\xC3\x9F", "_", 0, true},
        {"\xC3\x9F", "__", 0, false},
        {"\xEF\xAC\x81le", "_le", 0, true},  // the "fi" ligature
        {"\xEF\xAC\x81le", "__le", 0, false},
        {"STRASSE", "stra\xC3\x9F" "e", 0, true},  // a literal spells whole characters' folds
        {"STRASSE", "stra\xC3\x9F_", 0, true},
        {"STRASSE", "stra_e", 0, false},
        {"Stra\xC3\x9F" "e", "stras_", 0, false},  // a literal never takes part of a character
        {"Stra\xC3\x9F" "e", "%as%", 0, false},
        {"Stra\xC3\x9F" "e", "%ss%", 0, true},
        {"\xEF\xAC\x81le", "FILE", 0, true},
        {"\xEF\xAC\x81le", "f%", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fnd::text::likeMatches(c.text, c.pattern, c.escape), c.matches)
            << "'" << c.text << "' like '" << c.pattern << "'";
    }
}

TEST(TextCaselessMatching, NoCaseOrdersBytesWithAsciiLettersFolded) {
    using fnd::text::compareNoCase;
    EXPECT_EQ(compareNoCase("adam", "Bob"), -1);
    EXPECT_EQ(compareNoCase("Zoe", "\xC3\x89mile"), -1);  // "É" is past every ASCII letter
    EXPECT_EQ(compareNoCase("SMITH", "smith"), 0);
    EXPECT_EQ(compareNoCase("\xC3\x89mile", "\xC3\xA9mile"), -1);  // non-ASCII letters are not folded
    EXPECT_EQ(compareNoCase("ab", "AB c"), -1);
    EXPECT_EQ(compareNoCase("[", "a"), -1);  // "[" lies between "Z" and "a" in bytes, before "a" folded
}
