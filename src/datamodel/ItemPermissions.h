#pragma once
// What the signed-in user may do with items of a type, and appending block
// items to an item's block-list field.
//
// Permission codes come from TQMUserServices: 0 read only, 1 read and write,
// 2 no access. Read (0) is also granted by a writeable type.
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

bool itemTypeHasPermission(const std::string& type, int permission);
bool hasPermission(const TQMItem& item, int permission);
inline bool hasReadPermission(const TQMItem& item) { return hasPermission(item, 0); }
inline bool hasWritePermission(const TQMItem& item) { return hasPermission(item, 1); }

// Appends the blocks to the field; their parent links point at the item
// (its type, client id and the field) and their sequences continue after
// the blocks the field already held. Nothing happens for no blocks.
void addBlocks(TQMItem& item, const fnd::Array& blocks, const std::string& fieldName);

}  // namespace tq
