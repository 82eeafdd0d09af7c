#pragma once
// What the dimension screens need of a member, whether it is a dimension or
// an enumeration value: its path (an enumeration value's is its element),
// its display text and whether it has children.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

using DimensionMember = std::shared_ptr<fnd::Object>;
using DimensionMembers = std::vector<DimensionMember>;

// "" for anything else.
std::string dimensionMemberPath(const DimensionMember& member);
std::string dimensionMemberDisplay(const DimensionMember& member);
bool dimensionMemberHasChildren(const DimensionMember& member);
// The members as values, for the array helpers.
fnd::Array dimensionMembersArray(const DimensionMembers& members);

}  // namespace tq
