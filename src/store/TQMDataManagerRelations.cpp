// Relationship traversal: related items found by compiling a relationship
// path into one SQL statement with one table per step.
#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/Clock.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// Turns a relationship name and a starting item into related items. The itemsWithRelationNamed
// forms cut the name at "->" or "," in combineSearchResultsWithRelationNamed; each piece, a path
// of steps joined by ".", goes to itemsWithSingleRelationNamed, which has
// queryForItemsWithSingleRelationNamed write the SQL and then fetches the rows as items of the
// path's last type. The background forms run the same calls through executeAsynch. Schemas are
// looked up afresh on each call. This limit applies to each compiled path, so a combined result
// can hold more items.
constexpr int kRelationRowLimit = 250;

std::vector<std::string> splitRelationName(const std::string& text, const std::string& separator) {
    // Returns at least one part: an empty text gives one empty part, and "a..b" cut at "." gives
    // "a", "" and "b". Parts are not trimmed. The separator must not be empty, or the search would
    // find it at the same place forever.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + separator.size();
    }
    return parts;
}

// A literal field text: its double quotes turned into single ones, and the
// leading "!" of a negated literal dropped.
std::string relationLiteral(const std::string& text, int category) {
    std::string out;
    for (char c : text) out += c == '"' ? '\'' : c;
    // Only the first character goes: !"Open" becomes !'Open' and then 'Open'. The negation is not
    // lost with it, since category 3 also selects the comparison in comparisonFromField.
    if (category == 3 && !out.empty()) out.erase(0, 1);
    return out;
}

// "t1.'name'" locally, "t1.name" for the server's store.
std::string relationColumn(const std::string& alias, const std::string& name, int dialect) {
    return alias + "." + (dialect == 1 ? sqlBareColumnName(name) : sqlQuotedFieldName(name));
}

std::shared_ptr<TQMSearchResultsStatic> emptyRelationResults() {
    return std::make_shared<TQMSearchResultsStatic>(fnd::Array{});
}

}  // namespace

// ---- Static helpers

std::string TQMDataManager::relation(const TQMRelationshipSchema& relationship, std::size_t index, bool side,
                                     bool direction) {
    // The statement builder passes side false for the end the step starts from and true for the
    // end it leads to, with direction true when the current type is not the relationship's from
    // type.
    const auto& fields =
        TQMRelationshipSchema::isUnderlyingFromForside(side, direction) ? relationship.fromField() : relationship.toField();
    // An index past the end gives an empty name, so field lists of unequal length do not read out
    // of bounds.
    return index < fields.size() ? fields[index] : std::string();
}

bool TQMDataManager::isDimensionMatch(const TQMSchemaField* fromField, const TQMSchemaField* toField) {
    const bool fromDimension = fromField && fromField->isDimensionType();
    const bool toDimension = toField && toField->isDimensionType();
    if (fromDimension && toDimension) return true;
    // A missing field, such as a literal, does not stand in the way of a dimension on the other
    // side, but a known field of another kind does: (none, dimension) matches, (plain, dimension)
    // and (none, none) do not.
    return (!fromField && toDimension) || (!toField && fromDimension);
}

unsigned TQMDataManager::comparisonFromField(const TQMSchemaField* fromField, const TQMSchemaField* toField,
                                             const TQMRelationshipSchema& relationship, bool direction,
                                             int fromFieldCategory, int toFieldCategory) {
    // The dimension test comes before the literal one. The builder's value is from the current
    // side and its column from the other, so walking the relationship the opposite way swaps the
    // two ends and needs the other code: 7 from the from type, 5 towards it.
    if (!relationship.exactDimensionMatch() && isDimensionMatch(fromField, toField)) return direction ? 5u : 7u;
    return fromFieldCategory == 3 || toFieldCategory == 3 ? 9u : 8u;
}

// ---- Statement builder

std::optional<TQMDataManager::RelationQuery> TQMDataManager::queryForItemsWithSingleRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const fnd::Array& /*supportingItems*/,
    const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& sectionByGiven, bool sectionDesc,
    const std::string& groupByGiven, const std::string& orderByGiven, bool orderDesc, int dialect, bool dynamic) {
    // Step i of the path reads table alias t<i>, and the starting item has no table: its values
    // are written into the first step's conditions. A path "a.b" becomes "select distinct t2.*
    // from A t1, B t2 where <step 1> and <step 2> limit 250". Table names collect in head and
    // conditions in joins, because each step adds to both.
    TQLog("IRN RELATIONSHIP PATH: %@", relationName);
    if (!item || !item->header()) return std::nullopt;
    const auto parts = splitRelationName(relationName, ".");
    const std::size_t n = parts.size();
    RelationQuery query;
    query.resultTable = "t" + std::to_string(n);
    // Joining earlier steps and block tables can repeat a result row, hence the distinct. The
    // dynamic form starts at "from" and leaves the select list to its user.
    std::string head = dynamic ? "from " : "select distinct " + query.resultTable + ".* from ";
    std::string joins;
    std::string currentType = item->header()->type();
    bool first = true;
    int blockCount = 0;
    // Gives "where" once and "and" from then on. Block joins and step conditions share it, so it
    // must be called in the order the conditions are appended.
    auto nextWord = [&first] {
        const char* word = first ? "where" : "and";
        first = false;
        return std::string(word);
    };
    for (std::size_t i = 1; i <= n; ++i) {
        const std::string& part = parts[i - 1];
        auto rel = relationshipSchemaNamed(part);
        if (!rel) {
            TQLog("Unable to locate relationship schema for %@", part);
            // One unknown step gives up the whole path, even after earlier steps were compiled;
            // itemsWithSingleRelationNamed turns this into an empty result.
            return std::nullopt;
        }
        const std::string otherType = rel->otherType(currentType);
        // A relationship from a type to itself counts as forward.
        const bool forward = rel->fromType() == currentType;
        auto currentSchema = itemSchemaByNameForItemType(currentType);
        auto otherSchema = itemSchemaByNameForItemType(otherType);
        std::string table;
        if (otherSchema) {
            table = otherSchema->tableName();
            if (dialect == 1 && !otherSchema->viewName().empty()) table = otherSchema->viewName();
        }
        const std::string stepAlias = "t" + std::to_string(i);
        // On the first step this is "t0", which names no table of the statement. The branches
        // below therefore treat i == 1 apart and use the item's own values.
        const std::string previousAlias = "t" + std::to_string(i - 1);
        head += (i == 1 ? "" : ", ") + table + " " + stepAlias;

        // Holds one clause for each field pair of the step; they are written out together once the
        // pairs are done.
        auto stepFilter = TQMQueryFilter::queryFilter();
        for (std::size_t j = 0; j < rel->countOfFields(); ++j) {
            const std::string cur = relation(*rel, j, false, !forward);
            const std::string oth = relation(*rel, j, true, !forward);
            TQMSchemaFieldPtr curField = currentSchema ? currentSchema->schemaFieldForField(cur) : nullptr;
            TQMSchemaFieldPtr othField = otherSchema ? otherSchema->schemaFieldForField(oth) : nullptr;
            // As used below, 0 is a literal, 1 a column, 2 a "field/column" path into a block and
            // 3 a negated literal.
            const int curCat = TQMRelationshipSchema::fieldCategory(cur);
            const int othCat = TQMRelationshipSchema::fieldCategory(oth);

            fnd::Value value;
            // True while the value is text ready for the statement, a literal or a column name.
            // Only a raw value read from the starting item clears it.
            bool preQuoted = true;
            bool valueIsColumn = false;  // a column of an earlier table of the statement
            if (curCat == 0 || curCat == 3) {
                value = fnd::Value(relationLiteral(cur, curCat));
            } else if (curCat == 1) {
                if (i == 1) {
                    value = rel->fieldValueAtIndex(j, *item);
                    preQuoted = false;
                } else {
                    // Later steps have no item at hand, so the value is the previous table's
                    // column, such as t1.'name', and the two tables are joined on it.
                    value = fnd::Value(relationColumn(previousAlias, cur, dialect));
                    valueIsColumn = true;
                }
            } else {
                // A block path on the current side: join the block table to
                // the current row (the item itself on the first step).
                const auto slash = cur.find('/');
                // The count runs over the whole statement and both sides of each pair, so a block
                // table joined twice gets two aliases, b1 and b2.
                ++blockCount;
                const std::string blockAlias = "b" + std::to_string(blockCount);
                auto blockField = currentSchema ? currentSchema->schemaFieldForField(cur.substr(0, slash)) : nullptr;
                auto blockSchema = blockField ? expanedSchemaForSchemaField(*blockField) : nullptr;
                head += ", " + (blockSchema ? blockSchema->tableName() : std::string()) + " " + blockAlias;
                // Block rows point to their owner by parent_id, which holds the owner's client id.
                // For "lines/sku" on the first step this adds "b1.parent_id = " with the item's
                // client id as a literal, and the value becomes b1.'sku'; on step 2 the parent is
                // t1.h_clientId.
                const std::string parent =
                    i == 1 ? sqlStringLiteral(item->header()->clientId()) : previousAlias + ".h_clientId";
                joins += " " + nextWord() + " " + blockAlias + ".parent_id = " + parent;
                value = fnd::Value(relationColumn(blockAlias, cur.substr(slash + 1), dialect));
                valueIsColumn = true;
            }

            std::string column = oth;
            std::string conditionAlias = stepAlias;
            if (othCat == 2) {
                const auto slash = oth.find('/');
                // The other side's block belongs to the row this step finds, so it is joined to
                // the step's own alias, where the current side's block hangs on the previous one.
                // The condition then tests the block's column.
                ++blockCount;
                const std::string blockAlias = "b" + std::to_string(blockCount);
                auto blockField = otherSchema ? otherSchema->schemaFieldForField(oth.substr(0, slash)) : nullptr;
                auto blockSchema = blockField ? expanedSchemaForSchemaField(*blockField) : nullptr;
                head += ", " + (blockSchema ? blockSchema->tableName() : std::string()) + " " + blockAlias;
                joins += " " + nextWord() + " " + blockAlias + ".parent_id = " + stepAlias + ".h_clientId";
                column = oth.substr(slash + 1);
                // Looked up again in the block's schema: comparisonFromField must judge the column
                // compared, not the path that led to it.
                othField = blockSchema ? blockSchema->schemaFieldForField(column) : nullptr;
                conditionAlias = blockAlias;
            }
            const unsigned comparison =
                comparisonFromField(curField.get(), othField.get(), *rel, !forward, curCat, othCat);

            TQMQueryFilterClause::Ptr clause;
            // A column or block path is compared as a column even when the schema has no such
            // field; only a literal unknown to the schema takes the other branch.
            if (othField || othCat == 1 || othCat == 2) {
                auto filter = TQMFilter::initWithField(column, value, comparison, false, preQuoted);
                // Tells the filter that the value names a column of an earlier table, as opposed
                // to text to compare with.
                filter->setValueIsColumn(valueIsColumn);
                filter->setDialect(static_cast<unsigned>(dialect));
                clause = TQMQueryFilterClause::clauseWithFilter(filter);
                clause->setTable(conditionAlias);
            } else {
                // The other side is a literal: the current side's value (or
                // column) is compared with it.
                const std::string fieldText = i == 1 ? (value.isString() ? value.string() : value.stringValue()) : cur;
                auto filter = TQMFilter::initWithField(fieldText, fnd::Value(relationLiteral(oth, othCat)), comparison,
                                                       false, true);
                clause = TQMQueryFilterClause::clauseWithFilter(filter);
                clause->setTable(previousAlias);
                // The first step compares the item's own value, and "t0" is not in the from list,
                // so the clause is marked as having no table.
                if (i == 1) clause->setNoTable(true);
            }
            stepFilter->addClause(clause);
        }
        joins += " " + nextWord() + " " + stepFilter->toSql(otherSchema);
        // The type this step reached is where the next one starts; after the last step it is the
        // type of the result.
        currentType = otherType;
    }
    query.resultType = currentType;

    std::string extra;
    if (queryFilter && !queryFilter->isEmpty()) {
        // A copy: the caller's filter keeps its own dialect and alias.
        auto filter = queryFilter->copy();
        for (const auto& f : filter->allFilters()) f->setDialect(static_cast<unsigned>(dialect));
        filter->setTableName(query.resultTable);
        // The filter is resolved against the schema of the path's last type, since it applies to
        // the result rows and not to the steps between.
        const std::string where = filter->toSql(itemSchemaByNameForItemType(query.resultType));
        // "and" is right here without asking nextWord: a split path has at least one step, and
        // that step has already written "where".
        if (!where.empty()) extra = " and " + where;
    }
    if (dynamic) {
        // No grouping, order or limit is added to the dynamic form; the arguments for them are not
        // used.
        query.sql = head + joins + extra;
    } else {
        std::string tail = extra;
        // Group and sort fields reach the statement only as column names.
        const std::string groupBy = checkedSortTermsOrNone(groupByGiven);
        const std::string sectionBy = checkedSortTermsOrNone(sectionByGiven);
        const std::string orderBy = checkedSortTermsOrNone(orderByGiven);
        if (!groupBy.empty()) tail += " group by " + groupBy;
        // Becomes a comma once the section has opened the clause. Section "status" descending with
        // order "name" gives " order by status DESC, name"; without a section it is " order by
        // name".
        std::string separator = " order by";
        if (!sectionBy.empty()) {
            tail += " order by " + sectionBy + (sectionDesc ? " DESC" : "");
            separator = ",";
        }
        // An order field equal to the section field is not written twice, so the section's
        // direction is the one that counts.
        if (!orderBy.empty() && orderBy != sectionBy) tail += separator + " " + orderBy + (orderDesc ? " DESC" : "");
        query.sql = head + joins + tail + " limit " + std::to_string(kRelationRowLimit);
    }
    return query;
}

// ---- Fetches

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::itemsWithSingleRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const fnd::Array& supportingItems,
    const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& sectionBy, bool sectionDesc,
    const std::string& groupBy, const std::string& orderBy, bool orderDesc, bool faultBlocks) {
    // Dialect 0 with dynamic false asks for a complete select in the local column form.
    auto query = queryForItemsWithSingleRelationNamed(relationName, item, supportingItems, queryFilter, sectionBy,
                                                      sectionDesc, groupBy, orderBy, orderDesc, 0, false);
    // A missing item or an unknown step gives an empty result, not null.
    if (!query) return emptyRelationResults();
    const double start = fnd::Clock::current().monotonic();
    auto schema = itemSchemaByNameForItemType(query->resultType);
    fnd::Array items = schema ? fetchItemsFromSqlQuery(query->sql, schema, nullptr, faultBlocks) : fnd::Array{};
    std::optional<std::string> sectionField;
    // A section field is passed on only if the result type's schema has a field of that name.
    // Otherwise the results are made without one.
    if (schema && !sectionBy.empty() && schema->fieldsByName()->find(sectionBy)) sectionField = sectionBy;
    TQLog("Time to query: %f Items Found: %d", fnd::Clock::current().monotonic() - start,
          static_cast<int>(items.size()));
    return std::make_shared<TQMSearchResultsStatic>(items, sectionField);
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::itemsWithSingleRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const fnd::Array& supportingItems,
    const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks) {
    // The list settings of the type the whole path ends at.
    std::string targetType = item && item->header() ? item->header()->type() : std::string();
    for (const auto& part : splitRelationName(relationName, ".")) {
        auto rel = relationshipSchemaNamed(part);
        // Stopping early leaves the last type reached, which does no harm: the builder refuses a
        // path with the same unknown step.
        if (!rel) break;
        targetType = rel->otherType(targetType);
    }
    std::string sectionBy, groupBy, orderBy;
    bool sectionDesc = false, orderDesc = false;
    // Without a cellDef for the type the texts stay empty, and the statement has neither grouping
    // nor order.
    if (auto cellDef = definitionOfType("cellDef", targetType)) {
        groupBy = cellDef->valueForKey("groupBy").stringValue();
        sectionBy = cellDef->valueForKey("sectionBy").stringValue();
        sectionDesc = cellDef->booleanValueForKey("sectionDesc", false);
        orderBy = cellDef->valueForKey("orderBy").stringValue();
        orderDesc = cellDef->booleanValueForKey("orderDescending", false);
    }
    return itemsWithSingleRelationNamed(relationName, item, supportingItems, queryFilter, sectionBy, sectionDesc,
                                        groupBy, orderBy, orderDesc, faultBlocks);
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::combineSearchResultsWithRelationNamed(
    const std::string& relationName, const RelationFetchBlock& fetch) {
    if (!fetch) return nullptr;
    // Tested before the comma, so a name with both is cut only at "->": "a->b,c" fetches "a" and
    // then "b,c" as one piece.
    if (relationName.find("->") != std::string::npos) {
        // Chained steps: each step reads from the starting item; a step after
        // one that found items keeps the step's items once each.
        std::shared_ptr<TQMSearchResultsStatic> result;
        for (const auto& step : splitRelationName(relationName, "->")) {
            auto stepResult = fetch(step);
            // The last step decides what is returned; items of earlier steps are not added to it.
            // With "a->b", 3 items from a and 2 different ones from b give b's 2. After a step
            // that found items, a null result becomes an empty list.
            if (result && !result->allItems().empty()) {
                auto merged = std::make_shared<TQMSearchResultsStatic>(fnd::Array{});
                if (stepResult) merged->mergeWith(*stepResult);
                result = merged;
            } else {
                result = stepResult;
            }
        }
        return result;
    }
    std::shared_ptr<TQMSearchResultsStatic> result;
    for (const auto& part : splitRelationName(relationName, ",")) {
        auto partResult = fetch(part);
        if (!result) {
            // The first result that is not null collects the later ones in place, so the object
            // the fetch returned for it is changed. A null part is passed over.
            result = partResult;
        } else if (partResult) {
            result->mergeWith(*partResult);
        }
    }
    return result;
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::itemsWithRelationNamed(const std::string& relationName,
                                                                               const std::shared_ptr<TQMItem>& item) {
    // The shorter forms fill in no supporting items, no filter and faulted blocks, and end in the
    // form that reads its list settings from the cellDef.
    return itemsWithRelationNamed(relationName, item, fnd::Array{}, nullptr, true);
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::itemsWithRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item,
    const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    return itemsWithRelationNamed(relationName, item, fnd::Array{}, queryFilter, true);
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::itemsWithRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const fnd::Array& supportingItems,
    const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    return itemsWithRelationNamed(relationName, item, supportingItems, queryFilter, true);
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::itemsWithRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const fnd::Array& supportingItems,
    const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks) {
    // Capturing by reference is sound because the fetches run before
    // combineSearchResultsWithRelationNamed returns. Each piece looks up the settings of its own
    // end type.
    return combineSearchResultsWithRelationNamed(relationName, [&](const std::string& part) {
        return itemsWithSingleRelationNamed(part, item, supportingItems, queryFilter, faultBlocks);
    });
}

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::itemsWithRelationNamed(
    const std::string& relationName, const std::shared_ptr<TQMItem>& item, const fnd::Array& supportingItems,
    const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& sectionBy, bool sectionDesc,
    const std::string& groupBy, const std::string& orderBy, bool orderDesc, bool faultBlocks) {
    // Here the caller's section, group and order apply to each piece alike, whatever type it ends
    // at.
    return combineSearchResultsWithRelationNamed(relationName, [&](const std::string& part) {
        return itemsWithSingleRelationNamed(part, item, supportingItems, queryFilter, sectionBy, sectionDesc, groupBy,
                                            orderBy, orderDesc, faultBlocks);
    });
}

std::shared_ptr<TQMItem> TQMDataManager::itemFromRelationship(const std::string& relationName,
                                                              const std::shared_ptr<TQMItem>& parentItem) {
    auto results = itemsWithRelationNamed(relationName, parentItem);
    if (!results) return nullptr;
    auto items = results->allItems();
    // The first item follows the order of the end type's cellDef. The whole list is fetched to get
    // it, and the result is null when nothing was found.
    return items.empty() ? nullptr : items.front().objectAs<TQMItem>();
}

std::optional<fnd::Array> TQMDataManager::itemsAndMapsWithRelationNamed(const std::string& relationName,
                                                                        const std::shared_ptr<TQMItem>& item) {
    // No value means the name has no second step; a path that merely finds nothing gives an empty
    // array.
    if (relationName.find('.') == std::string::npos) return std::nullopt;
    const double start = fnd::Clock::current().monotonic();
    // Only the first two parts are used: "a.b.c" pairs the items of a with those of b.
    const auto parts = splitRelationName(relationName, ".");
    fnd::Array pairs;
    auto maps = itemsWithRelationNamed(parts[0], item, fnd::Array{}, nullptr, true);
    for (const auto& mapValue : maps ? maps->allItems() : fnd::Array{}) {
        auto map = mapValue.objectAs<TQMItem>();
        // One further query runs for each map, so the cost grows with the number of maps. An entry
        // that is not an item gives a null map, for which the query yields nothing.
        auto related = itemsWithRelationNamed(parts[1], map, fnd::Array{}, nullptr, true);
        auto items = related ? related->allItems() : fnd::Array{};
        // A map without a related item is left out, and for one with several only the first is
        // paired, so there is at most one pair for each map.
        if (items.empty()) continue;
        fnd::Dictionary pair;
        pair["item"] = items.front();
        pair["map"] = mapValue;
        pairs.push_back(fnd::Value(pair));
    }
    TQLog("Time to query: %f Items Found: %lu", fnd::Clock::current().monotonic() - start,
          static_cast<unsigned long>(pairs.size()));
    return pairs;
}

// ---- Background forms

void TQMDataManager::itemsWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                                            const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                            ResultsHandler handler) {
    itemsWithRelationNamed(relationName, item, fnd::Array{}, queryFilter, true, std::move(handler));
}

void TQMDataManager::itemsWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                                            const fnd::Array& supportingItems,
                                            const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                            ResultsHandler handler) {
    itemsWithRelationNamed(relationName, item, supportingItems, queryFilter, true, std::move(handler));
}

void TQMDataManager::itemsWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                                            const fnd::Array& supportingItems,
                                            const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks,
                                            ResultsHandler handler) {
    // Without a handler nobody would receive the result, so the query is not run at all.
    if (!handler) return;
    // Shared by both closures: the work fills it and the completion reads it, so the work must end
    // first. The arguments are captured by value, as the caller's references may be gone by then,
    // but the manager is a plain pointer and must outlive the work.
    auto results = std::make_shared<std::shared_ptr<TQMSearchResultsStatic>>();
    executeAsynch(
        [this, results, relationName, item, supportingItems, queryFilter, faultBlocks] {
            *results = itemsWithRelationNamed(relationName, item, supportingItems, queryFilter, faultBlocks);
        },
        [handler, results] { handler(*results); });
}

void TQMDataManager::itemWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                                           std::function<void(const std::shared_ptr<TQMItem>& item)> handler) {
    if (!handler) return;
    // Stays null when no item is found, and the handler is then called with null.
    auto found = std::make_shared<std::shared_ptr<TQMItem>>();
    executeAsynch(
        [this, found, relationName, item] {
            auto results = itemsWithRelationNamed(relationName, item, fnd::Array{}, nullptr, true);
            auto items = results ? results->allItems() : fnd::Array{};
            if (!items.empty()) *found = items.front().objectAs<TQMItem>();
        },
        [handler, found] { handler(*found); });
}

}  // namespace tq
