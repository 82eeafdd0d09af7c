#pragma once
// Paged results over the server's relational store (dialect 1): every page
// and the segment query are posted to the SQL endpoint (TQMDataManagerRDS).
// Replies arrive on that endpoint's callback queue and hold the result
// weakly: a reply for a result that is gone is dropped. Server rows become
// items of the result's type with item source 1.
//
// The order ends with "h_clientId", the column the keyset continues by, so
// rows sharing an order value page without gaps or repeats.
#include <memory>
#include <optional>
#include <string>

#include "results/TQMSearchResultsPaginated.h"

namespace tq {
class TQMDataManager;
}

namespace tq::results {

class TQMSearchResultsRDSPaginated : public TQMSearchResultsPaginated {
  public:
    using Ptr = std::shared_ptr<TQMSearchResultsRDSPaginated>;
    using Manager = std::shared_ptr<TQMDataManager>;

    // The four initializers, as those of the local kind, on the given store
    // (its schemas name the columns and make the items).
    static Ptr create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                      bool containsWhere, std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool isStoredProcedure);
    static Ptr create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                      bool containsWhere, std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks, bool isStoredProcedure);
    static Ptr create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                      bool containsWhere, std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks, int pageSize,
                      bool isStoredProcedure);
    static Ptr create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                      bool containsWhere, std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks, int pageSize,
                      bool isStoredProcedure, std::optional<std::string> segmentQuery,
                      bool sections = true);

    std::string className() const override { return "TQMSearchResultsRDSPaginated"; }
    bool onlineData() const override { return true; }
    std::optional<std::string> buildOrderByClauseNext(bool next, const std::string& alias) const override;
    std::optional<std::string> segmentOrderBy() const override;
    // A row may already be an item (a page's reply is made into items as it
    // is taken apart): it is kept as it is.
    Items dataToItems(const fnd::Array& rows) override;

  protected:
    friend class TQMSearchResultsPaginated;
    explicit TQMSearchResultsRDSPaginated(Manager manager) : manager_(std::move(manager)) {}

    void executeQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward) override;
    void executeAuxQueryAsync(const std::string& sql, AuxCallback callback) override;
    std::string populateCommunityName(const std::string& sql) const override;
    TQMItemSchemaPtr schemaForType(const std::string& type) const override;

  private:
    // Makes the reply's dictionary rows into items in place, taking their
    // values over instead of copying them; other rows stay as they are.
    void makeItemsTakingRows(fnd::Array& rows) const;
    // The item of one server row (item source 1), taking the row's values over.
    TQMItemPtr itemFromRow(const TQMItemSchemaPtr& schema, fnd::Dictionary&& values) const;

    Manager manager_;
};

}  // namespace tq::results
