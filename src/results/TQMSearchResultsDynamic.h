#pragma once
// A result set over a query on the local store whose items are read lazily.
//
// Construction runs one narrow query (client id and section columns of every
// row, at most getDynamicLimit() rows) and keeps one stub per row; items are
// read ("faulted") by client id when a row is asked for, one at a time on
// demand and in background batches of up to 100 rows around the row asked
// for. The rows are fixed at construction: later store changes show only in a
// new result (containsExactItem tells the holder when to build one).
// A stub query that fails (a select core naming what the store does not
// have) leaves the result without rows and reports the failure to its
// delegate (kept for one set later), never reads as a list without rows.
// So does a later read of rows' items that fails (could not run, or was cut
// at the read time limit), on demand or in a background batch: each failed
// read is reported the same way, and its rows read as none without being
// taken for rows that left the store. The first read of items that succeeds
// after a failed one is reported as recovered (reportReadRecovered).
//
// Threads: construct and read rows on one thread (normally the main thread).
// Background batches run on the global queue on their own read-only
// connections and write only the item cache and the stubs' flags. Hold the
// result in a shared_ptr (make one with create()): a batch started for a
// result that is gone by then does nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Cache.h"
#include "results/TQMResultStub.h"
#include "results/TQMSearchResults.h"

namespace tq {
class TQMQueryFilter;
}

namespace tq::results {

class TQMSearchResultsDynamic : public TQMSearchResults {
  public:
    using StubPtr = std::shared_ptr<TQMResultStub>;

    // The row limit of the stub query.
    static int getDynamicLimit() { return 25000; }

    // The arguments in the order callers pass them: the select core ("from
    // <table> <alias> [where …]"), the table alias or none, whether the core
    // already has a WHERE clause, the section fields (first level first), the
    // ordering ("col [ASC|DESC], …", a bare col being the alias's column and
    // "c.col" the column of the core's table "c"; other text is refused,
    // logged, and leaves the rows unordered; without one, letter sections
    // give way to one section), the item type, whether faulted items get
    // their block and list fields, the store, a condition that makes items be
    // read straight from the type's table ("" for none) and a query filter
    // whose condition joins the core (its table alias is set to this one).
    // Whether the core has a WHERE is read from the core itself
    // (selectCoreWithItsWhereEnclosed), whatever containsWhere declares, and
    // its own condition is held whole, so every condition joined after it
    // (the filter's, a row's read) narrows all of it. A core with a clause
    // after its condition (takesConditions) runs only as written: with a
    // filter no read runs, and a row read through the core fails; each is
    // logged and reported as a failed read, never run as another statement.
    TQMSearchResultsDynamic(std::string selectCore, std::optional<std::string> tableAlias, bool containsWhere,
                            std::vector<TQMSchemaFieldPtr> segmentedBy, std::string orderedBy,
                            const std::string& type, bool faultBlocks,
                            std::shared_ptr<TQMDataManager> dataManager,
                            std::string itemWhere = std::string(),
                            const std::shared_ptr<TQMQueryFilter>& queryFilter = nullptr);
    template <class... Args>
    static std::shared_ptr<TQMSearchResultsDynamic> create(Args&&... args) {
        return std::make_shared<TQMSearchResultsDynamic>(std::forward<Args>(args)...);
    }
    // Items in memory belong in the static kind: logs and answers none.
    static std::shared_ptr<TQMSearchResultsDynamic> initWithResults(
        const Items& items, TQMSchemaFieldPtr segmentedBy, std::shared_ptr<TQMDataManager> dataManager);

    std::string className() const override { return "TQMSearchResultsDynamic"; }
    // Every row is known once the stub query has run, in the constructor.
    // A stub query that failed leaves no rows (none read before the failure
    // either), is reported through deliverFetchError, and is never complete.
    bool didReceiveLastPage() const override { return !readFailed_; }
    // A row is read by client id when asked for: one that reads as none was
    // deleted (or edited out of the query) after the result was made, unless
    // its last read failed (reported as a fetch error).
    bool missingRowLeftTheStore(const fnd::IndexPath& path) const override;

    // Shape. Without section fields there is one untitled section, also when
    // there are no rows.
    std::int64_t numberOfSections() const override;
    std::int64_t count() const override;
    bool isEmpty() const override;
    TQMSchemaFieldPtr firstSegmentKey() const override;
    fnd::Array sectionKeys() const override { return {}; }  // kept in sectionValues()
    std::int64_t numberOfRowsInSection(std::int64_t section) const override;
    // The section's values as text and its row count: "Oslo (212)".
    std::optional<std::string> titleForHeaderInSection(std::int64_t section) const override;

    // Rows. A row past its section's end reads the following rows in raw
    // order (section 0 with row r is raw row r). nullptr for a path outside
    // the result or a row whose item is no longer stored.
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override;
    // Cached rows first, then the others read in one query, in row order;
    // none when that read failed (reported as a fetch error).
    Items items() const override;
    std::optional<fnd::IndexPath> indexForItem(const TQMItem& item) const override;
    // Only by client id: the field names are not used.
    std::optional<fnd::IndexPath> indexForItem(const TQMItem& item, const std::string& fromField,
                                               const std::string& toField) const override;
    // Read from the store with the select core; none when the read failed
    // (or the stub query did).
    std::optional<fnd::Array> distinctValuesForField(const std::string& key) const override;
    // True for a row not read yet: it will be read fresh when shown.
    bool containsExactItem(const TQMItem& item) const override;
    // The store's item-change observer asks this kind itself.
    std::optional<bool> holdsExactItem(const TQMItem& item) const override { return containsExactItem(item); }

    // Not supported: each logs and changes nothing.
    void mergeWith(const TQMSearchResults& other, std::shared_ptr<TQMDataManager> dataManager) override;
    void mergeResultSegmentedByType(const Items& items) override;
    void mergeResults(const Items& items, TQMSchemaFieldPtr segmentedBy,
                      std::shared_ptr<TQMDataManager> dataManager) override;
    std::optional<Items> itemsInSection(std::int64_t section) const override;
    void removeObjectAtIndexPath(const fnd::IndexPath& path) override;
    bool updateResultsWithItems(const Items& items) override;  // true

    std::string selectCore() const override { return selectCore_; }
    const std::string& orderCol() const { return orderCol_; }
    const std::string& alias() const { return alias_; }
    const std::string& whereWord() const { return where_; }
    const std::vector<std::vector<fnd::Value>>& sectionValues() const { return sections_; }
    // The stub query as it ran, for tests and diagnostics.
    const std::string& stubQuery() const { return stubQuery_; }

    // Row addressing and the item cache, for tests of the prefetcher.
    std::int64_t rawIndexForIndexPath(const fnd::IndexPath& path) const;
    StubPtr stubForRowAtIndexPath(const fnd::IndexPath& path) const;
    bool isCachedRow(std::size_t rawIndex) const;
    std::size_t cachedItemCount() const { return items_->count(); }
    // Drops every cached item, as memory pressure may.
    void evictCachedItemsForTesting() { items_->evictAllForTesting(); }

    // The clauses as built from the arguments.
    std::string buildOrderByClause() const;
    std::string buildSectionClause() const;
    static std::string extractColumnNameWithoutSortFlag(const std::string& column);
    // Text of one section value: dimension paths by their member, dates as
    // "EEEE, MMMM d, yyyy"; none for values that have no text.
    static std::optional<std::string> sectionValToString(const fnd::Value& value);

    // Reads the items of the stubs into the cache (block fields too when
    // asked for), binding their client ids. False when the read failed: the
    // failure is reported as a fetch error and nothing is cached.
    bool faultItems(const std::vector<StubPtr>& stubs) const;
    // Reads one stub's item (without block fields, not cached); none when it
    // is no longer stored or the read failed (reported as a fetch error).
    ItemPtr faultItem(const TQMResultStub& stub) const;
    // Gathers the rows ahead of (or behind) index i not yet cached or asked
    // for, and reads them when the batch is worth a query.
    void asyncItemRequestedForIndex(std::int64_t index, std::int64_t prevIndex);

  private:
    bool updateSelectCoreWithQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                         bool containsWhere, const std::optional<std::string>& tableAlias);
    void initResults();
    // Whether a condition may be joined to the core; logs why not.
    bool coreTakesConditions() const;
    ItemPtr itemForRowAtIndexPath(const fnd::IndexPath& path);
    void itemRequestedForIndex(std::int64_t index, std::int64_t prevIndex);
    void cacheWillEvictObject(const std::string& clientId) const;
    // Marks the stubs' reads failed or not; a failure is reported as a fetch
    // error (rows are read from const readers too).
    void noteRowRead(const std::vector<const TQMResultStub*>& stubs, bool ok) const;

    std::string selectCore_;
    std::string alias_;
    std::string where_;
    std::vector<TQMSchemaFieldPtr> segmentKeys_;
    std::string orderCol_;
    bool faultBlocks_;
    std::shared_ptr<TQMDataManager> manager_;
    TQMItemSchemaPtr schema_;
    std::string itemWhere_;
    std::string stubQuery_;
    bool readFailed_ = false;
    // Whether the last read of rows' items failed (any reader's thread).
    mutable std::atomic<bool> lastReadFailed_{false};
    bool takesConditions_ = true;
    // The filter could not be joined to the core: no rows are read.
    bool filterRefused_ = false;

    std::vector<StubPtr> stubs_;
    std::vector<std::vector<fnd::Value>> sections_;
    std::vector<std::int64_t> sectionCounts_;
    std::vector<std::int64_t> sectionIndex_;
    std::shared_ptr<fnd::Cache<std::string, ItemPtr>> items_;
    std::atomic<std::int64_t> prevRequestedIndex_{0};
};

}  // namespace tq::results
