/*
 * Puts a community name in front of table names written " _category_type", asking the callback for
 * the community of each type: with "c1" for Order, "FROM _app_Order" becomes "FROM c1_app_Order".
 * One pass over the statement copies quoted and comment spans whole and everything else character
 * by character, except where such a name begins.
 */
#include "store/CommunityTableNames.h"

#include <algorithm>

#include "datamodel/SqlText.h"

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
    // Quoted texts, quoted names and comments are read as the rest of the
    // statement code reads them, and copied as they stand.
    const auto spans = sqlTopLevelWords(sql).spans;
    auto span = spans.begin();
    std::size_t i = 0;
    while (i < sql.size()) {
        while (span != spans.end() && span->from < i) ++span;
        if (span != spans.end() && i == span->from) {
            out.append(sql, span->from, span->to - span->from);
            // Moves on by at least one character, so an empty span cannot stall the loop.
            i = std::max(span->to, i + 1);
            ++span;
            continue;
        }
        const char c = sql[i];
        // The leading space is required, so an underscore inside a longer name, or one after a
        // bracket or comma, starts no match.
        if (c == ' ' && i + 1 < sql.size() && sql[i + 1] == '_') {
            std::size_t categoryStart = i + 2;
            std::size_t categoryLength = alnumRun(sql, categoryStart);
            std::size_t separator = categoryStart + categoryLength;
            if (categoryLength > 0 && separator < sql.size() && sql[separator] == '_') {
                std::size_t typeStart = separator + 1;
                std::size_t typeLength = alnumRun(sql, typeStart);
                if (typeLength > 0) {
                    std::string category = sql.substr(categoryStart, categoryLength);
                    std::string type = sql.substr(typeStart, typeLength);
                    // Without a callback, or with an empty answer, the name comes out as it went
                    // in.
                    std::string community = communityForType ? communityForType(type) : std::string();
                    out += ' ';
                    out += community;
                    out += '_';
                    out += category;
                    out += '_';
                    out += type;
                    // Scanning resumes after the type, so the inserted community is never examined
                    // again.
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
