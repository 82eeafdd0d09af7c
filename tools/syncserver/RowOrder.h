#pragma once
// How the server orders flat rows it pages by hand (stored procedures, data
// query functions): by one column, then by the row's id.
#include <string>

#include "foundation/Value.h"

namespace syncserver {

// -1, 0 or 1: null (or absent) first, numbers by value (a text compared with
// a number is read as one), texts by their bytes.
int compareRowValues(const fnd::Value& a, const fnd::Value& b);

// The id a row is ordered by after its sort value: "h_id", else "id", else
// "headers"."id".
std::string rowOrderId(const fnd::Value& row);

}  // namespace syncserver
