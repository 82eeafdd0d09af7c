#pragma once
// Three operations on the text of an SQL SELECT, offered to the host for
// adjusting query texts. They follow simple text rules, not the SQL grammar:
// positions count UTF-16 units; any word starting with "from" (fromDate too)
// is taken for the keyword; a parenthesis is skipped only to its first ")";
// literals and comments get no special treatment.
#include <optional>
#include <string>

#include "foundation/Range.h"

namespace tq {

// The word after the first occurrence of the table name (white space and line
// breaks skipped before it; it ends at a blank or tab); nullopt when none.
std::optional<std::string> aliasForTable(const std::string& sql, const std::string& table);
// The top-level FROM keyword (length 4), or location kNotFound and length 0.
fnd::Range rangeOfFromStatement(const std::string& sql);
// Inserts ", " and the column right after the last non-blank character
// before FROM; nothing when there is no FROM or nothing before it.
void insertStringBeforeFromClause(std::string& sql, const std::string& column);

}  // namespace tq
