#pragma once
// Paged results over the local store (dialect 0). Row access's fetches and
// the page queries run on one serial queue with a thread of its own, shared
// by every local result; the segment query runs on the store's background
// queue. Each query reads through its thread's read-only connection, and
// replies reach the engine (and the delegate) on that thread. Rows are
// identified by "h_clientId". A page or segment query that fails in the
// store (a filter on a field the type no longer has) is a failed fetch, told
// to the delegate as one (see the engine), never an empty page or no sections.
#include <cstdint>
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

    // A select of the rows of one table (not a stored procedure): each row
    // once. The rows of the result written in the store since it was made
    // (each row write and removal is numbered in the store, a truncation or
    // a first download counts as a write of every row), in the result's
    // order: a walk over the pages reads them last, as a row renamed behind
    // its place is never on a page after it.
    bool holdsEachRowOnce() const override { return !storedProcedure(); }
    std::optional<Items> rowsWrittenSinceMade() override;

    // The serial queue, with a thread of its own, that every local result's
    // fetches and page queries run on and its rows arrive on.
    static const std::shared_ptr<fnd::DispatchQueue>& pageQueue();

  protected:
    friend class TQMSearchResultsPaginated;
    // Takes the store's write mark before any read (rowsWrittenSinceMade).
    explicit TQMSearchResultsSQLitePaginated(std::shared_ptr<TQMDataManager> store);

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
    std::int64_t madeAt_ = 0;  // the store's write mark when the result was made
};

}  // namespace tq::results
