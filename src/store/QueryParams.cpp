/*
 * Turns a select statement with "%?" markers into one with bound values, in a single pass that
 * tracks whether it is inside a literal.
 */
#include "store/QueryParams.h"

namespace tq {

BoundStatement bindQueryParams(const std::string& sql, const fnd::Array& params) {
    BoundStatement out;
    out.sql.reserve(sql.size());
    bool inLiteral = false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '\'') {
            inLiteral = !inLiteral;  // '' inside a literal toggles out and back in
            out.sql += c;
            continue;
        }
        if (c == '%' && i + 1 < sql.size() && sql[i + 1] == '?' && next < params.size()) {
            const fnd::Value& p = params[next++];
            out.bindings.push_back(p.isString() || p.isNumber() ? p : fnd::Value(p.stringValue()));
            // For example, like '%?%' becomes like '' || ? || '%': the marker takes the first
            // percent sign.
            out.sql += inLiteral ? "' || ? || '" : "?";
            ++i;
            continue;
        }
        out.sql += c;
    }
    return out;
}

}  // namespace tq
