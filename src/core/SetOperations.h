#pragma once
// Set operations that make new sets, offered to the host application. Elements
// match by value equality and hash. The library itself does not call them.
#include <unordered_set>

#include "foundation/Value.h"

namespace tq {

using ValueSet = std::unordered_set<fnd::Value, fnd::ValueHash>;

// Elements in exactly one of s and t. As the operation always did, t loses
// the elements it shares with s; s is unchanged.
ValueSet newSetWithSymmetricDifference(const ValueSet& s, ValueSet& t);
ValueSet newSetMinusSet(const ValueSet& s, const ValueSet& t);         // in s, not in t
ValueSet newSetUnionSet(const ValueSet& s, const ValueSet& t);         // in s or t
ValueSet newSetIntersectionSet(const ValueSet& s, const ValueSet& t);  // in both
// s becomes the elements in exactly one of s and t (as they were before the
// call); t loses the elements it shared with s.
void symmetricDifference(ValueSet& s, ValueSet& t);

}  // namespace tq
