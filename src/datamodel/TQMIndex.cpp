#include "datamodel/TQMIndex.h"

#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemSchema.h"

namespace tq {

namespace {
// FNV-1a: a string hash that is the same in every run, so the index hash is too.
std::uint64_t indexTextHash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string joinIndexFields(const std::vector<std::string>& fields, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += separator;
        out += fields[i];
    }
    return out;
}

std::optional<std::string> refuseIndex(const std::string& name) {
    TQLog("Index Create refused, invalid name: %@", name);
    return std::nullopt;
}
}  // namespace

TQMIndex::TQMIndex(std::optional<std::string> category, std::string type, std::vector<std::string> fields)
    : category_(std::move(category)), type_(std::move(type)), fields_(std::move(fields)) {}

std::shared_ptr<TQMIndex> TQMIndex::initWithCategory(std::optional<std::string> category, std::string type,
                                                     std::vector<std::string> fields) {
    return std::make_shared<TQMIndex>(std::move(category), std::move(type), std::move(fields));
}

bool TQMIndex::isEqual(const TQMIndex& other) const {
    return category_ == other.category_ && type_ == other.type_ && fields_ == other.fields_;
}

std::uint64_t TQMIndex::hash() const {
    std::uint64_t category = category_ ? indexTextHash(*category_) : 0;
    std::uint64_t fields = 1;
    for (const auto& field : fields_) fields = fields * 31 + indexTextHash(field);
    return ((31 + category) * 31 + indexTextHash(type_)) * 31 + fields;
}

std::optional<std::string> TQMIndex::createSQLStatement() const {
    // Schema names go into DDL unquoted: accept only plain identifier parts.
    if (type_.empty() || !isValidIdentifierPart(type_)) return refuseIndex(type_);
    if (fields_.empty()) return refuseIndex(type_);
    for (const auto& field : fields_) {
        if (field.empty() || !isValidIdentifierPart(field)) return refuseIndex(field);
    }
    const std::string namePart = joinIndexFields(fields_, "_");
    const std::string columns = joinIndexFields(fields_, ",");
    if (!category_) {
        return "CREATE INDEX IF NOT EXISTS tqm_index_" + type_ + "_" + namePart + " on " + type_ + " (" +
               columns + ")";
    }
    const std::string& category = *category_;
    if (!isValidIdentifierPart(category)) return refuseIndex(category);
    auto schema = lookUpItemSchema(type_);
    if (!schema) {
        TQLog("Index Create skipped, no schema for type: %@", type_);
        return std::nullopt;
    }
    const std::string& community = schema->community();
    if (!isValidIdentifierPart(community)) return refuseIndex(community);
    // A date column is indexed as the number it holds, the form local
    // comparisons and ORDER BY use. Its index has a name of its own, so a
    // store made before gets it beside the index on the text.
    std::string indexed;
    bool anyDate = false;
    for (const auto& field : fields_) {
        const bool date = schema->columnHoldsDates(field);
        indexed += (indexed.empty() ? "" : ",") + (date ? sqlDateColumnAsNumber(field) : field);
        anyDate = anyDate || date;
    }
    const std::string suffix = anyDate ? "_number" : "";
    return "CREATE INDEX IF NOT EXISTS tqm_index_" + category + "_" + type_ + "_" + namePart + suffix + " on " +
           community + "_" + category + "_" + type_ + " (" + indexed + ")";
}

}  // namespace tq
