#include "ui/controllers/PresentationLog.h"

namespace ui {

namespace {
std::vector<PresentationRecord>& storage() {
    static auto* records = new std::vector<PresentationRecord>();
    return *records;
}
}  // namespace

void PresentationLog::record(PresentationRecord record) {
    storage().push_back(std::move(record));
}
const std::vector<PresentationRecord>& PresentationLog::records() {
    return storage();
}
void PresentationLog::clear() {
    storage().clear();
}

}  // namespace ui
