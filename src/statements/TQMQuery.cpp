/*
 * Reads a stored query from its dictionary form and renders its condition as SQL. Setup resolves
 * the item type to a schema through the store, and the schema decides the rest: the query filter
 * is read from the dictionary, and a where clause is produced, only when one is found. Search text
 * is kept apart from the filter and joined to it at rendering time as one more clause.
 */
#include "statements/TQMQuery.h"

#include <mutex>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/ClassRegistry.h"
#include "statements/TQMFilter.h"

namespace tq {

namespace {
constexpr unsigned kLike = 4;
}

std::shared_ptr<TQMQuery> TQMQuery::initWithDict(const fnd::Dictionary& dict,
                                                 std::shared_ptr<StoreServices> dataManager) {
    auto query = std::make_shared<TQMQuery>();
    // The store is set before the dictionary is read, because reading looks up the item schema
    // through it.
    query->setDataManager(std::move(dataManager));
    query->setupWithDict(dict);
    return query;
}

std::shared_ptr<StoreServices> TQMQuery::store() const {
    return dataManager_ ? dataManager_ : StoreServices::shared();
}

void TQMQuery::setDataFromDictionary(const fnd::Dictionary& dict) {
    setupWithDict(dict);
}

void TQMQuery::setupWithDict(const fnd::Dictionary& dict) {
    TQMDefinition::setDataFromDictionary(dict);
    fnd::Value d(dict);
    if (d["sql"].isDictionary()) {
        const fnd::Value& sql = d["sql"];
        if (sql["select"].isString()) selectStatement_ = sql["select"].string();
        if (sql["params"].isArray()) params_ = sql["params"].array();
    }
    if (d.contains("itemType")) itemType_ = d["itemType"].stringValue();
    // Written on every read, without a contains check: an earlier relation does not survive, while
    // a missing orderBy or limit leaves the earlier value.
    filterRelation_ = d["filterRelation"].stringValue();
    if (filterRelation_.empty()) filterRelation_ = d["relation"].stringValue();
    if (d.contains("orderBy")) orderBy_ = d["orderBy"].stringValue();
    if (d.contains("descending")) descending_ = d["descending"].boolValue();
    if (d.contains("limit")) limit_ = static_cast<long>(d["limit"].longLongValue());
    if (d.contains("queryFilter") || !itemType_.empty()) {
        auto registry = store();
        itemSchema_ = registry ? registry->itemSchemaByNameForItemType(itemType_) : nullptr;
        // Without a schema an earlier query filter stays in place, but whereClause then returns
        // none.
        if (itemSchema_) queryFilter_ = TQMQueryFilter::initWithArray(d["queryFilter"]);
    }
}

TQMQueryFilterClause::Ptr TQMQuery::generateSearchClause() const {
    auto clause = std::make_shared<TQMQueryFilterClause>();
    if (searchText_.empty()) return clause;
    auto registry = store();
    auto cellDefs = registry ? registry->definitionsByNameForDefinitionType("cellDef") : std::nullopt;
    // A search text without a usable cell definition still gives an empty clause. That renders
    // "(1=0)", so the search selects nothing instead of ignoring the text.
    if (!cellDefs) return clause;
    auto it = cellDefs->find(itemType_);
    if (it == cellDefs->end() || !it->second) return clause;
    fnd::Value searchOn = it->second->valueForKey("searchOn");
    if (!searchOn.isArray()) return clause;
    for (const auto& name : searchOn.array()) {
        auto filter = TQMFilter::initWithField(name.stringValue(), fnd::Value(searchText_), kLike);
        filter->setIsSearchFilter(true);
        filter->setValueIsTyped(true);
        clause->addFilter(filter);
    }
    return clause;
}

std::optional<std::string> TQMQuery::whereClause() const {
    if (!itemSchema_) return std::nullopt;
    // Works on a copy: adding the search clause to the stored filter would pile up one more on
    // each call, and rendering writes default aliases into the clauses.
    auto filter = queryFilter_ ? queryFilter_->copy() : TQMQueryFilter::queryFilter();
    if (!searchText_.empty()) filter->addClause(generateSearchClause());
    return filter->toSql(itemSchema_);
}

std::string TQMQuery::description() const {
    return queryFilter_ ? queryFilter_->description() : std::string();
}

void TQMQuery::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMDefinition::registerClass();
        fnd::ClassRegistry<fnd::Object>::shared().add<TQMQuery>("TQMQuery", "TQMDefinition");
    });
}

}  // namespace tq
