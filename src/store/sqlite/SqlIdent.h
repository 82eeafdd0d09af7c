#pragma once
// Identifiers that come from data (type names, field names, index names) go
// into SQL text through sqlIdent: a plain identifier that is no SQL keyword
// comes back unchanged, so ordinary names keep their statement texts; anything
// else comes back in double quotes with embedded quotes doubled. (String
// literals: sqlStringLiteral in datamodel/SqlText.h.)
#include <string>

namespace tq {

std::string sqlIdent(const std::string& name);

// SQLite matches identifiers ignoring the case of ASCII letters only; this is
// the form two names share when SQLite takes them for the same.
std::string asciiLower(std::string s);

// Whether the text holds only ASCII letters, digits and "_" (true for "").
bool isAsciiWord(const std::string& text);

}  // namespace tq
