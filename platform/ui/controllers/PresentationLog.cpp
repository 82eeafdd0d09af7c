/*
 * Appends presentation records in call order to one process-wide list, which grows until clear()
 * empties it.
 */
#include "ui/controllers/PresentationLog.h"

namespace ui {

namespace {
std::vector<PresentationRecord>& presentationStorage() {
    static auto* records = new std::vector<PresentationRecord>();
    return *records;
}
}  // namespace

void PresentationLog::record(PresentationRecord record) {
    presentationStorage().push_back(std::move(record));
}
const std::vector<PresentationRecord>& PresentationLog::records() {
    // A reference to the live list: later record() calls change it.
    return presentationStorage();
}
void PresentationLog::clear() {
    presentationStorage().clear();
}

}  // namespace ui
