/*
 * Answers what a user may do with an item from the code granted to its type, and appends blocks to
 * an item's field after writing the parent links into the headers of those that are items.
 */
#include "datamodel/ItemPermissions.h"

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMUserServices.h"

namespace tq {

bool itemTypeHasPermission(const std::string& type, int permission) {
    const int granted = TQMUserServices::permissionsFor(type);
    // Codes are compared for equality, not rank: asking 1 of a type granted 0 fails, and asking 2
    // succeeds for a type granted 2.
    return granted == permission || (permission == 0 && granted == 1);
}

bool hasPermission(const TQMItem& item, int permission) {
    return itemTypeHasPermission(item.header()->type(), permission);
}

void addBlocks(TQMItem& item, const fnd::Array& blocks, const std::string& fieldName) {
    if (blocks.empty()) return;
    const fnd::Value current = item.valueForKey(fieldName);
    fnd::Array list = current.isArray() ? current.array() : fnd::Array{};
    // Taken before the loop because the list grows inside it: with 2 blocks held, the new ones get
    // sequences 2, 3 and so on.
    const std::size_t held = list.size();
    const auto& parent = *item.header();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (auto block = blocks[i].objectAs<TQMItem>()) {
            auto& header = *block->header();
            header.setValueForKey("parent_type", fnd::Value(parent.type()));
            header.setValueForKey("parent_id", fnd::Value(parent.clientId()));
            header.setValueForKey("parent_fieldName", fnd::Value(fieldName));
            header.setValueForKey("parent_sequence", fnd::Value(static_cast<long long>(held + i)));
        }
        // An element that is no item is appended without links, yet still uses up its sequence
        // number.
        list.push_back(blocks[i]);
    }
    item.setValueForKey(fieldName, fnd::Value(std::move(list)));
}

}  // namespace tq
