/*
 * Guards a section's name with a mutex for reads and writes; description() gets it through
 * sectionName() and must not hold that non-recursive mutex itself.
 */
#include "results/TQMSectionData.h"

namespace tq::results {

std::string TQMSectionData::sectionName() const {
    std::lock_guard lock(mutex_);
    return sectionName_;
}

void TQMSectionData::setSectionName(std::string name) {
    std::lock_guard lock(mutex_);
    sectionName_ = std::move(name);
}

std::string TQMSectionData::description() const {
    return std::to_string(sectionIndex) + ": '" + sectionName() + "' size=" + std::to_string(numRowsInSection) +
           " (" + std::to_string(numPagesInSection) + ")";
}

}  // namespace tq::results
