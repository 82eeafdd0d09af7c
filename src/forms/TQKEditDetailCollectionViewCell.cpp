/*
 * Gives form section cells their shared basics: the section's config, a block limit guarded by a
 * mutex, and a default answer for the edit screen.
 */
#include "forms/TQKEditDetailCollectionViewCell.h"

#include "datamodel/TQMItem.h"
#include "forms/FormKeys.h"

namespace tq {

TQKEditDetailCollectionViewCell::TQKEditDetailCollectionViewCell(std::string reuseIdentifier)
    : ui::CollectionViewCell(std::move(reuseIdentifier)) {}

// Read from the section at each call, so nothing here has to be refreshed when the section
// changes.
fnd::Dictionary TQKEditDetailCollectionViewCell::config() const {
    return section_ ? FormKeys::sectionConfig(*section_) : fnd::Dictionary{};
}

std::optional<std::int64_t> TQKEditDetailCollectionViewCell::maxNumOfBlocks() const {
    std::lock_guard lock(maxBlocksMutex_);
    return maxNumOfBlocks_;
}

void TQKEditDetailCollectionViewCell::setMaxNumOfBlocks(std::optional<std::int64_t> n) {
    std::lock_guard lock(maxBlocksMutex_);
    maxNumOfBlocks_ = n;
}

// Answers true for any arguments and leaves the string passed by reference unchanged.
bool TQKEditDetailCollectionViewCell::editDetailViewController(TQKEditDetailViewController*, const std::string&,
                                                               std::string&) {
    return true;
}

}  // namespace tq
