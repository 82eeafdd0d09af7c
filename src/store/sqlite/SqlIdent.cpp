/*
 * Decides whether a name can stand bare in SQL text and quotes it when it cannot; sqlIdent joins
 * the character test, SQLite's own keyword list and the quoting.
 */
#include "store/sqlite/SqlIdent.h"

#include <sqlite3.h>

#include "foundation/Text.h"

namespace tq {

namespace {
bool isPlainIdentifier(const std::string& name) {
    // The test for empty is needed here, since isAsciiWord accepts empty text.
    return !name.empty() && !(name[0] >= '0' && name[0] <= '9') && isAsciiWord(name);
}

std::string doubleQuoted(const std::string& text) {
    const char quote = '"';
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        // A quote inside is written twice: a"b becomes "a""b".
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}
}  // namespace

std::string asciiLower(std::string s) { return fnd::text::asciiLowercase(s); }

bool isAsciiWord(const std::string& text) {
    for (char c : text) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return true;
}

std::string sqlIdent(const std::string& name) {
    if (isPlainIdentifier(name) && sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0) {
        return name;
    }
    return doubleQuoted(name);
}

}  // namespace tq
