#pragma once
// Paged results over the local store (dialect 0). Row access's fetches and
// the page queries run on one serial queue with a thread of its own, shared
// by every local result; the segment query runs on the store's background
// queue. Each query reads through its thread's read-only connection, and
// replies reach the engine (and the delegate) on that thread. Rows are
// identified by "h_clientId". A page query that fails in the store is an
// empty page.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "results/TQMSearchResultsPaginated.h"

namespace fnd {
class DispatchQueue;
}

namespace tq {
class TQMDataManager;
}

namespace tq::results {

class TQMSearchResultsSQLitePaginated : public TQMSearchResultsPaginated {
  public:
    using Ptr = std::shared_ptr<TQMSearchResultsSQLitePaginated>;

    // The four initializers, shortest first: fault blocks NO and page size
    // 250; page size 250; no segment query; all. The store is the installed
    // one (StoreServices::shared(), else the shared store).
    static Ptr create(std::string selectCore, std::optional<std::string> tableAlias, bool containsWhere,
                      std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool isStoredProcedure);
    static Ptr create(std::string selectCore, std::optional<std::string> tableAlias, bool containsWhere,
                      std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks, bool isStoredProcedure);
    static Ptr create(std::string selectCore, std::optional<std::string> tableAlias, bool containsWhere,
                      std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks, int pageSize,
                      bool isStoredProcedure);
    static Ptr create(std::string selectCore, std::optional<std::string> tableAlias, bool containsWhere,
                      std::optional<std::string> orderedBy, bool ascending, std::string type,
                      std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks, int pageSize,
                      bool isStoredProcedure, std::optional<std::string> segmentQuery,
                      bool sections = true);

    std::string className() const override { return "TQMSearchResultsSQLitePaginated"; }

    static std::string idForItem(const TQMItem& item);
    std::optional<std::string> buildOrderByClauseNext(bool next, const std::string& alias) const override;
    std::optional<std::string> segmentOrderBy() const override;

    // The serial queue, with a thread of its own, that every local result's
    // fetches and page queries run on and its rows arrive on.
    static const std::shared_ptr<fnd::DispatchQueue>& pageQueue();

  protected:
    friend class TQMSearchResultsPaginated;
    explicit TQMSearchResultsSQLitePaginated(std::shared_ptr<TQMDataManager> store) : store_(std::move(store)) {}

    void executeQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward) override;
    void executeAuxQueryAsync(const std::string& sql, AuxCallback callback) override;
    // Row access's fetches run on pageQueue(), and the page queries they send
    // follow there once the fetch is done (and the result's lock released):
    // one hand-over per page instead of two. A list that already waits in a
    // page when it comes reads on: the next page's query follows on that
    // thread at once (pageToReadOnTo).
    void dispatchFetchWork(std::function<void()> work) override;
    std::string populateCommunityName(const std::string& sql) const override;
    TQMItemSchemaPtr schemaForType(const std::string& type) const override;
    std::shared_ptr<TQMDataManager> storeForUpdates() const override { return store_; }

  private:
    // Runs one page query and hands its rows to the engine.
    void runPageQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward);

    std::shared_ptr<TQMDataManager> store_;
};

}  // namespace tq::results
