/*
 * Turns names, texts and numbers into SQL pieces by quoting them or by checking them character by
 * character, and reads select cores to find where a condition can be joined. The quoting helpers
 * change the text, while the checkers give a yes or no and leave the refusal to their caller. For
 * a select core, sqlTopLevelWords scans the text once, and selectCoreWithItsWhereEnclosed uses the
 * offsets it found to cut the tail and to put the condition in parentheses. No state is kept
 * between calls.
 */
#include "datamodel/SqlText.h"

#include <algorithm>

#include "core/TQCLog.h"
#include "foundation/Text.h"

namespace tq {
namespace {
std::string doubled(const std::string& text, char quote) {
    std::string out;
    // Room for the two marks the callers put around the text; each doubled mark adds one more
    // character.
    out.reserve(text.size() + 2);
    for (char c : text) {
        out += c;
        if (c == quote) out += c;
    }
    return out;
}
bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string sqlStringLiteral(const std::string& text) { return "'" + doubled(text, '\'') + "'"; }

// An empty part passes, since no character fails; isValidTableName is where emptiness is refused.
bool isValidIdentifierPart(const std::string& part) {
    bool ascii = true;
    for (unsigned char c : part) {
        // Bytes from 0x80 up are let through one at a time here, as a single byte says nothing
        // about the character it belongs to. The checks on the whole text below decide about them.
        if (!(isAsciiLetter(c) || isDigit(c) || c == '_' || c >= 0x80)) return false;
        ascii = ascii && c < 0x80;
    }
    if (ascii) return true;
    // Two names that look the same must be the same name: one encoding, the
    // composed form, nothing invisible or blank.
    return fnd::text::isValidUtf8(part) && fnd::text::isNfc(part) && !fnd::text::containsControlFormatOrSeparator(part);
}

bool isValidTableName(const std::string& name) {
    return !name.empty() && !isDigit(static_cast<unsigned char>(name[0])) && isValidIdentifierPart(name);
}

bool isCheckedColumnName(const std::string& name) {
    // The split is at the first dot, so "a.b.c" leaves "b.c" as the second part, which fails on
    // its dot. ".x" and "a." fail on an empty part.
    const auto dot = name.find('.');
    if (dot == std::string::npos) return isValidTableName(name);
    return isValidTableName(name.substr(0, dot)) && isValidTableName(name.substr(dot + 1));
}

namespace {
// Whether terms[at..] starts with a column name: a checked one, or (when
// quoted names are let in) one quoted as the quoting helpers write it,
// "name" or alias.'name' / alias."name" with its quote doubled inside. Moves
// `at` past it.
bool readColumnName(const std::string& terms, std::size_t& at, bool quotedNames) {
    // Takes the longest run of name characters and then checks it as a whole. The index has moved
    // even when the check fails, so a caller that wants to try something else must put it back.
    const auto name = [&](std::size_t& i) {
        const std::size_t from = i;
        for (; i < terms.size(); ++i) {
            const auto c = static_cast<unsigned char>(terms[i]);
            if (!(isAsciiLetter(c) || isDigit(c) || c == '_' || c >= 0x80)) break;
        }
        return i > from && isValidTableName(terms.substr(from, i - from));
    };
    const auto quoted = [&](std::size_t& i, char quote) {
        if (i >= terms.size() || terms[i] != quote) return false;
        for (++i; i < terms.size(); ++i) {
            if (terms[i] != quote) continue;
            // Two marks in a row are one mark inside the name, so both are stepped over. In "a""b"
            // the scan passes the pair in the middle and ends after the last mark.
            if (i + 1 < terms.size() && terms[i + 1] == quote) {
                ++i;
                continue;
            }
            ++i;
            return true;
        }
        return false;
    };
    std::size_t i = at;
    // A missing opening mark leaves i untouched, so the bare name is tried from the same place. An
    // unclosed one leaves i at the end of the text, where name() finds nothing and the whole read
    // fails.
    if (quotedNames && quoted(i, '"')) {
        at = i;
        return true;
    }
    if (!name(i)) return false;
    if (i < terms.size() && terms[i] == '.') {
        ++i;
        const std::size_t part = i;
        if (!(quotedNames && (quoted(i, '\'') || quoted(i, '"')))) {
            // A quoted attempt that found no closing mark has run to the end, so the bare attempt
            // must start again from just after the dot.
            i = part;
            if (!name(i)) return false;
        }
    }
    // The caller's position moves only on success.
    at = i;
    return true;
}

// Reads one term per turn: blanks, a column name, an optional direction, then a comma or the end.
// "a, t.b DESC" passes; "a desc asc" fails, because a comma must follow the first direction. An
// empty text fails too, as the first name is missing.
bool isSortTermList(const std::string& terms, bool quotedNames) {
    std::size_t at = 0;
    const auto blanks = [&] {
        while (at < terms.size() && terms[at] == ' ') ++at;
    };
    for (;;) {
        blanks();
        if (!readColumnName(terms, at, quotedNames)) return false;
        const std::size_t end = at;
        blanks();
        // A direction needs at least one blank before it. With "a"desc in quoted mode, at equals
        // end, so the word is not read as a direction and the comma check below refuses the text.
        if (at > end && at < terms.size() && terms[at] != ',') {
            std::size_t flagEnd = at;
            while (flagEnd < terms.size() && terms[flagEnd] != ' ' && terms[flagEnd] != ',') ++flagEnd;
            const std::string flag = fnd::text::lowercase(terms.substr(at, flagEnd - at));
            if (flag != "asc" && flag != "desc") return false;
            at = flagEnd;
            blanks();
        }
        if (at == terms.size()) return true;
        if (terms[at] != ',') return false;
        // After a comma the loop demands another name, so a trailing comma as in "a," is refused.
        ++at;
    }
}
}  // namespace

bool isCheckedSortTerms(const std::string& terms) { return isSortTermList(terms, false); }

bool isCheckedOrQuotedSortTerms(const std::string& terms) { return isSortTermList(terms, true); }

std::string checkedSortTermsOrNone(const std::string& terms) {
    // Empty terms are let through first because isCheckedSortTerms would refuse them, and having
    // no sort is no reason to log.
    if (terms.empty() || isCheckedSortTerms(terms)) return terms;
    TQLog("Refused to sort or group by %@: not column names", terms);
    return std::string();
}

std::string sqlDateColumnAsNumber(const std::string& columnTerm) { return "CAST(" + columnTerm + " AS REAL)"; }

std::string sqlQuotedFieldName(const std::string& name) { return "'" + doubled(name, '\'') + "'"; }

std::string sqlBareColumnName(const std::string& name) {
    // Stricter than isValidTableName: non-ASCII names are quoted here instead of being written
    // bare. An empty name or one such as 2nd, starting with a digit, is quoted as well.
    bool plain = !name.empty() && !isDigit(static_cast<unsigned char>(name[0]));
    for (unsigned char c : name) plain = plain && (isAsciiLetter(c) || isDigit(c) || c == '_');
    return plain ? name : "\"" + doubled(name, '"') + "\"";
}

// Each digits() call needs at least one digit, which refuses ".5", "1." and "1e". "-1.5e+3" is
// read as sign, 1, point, 5, exponent mark, sign and 3, and passes because nothing is left over. A
// leading "+" or a blank is refused.
bool isPlainSqlNumber(const std::string& text) {
    std::size_t at = 0;
    const std::size_t size = text.size();
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < size && isDigit(static_cast<unsigned char>(text[at]))) ++at;
        return at > from;
    };
    if (at < size && text[at] == '-') ++at;
    if (!digits()) return false;
    if (at < size && text[at] == '.') {
        ++at;
        if (!digits()) return false;
    }
    if (at < size && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < size && (text[at] == '+' || text[at] == '-')) ++at;
        if (!digits()) return false;
    }
    return at == size;
}

namespace {

bool isSqlWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// "window" is no reserved word: a column or an alias may be called so. Only
// "WINDOW <name> AS (" is the clause; `at` is just after the word.
bool isWindowClauseAt(const std::string& core, std::size_t at) {
    const std::size_t n = core.size();
    const auto blanks = [&] {
        for (;;) {
            while (at < n && (core[at] == ' ' || core[at] == '\t' || core[at] == '\r' || core[at] == '\n')) ++at;
            // Here at may equal n; compare allows that position and finds an empty text, which
            // matches neither comment mark. After a comment the loop goes round again, since
            // blanks or another comment may follow.
            if (core.compare(at, 2, "--") == 0) {
                const std::size_t end = core.find('\n', at);
                at = end == std::string::npos ? n : end + 1;
            } else if (core.compare(at, 2, "/*") == 0) {
                const std::size_t end = core.find("*/", at + 2);
                at = end == std::string::npos ? n : end + 2;
            } else {
                return;
            }
        }
    };
    const auto word = [&] {
        const std::size_t from = at;
        while (at < n && isSqlWordChar(core[at])) ++at;
        return fnd::text::asciiLowercase(std::string_view(core).substr(from, at - from));
    };
    blanks();
    if (at < n && (core[at] == '"' || core[at] == '`' || core[at] == '[')) {
        const char close = core[at] == '[' ? ']' : core[at];
        // Looks for the closing mark and steps over doubled ones two characters at a time; "]" has
        // no doubled form, so the first one closes the name. A name that does not close is no
        // window clause.
        for (++at;; at += 2) {
            at = core.find(close, at);
            if (at == std::string::npos) return false;
            if (close == ']' || at + 1 >= n || core[at + 1] != close) break;
        }
        ++at;
    } else if (word().empty()) {
        return false;
    }
    blanks();
    // In "order by window desc" the word after "window" is read as a name, but no "as" follows it,
    // so it counts as a column.
    if (word() != "as") return false;
    blanks();
    return at < n && core[at] == '(';
}

}  // namespace

// Quotes and comments are consumed whole, so a parenthesis or semicolon inside them changes
// neither the depth nor the statement count. For "from t where (a = 1) ;" the words are from, t
// and where at offsets 0, 5 and 7, and end is 20, just past the parenthesis.
SqlTopLevelWords sqlTopLevelWords(const std::string& text) {
    const auto isWordChar = isSqlWordChar;
    SqlTopLevelWords out;
    int depth = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool semicolon = false;
    // A token of the statement ends at `to`: the text up to it is no
    // trailing blank, comment or semicolon.
    const auto token = [&](std::size_t to) {
        // A semicolon alone only sets the flag; it takes a later token to prove a second
        // statement, so "from t;" is still one.
        if (semicolon) out.severalStatements = true;
        out.end = std::min(to, n);
    };
    while (i < n) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // A quoted text or name runs to its closing mark; a doubled mark
            // stands for one.
            const std::size_t start = i;
            const char close = c == '[' ? ']' : c;
            for (++i; i < n; ++i) {
                if (text[i] != close) continue;
                if (close != ']' && i + 1 < n && text[i + 1] == close) {
                    ++i;
                    continue;
                }
                break;
            }
            // For an unclosed quote the loop stopped at n and this step goes one past it, which is
            // why the span and the token are both cut back to n.
            ++i;
            out.spans.push_back({start, std::min(i, n), c});
            token(i);
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            // Comments are recorded as spans but not passed to token(), so one at the end stays
            // outside the statement. The line break is left out of the span.
            const std::size_t end = text.find('\n', i);
            out.spans.push_back({i, end == std::string::npos ? n : end, '-'});
            i = end == std::string::npos ? n : end + 1;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            out.spans.push_back({i, end == std::string::npos ? n : end + 2, '-'});
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '(') {
            ++depth;
            token(++i);
        } else if (c == ')') {
            --depth;
            token(++i);
        } else if (isWordChar(c)) {
            const std::size_t start = i;
            while (i < n && isWordChar(text[i])) ++i;
            if (depth == 0)
                out.words.push_back(
                    {fnd::text::asciiLowercase(std::string_view(text).substr(start, i - start)), start});
            token(i);
        } else {
            if (c == ';' && depth == 0) semicolon = true;
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') token(i + 1);
            ++i;
        }
    }
    out.balanced = depth == 0;
    return out;
}

SelectCoreWhere selectCoreWithItsWhereChecked(const std::string& core, bool declaredWhere, const std::string& reader) {
    auto own = selectCoreWithItsWhereEnclosed(core);
    // The scan wins over the declaration; a difference is logged and changes nothing in the
    // result.
    if (own.hasWhere != declaredWhere)
        TQLog("%@: the select core %@ a WHERE of its own", reader, own.hasWhere ? "has" : "has no");
    return own;
}

SelectCoreWhere selectCoreWithItsWhereEnclosed(const std::string& text) {
    // Clauses that may stand at the top level after the FROM (and after a
    // condition): a condition added after one of them cannot join the core.
    static const char* const kAfter[] = {"group", "having", "order", "limit", "union", "intersect", "except"};
    // Set to the offset just after the word "where", so npos doubles as the sign that the core has
    // none.
    std::size_t conditionStart = std::string::npos;
    const auto scanned = sqlTopLevelWords(text);
    // A trailing comment or semicolon would take what is added after the
    // core with it; a second statement would take it instead of the core.
    const std::string core = text.substr(0, scanned.end);
    bool clauseAfter = scanned.severalStatements;
    for (const auto& [word, at] : scanned.words) {
        // The first top-level "where" starts the condition; a later one is passed over. One inside
        // a subquery in parentheses is not among the words at all.
        if (word == "where" && conditionStart == std::string::npos) {
            conditionStart = at + word.size();
        } else if (word == "window") {
            clauseAfter = clauseAfter || isWindowClauseAt(core, at + word.size());
        } else {
            for (const char* after : kAfter)
                if (word == after) clauseAfter = true;
        }
    }
    // The caller will join with WHERE, so there is nothing to enclose.
    if (conditionStart == std::string::npos) return {core, false, !clauseAfter};
    // Unbalanced text, or a clause after the condition: left as written.
    if (clauseAfter) return {core, true, false};
    if (!scanned.balanced) return {core, true};
    // With "from t where a = 1 or b = 2" the condition text is " a = 1 or b = 2"; its leading
    // blank is dropped and the core becomes "from t where (a = 1 or b = 2", a line break and ")".
    // Without the parentheses, an added "AND c = 3" would bind to b = 2 alone.
    std::string condition = core.substr(conditionStart);
    const auto blank = condition.find_first_not_of(" \t\r\n");
    // A WHERE with nothing after it is left as written, since empty parentheses would be no valid
    // condition.
    if (blank == std::string::npos) return {core, true};
    // A line comment at the end would take the closing parenthesis with it.
    return {core.substr(0, conditionStart) + " (" + condition.substr(blank) + "\n)", true};
}

}  // namespace tq
