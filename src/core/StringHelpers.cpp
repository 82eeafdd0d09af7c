/*
 * Examines, cuts, escapes, compares and converts texts, taking and returning UTF-8. Functions that
 * look for single ASCII characters mostly work on the bytes; those that cut at markers convert to
 * ICU's UTF-16 strings, work in units and convert back. The cutting functions rest on findIn and
 * findLast, whose -1 each caller turns into its own answer for a missing marker. No state is kept
 * between calls.
 */
#include "core/StringHelpers.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <cmath>
#include <memory>

#include "foundation/Locale.h"
#include "foundation/Text.h"
#include "foundation/TimeZone.h"

namespace tq {
namespace {

using icu::UnicodeString;

// The device zone and locale, as the foundation layer reports them.
icu::TimeZone* deviceZone() {
    // The caller owns the new object and must hand it to something that adopts it, as the date
    // format and the calendar below do.
    return icu::TimeZone::createTimeZone(UnicodeString::fromUTF8(fnd::TimeZone::defaultZone().name()));
}
icu::Locale deviceLocale() { return icu::Locale(fnd::Locale::current().identifier().c_str()); }

UnicodeString u16(const std::string& s) { return UnicodeString::fromUTF8(s); }

std::string u8(const UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Index of the first (or last) occurrence of marker, optionally ignoring case;
// -1 when it does not occur. An empty marker never occurs.
int32_t findIn(const UnicodeString& text, const UnicodeString& marker, int32_t from, bool ignoreCase) {
    // The window compared is as long as the marker, and callers skip a match by that length. A
    // match whose case folding changes the length is therefore not found: "ss" does not match "ß".
    const int32_t m = marker.length();
    if (m == 0) return -1;
    for (int32_t i = from; i + m <= text.length(); ++i) {
        const bool same = ignoreCase ? text.caseCompare(i, m, marker, U_FOLD_CASE_DEFAULT) == 0
                                     : text.compare(i, m, marker) == 0;
        if (same) return i;
    }
    return -1;
}

int32_t findLast(const UnicodeString& text, const UnicodeString& marker) {
    if (marker.isEmpty()) return -1;
    return text.lastIndexOf(marker);
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }



// Quotes are dropped when the text starts with one and holds an even number of them, escaped ones
// included; the escapes inside are then undone. So "a\"b\"c" with its outer quotes has four and
// becomes a"b"c, while "a\"b" has three and is returned as it came.
std::string removeOuterQuotes(const std::string& text, char16_t quote) {
    UnicodeString s = u16(text);
    if (s.isEmpty() || s.charAt(0) != quote) return text;
    int32_t quotes = 0;
    for (int32_t i = 0; i < s.length(); ++i) quotes += s.charAt(i) == quote ? 1 : 0;
    if (quotes % 2 != 0) return text;
    UnicodeString inner = s.length() >= 2 ? UnicodeString(s, 1, s.length() - 2) : UnicodeString();
    UnicodeString escaped;
    escaped.append(char16_t('\\')).append(quote);
    inner.findAndReplace(escaped, UnicodeString(quote));
    return u8(inner);
}

bool equalsAny(const std::string& text, std::initializer_list<const char*> list, bool ignoreCase) {
    for (const char* entry : list) {
        // A null entry ends the list; entries after it are not compared.
        if (entry == nullptr) return false;
        if (ignoreCase ? isCaseInsensitiveEqualToString(text, std::string(entry)) : text == entry) return true;
    }
    return false;
}

// Splits the entries into names and blocks, each in its own order, and pairs them by position: for
// "a", f, "b", g the text "b" selects g. The first equal name wins. From the chosen block on,
// blocks run until one returns true, so false falls through to the next. The default runs when no
// name matches, not when every block has returned false.
void runSwitch(const std::string& text, const std::function<void()>* defaultBlock,
               const std::vector<SwitchEntry>& entries) {
    std::vector<std::string> cases;
    std::vector<const std::function<bool()>*> blocks;
    for (const auto& entry : entries) {
        if (const auto* s = std::get_if<std::string>(&entry)) {
            cases.push_back(*s);
        } else {
            blocks.push_back(&std::get<std::function<bool()>>(entry));
        }
    }
    std::size_t found = cases.size();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == text) {
            found = i;
            break;
        }
    }
    if (found == cases.size()) {
        if (defaultBlock && *defaultBlock) (*defaultBlock)();
        return;
    }
    for (std::size_t i = found; i < blocks.size(); ++i) {
        if (*blocks[i] && (*blocks[i])()) return;
    }
}

}  // namespace

bool containsBlock(const std::string& text) { return contains(text, "/"); }
bool containsFunction(const std::string& text) { return contains(text, "("); }
bool containsQueryFilter(const std::string& text) { return contains(text, "QueryFilter."); }

// The filter prefix holds a dot itself, so it has to be ruled out: "QueryFilter.a" is no relation.
bool containsRelation(const std::string& text) {
    return !containsQueryFilter(text) && (contains(text, ".") || contains(text, "->"));
}

// Looks at the first piece after a slash and no further: "a/B[x]/C" gives true, "a/B/C[x]" false.
bool containsBlockWithValueSpecifier(const std::string& text) {
    const auto first = text.find('/');
    if (first == std::string::npos) return false;
    const auto second = text.find('/', first + 1);
    const std::string piece = text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                   : second - first - 1);
    return contains(piece, "[");
}

bool isLiteral(const std::string& text) { return !text.empty() && text[0] == '"'; }

bool containsString(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

bool containsAnyString(const std::string& text, const std::vector<std::string>& parts) {
    for (const auto& p : parts)
        if (containsString(text, p)) return true;
    return false;
}

bool containsStrings(const std::string& text, const std::vector<std::string>& parts) {
    for (const auto& p : parts)
        if (!containsString(text, p)) return false;
    return true;
}

bool beginsWithString(const std::string& text, const std::string& prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

std::size_t utf16Length(const std::string& text) { return static_cast<std::size_t>(fnd::text::length(text)); }

std::size_t countOfCharacter(const std::string& text, char16_t unit) {
    const UnicodeString s = u16(text);
    std::size_t n = 0;
    for (int32_t i = 0; i < s.length(); ++i) n += s.charAt(i) == unit ? 1 : 0;
    return n;
}

std::size_t numberOfLines(const std::string& text) { return fnd::text::lineCount(text); }

// A marker at the very end gives an empty string, unlike a missing marker, which gives no value.
std::optional<std::string> stringAfterString(const std::string& text, const std::string& marker) {
    const UnicodeString s = u16(text), m = u16(marker);
    const int32_t at = findIn(s, m, 0, false);
    if (at < 0) return std::nullopt;
    return u8(UnicodeString(s, at + m.length()));
}

std::optional<std::string> stringAfterLastOccuranceOfString(const std::string& text, const std::string& marker) {
    const UnicodeString s = u16(text), m = u16(marker);
    const int32_t at = findLast(s, m);
    if (at < 0) return std::nullopt;
    return u8(UnicodeString(s, at + m.length()));
}

std::optional<std::string> stringBeforeLastOccuranceOfString(const std::string& text,
                                                             const std::string& marker) {
    const UnicodeString s = u16(text), m = u16(marker);
    const int32_t at = findLast(s, m);
    if (at < 0) return std::nullopt;
    return u8(UnicodeString(s, 0, at));
}

// Ignores case, unlike the functions above that cut at a marker. A missing or empty marker leaves
// the whole text, while one at the start, like an empty text, gives no value.
std::optional<std::string> stringUntilString(const std::string& text, const std::string& marker) {
    const UnicodeString s = u16(text), m = u16(marker);
    if (s.isEmpty()) return std::nullopt;
    const int32_t at = findIn(s, m, 0, true);
    if (at == 0) return std::nullopt;
    if (at < 0) return text;
    return u8(UnicodeString(s, 0, at));
}

std::optional<std::string> stringBetweenString(const std::string& text, const std::string& start,
                                               const std::string& end) {
    const UnicodeString s = u16(text), a = u16(start), b = u16(end);
    const int32_t at = findIn(s, a, 0, true);
    if (at < 0) return std::nullopt;
    // In "Status[Paid]" the bracket is at 6, so the cut runs from 7 to 11 and gives "Paid".
    const int32_t from = at + a.length();
    int32_t to = findIn(s, b, from, true);
    // A missing end marker lets the value run to the end of the text.
    if (to < 0) to = s.length();
    // Nothing between the markers counts as no value, not as an empty string.
    if (to <= from) return std::nullopt;
    return u8(UnicodeString(s, from, to - from));
}

std::optional<std::string> stringBetweenStringAndLastOccuranceOfString(const std::string& text,
                                                                       const std::string& start,
                                                                       const std::string& end) {
    // Cuts outermost: "f(a(b)c)" with "(" and ")" gives "a(b)c". Both steps respect case.
    const auto after = stringAfterString(text, start);
    if (!after) return std::nullopt;
    return stringBeforeLastOccuranceOfString(*after, end);
}

std::optional<std::string> stringBetweenLastOccuranceOfStringAndString(const std::string& text,
                                                                       const std::string& start,
                                                                       const std::string& end) {
    // Cuts innermost: "f(a(b)c)" gives "b". The end marker ignores case here, and when it is
    // missing a non-empty rest is returned.
    const auto after = stringAfterLastOccuranceOfString(text, start);
    if (!after) return std::nullopt;
    return stringUntilString(*after, end);
}

std::string stringByTrimmingWhiteSpace(const std::string& text) { return fnd::text::trim(text); }

// Works byte by byte, which leaves multi-byte characters intact, since their bytes are 0x80 and
// above and match no case. The result has no surrounding quotes.
std::string jsonEscapedString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string stringByRemovingOuterQuotes(const std::string& text) { return removeOuterQuotes(text, u'"'); }

std::string stringByRemovingOuterSingleQuotes(const std::string& text) { return removeOuterQuotes(text, u'\''); }

std::string stringAfterRemovingComments(const std::string& text) {
    // One pass: a "*/" closing "/*" with at least one character that is no
    // "*" or "/" between drops the comment, and so does one the drop closes
    // up. The look back stops at the first "*" or "/", so each character is
    // looked at a bounded number of times (UTF-8 never has those bytes inside
    // a character).
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c != '/' || out.size() < 5 || out[out.size() - 2] != '*') continue;
        const std::size_t close = out.size() - 2;
        std::size_t inside = close;
        while (inside > 0 && out[inside - 1] != '*' && out[inside - 1] != '/') --inside;
        if (inside < close && inside >= 2 && out[inside - 1] == '*' && out[inside - 2] == '/') out.resize(inside - 2);
    }
    return out;
}

std::string stringWithNegativeFormatByStrippingParenthesis(const std::string& text) {
    if (text.empty() || text.find('(') == std::string::npos) return text;
    std::string s = text;
    // The first opening parenthesis becomes a minus; the others go only when they stand at either
    // end. "(12.50)" becomes " - 12.50", with the leading blank kept.
    s.replace(s.find('('), 1, " - ");
    std::size_t from = 0, to = s.size();
    while (from < to && (s[from] == '(' || s[from] == ')')) ++from;
    while (to > from && (s[to - 1] == '(' || s[to - 1] == ')')) --to;
    return s.substr(from, to - from);
}

bool isCaseInsensitiveEqualToString(const std::string& text, const std::optional<std::string>& other) {
    return other && fnd::text::equalsIgnoringCase(text, *other);
}

bool isEqualToAnyString(const std::string& text, std::initializer_list<const char*> list) {
    return equalsAny(text, list, false);
}

bool isCaseInsensitiveEqualToAnyString(const std::string& text, std::initializer_list<const char*> list) {
    return equalsAny(text, list, true);
}

bool isCaseInsensitiveEqualToAnyStringInArray(const std::string& text, const std::vector<std::string>& list) {
    for (const auto& s : list)
        if (isCaseInsensitiveEqualToString(text, s)) return true;
    return false;
}

std::string caseFolded(const std::string& text) {
    UnicodeString s = u16(text);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return u8(s);
}

bool isISO8601Timestamp(const std::string& text) { return countOfCharacter(text, u'T') == 1; }

bool isLongString(const std::string& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '"')) return false;
    return true;
}

bool isDateString(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(UNICODE_STRING_SIMPLE("yyyy-MM-dd HH:mm:ss"), deviceLocale(), status);
    format.adoptTimeZone(deviceZone());
    if (U_FAILURE(status)) return false;
    // Strict parsing refuses a day such as 30 February, which lenient parsing would carry into
    // March.
    format.setLenient(false);
    const UnicodeString s = u16(text);
    icu::ParsePosition pos(0);
    format.parse(s, pos);
    return pos.getErrorIndex() < 0 && pos.getIndex() == s.length() && s.length() > 0;
}

bool doesMatchRegStringExp(const std::string& text, const std::string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(u16(pattern), 0, status);
    if (U_FAILURE(status)) return false;
    const UnicodeString s = u16(text);
    // The matcher keeps a reference to s, so s must be a named string that lives until matches has
    // run.
    matcher.reset(s);
    // The whole text must match: "[0-9]+" accepts "12" but not "12a".
    const bool whole = matcher.matches(status);
    return U_SUCCESS(status) && whole;
}

void blockSwitch(const std::string& text, const std::vector<SwitchEntry>& entries) {
    runSwitch(text, nullptr, entries);
}

void blockSwitchWithDefault(const std::string& text, const std::function<void()>& defaultBlock,
                            const std::vector<SwitchEntry>& entries) {
    runSwitch(text, &defaultBlock, entries);
}

std::string wordsFromCamelCase(const std::string& text) {
    const UnicodeString s = u16(text);
    UnicodeString spaced;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        const int8_t type = u_charType(c);
        // Each capital starts a word: "CartType" gives "Cart Type", and "SKUCode" gives "S K U
        // Code". A capital at the start gets no blank in front.
        if ((type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER) && i > 0) spaced.append(char16_t(' '));
        spaced.append(c);
    }
    // Capitalised with words split at blanks, tabs and line breaks only.
    return fnd::text::capitalized(u8(spaced));
}

// Cuts at blanks and changes the first code point of each piece, leaving the rest as it is: "sales
// order line" becomes "salesOrderLine", or "SalesOrderLine" with upperFirst.
std::string camelCaseFromNaturalLanguage(const std::string& text, bool upperFirst) {
    std::size_t from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
    const std::string trimmed = text.substr(from, to - from);
    UnicodeString out;
    bool first = true;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        std::size_t blank = trimmed.find(' ', start);
        if (blank == std::string::npos) blank = trimmed.size();
        const UnicodeString piece = u16(trimmed.substr(start, blank - start));
        if (!piece.isEmpty()) {
            const int32_t headEnd = piece.moveIndex32(0, 1);
            UnicodeString head(piece, 0, headEnd);
            // The root locale keeps the result independent of the device language, such as Turkish
            // with its dotted capital I.
            if (!first || upperFirst) {
                head.toUpper(icu::Locale::getRoot());
            } else {
                head.toLower(icu::Locale::getRoot());
            }
            out.append(head).append(UnicodeString(piece, headEnd));
            first = false;
        }
        start = blank + 1;
    }
    return u8(out);
}

// Reads a whole number of seconds or milliseconds since 1970 and rounds it to a multiple of five
// minutes on the device's clock. In a UTC zone "1700000000000" is 22:13:20 and becomes 22:15:00.
// Reading stops at the first non-digit, and text without digits counts as 0.
fnd::Date javaTimeToDate(const std::string& text) {
    // Signed 64-bit reading with saturation.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives LLONG_MAX, while an 8 saturates.
        if (!saturated && value > (LLONG_MAX - digit) / 10) saturated = true;
        if (!saturated) value = value * 10 + digit;
    }
    if (saturated) value = negative ? LLONG_MIN : LLONG_MAX;
    else if (negative) value = -value;

    // Values above the limit are taken as milliseconds, the others as seconds: 1700000000 and
    // 1700000000000 mean the same moment.
    const double seconds = value > 253402300799LL ? static_cast<double>(value) / 1000.0 : static_cast<double>(value);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(deviceZone(), status));
    if (U_FAILURE(status)) return fnd::Date(seconds);
    cal->setTime(seconds * 1000.0, status);
    // The extended year needs no era beside it, and clear() below drops the era.
    const int32_t year = cal->get(UCAL_EXTENDED_YEAR, status);
    const int32_t month = cal->get(UCAL_MONTH, status);
    const int32_t day = cal->get(UCAL_DATE, status);
    const int32_t hour = cal->get(UCAL_HOUR_OF_DAY, status);
    int32_t minute = cal->get(UCAL_MINUTE, status);
    // Seconds play no part: minute 12 goes to 10 whatever its seconds, 13 to 15 and 58 to 60.
    const int32_t rest = minute % 5;
    minute = rest <= 2 ? minute - rest : minute + (5 - rest);
    // Drops the seconds and milliseconds of the original moment, which would otherwise survive
    // into the result.
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month);
    cal->set(UCAL_DATE, day);
    cal->set(UCAL_HOUR_OF_DAY, hour);
    cal->set(UCAL_MINUTE, minute);  // 60 carries into the next hour
    const UDate result = cal->getTime(status);
    // ICU calls do nothing once status holds an error, so this one test covers the reads above as
    // well; the time then comes back unrounded.
    if (U_FAILURE(status)) return fnd::Date(seconds);
    return fnd::Date(result / 1000.0);
}

// The delimiter goes before the part even when the target is empty: "a" with ", " onto "" gives ",
// a". An absent or empty part adds neither.
void appendStringWithDelimiter(std::string& target, const std::optional<std::string>& part,
                               const std::string& delimiter) {
    if (!part || part->empty()) return;
    target += delimiter;
    target += *part;
}

}  // namespace tq
