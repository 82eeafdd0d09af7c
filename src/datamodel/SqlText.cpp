#include "datamodel/SqlText.h"

#include "core/TQCLog.h"
#include "foundation/Text.h"

namespace tq {
namespace {
std::string doubled(const std::string& text, char quote) {
    std::string out;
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

bool isValidIdentifierPart(const std::string& part) {
    bool ascii = true;
    for (unsigned char c : part) {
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
    const auto dot = name.find('.');
    if (dot == std::string::npos) return isValidTableName(name);
    return isValidTableName(name.substr(0, dot)) && isValidTableName(name.substr(dot + 1));
}

bool isCheckedSortTerms(const std::string& terms) {
    std::size_t from = 0;
    for (;;) {
        const auto comma = terms.find(',', from);
        std::string term = terms.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        const auto first = term.find_first_not_of(' ');
        const auto last = term.find_last_not_of(' ');
        if (first == std::string::npos) return false;
        term = term.substr(first, last - first + 1);
        if (const auto space = term.find(' '); space != std::string::npos) {
            const std::string flag = fnd::text::lowercase(term.substr(term.find_first_not_of(' ', space)));
            if (flag != "asc" && flag != "desc") return false;
            term.resize(space);
        }
        if (!isCheckedColumnName(term)) return false;
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

std::string checkedSortTermsOrNone(const std::string& terms) {
    if (terms.empty() || isCheckedSortTerms(terms)) return terms;
    TQLog("Refused to sort or group by %@: not column names", terms);
    return std::string();
}

std::string sqlDateColumnAsNumber(const std::string& columnTerm) { return "CAST(" + columnTerm + " AS REAL)"; }

std::string sqlQuotedFieldName(const std::string& name) { return "'" + doubled(name, '\'') + "'"; }

std::string sqlBareColumnName(const std::string& name) {
    bool plain = !name.empty() && !isDigit(static_cast<unsigned char>(name[0]));
    for (unsigned char c : name) plain = plain && (isAsciiLetter(c) || isDigit(c) || c == '_');
    return plain ? name : "\"" + doubled(name, '"') + "\"";
}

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

}  // namespace tq
