/*
 * Edits UTF-8 text, going through the character ranges of the text library where a character may
 * span several code points, and by plain byte search where an exact match is enough. In
 * well-formed text a byte match cannot start inside a code point, because UTF-8 lead and
 * continuation bytes differ.
 */
#include "core/StringExtensions.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"

namespace tq::ext {

std::string ensurePrefix(const std::string& s, const std::string& prefix) {
    if (s.starts_with(prefix)) return s;
    return prefix + s;
}

std::string stringAfterString(const std::string& s, const std::string& marker) {
    const auto at = s.find(marker);
    if (marker.empty() || at == std::string::npos) return s;
    return s.substr(at + marker.size());
}

std::string firstEightCharString(const std::string& s) {
    return fnd::text::characterCount(s) > 8 ? fnd::text::firstCharacters(s, 8) : s;
}

std::string stringByTrimmingEndSpaces(const std::string& s) {
    const auto end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string stringByTrimmingSingleEndSpace(const std::string& s) {
    // A blank followed by a combining mark is one character that is not a blank.
    const auto ranges = fnd::text::characterRanges(s);
    if (ranges.empty() || fnd::text::substring(s, ranges.back()) != " ") return s;
    // The last character was exactly one blank, hence one byte; "a" with two blanks keeps one.
    return s.substr(0, s.size() - 1);
}

std::string stringAfterFirstCharacter(const std::string& s) {
    const auto ranges = fnd::text::characterRanges(s);
    if (ranges.size() < 2) return {};
    // The second range marks where the first character ends, however many code points that has.
    return fnd::text::substringFrom(s, ranges[1].location);
}

std::string stringByRepeatingString(const std::string& text, std::size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

namespace {
// Judges a single UTF-16 unit, so a letter stored as a surrogate pair has the surrogate category
// and fails the test.
bool isWordUnitForExtensions(char16_t unit) {
    const auto category = U_GET_GC_MASK(unit);
    return (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}
}  // namespace

// Each character is replaced on its own and runs are not merged: "a, b" with "_" gives "a__b".
std::string stringByReplacingWordBoundaries(const std::string& s, const std::string& replacement) {
    std::string out;
    for (const auto& range : fnd::text::characterRanges(s)) {
        if (isWordUnitForExtensions(fnd::text::characterAt(s, range.location)))
            out += fnd::text::substring(s, range);
        else
            out += replacement;
    }
    return out;
}

bool caseInsensitiveContains(const std::string& s, const std::string& text) {
    return !text.empty() && fnd::text::containsIgnoringCase(s, text);
}

bool caseInsensitiveHasPrefix(const std::string& s, const std::string& text) {
    return !text.empty() && fnd::text::hasPrefixIgnoringCase(s, text);
}

bool containsCharacter(const fnd::CharacterSet& set, const std::string& character) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(character.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(character.data(), i, length, c);
        // U8_NEXT moves i past one code point and sets a negative c for malformed bytes; this is
        // tested before the cast, which would turn it into a large value.
        if (c >= 0 && set.contains(static_cast<char32_t>(c))) return true;
    }
    return false;
}

}  // namespace tq::ext
