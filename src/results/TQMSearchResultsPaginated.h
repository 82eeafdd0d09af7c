#pragma once
// A sectioned list over one SQL select whose rows are read page by page while
// the list scrolls (keyset pagination). The sections and their row counts come
// first from a grouped count query (the segment query): one section per
// upper-cased first letter of a string order column, else one section "-".
// Each page after the first is the next pageSize rows after the last row of
// the page before it (or before the first row of the page after it), by the
// order column and then the row's id.
//
// The engine does not know where the SQL runs: a kind supplies the five hooks
// (local store or the server's relational store). Make results through a
// kind's create(): construction sends the segment query and page "0-0".
// A caller that keeps the rows in one section (a list without section
// headers, a collector that flattens them) passes sections = false: the
// result then holds one section "-" of unknown size, as a stored procedure's
// does, ends at its first short page, and sends no segment query.
//
// Threads: one recursive mutex guards the page map, the sections and the
// remembered index paths; the delegate, callbacks and the collector are
// called after it is released, on the thread the reply arrived on. Row
// access starts its fetches on the global queue: the pages a list reading
// on will want next, and always the page of the row asked for when nobody
// has asked for it yet, whatever was read before (a reader that stops at a
// row without its page, such as the collector, waits for that page).
// The section counts and the pages are separate reads of the store, and rows
// may be added, renamed or deleted between them. Over first-letter sections
// of the local store (the built segment query, ordered as the rows are) every
// page query after the first is bounded to its own section's rows, so a page
// never holds another section's row and a count that went stale moves no row
// into the wrong section:
// - read forward, a page asks for one row more than it holds: a section found
//   longer than counted grows (by one row past the page when more follow,
//   whose page then tells the rest), one found ending sooner shrinks to it;
// - read backward, the last page of a section is its last rows, and a read
//   that reaches the section's first row (page 0 reads every row before the
//   page after it) lays the whole section out anew from the rows read;
// - the first page, sent once unbounded when the result is made (the sections
//   may not be in yet), keeps only the rows of sections whose count it agrees
//   with; the others are read again, bounded.
// A section that grows or shrinks moves the sections after it; its pages
// past its new end are dropped (a section found empty has none, and the last
// page of the result is then that of the last section with rows). Every row that was in the store and unchanged
// since the count is then listed once, under its own first character.
// A section of unknown size ends at the page it received last: a fetch of
// a page past it, however late it starts, sends nothing and changes nothing
// (no page, no growth).
//
// Failed fetches (an error reply, a transport failure) report
// handleFetchError to the delegate at once (without one, to the first
// delegate set later, unless rows arrive first) and leave the page askable again
// after a back-off (see TQMPageData); a later row access that wants the page
// sends it again. A failure never ends a section early. A failed segment
// query keeps the sections absent and is sent again the same way.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Error.h"
#include "results/TQMPageData.h"
#include "results/TQMSearchResults.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSectionData.h"

namespace tq {
class TQMQueryFilter;
class TQMFilter;
}  // namespace tq

namespace tq::results {

class TQMSearchResultsPaginated : public TQMSearchResults {
  public:
    using AuxCallback = std::function<void(const std::optional<fnd::Array>& rows, bool ok,
                                           const std::optional<fnd::Error>& error)>;
    using DidAddNewRowsBlock = std::function<void(TQMSearchResults& results)>;
    using ItemsBlock = std::function<void(const std::optional<Items>& items)>;

    static constexpr int kDefaultPageSize = 250;

    // The arguments of the designated initializer, in its order.
    struct Config {
        std::string selectCore;
        std::optional<std::string> tableAlias;
        // Declared; the core's own WHERE is read from the core itself
        // (selectCoreWithItsWhereEnclosed) and its condition held whole, so
        // a filter's or a page's condition narrows all of it (not for a
        // stored procedure). A core with a clause after its condition
        // (takesConditions) runs only as written: with a filter every read
        // fails, and so does every page whose statement adds a condition
        // (all but the first, sent unbounded); each is logged and reported
        // as a failed read (handleFetchError), never run as another statement.
        bool containsWhere = false;
        // A column name (isCheckedColumnName); any other text is refused,
        // logged, and the rows are ordered by the id field.
        std::optional<std::string> orderedBy;
        bool ascending = true;
        std::string type;
        std::shared_ptr<TQMQueryFilter> queryFilter;
        bool faultBlocks = false;
        int pageSize = kDefaultPageSize;  // 0: 250
        bool isStoredProcedure = false;
        unsigned dialect = 0;
        std::string idField = "h_clientId";
        std::optional<std::string> segmentQuery;
        bool sections = true;  // false: one section, no segment query
    };

    // Builds a result of the kind K (constructed from its store), then sends
    // the segment query and page "0-0".
    template <class K, class Store>
    static std::shared_ptr<K> create(Store store, std::string selectCore,
                                     std::optional<std::string> tableAlias, bool containsWhere,
                                     std::optional<std::string> orderedBy, bool ascending, std::string type,
                                     std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks,
                                     int pageSize, bool isStoredProcedure, unsigned dialect,
                                     std::string idField, std::optional<std::string> segmentQuery,
                                     bool sections = true) {
        auto results = std::shared_ptr<K>(new K(std::move(store)));
        results->start(Config{std::move(selectCore), std::move(tableAlias), containsWhere,
                              std::move(orderedBy), ascending, std::move(type), std::move(queryFilter),
                              faultBlocks, pageSize, isStoredProcedure, dialect, std::move(idField),
                              std::move(segmentQuery), sections});
        return results;
    }

    std::string className() const override { return "TQMSearchResultsPaginated"; }

    // Shape.
    std::int64_t numberOfSections() const override;
    std::int64_t numberOfRowsInSection(std::int64_t section) const override;
    std::int64_t count() const override;
    bool isEmpty() const override { return count() == 0; }
    std::optional<std::string> titleForHeaderInSection(std::int64_t section) const override;
    std::optional<std::vector<std::string>> sectionIndexTitles() const override;
    std::int64_t sectionForSectionIndexTitle(const std::string& title, std::int64_t index) const override;
    bool didReceiveLastPage() const override;

    // Rows.
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override {
        return itemForRowAtIndexPath(path);
    }
    ItemPtr itemForRowAtIndexPath(const fnd::IndexPath& path);
    fnd::Array allItems() const override { return {}; }  // never all in memory: use collectItems
    // Every item through the collector; none when a fetch failed meanwhile.
    void collectItems(ItemsBlock callback);

    // Origin.
    bool onlineData() const override { return dialect_ == 1; }
    // None when the filter could not be joined to the core (see Config).
    std::optional<std::string> toSql() const override;
    std::string selectCore() const override;

    void setSearchResultsDidAddNewRows(DidAddNewRowsBlock block);

    // Fields, for the kinds and for diagnostics.
    int pageSize() const { return pageSize_; }
    unsigned dialect() const { return dialect_; }
    bool ascending() const { return ascending_; }
    bool faultBlocks() const { return faultBlocks_; }
    bool storedProcedure() const { return storedProcedure_; }
    const std::string& itemType() const { return itemType_; }
    const std::string& orderCol() const { return orderCol_; }
    const std::string& idField() const { return idField_; }
    const std::string& alias() const { return alias_; }
    const std::optional<std::string>& rawAlias() const { return rawAlias_; }
    const std::string& whereWord() const { return where_; }
    const TQMItemSchemaPtr& schema() const { return schema_; }
    // Whether a condition may be joined to the select core (see Config).
    bool coreTakesConditions() const { return takesConditions_ && !filterRefused_; }
    std::vector<TQMSectionData::Ptr> sections() const;  // empty until they arrive
    bool hasSections() const;
    // Whether the last segment query failed (the sections stay absent until it is sent again).
    bool segmentQueryFailed() const { return segmentState_->failures() > 0; }
    TQMPageData::Ptr pageNamed(const std::string& name) const;  // none when never requested
    std::size_t pageCount() const;

    // Steps, public for the kinds and for tests.
    void fetchPage(const TQMPageData::Ptr& page, bool forward, bool jump, int recurseLimit);
    // The page's query answered: an array of rows, nothing (no rows), or any
    // other value (an error reply, the null marker for a body that did not parse).
    void pageReturned(const TQMPageData::Ptr& page, const fnd::Value& reply, bool forward);
    // The page's query failed without a reply: reported, askable again after the back-off.
    void pageFailed(const TQMPageData::Ptr& page, bool forward, const fnd::Error& error);
    TQMPageData::Ptr pageAfter(const TQMPageData& page) const;
    TQMPageData::Ptr pageBefore(const TQMPageData& page) const;
    // The page to fetch as a list reads `rowInPage` of `page` moving that
    // way: `page` itself while nobody asked for it, else its neighbour once
    // the read is far enough into it and nobody asked for that. `page` is
    // the stored entry for its place when there is one, a stub otherwise.
    TQMPageData::Ptr shouldFetchMoreData(const TQMPageData::Ptr& page, int rowInPage, bool forward) const;
    // The page a list reading on wants next now that `arrived` (fetched
    // reading in that direction) has come: the one after it (before it,
    // reading backwards) when the list's last read row lies in `arrived` and
    // the list stepped there in that direction (it waits for these rows), and
    // that page has not been asked for. None otherwise.
    TQMPageData::Ptr pageToReadOnTo(const TQMPageData& arrived, bool forward) const;
    std::int64_t absoluteRowForIndexPath(const fnd::IndexPath& path) const;
    static std::string pageNameForSection(int section, int sectionPage) {
        return TQMPageData::pageNameFor(section, sectionPage);
    }
    void requestSegmentData();
    void fireDataUpdated();

    // A date as its GMT text "yyyy-MM-dd HH:mm:ss"; any other value unchanged.
    static fnd::Value stringValueForValue(const fnd::Value& value);
    std::shared_ptr<TQMFilter> stringOrderFilterForLastKey(const fnd::Value& key, const std::string& field,
                                                           const fnd::Value& value, const fnd::Value& lastId,
                                                           unsigned comparison) const;
    std::shared_ptr<TQMFilter> sortCompareFilterForLastKey(const fnd::Value& key, unsigned comparison) const;

  protected:
    TQMSearchResultsPaginated() = default;
    // The designated initializer's work.
    void start(const Config& config);

    // Hooks of the kinds.
    virtual Items dataToItems(const fnd::Array& rows);
    virtual void executeQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward);
    virtual std::optional<std::string> buildOrderByClauseNext(bool next, const std::string& alias) const;
    virtual std::optional<std::string> segmentOrderBy() const;
    virtual void executeAuxQueryAsync(const std::string& sql, AuxCallback callback);
    // Runs a fetch that row access asked for, off the caller's thread: on
    // the global queue unless the kind has a better place.
    virtual void dispatchFetchWork(std::function<void()> work);

    // The SQL of one statement with the community put into local table names.
    virtual std::string populateCommunityName(const std::string& sql) const { return sql; }
    // The schema of the result's type; none by default.
    virtual TQMItemSchemaPtr schemaForType(const std::string& type) const;

  private:
    using Lock = std::unique_lock<std::recursive_mutex>;
    // Fills the page with the rows of its section; the rows past them fill
    // the page next to it when fillNeighbour and they cover it.
    void populatePage(const TQMPageData::Ptr& page, const Items& items, bool forward,
                      bool fillNeighbour = true);
    void segmentReturned(const std::optional<fnd::Array>& rows, bool ok,
                         const std::optional<fnd::Error>& error);
    // One section "-" of unknown size in place of the segment query's (the lock held).
    void keepOneSection();
    // Sets the section's row count and the later sections' places, and drops
    // the section's pages past its new end (the lock held).
    void resizeSection(TQMSectionData& section, int rows);
    // First-letter sections (the lock held for all four): the condition that
    // bounds a page query to section s's rows;
    std::string sectionCondition(int s) const;
    // fills a page read bounded to its section (see the class comment);
    void populateLetterPage(const TQMPageData::Ptr& page, TQMSectionData& section, Items items, bool forward);
    // places the rows of the first page read before the sections were known;
    void populateFirstPageOverLetters(const TQMPageData::Ptr& page, const Items& items);
    // lays all of a section's rows, in order, into its pages.
    void layOutSection(TQMSectionData& section, const Items& rows);
    void updateSelectCoreWithQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                         bool containsWhere);
    TQMPageData::Ptr entryOrNew(int section, int page) const;
    // Whether the page lies past the last page its section of unknown size
    // has received (the lock held).
    bool pastLastPage(const TQMPageData& page) const;
    TQMSectionData::Ptr sectionAt(int index) const;
    void reportFetchError(const fnd::Error& error);
    std::optional<std::string> keysetCondition(const TQMPageData::Ptr& page, bool forward, int recurseLimit,
                                               std::string& source, std::string& templateKey,
                                               std::string& templateId, bool& emptyPage);
    void dispatchFetch(const TQMPageData::Ptr& page, bool forward, bool jump);

    // A fetch row access has sent that has not run yet.
    struct PendingFetch {
        int section = 0, page = 0;
        bool forward = true, jump = false;
        friend bool operator==(const PendingFetch&, const PendingFetch&) = default;
    };

    mutable std::recursive_mutex mutex_;
    std::vector<PendingFetch> pendingFetches_;
    std::string where_ = "WHERE";
    std::optional<std::string> rawAlias_;
    bool storedProcedure_ = false;
    bool takesConditions_ = true;
    // The filter could not be joined to the core: no read runs.
    bool filterRefused_ = false;
    std::optional<fnd::IndexPath> lastIndexPath_, lastLastIndexPath_;
    unsigned dialect_ = 0;
    std::string idField_ = "h_clientId";
    std::optional<std::vector<TQMSectionData::Ptr>> sectionsByIndex_;
    std::vector<std::string> sectionTitles_;
    std::optional<std::string> segmentQuery_;
    std::string segmentSql_;
    // Sections are the first letters of the order column in the local store:
    // a page keeps only the rows of its own section (see populatePage).
    bool letterSections_ = false;
    bool firstPageSent_ = false;
    std::shared_ptr<TQMSearchResultsCollector> collector_;
    std::string fullSql_;
    std::string selectCore_;
    int pageSize_ = kDefaultPageSize;
    bool faultBlocks_ = false;
    std::unordered_map<std::string, TQMPageData::Ptr> results_;
    std::string itemType_;
    TQMItemSchemaPtr schema_;
    std::string orderCol_;
    std::string alias_;
    bool ascending_ = true;
    DidAddNewRowsBlock didAddNewRows_;
    // The failed segment query's back-off (a page record stands for it).
    TQMPageData::Ptr segmentState_ = TQMPageData::stubForSection(-1, 0);
};

}  // namespace tq::results
