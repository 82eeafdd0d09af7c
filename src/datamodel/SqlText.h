#pragma once
// The few rules by which data-derived text may enter SQL:
// - string literals are quoted with every "'" doubled;
// - table-name parts (community, category, type, view names) and search index
//   names may hold only ASCII letters, digits, "_" and non-ASCII characters;
//   those must be valid UTF-8 in the composed form (NFC), without control,
//   format (zero-width, bidirectional) or separator (no-break space)
//   characters, so two names that look the same are the same table;
// - field names between single quotes get their "'" doubled;
// - bare column names are written bare only when they are plain identifiers,
//   otherwise double-quoted with any '"' doubled;
// - a value is written bare as a number only when it is a plain decimal
//   number, checked by a single pass (any length of text is safe to check).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tq {

std::string sqlStringLiteral(const std::string& text);
// The longest LIKE pattern, in bytes, a store connection matches (SQLite's
// own default, set on every connection so the two cannot part): a longer one
// fails the whole statement ("LIKE or GLOB pattern too complex").
inline constexpr int kSqlLikePatternLimit = 50000;
bool isValidIdentifierPart(const std::string& part);
// A whole table name: valid parts, not empty, not starting with a digit.
bool isValidTableName(const std::string& name);
std::string sqlQuotedFieldName(const std::string& name);  // 'it''s'
std::string sqlBareColumnName(const std::string& name);
// A date column as the number it holds, for comparing and ordering locally:
// dates are stored as text of seconds since 1970, whose text order is not
// their time order ("-1" sorts after "1700000000", "10000000000" before it).
// The stored text and the column's type stay as they are; an index on the
// same expression serves comparisons and ORDER BY on it.
std::string sqlDateColumnAsNumber(const std::string& columnTerm);
// A sort field as a statement may name it: one column name, or "alias.name",
// each part a valid table-name part not starting with a digit. Anything else
// (an expression, a second statement) is refused by the caller.
bool isCheckedColumnName(const std::string& name);
// Sort terms: checked column names separated by commas, each optionally
// followed by ASC or DESC.
bool isCheckedSortTerms(const std::string& terms);
// The same, also letting in column names quoted as the quoting helpers write
// them: "name" (sqlBareColumnName) or alias.'name' / alias."name"
// (sqlQuotedFieldName), each quote inside doubled.
bool isCheckedOrQuotedSortTerms(const std::string& terms);
// The terms when they pass isCheckedSortTerms (or are empty); otherwise ""
// with the refusal logged, so the statement runs without them.
std::string checkedSortTermsOrNone(const std::string& terms);
// The words of SQL text at its top level (outside quotes, comments and
// parentheses), each lower-cased with its offset in the text; `balanced` is
// false when the parentheses do not close as they open. `spans` are the
// quoted texts and names (kind: the opening mark) and comments (kind '-')
// at any depth, in order; `end` is just past the statement's last token
// (trailing blanks, comments and semicolons are outside it), and
// `severalStatements` is true when a top-level ';' has more after it.
struct SqlSpan {
    std::size_t from = 0, to = 0;
    char kind = 0;
};
struct SqlTopLevelWords {
    std::vector<std::pair<std::string, std::size_t>> words;
    std::vector<SqlSpan> spans;
    std::size_t end = 0;
    bool balanced = true;
    bool severalStatements = false;
};
SqlTopLevelWords sqlTopLevelWords(const std::string& text);
// A select core ("from ... [where ...]") read for its own top-level WHERE:
// words inside quotes, comments or parentheses do not count. When it has one
// and nothing follows its condition at the top level but more of the
// condition, the condition is put in parentheses, so a condition joined after
// it with AND binds to all of it (not only to its last OR term). `hasWhere`
// says which word joins a condition after the core: "AND" or "WHERE",
// whatever a definition declared. `takesConditions` is false when a clause
// stands at the top level after the FROM (group, having, "window <name> as
// (", order, limit, or a compound select's union, intersect, except; a bare
// "window" is a column or alias so called): a condition added
// after the core would become part of that clause, or of the last select
// only, and mean something else; so is a core of several statements. Such a
// core runs only as written: a read that would add a condition to it fails
// instead (logged), never running another statement. `core` ends at the
// core's last token: a trailing comment or ';' would take with it what a
// read adds after the core.
struct SelectCoreWhere {
    std::string core;
    bool hasWhere = false;
    bool takesConditions = true;
};
// The logged reason a read that needs a condition gives for such a core.
inline constexpr const char* kCoreTakesNoConditionReason =
    "the select core cannot take a condition: it has a clause after its own";
SelectCoreWhere selectCoreWithItsWhereEnclosed(const std::string& core);
// The same for a reader given the core with a declaration of whether it has
// a WHERE of its own: the core's own is taken, and a declaration that
// differs is logged under the reader's name.
SelectCoreWhere selectCoreWithItsWhereChecked(const std::string& core, bool declaredWhere, const std::string& reader);
// Whether the whole text is "-"? digits ("." digits)? ([eE] [+-]? digits)?.
bool isPlainSqlNumber(const std::string& text);

}  // namespace tq
