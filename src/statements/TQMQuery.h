#pragma once
// A query definition: one stored query over an item type. Either a raw select
// statement with "%?" parameters, or an item type with a query filter, an
// optional relation, a sort field, a direction and a row limit. The store
// runs it (TQMDataManager::executeQuery).
//
// Dictionary form: "sql" {"select", "params"}, "itemType", "filterRelation"
// (else "relation"), "orderBy", "descending", "limit", "queryFilter" (the
// query filter's JSON array form).
#include <memory>
#include <optional>
#include <string>

#include "datamodel/TQMDefinition.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMQueryFilterClause.h"

namespace tq {

class StoreServices;
class TQMItemSchema;

class TQMQuery : public TQMDefinition {
  public:
    TQMQuery() = default;
    // Reads the dictionary with the store's registry (the shared store when
    // none is given).
    static std::shared_ptr<TQMQuery> initWithDict(const fnd::Dictionary& dict,
                                                  std::shared_ptr<StoreServices> dataManager = nullptr);
    void setupWithDict(const fnd::Dictionary& dict);
    void setDataFromDictionary(const fnd::Dictionary& dict) override;

    // Called by the store before the query runs; nothing to do here.
    virtual void finalizeQuery() {}
    // Like filters over the "searchOn" fields of the item type's cell
    // definition, one per field, comparing it with the search text; an empty
    // clause for an empty search text.
    TQMQueryFilterClause::Ptr generateSearchClause() const;
    // A copy of the query filter plus the search clause, as SQL with the alias
    // "t"; none without an item schema.
    std::optional<std::string> whereClause() const;

    const std::shared_ptr<StoreServices>& dataManager() const { return dataManager_; }
    void setDataManager(std::shared_ptr<StoreServices> store) { dataManager_ = std::move(store); }
    const std::optional<std::string>& selectStatement() const { return selectStatement_; }
    void setSelectStatement(std::optional<std::string> sql) { selectStatement_ = std::move(sql); }
    const fnd::Array& params() const { return params_; }
    void setParams(fnd::Array params) { params_ = std::move(params); }
    const std::string& itemType() const { return itemType_; }
    void setItemType(std::string type) { itemType_ = std::move(type); }
    const std::shared_ptr<TQMItemSchema>& itemSchema() const { return itemSchema_; }
    void setItemSchema(std::shared_ptr<TQMItemSchema> schema) { itemSchema_ = std::move(schema); }
    const TQMQueryFilter::Ptr& queryFilter() const { return queryFilter_; }
    void setQueryFilter(TQMQueryFilter::Ptr filter) { queryFilter_ = std::move(filter); }
    const std::string& filterRelation() const { return filterRelation_; }
    void setFilterRelation(std::string relation) { filterRelation_ = std::move(relation); }
    const std::string& orderBy() const { return orderBy_; }
    void setOrderBy(std::string orderBy) { orderBy_ = std::move(orderBy); }
    bool descending() const { return descending_; }
    void setDescending(bool v) { descending_ = v; }
    long limit() const { return limit_; }
    void setLimit(long v) { limit_ = v; }
    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text) { searchText_ = std::move(text); }

    std::string description() const override;
    std::string className() const override { return "TQMQuery"; }
    static void registerClass();

  private:
    std::shared_ptr<StoreServices> store() const;

    std::shared_ptr<StoreServices> dataManager_;
    std::optional<std::string> selectStatement_;
    fnd::Array params_;
    std::string itemType_;
    std::shared_ptr<TQMItemSchema> itemSchema_;
    TQMQueryFilter::Ptr queryFilter_;
    std::string filterRelation_;
    std::string orderBy_;
    bool descending_ = false;
    long limit_ = 0;
    std::string searchText_;
};

using TQMQueryPtr = std::shared_ptr<TQMQuery>;

}  // namespace tq
