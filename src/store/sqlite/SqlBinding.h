#pragma once
// How values go into statements and how stored dates come back.
//
// One stored form for dates everywhere: TEXT holding the seconds since 1970 in
// the shortest decimal form, without a decimal point for a whole number
// ("1457000000", "1457000000.25"). It is the same text a filter writes for a
// date value, so a stored date and a date in a filter compare equal.
//
// Other bindings: Boolean as the integer 0 or 1, 32- and 64-bit integers as
// 64-bit integers, double and decimal as REAL, strings as TEXT, data as BLOB,
// nil and null as NULL, arrays and dictionaries as their JSON text, anything
// else as its text.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Value.h"

struct sqlite3_stmt;

namespace tq {

std::string storedDateText(fnd::Date date);

// A stored date read back: numbers are seconds since 1970; a text without "T"
// is read as seconds; a text with "T" as an ISO 8601 time stamp. Anything else
// (NULL, unreadable text) gives no date.
std::optional<fnd::Date> dateFromStoredValue(const fnd::Value& stored);

// Binds value to the 1-based parameter index; answers the SQLite result code.
// With `valueOutlivesRun` the caller promises that the value stays unchanged
// until the statement is reset, so a text or data value is bound in place
// instead of being copied (a row writer binds dozens a row).
int bindSqlValue(sqlite3_stmt* statement, int index, const fnd::Value& value, bool valueOutlivesRun = false);

}  // namespace tq
