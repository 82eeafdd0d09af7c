/*
 * Appends records to one shared list in the order shown; records() returns that list itself, so
 * later records and clear() show through the reference.
 */
#include "ui/controllers/AlertLog.h"

namespace ui {

namespace {
std::vector<AlertRecord>& storage() {
    static auto* records = new std::vector<AlertRecord>();
    return *records;
}
}  // namespace

void AlertLog::record(AlertRecord record) {
    storage().push_back(std::move(record));
}
const std::vector<AlertRecord>& AlertLog::records() {
    return storage();
}
void AlertLog::clear() {
    storage().clear();
}

}  // namespace ui
