#pragma once
// Text helpers over UTF-8 strings that count, index and compare the way the
// system did: lengths, positions and ranges in UTF-16 code units, characters
// as grapheme clusters, case mapping and comparison by Unicode rules (ICU).
//
// Rules for callers: a Range or index is in UTF-16 code units of the text it
// was taken from; out-of-range positions are clamped, never a crash. Invalid
// UTF-8 is read as U+FFFD.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Range.h"

namespace fnd {
class Locale;
}

namespace fnd::text {

// --- UTF-16 view -----------------------------------------------------------
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// Length in UTF-16 code units ("é" 1, "😀" 2).
std::uint64_t length(std::string_view text);
// The part of the text within `range` (clamped to the text). A range that cuts
// a surrogate pair yields U+FFFD for the lone half.
std::string substring(std::string_view text, Range range);
std::string substringFrom(std::string_view text, std::uint64_t index);
std::string substringTo(std::string_view text, std::uint64_t index);
// The UTF-16 code unit at `index`, or 0 past the end.
char16_t characterAt(std::string_view text, std::uint64_t index);
// Offsets between the two encodings (clamped to the end; a UTF-16 offset in
// the middle of a character maps to that character's start).
std::size_t utf8Offset(std::string_view text, std::uint64_t utf16Offset);
std::uint64_t utf16Offset(std::string_view text, std::size_t utf8Offset);

// --- Characters (grapheme clusters) ----------------------------------------
std::size_t characterCount(std::string_view text);
std::vector<Range> characterRanges(std::string_view text);
// The first `n` user-perceived characters (the whole text when shorter).
std::string firstCharacters(std::string_view text, std::size_t n);

// --- Case ------------------------------------------------------------------
// Locale-independent full case mappings ("ß" upper-cases to "SS").
std::string uppercase(std::string_view text);
std::string lowercase(std::string_view text);
// The first character capitalised, the rest unchanged ("iPhone" -> "IPhone").
std::string uppercaseFirst(std::string_view text);
// Each word's first character in title case and the rest in lower case, where
// words are split only at blanks, tabs and line breaks: "ann marie" -> "Ann
// Marie", "mcDONALD" -> "Mcdonald", "o'neil-smith" -> "O'neil-smith".
std::string capitalized(std::string_view text);

// --- Character categories (code points) ------------------------------------
bool isUppercaseLetter(char32_t c);  // Lu or Lt
bool isAlphanumeric(char32_t c);     // L, M or N
bool isWhitespaceOrNewline(char32_t c);
// Control (Cc), format (Cf: zero-width characters, bidirectional controls)
// and separator (Zs, Zl, Zp: spaces, no-break spaces, line and paragraph
// separators) characters: the ones a reader cannot see, or sees as blank.
bool isControlFormatOrSeparator(char32_t c);
// Whether any code point of the text is one of those.
bool containsControlFormatOrSeparator(std::string_view text);
// The first code point of the text, or 0 when it is empty.
char32_t firstCodePoint(std::string_view text);
// Whether the bytes are well-formed UTF-8: no overlong form, no encoded
// surrogate, nothing past U+10FFFF and no truncated sequence.
bool isValidUtf8(std::string_view text);
// Appends the UTF-8 form of a code point; a surrogate or a value past U+10FFFF
// becomes U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// --- Normalisation ---------------------------------------------------------
std::string nfd(std::string_view text);
// Whether the text is already in the composed form (NFC).
bool isNfc(std::string_view text);

// --- Comparison ------------------------------------------------------------
// Equality under full Unicode case folding ("Straße" equals "STRASSE").
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The first occurrence of `needle` under full case folding, as a UTF-16 range
// of `haystack`; Range::notFound() when absent or when the needle is empty.
Range findIgnoringCase(std::string_view haystack, std::string_view needle);
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix);
bool hasSuffixIgnoringCase(std::string_view text, std::string_view suffix);
// Prefix test that also ignores accents and other marks ("Élan" starts with "el").
bool hasPrefixIgnoringCaseAndDiacritics(std::string_view text, std::string_view prefix);

// All comparisons answer -1, 0 or 1.
// Case-insensitive order of the locale's collation ("a" < "B" < "c").
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b, const Locale& locale);
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b);  // current locale
// Code-unit order after canonical decomposition, so "é" and "e\u0301" are equal.
int compareLiteral(std::string_view a, std::string_view b);
// Plain UTF-16 code-unit order, nothing normalised.
int compareCodeUnits(std::string_view a, std::string_view b);

// --- Caseless matching ---------------------------------------------------------
// The form caseless matching compares: canonically decomposed (NFD) and fully
// case folded, locale-independent ("Straße" -> "strasse", "İ" -> "i" + U+0307,
// "Σ" and final "ς" -> "σ"). With dropMarks the combining marks go too
// ("İstanbul" -> "istanbul", "José" in either form -> "jose").
std::string caseFolded(std::string_view text, bool dropMarks = false);
// SQL LIKE, caseless (marks kept): "%" matches any run of characters, "_"
// one character of the text as given (a base with its combining marks), and
// the escape character (0: none) makes the pattern character after it
// literal. Each character of the text is case folded on its own, so "_"
// takes "ß" or "ﬁ" whole, and literal pattern text matches whole characters
// whose folds spell its fold. So "MÜLLER" is like "mü%", "Straße" like
// "%STRASSE" and "Stra_e", "STRASSE" like "straße", and "José" written as
// one code point or as "e" + U+0301 like "jos_". ASCII text matches as
// SQLite's own LIKE does.
bool likeMatches(std::string_view text, std::string_view pattern, char32_t escape = 0);
// The same match for a caller bound in time: `stopped` is asked every few
// thousand steps of the match (its cost grows with the text's length times
// the pattern's), and once it answers true the match ends at once with no
// answer (none). A null `stopped` never stops it.
std::optional<bool> likeMatchesUntil(std::string_view text, std::string_view pattern, char32_t escape,
                                     const std::function<bool()>& stopped);
// Only the ASCII letters in lower case, every other byte as it is: the
// form two texts share when SQLite's NOCASE takes them for equal ("Straße"
// -> "straße", never "strasse"; "É" stays "É").
std::string asciiLowercase(std::string_view text);
// The same with the ASCII letters in upper case ("customerId" -> "CUSTOMERID").
std::string asciiUppercase(std::string_view text);
// One byte: only 'A'...'Z' and 'a'...'z' change, whatever the C locale (under
// tr_TR, std::tolower('I') is 'I' or the Latin-5 dotless i). For names,
// headers, keys and levels a program wrote.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// The C locale's classes of one byte, whatever locale the host installed (a
// single-byte one takes bytes of UTF-8 text for letters or blanks).
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isAsciiAlphanumeric(char c) { return isAsciiDigit(c) || isAsciiLetter(c); }
constexpr bool isAsciiHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Equality as SQLite's NOCASE sees it: ASCII letters fold, nothing else
// does, and nothing is normalised ("straße" and "strasse" differ, and so do
// "é" written as one code point and as "e" + U+0301).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// SQLite's NOCASE order, -1, 0 or 1: UTF-8 bytes compared with only the ASCII
// letters folded to lower case, a text before its longer continuations
// ("adam" < "Bob" < "Zoe" < "Émile"; "é" and "É" differ).
int compareNoCase(std::string_view a, std::string_view b);

// --- Editing helpers -------------------------------------------------------
// Without leading and trailing white space and line breaks.
std::string trim(std::string_view text);
// Splits at every occurrence of `separator`, keeping empty pieces: ("a  b",
// " ") -> {"a", "", "b"}. An empty text gives one empty piece.
std::vector<std::string> components(std::string_view text, std::string_view separator);
// Lines ended by LF, CR, CR LF, U+2028, U+2029 or U+0085; a final line break
// does not start another line. "" -> 0, "a\n" -> 1, "a\n\nb" -> 3.
std::size_t lineCount(std::string_view text);
// The text with the first occurrence of `target` replaced (unchanged when absent).
std::string replaceFirst(std::string_view text, std::string_view target, std::string_view replacement);
// `insertion` put in at a UTF-16 index (clamped to the end).
std::string insert(std::string_view text, std::string_view insertion, std::uint64_t index);
// The last part of a "/"-separated path, trailing slashes ignored:
// "/a/b/" -> "b", "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);

// The first run of the text that reads as a telephone number (an optional
// "+", then 7 to 15 digits with blanks, "-", ".", "(" and ")" between them), as
// a UTF-16 range; Range::notFound() when there is none.
Range findPhoneNumber(std::string_view text);

}  // namespace fnd::text
