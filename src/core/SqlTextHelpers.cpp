/*
 * Scans the query as UTF-16 text, so that the positions found and the position passed to the
 * insertion count the same units. The insertion builds on the FROM search; the alias lookup stands
 * alone and compares the table name case-sensitively.
 */
#include "core/SqlTextHelpers.h"

#include "foundation/Text.h"

namespace tq {

namespace {
bool isSqlTextBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
}  // namespace

std::optional<std::string> aliasForTable(const std::string& sql, const std::string& table) {
    if (table.empty()) return std::nullopt;
    const std::u16string text = fnd::text::toUtf16(sql);
    const std::u16string name = fnd::text::toUtf16(table);
    auto at = text.find(name);
    if (at == std::u16string::npos) return std::nullopt;
    // In "SELECT * FROM Item i WHERE", the table "Item" leads past one blank to the alias "i".
    std::size_t start = at + name.size();
    while (start < text.size() && isSqlTextBlank(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && text[end] != u' ' && text[end] != u'\t') ++end;
    if (end == start) return std::nullopt;
    return fnd::text::fromUtf16(text.substr(start, end - start));
}

fnd::Range rangeOfFromStatement(const std::string& sql) {
    std::u16string text = fnd::text::toUtf16(sql);
    // Every "from" in any case becomes lower case; the length stays the same.
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
        if (lower(text[i]) == u'f' && lower(text[i + 1]) == u'r' && lower(text[i + 2]) == u'o' &&
            lower(text[i + 3]) == u'm')
            text.replace(i, 4, u"from");
    }
    // After the folding above, a scan that stops at "(" or a lower-case "f" is enough. In "SELECT
    // f1 FROM t" it stops at 7, steps to 9 and finds the keyword at 10.
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (true) {
        while (pos < n && isSqlTextBlank(text[pos])) ++pos;
        while (pos < n && text[pos] != u'(' && text[pos] != u'f') ++pos;
        if (pos >= n) break;
        if (text[pos] == u'(') {
            // Hides a subquery's own FROM: "SELECT (SELECT a FROM b) FROM t" gives 25, not 17.
            ++pos;
            while (pos < n && text[pos] != u')') ++pos;
        } else if (text.compare(pos, 4, u"from") == 0) {
            return fnd::Range(pos, 4);
        } else {
            pos = std::min(n, pos + 2);
        }
        if (pos >= n) break;
    }
    return fnd::Range::notFound();
}

void insertStringBeforeFromClause(std::string& sql, const std::string& column) {
    const fnd::Range from = rangeOfFromStatement(sql);
    if (from.location == fnd::kNotFound) return;
    const std::u16string text = fnd::text::toUtf16(sql);
    // The blanks before FROM stay behind the new column: "SELECT a  FROM t" with "b" becomes
    // "SELECT a, b  FROM t".
    std::size_t end = from.location;
    while (end > 0 && isSqlTextBlank(text[end - 1])) --end;
    if (end == 0) return;
    sql = fnd::text::insert(sql, ", " + column, end);
}

}  // namespace tq
