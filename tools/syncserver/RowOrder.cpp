/*
 * Gives the two parts of a row's sort order: a three-way comparison of column values and the id
 * that settles ties.
 */
#include "syncserver/RowOrder.h"

#include <cstdlib>

namespace syncserver {

int compareRowValues(const fnd::Value& a, const fnd::Value& b) {
    const bool aNull = a.isNilOrNull();
    const bool bNull = b.isNilOrNull();
    if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
    if (a.isNumber() || b.isNumber()) {
        // With one number present the other side is read as one, so 9 sorts before "10"; the two
        // texts "10" and "9" compare by bytes and "10" comes first.
        const double x = a.isNumber() ? a.doubleValue() : fnd::strtodC(a.stringValue().c_str());
        const double y = b.isNumber() ? b.doubleValue() : fnd::strtodC(b.stringValue().c_str());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int order = a.stringValue().compare(b.stringValue());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string rowOrderId(const fnd::Value& row) {
    if (!row["h_id"].isNilOrNull()) return row["h_id"].stringValue();
    if (!row["id"].isNilOrNull()) return row["id"].stringValue();
    return row["headers"]["id"].stringValue();
}

}  // namespace syncserver
