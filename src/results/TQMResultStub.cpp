/*
 * Turns one row of a segment query into a client id and a list of section values that can be
 * compared between rows. Each raw column is converted by its schema field, then dates are cut to
 * their day.
 */
#include "results/TQMResultStub.h"

#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Calendar.h"

namespace tq::results {

TQMResultStub::TQMResultStub(const fnd::Dictionary& row, const std::vector<TQMSchemaFieldPtr>& sectionFields) {
    auto id = row.find("h_clientId");
    if (id != row.end()) clientId_ = id->second.stringValue();
    sections_.reserve(sectionFields.size());
    for (std::size_t i = 0; i < sectionFields.size(); ++i) {
        auto column = row.find("section" + std::to_string(i));
        // A missing column takes the same path as a null one, so sections_[i] still belongs to
        // sectionFields[i].
        fnd::Value raw = column == row.end() ? fnd::Value::null() : column->second;
        const auto& field = sectionFields[i];
        fnd::Value value = field ? field->fieldValueFromValue(raw) : raw;
        value = sectionForSectionValue(value, field ? field->dataType() : std::string());
        sections_.push_back(value.isNil() ? fnd::Value(std::string()) : value);
    }
}

fnd::Value TQMResultStub::sectionForSectionValue(const fnd::Value& value, const std::string& dataType) {
    // 14:30 and 18:00 of one day give the same value and so one section.
    if (dataType == "date" && value.isDate()) return fnd::Value(fnd::Calendar::current().startOfDay(value.date()));
    return value;
}

bool TQMResultStub::isStubForItem(const TQMItem& item) const {
    // An item without a header matches no stub.
    return item.header() && item.header()->clientId() == clientId();
}

std::string TQMResultStub::clientId() const {
    std::lock_guard lock(mutex_);
    return clientId_;
}

std::vector<fnd::Value> TQMResultStub::sections() const {
    std::lock_guard lock(mutex_);
    return sections_;
}

}  // namespace tq::results
