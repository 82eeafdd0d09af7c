#include "store/CommunityTableNames.h"

namespace tq {

namespace {
bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Length of a run of ASCII letters and digits starting at i.
std::size_t alnumRun(const std::string& s, std::size_t i) {
    std::size_t n = 0;
    while (i + n < s.size() && isAlnum(s[i + n])) ++n;
    return n;
}
}  // namespace

std::string rewriteCommunityTableNames(const std::string& sql,
                                       const std::function<std::string(const std::string& type)>& communityForType) {
    std::string out;
    out.reserve(sql.size() + 32);
    bool inLiteral = false;
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'') {
            // A doubled quote inside a literal toggles out and back in.
            inLiteral = !inLiteral;
            out += c;
            ++i;
            continue;
        }
        if (!inLiteral && c == ' ' && i + 1 < sql.size() && sql[i + 1] == '_') {
            std::size_t categoryStart = i + 2;
            std::size_t categoryLength = alnumRun(sql, categoryStart);
            std::size_t separator = categoryStart + categoryLength;
            if (categoryLength > 0 && separator < sql.size() && sql[separator] == '_') {
                std::size_t typeStart = separator + 1;
                std::size_t typeLength = alnumRun(sql, typeStart);
                if (typeLength > 0) {
                    std::string category = sql.substr(categoryStart, categoryLength);
                    std::string type = sql.substr(typeStart, typeLength);
                    std::string community = communityForType ? communityForType(type) : std::string();
                    out += ' ';
                    out += community;
                    out += '_';
                    out += category;
                    out += '_';
                    out += type;
                    i = typeStart + typeLength;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace tq
