// The search of one text across the fixed list types, by the "searchOn"
// paths of each type's cellDef.
#include <memory>

#include "core/TQCLog.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

constexpr unsigned kTextSearchLikeMatchStart = 5;
constexpr unsigned kTextSearchEquals = 8;

const std::vector<std::string>& textSearchTypes() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::vector<std::string>& types = *new std::vector<std::string>(
        {"Account", "Goal", "Product", "Contact", "Appointment", "Cart", "MediaAbstract"});
    return types;
}

// Whether the type has every plain field the caller's filter names: a type
// without one has no matches for it (and is not read, which would fail).
bool filterFitsType(const std::shared_ptr<TQMQueryFilter>& filter, const std::shared_ptr<TQMItemSchema>& schema) {
    if (!filter || !schema) return true;
    for (const auto& clause : filter->queryFilterClauses()) {
        for (const auto& f : clause->filterArray()) {
            const std::string& field = f->field();
            if (field.empty() || field.find('.') != std::string::npos || field.rfind("h_", 0) == 0) continue;
            if (!schema->schemaFieldForField(field)) return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::shared_ptr<TQMFilter>>> TQMDataManager::filtersArrayForItemRelatedToPath(
    const std::string& path, const std::string& text) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return std::vector<std::shared_ptr<TQMFilter>>{};
    const std::string relationshipName = path.substr(0, dot);
    const std::string fieldName = path.substr(dot + 1);
    auto relationship = relationshipSchemaNamed(relationshipName);
    TQLog("r %@, f %@", relationshipName, fieldName);
    if (!relationship) return std::vector<std::shared_ptr<TQMFilter>>{};
    const std::string toType = relationship->toType();
    // A related read failed or cut is told apart from nothing related: the
    // search would otherwise miss every item found through the relation.
    auto typed = TQMFilter::initWithField(fieldName, fnd::Value(text), kTextSearchLikeMatchStart);
    typed->setValueIsTyped(true);
    const auto read = allItemsOfTypeOrFailure(toType, TQMQueryFilter::withFilter(typed));
    if (!read) return std::nullopt;
    const fnd::Array& related = *read;
    if (related.empty()) return std::vector<std::shared_ptr<TQMFilter>>{};
    auto firstRelated = related.front().objectAs<TQMItem>();
    if (!firstRelated) return std::vector<std::shared_ptr<TQMFilter>>{};

    // The pair of the last join position decides the condition.
    const std::string otherEnd =
        firstRelated->header()->type() == relationship->fromType() ? toType : relationship->fromType();
    auto freshItem = TQMItem::initWithItemSchema(itemSchemaByNameForItemType(otherEnd));
    freshItem->header()->setType(relationship->fromType());
    std::string fromSideField, toSideField;
    for (std::size_t j = 0; j < relationship->countOfFields(); ++j) {
        fromSideField = relationship->fieldAtIndex(j, relationship->fromType(), *firstRelated).value_or("");
        toSideField = relationship->fieldAtIndex(j, toType, *freshItem).value_or("");
    }
    std::vector<std::shared_ptr<TQMFilter>> filters;
    for (const auto& value : related) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        filters.push_back(TQMFilter::initWithField(fromSideField, item->valueForKey(toSideField), kTextSearchEquals));
    }
    return filters;
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::searchWithText(
    const std::optional<std::string>& text, const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    auto results = std::make_shared<TQMSearchResultsStatic>();
    const bool hasText = text && !text->empty();
    if (hasText) {
        if (const auto refusal = TQMFilter::typedTextRefusal(*text)) {
            TQLog("The search is refused: %@", *refusal);
            return nullptr;
        }
    }
    const auto cellDefs = definitionsByNameForDefinitionType("cellDef");
    for (const auto& type : textSearchTypes()) {
        if (!filterFitsType(queryFilter, itemSchemaByNameForItemType(type))) continue;
        std::vector<std::string> paths;
        if (cellDefs) {
            auto found = cellDefs->find(type);
            if (found != cellDefs->end() && found->second) {
                const fnd::Value searchOn = found->second->valueForKey("searchOn");
                if (searchOn.isArray()) {
                    for (const auto& path : searchOn.array()) {
                        if (path.isString()) paths.push_back(path.string());
                    }
                }
            }
        }
        std::vector<std::shared_ptr<TQMFilter>> conditions;
        if (hasText) {
            for (const auto& path : paths) {
                if (!containsRelation(path)) {
                    auto condition = TQMFilter::initWithField(path, fnd::Value(*text), kTextSearchLikeMatchStart);
                    condition->setValueIsTyped(true);
                    conditions.push_back(std::move(condition));
                    continue;
                }
                auto related = filtersArrayForItemRelatedToPath(path, *text);
                if (!related) {
                    TQLog("The search of %@ through %@ could not be read", type, path);
                    return nullptr;
                }
                if (related->empty()) continue;
                // One "in" list per path instead of one OR term per related
                // item, so many related items stay within SQLite's limits.
                fnd::Array values;
                for (const auto& filter : *related) values.push_back(filter->value());
                conditions.push_back(
                    TQMFilter::initWithField(related->front()->field(), fnd::Value(values), kTextSearchEquals));
            }
            // A type that gives no condition for a text has no matches.
            if (conditions.empty()) continue;
        }
        std::shared_ptr<TQMQueryFilter> typeFilter;
        if (!conditions.empty()) {
            typeFilter = queryFilter ? queryFilter->copy() : TQMQueryFilter::queryFilter();
            typeFilter->addClauseWithFilters(conditions);
        } else if (queryFilter && !queryFilter->isEmpty()) {
            typeFilter = queryFilter->copy();
        }
        auto items = allItemsOfTypeOrFailure(type, typeFilter, {}, nullptr, true, true);
        if (!items) {
            TQLog("The search of %@ could not be read", type);
            return nullptr;
        }
        TQLog("found %lu results of type %@ Segment by item type", static_cast<unsigned long>(items->size()), type);
        results->mergeResultSegmentedByType(*items);
    }
    return results;
}

void TQMDataManager::searchWithText(const std::optional<std::string>& text,
                                    const std::shared_ptr<TQMQueryFilter>& queryFilter, ResultsHandler handler) {
    if (!handler) return;
    auto results = std::make_shared<std::shared_ptr<TQMSearchResultsStatic>>();
    // Only a weak reference waits for the queue: a store gone by then answers none.
    std::weak_ptr<TQMDataManager> weakStore = weak_from_this();
    executeAsynch(
        [weakStore, results, text, queryFilter] {
            if (auto store = weakStore.lock()) *results = store->searchWithText(text, queryFilter);
        },
        [handler, results] { handler(*results); });
}

}  // namespace tq
