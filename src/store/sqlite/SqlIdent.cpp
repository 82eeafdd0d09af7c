#include "store/sqlite/SqlIdent.h"

#include <sqlite3.h>

namespace tq {

namespace {
bool isPlainIdentifier(const std::string& name) {
    if (name.empty()) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string doubleQuoted(const std::string& text) {
    const char quote = '"';
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}
}  // namespace

std::string asciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string sqlIdent(const std::string& name) {
    if (isPlainIdentifier(name) && sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0) {
        return name;
    }
    return doubleQuoted(name);
}

}  // namespace tq
