#pragma once
// Parameters of a query definition's select statement ("%?" markers), bound
// instead of pasted in: for each parameter in order, the next "%?" outside a
// string literal becomes "?", and the next "%?" inside a single-quoted literal
// becomes "' || ? || '" (so '%?%' still matches the same text). Markers beyond
// the last parameter stay as written (the statement then fails as before);
// extra parameters are ignored. Texts bind as text, numbers as numbers,
// anything else as its text.
#include <string>

#include "foundation/Value.h"

namespace tq {

struct BoundStatement {
    std::string sql;
    fnd::Array bindings;
};

BoundStatement bindQueryParams(const std::string& sql, const fnd::Array& params);

}  // namespace tq
