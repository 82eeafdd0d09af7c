/*
 * Answers questions about a member held as a plain object by trying it as a TQMDimension first and
 * as a TQMEnumeration second. A null member fails both casts just as an object of another type
 * does, and gets the empty string or false.
 */
#include "controls/DimensionMember.h"

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"

namespace tq {

std::string dimensionMemberPath(const DimensionMember& member) {
    if (auto dimension = std::dynamic_pointer_cast<TQMDimension>(member)) return dimension->path();
    if (auto value = std::dynamic_pointer_cast<TQMEnumeration>(member)) return value->path();
    return {};
}

std::string dimensionMemberDisplay(const DimensionMember& member) {
    if (auto dimension = std::dynamic_pointer_cast<TQMDimension>(member)) return dimension->stringValue();
    if (auto value = std::dynamic_pointer_cast<TQMEnumeration>(member)) return value->stringValue();
    return {};
}

bool dimensionMemberHasChildren(const DimensionMember& member) {
    if (auto dimension = std::dynamic_pointer_cast<TQMDimension>(member)) return dimension->hasChildren();
    // Enumeration values end here too: only a dimension can report children.
    return false;
}

fnd::Array dimensionMembersArray(const DimensionMembers& members) {
    fnd::Array array;
    array.reserve(members.size());
    for (const auto& member : members) array.emplace_back(member);
    return array;
}

}  // namespace tq
