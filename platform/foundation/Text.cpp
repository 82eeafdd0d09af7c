/*
 * Text operations on UTF-8 strings whose positions and lengths are counted in UTF-16 units. The
 * functions either convert to an ICU string and back or walk the bytes with forEachCodePoint, so
 * ill-formed bytes are read as U+FFFD. Caseless search folds both texts with fold, searches the
 * foldings in findFolded and maps the hit back to original positions. The wildcard matcher has a
 * byte-wise path for pure ASCII and a character-wise path for the rest, both counting their work
 * in one LikeSteps so a caller can end them. The break iterator and the collators are cached per
 * thread, so the pointers to them must not be handed to another thread.
 */
#include "foundation/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "foundation/Locale.h"

namespace fnd::text {

namespace {

// The size is narrowed to int32_t, ICU's length type, so a text must stay below 2 GiB.
icu::UnicodeString toIcu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// An unpaired surrogate is written as U+FFFD. Cutting a surrogate pair in two and joining the
// halves again therefore does not restore the character.
std::string fromIcu(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Walks the UTF-8 text code point by code point; invalid bytes read as U+FFFD.
template <class Fn>
void forEachCodePoint(std::string_view s, Fn fn) {
    // The callback gets the code point with the byte offsets of its start and its end (exclusive),
    // and returns false to end the walk early.
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0, n = static_cast<int32_t>(s.size());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i forward even over an ill-formed sequence, so the loop ends on every
        // input; it reports such a sequence as a negative c.
        U8_NEXT(p, i, n, c);
        if (c < 0) c = 0xFFFD;
        if (!fn(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
    }
}

// Returns this thread's single iterator, set to the given text. The iterator refers to the string
// instead of copying it, so the string must outlive the walk unchanged, and a second call on the
// same thread ends the use of the first result. Null means that ICU could not create the iterator;
// the next call tries again.
icu::BreakIterator* characterBreaks(const icu::UnicodeString& u) {
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator.reset();
    }
    if (iterator) iterator->setText(u);
    return iterator.get();
}

bool isLineBreak(UChar32 c) {
    // The range takes in LF, VT, FF and CR; the others are NEL and the Unicode line and paragraph
    // separators.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// A text folded for caseless matching, with the way back to the original
// UTF-16 positions. Each original code point is decomposed (NFD) and case
// folded on its own, optionally without its combining marks.
struct Folded {
    // The folded text itself; origin runs parallel to it, one entry per unit.
    std::u16string units;
    // For every folded unit that starts a code point's folding: the original
    // UTF-16 start of that code point; kNone for units inside a folding.
    std::vector<std::uint64_t> origin;
    // Sum of the UTF-16 lengths of the code points folded so far. During fold it is the start of
    // the next code point, afterwards the end of the text.
    std::uint64_t originalLength = 0;
    static constexpr std::uint64_t kNone = ~0ULL;

    // The position just past the last unit is a boundary too, or no match could end at the end of
    // the text.
    bool isBoundary(std::size_t folded) const { return folded >= origin.size() || origin[folded] != kNone; }
    // Meaningful only where isBoundary holds; inside a folding it gives kNone.
    std::uint64_t originalAt(std::size_t folded) const {
        return folded >= origin.size() ? originalLength : origin[folded];
    }
};

// Folding each code point alone is what keeps the way back exact. "ß" gives the units "ss" with
// origins 0 and kNone, so "ss" is found in it as Range(0, 1), while a search for "s" is refused
// because it would cover half a character.
Folded fold(std::string_view s, bool dropMarks) {
    Folded f;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfdNorm = icu::Normalizer2::getNFDInstance(status);
    forEachCodePoint(s, [&](UChar32 c, std::size_t, std::size_t) {
        icu::UnicodeString piece(c);
        if (nfdNorm && U_SUCCESS(status)) {
            // A status of its own for each piece: a failure leaves just this code point
            // undecomposed and does not make the later ones fail as well.
            UErrorCode st = U_ZERO_ERROR;
            icu::UnicodeString decomposed = nfdNorm->normalize(piece, st);
            if (U_SUCCESS(st)) piece = decomposed;
        }
        if (dropMarks) {
            icu::UnicodeString kept;
            for (int32_t i = 0; i < piece.length();) {
                UChar32 d = piece.char32At(i);
                // Only non-spacing marks go; spacing and enclosing marks stay.
                if (u_charType(d) != U_NON_SPACING_MARK) kept.append(d);
                i += U16_LENGTH(d);
            }
            piece = kept;
        }
        piece.foldCase(U_FOLD_CASE_DEFAULT);
        // A dropped mark adds no units, yet its length is still counted below. "e" + U+0301
        // without marks gives one unit and an originalLength of 2, so a match on "e" spans both
        // original units.
        for (int32_t i = 0; i < piece.length(); ++i) {
            f.units.push_back(static_cast<char16_t>(piece.charAt(i)));
            f.origin.push_back(i == 0 ? f.originalLength : Folded::kNone);
        }
        f.originalLength += static_cast<std::uint64_t>(U16_LENGTH(c));
        return true;
    });
    return f;
}

// First match of the folded needle in the folded haystack that starts and ends
// on whole original code points, optionally anchored at the start or the end.
Range findFolded(const Folded& hay, const Folded& needle, bool anchoredStart, bool anchoredEnd) {
    // An empty needle is never found, so an empty prefix or suffix gives false in the functions
    // built on this. The size test also keeps the subtraction below from wrapping.
    if (needle.units.empty() || needle.units.size() > hay.units.size()) return Range::notFound();
    // Anchored at the end, there is only one place where the needle can fit.
    std::size_t pos = anchoredEnd ? hay.units.size() - needle.units.size() : 0;
    while (true) {
        pos = hay.units.find(needle.units, pos);
        if (pos == std::u16string::npos) return Range::notFound();
        if (anchoredStart && pos != 0) return Range::notFound();
        std::size_t end = pos + needle.units.size();
        if (anchoredEnd && end != hay.units.size()) return Range::notFound();
        // Both ends must fall between original code points, otherwise originalAt would give kNone
        // and the range would be nonsense.
        if (hay.isBoundary(pos) && hay.isBoundary(end)) {
            std::uint64_t a = hay.originalAt(pos), b = hay.originalAt(end);
            return Range(a, b - a);
        }
        if (anchoredStart || anchoredEnd) return Range::notFound();
        // One unit on, not a needle's length, because a valid match may overlap the one just
        // refused.
        ++pos;
    }
}

// One collator per locale identifier and thread. Entries are not removed, so the pointer is good
// for the life of the thread. A failed creation is stored as null and not tried again, and callers
// must handle that null.
icu::Collator* collatorFor(const std::string& localeId) {
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    auto it = collators.find(localeId);
    if (it == collators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(localeId.c_str()), status));
        if (U_FAILURE(status)) c.reset();
        // Secondary strength: letters and accents count, case does not.
        if (c) c->setStrength(icu::Collator::SECONDARY);
        it = collators.emplace(localeId, std::move(c)).first;
    }
    return it->second.get();
}

}  // namespace

// --- UTF-16 view -----------------------------------------------------------

std::u16string toUtf16(std::string_view text) {
    icu::UnicodeString u = toIcu(text);
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

std::string fromUtf16(std::u16string_view text) {
    return fromIcu(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())));
}

// Counts without building the UTF-16 text: a code point above U+FFFF adds 2, any other adds 1.
std::uint64_t length(std::string_view text) {
    std::uint64_t n = 0;
    forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
        n += static_cast<std::uint64_t>(U16_LENGTH(c));
        return true;
    });
    return n;
}

std::string substring(std::string_view text, Range range) {
    icu::UnicodeString u = toIcu(text);
    auto total = static_cast<std::uint64_t>(u.length());
    // Both values are clamped, the length against what is left, so location + length is never
    // computed and cannot overflow. On "abc", Range(2, 10) gives start 2 and length 1, hence "c";
    // a location past the end gives an empty string.
    std::uint64_t start = std::min(range.location, total);
    std::uint64_t len = std::min(range.length, total - start);
    return fromIcu(u.tempSubString(static_cast<int32_t>(start), static_cast<int32_t>(len)));
}

std::string substringFrom(std::string_view text, std::uint64_t index) {
    // The largest length that does not push location + length past 64 bits; substring cuts it to
    // the text.
    return substring(text, Range(index, UINT64_MAX - index));
}

std::string substringTo(std::string_view text, std::uint64_t index) { return substring(text, Range(0, index)); }

// Gives a UTF-16 unit, not a code point, so it can be half of a surrogate pair. Past the end it
// gives 0, which a NUL in the text gives as well.
char16_t characterAt(std::string_view text, std::uint64_t index) {
    icu::UnicodeString u = toIcu(text);
    if (index >= static_cast<std::uint64_t>(u.length())) return 0;
    return static_cast<char16_t>(u.charAt(static_cast<int32_t>(index)));
}

// Byte offset of the code point that holds the given UTF-16 unit, or the text's size when the
// offset is at or past the end. An offset inside a surrogate pair goes back to the start of the
// pair: in "a😀b" offset 2 gives byte 1, and offset 3 gives byte 5.
std::size_t utf8Offset(std::string_view text, std::uint64_t utf16Offset) {
    std::uint64_t units = 0;
    std::size_t result = text.size();
    forEachCodePoint(text, [&](UChar32 c, std::size_t start, std::size_t) {
        if (units + static_cast<std::uint64_t>(U16_LENGTH(c)) > utf16Offset) {
            result = start;
            return false;
        }
        units += static_cast<std::uint64_t>(U16_LENGTH(c));
        return true;
    });
    return result;
}

// Counts the code points that end at or before the byte offset, so an offset inside a multi-byte
// sequence rounds down: byte 1 of "é" gives 0.
std::uint64_t utf16Offset(std::string_view text, std::size_t utf8Offset) {
    std::uint64_t units = 0;
    forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t end) {
        if (end > utf8Offset) return false;
        units += static_cast<std::uint64_t>(U16_LENGTH(c));
        return true;
    });
    return units;
}

// --- Characters --------------------------------------------------------------

std::vector<Range> characterRanges(std::string_view text) {
    std::vector<Range> ranges;
    icu::UnicodeString u = toIcu(text);
    icu::BreakIterator* it = characterBreaks(u);
    if (!it) {  // no break data: one character per code point
        for (int32_t i = 0; i < u.length();) {
            int32_t n = U16_LENGTH(u.char32At(i));
            ranges.emplace_back(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(n));
            i += n;
        }
        return ranges;
    }
    // Each boundary ends one character and starts the next, so the ranges are in order, without
    // gaps, and cover the whole text. An empty text reaches DONE at once and gives none.
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        ranges.emplace_back(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end - start));
    }
    return ranges;
}

std::size_t characterCount(std::string_view text) { return characterRanges(text).size(); }

std::string firstCharacters(std::string_view text, std::size_t n) {
    auto ranges = characterRanges(text);
    // Here the bytes are returned as they came; the cut below goes through ICU, where ill-formed
    // bytes turn into U+FFFD.
    if (n >= ranges.size()) return std::string(text);
    // n of 0 has to be caught, since ranges[n - 1] would wrap around.
    return substring(text, Range(0, n == 0 ? 0 : ranges[n - 1].end()));
}

// --- Case --------------------------------------------------------------------

std::string uppercase(std::string_view text) { return fromIcu(toIcu(text).toUpper(icu::Locale::getRoot())); }

// The root locale keeps the result independent of the user's language, so "I" becomes "i" under a
// Turkish locale too. The result can differ in length from the input.
std::string lowercase(std::string_view text) { return fromIcu(toIcu(text).toLower(icu::Locale::getRoot())); }

// Words are split at spaces, tabs and line breaks alone, and these are copied unchanged. A hyphen
// or apostrophe does not start a new word: "hELLO o'neil-smith" becomes "Hello O'neil-smith".
std::string capitalized(std::string_view text) {
    icu::UnicodeString u = toIcu(text), out;
    int32_t i = 0, n = u.length();
    while (i < n) {
        UChar32 c = u.char32At(i);
        if (c == ' ' || c == '\t' || isLineBreak(c)) {
            out.append(c);
            i += U16_LENGTH(c);
            continue;
        }
        int32_t start = i;
        while (i < n) {
            UChar32 d = u.char32At(i);
            if (d == ' ' || d == '\t' || isLineBreak(d)) break;
            i += U16_LENGTH(d);
        }
        icu::UnicodeString word = u.tempSubString(start, i - start);
        // The whole word is one unit: title-case its first character as it is
        // (no skipping to the first letter) and lower-case the rest.
        word.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        out.append(word);
    }
    return fromIcu(out);
}

std::string uppercaseFirst(std::string_view text) {
    auto ranges = characterRanges(text);
    if (ranges.empty()) return "";
    // Title case, not upper case, for the first character: "ß" becomes "Ss", not "SS". The rest
    // keeps its case, so "hELLO" gives "HELLO".
    return capitalized(substring(text, ranges.front())) + substringFrom(text, ranges.front().end());
}

// --- Categories ----------------------------------------------------------------

bool isUppercaseLetter(char32_t c) {
    auto t = u_charType(static_cast<UChar32>(c));
    // Title-case letters are digraphs such as "ǅ", whose first half is a capital.
    return t == U_UPPERCASE_LETTER || t == U_TITLECASE_LETTER;
}

bool isAlphanumeric(char32_t c) {
    // Letters, combining marks and every kind of number, so "½" passes; "_" is punctuation and
    // does not.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isWhitespaceOrNewline(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isControlFormatOrSeparator(char32_t c) {
    // The separator categories include the ordinary space, so containsControlFormatOrSeparator is
    // true for "a b".
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_Z_MASK)) != 0;
}

bool containsControlFormatOrSeparator(std::string_view text) {
    bool found = false;
    forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
        found = isControlFormatOrSeparator(static_cast<char32_t>(c));
        return !found;
    });
    return found;
}

namespace {

// Whether no byte has its high bit set, read a word at a time; the last word
// overlaps the one before when the length is no multiple of it. Most texts
// checked are short keys and values, for which a byte loop and its branches
// cost more than the check itself.
bool isAscii(const std::uint8_t* bytes, std::size_t n) {
    if (n >= 8) {
        std::uint64_t seen = 0;
        std::uint64_t word = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::memcpy(&word, bytes + i, sizeof word);
            seen |= word;
        }
        if (i < n) {
            // Reading some bytes twice does no harm, because the words are only OR-ed together.
            // With 13 bytes the loop reads 0 to 7 and this reads 5 to 12.
            std::memcpy(&word, bytes + n - 8, sizeof word);
            seen |= word;
        }
        return (seen & 0x8080808080808080ULL) == 0;
    }
    // For 4 to 7 bytes two overlapping reads cover everything: with 5 bytes they are 0 to 3 and 1
    // to 4.
    if (n >= 4) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::memcpy(&head, bytes, sizeof head);
        std::memcpy(&tail, bytes + n - 4, sizeof tail);
        return ((head | tail) & 0x80808080U) == 0;
    }
    // At most 3 bytes are left to check here; an empty text counts as ASCII.
    unsigned seen = 0;
    for (std::size_t i = 0; i < n; ++i) seen |= bytes[i];
    return (seen & 0x80U) == 0;
}

}  // namespace

// Strict, unlike the functions that read ill-formed bytes as U+FFFD: overlong forms, encoded
// surrogates and sequences cut off at the end all give false.
bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    if (isAscii(bytes, n)) return true;
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, the most of most texts, are passed eight bytes at a time.
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        // ICU's reader refuses every ill-formed sequence (it counts in int32_t,
        // so it is given one sequence's worth of bytes at a time).
        const auto length = static_cast<std::int32_t>(std::min<std::size_t>(n - i, 4));
        std::int32_t at = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + i, at, length, c);
        if (c < 0) return false;
        i += static_cast<std::size_t>(at);
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF have no UTF-8 form, so the output stays well-formed
    // whatever number is passed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Gives 0 for an empty text, the same as for one that starts with a NUL.
char32_t firstCodePoint(std::string_view text) {
    char32_t first = 0;
    forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
        first = static_cast<char32_t>(c);
        return false;
    });
    return first;
}

// --- Normalisation ---------------------------------------------------------------

std::string nfd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    // Without the normaliser the text is returned unchanged, so callers get no sign of the
    // failure.
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString out = n->normalize(toIcu(text), status);
    return U_SUCCESS(status) ? fromIcu(out) : std::string(text);
}

// False also when ICU cannot answer. The check sees the converted text, so true does not prove
// that the bytes are valid UTF-8.
bool isNfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const bool normalized = n->isNormalized(toIcu(text), status);
    return U_SUCCESS(status) && normalized;
}

// --- Comparison --------------------------------------------------------------------

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // ASCII text folds to its lower case and has no decompositions, so the
    // common case (type names, keys) needs no trip through ICU.
    auto isAscii = [](std::string_view s) {
        for (const char c : s)
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    };
    // Both texts must be ASCII for the short way, since a non-ASCII text can equal an ASCII one:
    // the Kelvin sign U+212A folds to "k", and "ß" to "ss".
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) return false;
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    }
    return fold(a, false).units == fold(b, false).units;
}

// The range is in UTF-16 units of the original haystack, so it can be passed to substring. Its
// length can differ from the needle's, as when "ss" finds "ß".
Range findIgnoringCase(std::string_view haystack, std::string_view needle) {
    return findFolded(fold(haystack, false), fold(needle, false), false, false);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return findIgnoringCase(haystack, needle).found();
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    return findFolded(fold(text, false), fold(prefix, false), true, false).found();
}

bool hasSuffixIgnoringCase(std::string_view text, std::string_view suffix) {
    return findFolded(fold(text, false), fold(suffix, false), false, true).found();
}

// Marks are dropped on both sides, so "Élan" has the prefix "el" and "elan" the prefix "Él".
bool hasPrefixIgnoringCaseAndDiacritics(std::string_view text, std::string_view prefix) {
    return findFolded(fold(text, true), fold(prefix, true), true, false).found();
}

// Texts that differ in case alone compare as 0, so this is no test for identical strings. When
// there is no collator or it fails, the order is that of the lower-cased code units, which does
// not follow the locale.
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b, const Locale& locale) {
    icu::Collator* c = collatorFor(locale.identifier());
    if (!c) return compareCodeUnits(lowercase(a), lowercase(b));
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return compareCodeUnits(lowercase(a), lowercase(b));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b) {
    return compareLocalizedCaseInsensitive(a, b, Locale::current());
}

// Case counts, the form of accents does not: "é" as one code point equals "e" + U+0301.
int compareLiteral(std::string_view a, std::string_view b) { return compareCodeUnits(nfd(a), nfd(b)); }

// UTF-16 order is not UTF-8 byte order: U+1F600 starts with the unit D83D and so sorts before
// U+FF5E, though its code point is higher.
int compareCodeUnits(std::string_view a, std::string_view b) {
    return sign(toUtf16(a).compare(toUtf16(b)));
}

// --- Caseless matching ------------------------------------------------------------

namespace {

bool isAsciiText(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::u32string toCodePoints(std::string_view s) {
    std::u32string out;
    // Enough in every case, as each code point takes at least one byte.
    out.reserve(s.size());
    forEachCodePoint(s, [&](UChar32 c, std::size_t, std::size_t) {
        out.push_back(static_cast<char32_t>(c));
        return true;
    });
    return out;
}

// All three mark categories, more than the non-spacing ones that dropMarks removes.
bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

// A folded text cut into characters: each a code point with the marks after it.
void appendCharacters(std::u32string_view folded, std::vector<std::u32string_view>& out) {
    // The first code point is taken whatever it is, so a mark at the very start forms a character
    // of its own. The pieces are views into the folded text, which must outlive them.
    for (std::size_t i = 0; i < folded.size();) {
        std::size_t end = i + 1;
        while (end < folded.size() && isMark(folded[end])) ++end;
        out.push_back(folded.substr(i, end - i));
        i = end;
    }
}

// Counts a match's steps and asks its caller, every kStepsPerAsk of them,
// whether to stop; once told so it stays stopped.
class LikeSteps {
public:
    // A null pointer and an empty function both mean that the match is never stopped. Only the
    // pointer is kept, so the function must outlive this object.
    explicit LikeSteps(const std::function<bool()>* stopped) : stopped_(stopped && *stopped ? stopped : nullptr) {}
    // True when the match is to end now.
    bool stop(std::size_t steps = 1) {
        if (!stopped_ || done_) return done_;
        count_ += steps;
        if (count_ < kStepsPerAsk) return false;
        count_ = 0;
        done_ = (*stopped_)();
        return done_;
    }
    bool stopped() const { return done_; }

private:
    static constexpr std::size_t kStepsPerAsk = 1 << 14;
    const std::function<bool()>* stopped_;
    std::size_t count_ = 0;
    bool done_ = false;
};

// One pattern unit: "%", "_" or one literal character.
template <class Unit>
struct LikeToken {
    enum Kind { Literal, One, Many } kind;
    // Compared for Literal alone; the other kinds carry 0.
    Unit unit;
};

// The classic wildcard walk: on a mismatch it returns to the last "%" and
// lets it take one more character.
template <class Unit>
bool matchTokens(const std::vector<LikeToken<Unit>>& tokens, const std::vector<Unit>& units, LikeSteps& steps) {
    using Token = LikeToken<Unit>;
    // starToken is npos until a "%" has been met; starUnit is the text position where the part
    // after that "%" is currently being tried.
    std::size_t t = 0, u = 0, starToken = std::string::npos, starUnit = 0;
    while (u < units.size()) {
        // This false means undecided, not unmatched; likeMatchesUntil tells them apart through
        // steps.stopped().
        if (steps.stop()) return false;
        if (t < tokens.size() && tokens[t].kind == Token::Many) {
            starToken = t++;
            starUnit = u;
        } else if (t < tokens.size() && (tokens[t].kind == Token::One || tokens[t].unit == units[u])) {
            ++t;
            ++u;
        } else if (starToken != std::string::npos) {
            // Going back to the last "%" is enough, since an earlier one taking more text could
            // only leave less for the rest. With "%ab" on "aab", the second "a" fails against "b",
            // so "%" takes the first "a" and "ab" is tried again from unit 1, where it matches.
            t = starToken + 1;
            u = ++starUnit;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::Many) ++t;
    // The text is used up, so the pattern must be too, apart from "%" which can take nothing:
    // "ab%" matches "ab", "ab_" does not.
    return t == tokens.size();
}

bool likeAscii(std::string_view text, std::string_view pattern, char escape, LikeSteps& steps) {
    using Token = LikeToken<char>;
    std::vector<Token> tokens;
    tokens.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Tested before the wildcards, so that an escaped one becomes a literal. With "!" as the
        // escape, "50!%%" gives the literals 5, 0 and %, then one Many.
        if (escape != 0 && c == escape) {
            if (++i == pattern.size()) return false;  // an escape with nothing after it
            tokens.push_back({Token::Literal, asciiLower(pattern[i])});
        } else if (c == '%') {
            tokens.push_back({Token::Many, 0});
        } else if (c == '_') {
            tokens.push_back({Token::One, 0});
        } else {
            tokens.push_back({Token::Literal, asciiLower(c)});
        }
    }
    std::vector<char> units(text.begin(), text.end());
    for (char& c : units) c = asciiLower(c);
    return matchTokens(tokens, units, steps);
}

// The text cut into characters as given (a base with its combining marks,
// canonically decomposed), each case folded on its own: "ß" stays one
// character whose fold is "ss", so "_" can take it whole.
std::vector<std::u32string> foldedCharacters(std::string_view text, LikeSteps& steps) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString u = toIcu(text);
    if (U_SUCCESS(status)) u = decompose->normalize(u, status);
    const std::u32string decomposed = toCodePoints(fromIcu(u));
    std::vector<std::u32string_view> characters;
    appendCharacters(decomposed, characters);
    std::vector<std::u32string> out;
    out.reserve(characters.size());
    for (const std::u32string_view c : characters) {
        // The list is incomplete in this case, so the caller must look at steps.stopped() before
        // using it.
        if (steps.stop()) return out;
        // A lone ASCII character needs no folding by ICU; one with marks after it has a size above
        // 1 and takes the full way.
        if (c.size() == 1 && c[0] < 0x80) {
            out.emplace_back(1, static_cast<char32_t>(asciiLower(static_cast<char>(c[0]))));
            continue;
        }
        icu::UnicodeString one;
        for (const char32_t cp : c) one.append(static_cast<UChar32>(cp));
        one.foldCase(U_FOLD_CASE_DEFAULT);
        UErrorCode again = U_ZERO_ERROR;
        // Folding can give text that is not decomposed, while the pattern's literals, which come
        // from caseFolded, are decomposed after folding. Without this step the two might not
        // compare equal.
        if (decompose != nullptr) one = decompose->normalize(one, again);
        out.push_back(toCodePoints(fromIcu(one)));
    }
    return out;
}

// One piece of a pattern: a run of literal text (case folded as a whole),
// "_" or "%".
struct LikePiece {
    enum Kind { Literal, One, Many } kind;
    // Empty for "_" and "%".
    std::u32string literal;
};

// Walks the pattern piece by piece, keeping every text position the pieces
// so far can end at. "_" takes one character of the text whatever its fold's
// length; a literal run takes whole characters whose folds, one after another,
// spell it ("STRASSE" is like "straße", and "Straße" like "%strasse").
bool matchLikePieces(const std::vector<LikePiece>& pieces, const std::vector<std::u32string>& characters,
                     LikeSteps& steps) {
    const std::size_t n = characters.size();
    // reach[u] is 1 when the pieces so far can take exactly the first u characters; next is the
    // same for one piece more. The extra place is for the end of the text.
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    reach[0] = 1;
    for (const LikePiece& piece : pieces) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t u = 0; u <= n; ++u) {
            if (steps.stop()) return false;
            if (reach[u] == 0) continue;
            if (piece.kind == LikePiece::Many) {
                // From the lowest reachable position "%" can end at that one or any later one,
                // which covers all that the remaining positions could add.
                std::fill(next.begin() + static_cast<std::ptrdiff_t>(u), next.end(), 1);
                any = true;
                break;
            }
            if (piece.kind == LikePiece::One) {
                if (u < n) {
                    next[u + 1] = 1;
                    any = true;
                }
                continue;
            }
            // at counts code points of the literal, v characters of the text. For the literal
            // "strasse" on "straße", at goes 1, 2, 3, 4, then 6 on taking "ß" as "ss", and 7 on
            // "e". A fold longer than what is left of the literal compares unequal, so no
            // character is taken in part.
            std::size_t at = 0, v = u;
            while (at < piece.literal.size() && v < n &&
                   piece.literal.compare(at, characters[v].size(), characters[v]) == 0) {
                at += characters[v++].size();
                if (steps.stop()) return false;
            }
            if (at == piece.literal.size()) {
                next[v] = 1;
                any = true;
            }
        }
        // No position is left to go on from, so later pieces cannot match either.
        if (!any) return false;
        reach.swap(next);
    }
    // The whole text must be taken. With no pieces, only an empty text matches.
    return reach[n] != 0;
}

}  // namespace

std::string caseFolded(std::string_view text, bool dropMarks) {
    if (isAsciiText(text)) {
        std::string out(text);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString u = toIcu(text);
    // Decomposed before and after folding: folding can give text that is not
    // decomposed ("İ" gives "i" + U+0307), and marks must end in canonical order.
    if (U_SUCCESS(status)) u = decompose->normalize(u, status);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    if (U_SUCCESS(status)) u = decompose->normalize(u, status);
    // Done last, so that marks brought out by decomposition or folding go as well: "İ" ends as
    // plain "i".
    if (dropMarks) {
        icu::UnicodeString kept;
        for (int32_t i = 0; i < u.length();) {
            const UChar32 c = u.char32At(i);
            if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
            i += U16_LENGTH(c);
        }
        u = kept;
    }
    return fromIcu(u);
}

bool likeMatches(std::string_view text, std::string_view pattern, char32_t escape) {
    // The null function never stops the match, so the optional always holds a value here.
    return *likeMatchesUntil(text, pattern, escape, nullptr);
}

// nullopt means that the caller's function ended the match before there was an answer. An escape
// of 0 means that the pattern has none.
std::optional<bool> likeMatchesUntil(std::string_view text, std::string_view pattern, char32_t escape,
                                     const std::function<bool()>& stopped) {
    LikeSteps steps(&stopped);
    // Once stopped, the value passed in says nothing about the text and is dropped.
    const auto answer = [&steps](bool matched) { return steps.stopped() ? std::nullopt : std::optional(matched); };
    if (escape < 0x80 && isAsciiText(text) && isAsciiText(pattern))
        return answer(likeAscii(text, pattern, static_cast<char>(escape), steps));
    std::vector<LikePiece> pieces;
    // Collects the raw bytes of neighbouring literal characters, escaped or not, so that the run
    // is folded as a whole and a mark stays with its base.
    std::string literal;
    const auto flushLiteral = [&] {
        if (literal.empty()) return;
        pieces.push_back({LikePiece::Literal, toCodePoints(caseFolded(literal))});
        literal.clear();
    };
    bool escaped = false;
    forEachCodePoint(pattern, [&](UChar32 cp, std::size_t start, std::size_t end) {
        const auto c = static_cast<char32_t>(cp);
        if (escaped) {
            escaped = false;
            literal.append(pattern.substr(start, end - start));
        } else if (escape != 0 && c == escape) {
            escaped = true;
        } else if (c == U'%' || c == U'_') {
            flushLiteral();
            pieces.push_back({c == U'%' ? LikePiece::Many : LikePiece::One, {}});
        } else {
            literal.append(pattern.substr(start, end - start));
        }
        return true;
    });
    if (escaped) return false;  // an escape with nothing after it
    flushLiteral();
    const auto characters = foldedCharacters(text, steps);
    // The stop is checked first because foldedCharacters may have returned just part of the text.
    return answer(!steps.stopped() && matchLikePieces(pieces, characters, steps));
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string asciiUppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) { return compareNoCase(a, b) == 0; }

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII on platforms where char is
        // signed too.
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "Ab" is below "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// --- Editing helpers ---------------------------------------------------------------

std::string trim(std::string_view text) {
    // first at the text's size stands for "nothing found yet", which no real start can equal. A
    // blank or empty text leaves first >= last and gives an empty string.
    std::size_t first = text.size(), last = 0;
    forEachCodePoint(text, [&](UChar32 c, std::size_t start, std::size_t end) {
        if (!isWhitespaceOrNewline(static_cast<char32_t>(c))) {
            if (first == text.size()) first = start;
            last = end;
        }
        return true;
    });
    if (first >= last) return "";
    return std::string(text.substr(first, last - first));
}

std::vector<std::string> components(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    // An empty separator would be found at start over and over without moving on, so the loop
    // would not end.
    if (separator.empty()) return {std::string(text)};
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        // Neighbouring separators give empty parts, and one at the end gives a last empty part:
        // "a,,b" splits into "a", "" and "b". There is always one part more than there are
        // separators.
        parts.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// A break at the end does not open another line: "" has 0 lines, "a\n" has 1 and "a\r\nb" has 2.
// VT and FF do not end a line here, although isLineBreak accepts them.
std::size_t lineCount(std::string_view text) {
    std::size_t lines = 0;
    bool open = false;  // a line has started and not yet ended
    bool afterCr = false;
    forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (c == '\n' && afterCr) {  // the LF of a CR LF ends nothing new
            afterCr = false;
            return true;
        }
        afterCr = c == '\r';
        if (c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            ++lines;
            open = false;
        } else {
            open = true;
        }
        return true;
    });
    return lines + (open ? 1 : 0);
}

std::string replaceFirst(std::string_view text, std::string_view target, std::string_view replacement) {
    std::string out(text);
    // find would report an empty target at 0, and the replacement would then be put in front of
    // the text.
    if (target.empty()) return out;
    std::size_t at = out.find(target);
    if (at != std::string::npos) out.replace(at, target.size(), replacement);
    return out;
}

std::string insert(std::string_view text, std::string_view insertion, std::uint64_t index) {
    std::string out(text);
    // The index counts UTF-16 units. One inside a surrogate pair inserts before that character,
    // and one past the end appends.
    out.insert(utf8Offset(text, index), insertion);
    return out;
}

std::string lastPathComponent(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    // Nothing but slashes is the root and gives "/"; an empty path stays empty.
    if (end == 0) return path.empty() ? "" : "/";
    // Trailing slashes are already cut off, so this finds the one before the last component:
    // "/a/b/" has end 4 and slash 2, which gives "b".
    std::size_t slash = path.rfind('/', end - 1);
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(start, end - start));
}

// Searches UTF-16 units, so that the positions can be returned as they are. In "call +1 (555)
// 010-9999." the run starts at 5, the final dot is trimmed, 11 digits are counted and the result
// is Range(5, 17).
Range findPhoneNumber(std::string_view text) {
    std::u16string u = toUtf16(text);
    auto isDigit = [](char16_t c) { return c >= '0' && c <= '9'; };
    auto isInner = [&](char16_t c) { return isDigit(c) || c == ' ' || c == '-' || c == '.' || c == '(' || c == ')'; };
    std::size_t i = 0, n = u.size();
    while (i < n) {
        bool startsHere = isDigit(u[i]) || ((u[i] == '+' || u[i] == '(') && i + 1 < n && isDigit(u[i + 1]));
        // A number does not start inside a word or another number.
        bool glued = i > 0 && (isAlphanumeric(u[i - 1]) || u[i - 1] == '+');
        if (!startsHere || glued) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && isInner(u[end])) ++end;
        // Trailing separators are not part of the number; a ")" closes one.
        while (end > i && !isDigit(u[end - 1]) && u[end - 1] != ')') --end;
        std::size_t digits = 0;
        for (std::size_t k = i; k < end; ++k) digits += isDigit(u[k]) ? 1 : 0;
        // Looks at the unit after the trimmed end: "1234567x" is refused, "1234567 x" is accepted.
        bool gluedAfter = end < n && isAlphanumeric(u[end]);
        if (digits >= 7 && digits <= 15 && !gluedAfter) return Range(i, end - i);
        // A refused run is skipped whole, so a part of a number with too many digits is not
        // reported as a number.
        i = end > i ? end : i + 1;
    }
    return Range::notFound();
}

}  // namespace fnd::text
