/*
 * Answers permission questions about an item type from the shared store, and appends blocks to an
 * item's field while writing the link to the parent into each block's header.
 */
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"

namespace tq {

bool TQMItem::itemTypeHasPermission(const std::string& type, int permission) {
    auto store = StoreServices::shared();
    const int granted = store ? store->permissionsForType(type) : 2;
    // A grant of 1 also covers a request for 0. A grant of 2, assumed when there is no store,
    // matches only a request for 2.
    return granted == permission || (permission == 0 && granted == 1);
}

bool TQMItem::hasPermission(int permission) const { return itemTypeHasPermission(header_->type(), permission); }

void TQMItem::addBlocks(const fnd::Array& blocks, const std::string& fieldName) {
    if (blocks.empty()) return;
    const fnd::Value current = valueForKey(fieldName);
    fnd::Array list = current.isArray() ? current.array() : fnd::Array{};
    const std::size_t held = list.size();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (auto block = blocks[i].objectAs<TQMItem>()) {
            auto& header = *block->header();
            header.setValueForKey("parent_type", fnd::Value(header_->type()));
            header.setValueForKey("parent_id", fnd::Value(header_->clientId()));
            header.setValueForKey("parent_fieldName", fnd::Value(fieldName));
            // Numbering goes on from what the field held: with three held, two new blocks get 3
            // and 4. An entry that is no item is appended unmarked but still uses up its number.
            header.setValueForKey("parent_sequence", fnd::Value(static_cast<long long>(held + i)));
        }
        list.push_back(blocks[i]);
    }
    setValueForKey(fieldName, fnd::Value(std::move(list)));
}

}  // namespace tq
