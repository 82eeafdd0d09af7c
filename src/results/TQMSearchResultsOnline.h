#pragma once
// The result set whose rows live on the sync server: a server function run
// through the data query endpoint, whose cached result the server hands out
// in pages of 100 rows bounded by 1-based row keys. The first page is asked
// for at creation; the next or previous page as the list scrolls; at most
// the pages around the viewed one keep their rows (emptied pages keep their
// row count, so the list keeps its length and can refill them in either
// direction). A new page whose last key is not past the page before it (the
// server repeats the page it was asked to move past) ends the result,
// whatever its "last" says.
// While the server is still computing, requests are retried on
// the server's hint (500 ms to 10 s, 10 attempts), waiting on the clock.
//
// Every state of an exchange goes to the delegate's
// searchResultsDidChangeState() (the last one nobody heard is kept for a
// delegate set later); every fetch that ends without rows (offline,
// no JSON, no array, an empty array, waiting given up, transport failure,
// a "NoResult" answer such as a system error, an answer without rows that
// does not say it is the last, a page reply without "items") also goes to
// handleFetchError() (kept for a
// delegate set later, as with every kind), after the rows it held are
// stored, so a collector never waits for ever. A complete answer of no
// rows (the last page, without items) is reported as new rows: none.
// Delegate calls and request callbacks run on the store's callback queue;
// the fetch error text handler of a "SystemError" reply runs on the HTTP
// thread. State is guarded by one recursive lock, released before any
// delegate call or callback; at most one page request runs at a time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "results/TQMSearchResults.h"

namespace tq {
class TQMDataManager;
class TQMQueryFilter;
}  // namespace tq

namespace tq::results {

class TQMSearchResultsOnline : public TQMSearchResults {
  public:
    static constexpr std::int64_t kPageSize = 100;
    static constexpr std::int64_t kDefaultMaxResults = 25000;
    static constexpr int kMaxAttempts = 10;
    static constexpr double kRequestTimeoutSeconds = 60;

    using ResultsHandler = std::function<void(const std::shared_ptr<TQMSearchResultsOnline>& results)>;
    using ErrorTextHandler = std::function<void(const std::string& message)>;
    // (the transport error, or none; the reply element, or nil)
    using ReplyHandler =
        std::function<void(const std::optional<fnd::Error>& error, const fnd::Value& element)>;

    // What the caller wants told from the first reply on; given at creation
    // because the first request is sent before the creator returns.
    struct Handlers {
        std::shared_ptr<TQMSearchResultsDelegate> delegate;
        ResultsHandler didFetchInitialData;
        ResultsHandler searchResultsDidAddNewRowsHandler;
        ErrorTextHandler fetchErrorHandler;
        // Handed the result set before its first request is sent, so a
        // caller that sets its delegate there hears every row.
        ResultsHandler created;
    };

    // Creates the result set and sends the first request. `params` is the
    // body's parameters object (none: no body); a row limit below 1 keeps
    // 25000.
    static std::shared_ptr<TQMSearchResultsOnline> initWithWithParams(
        std::optional<fnd::Dictionary> params, std::optional<std::string> functionId,
        std::shared_ptr<TQMQueryFilter> queryFilter, std::string itemType,
        std::optional<std::string> orderedBy, bool ascending, std::int64_t maxResults, bool faultBlocks,
        std::shared_ptr<TQMDataManager> dataManager, Handlers handlers = {});

    std::string className() const override { return "TQMSearchResultsOnline"; }

    // Shape: one section, counted over the pages held (an emptied page
    // counts the rows it held).
    std::int64_t numberOfSections() const override { return 1; }
    std::int64_t count() const override;
    bool isEmpty() const override { return count() == 0; }
    std::int64_t numberOfRowsInSection(std::int64_t section) const override;
    std::optional<std::string> titleForHeaderInSection(std::int64_t) const override { return std::string(); }

    // Row access: may start the request of the page next to the row's page.
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override;
    ItemPtr itemForRowAtIndexPath(const fnd::IndexPath& path) { return objectForRowAtIndexPath(path); }
    Items items() const override;  // the rows held, pages in order

    bool onlineData() const override { return true; }
    std::optional<std::vector<std::string>> sectionIndexTitles() const override { return std::nullopt; }
    std::int64_t sectionForSectionIndexTitle(const std::string&, std::int64_t index) const override {
        return index;
    }
    bool didReceiveLastPage() const override;

    // One request with its retries (the first attempt number given). `reply`
    // gets the final element or the transport error; `ended` runs once when
    // the exchange is over, whatever its outcome.
    void performOnlineRequestWithUrlParams(const fnd::Dictionary& urlParams, int attempt, ReplyHandler reply,
                                           std::function<void()> ended = nullptr);
    void initResults(const fnd::Value& element);
    void addResultsToDataSet(const fnd::Array& rows, std::int64_t page);
    // Whether the row access on `page` should ask for the page next to it.
    bool shouldFetchDataForPage(std::int64_t page, bool forward) const;
    void cleanUpDataForPage(std::int64_t page);

    // Properties.
    const std::string& itemType() const { return itemType_; }
    bool faultBlocks() const { return faultBlocks_; }
    std::int64_t maxResults() const { return maxResults_; }
    std::string lastQueryId() const;
    fnd::Value lastKey() const;
    std::int64_t currentPage() const;
    bool didViewLastPage() const;
    double timeStamp() const;  // seconds since 1970 of the server's result
    bool dataRetrivalInBG() const { return dataRetrivalInBG_.load(); }
    void setFetchErrorHandler(ErrorTextHandler handler);
    void setSearchResultsDidAddNewRowsHandler(ResultsHandler handler);

    TQMSearchResultsOnline() = default;  // use initWithWithParams

  private:
    // The page `target` filled from the neighbour it follows (forward) or
    // precedes (backward); the request flag is already set.
    void requestPage(std::int64_t target, bool forward);
    bool pageHoldsRows(std::int64_t page) const;
    std::int64_t targetPage(std::int64_t page, bool forward) const;
    // The page's rows from a reply ("tableData", then "items"), stored
    // without telling anyone; false when none were stored.
    bool storePage(const fnd::Value& element, std::int64_t page);
    bool storeRows(const fnd::Array& rows, std::int64_t page);
    void tellDelegateState(std::int64_t state, const fnd::Dictionary& data, int attempt);
    void tellFetchError(const fnd::Error& error);
    void notifyNewRows();

    mutable std::recursive_mutex mutex_;
    std::optional<fnd::Dictionary> params_;
    std::string itemType_;
    bool faultBlocks_ = false;
    std::weak_ptr<TQMDataManager> manager_;
    std::int64_t maxResults_ = kDefaultMaxResults;
    std::map<std::int64_t, Items> resultSetByPage_;
    std::map<std::int64_t, std::int64_t> rowsPerPage_;  // what each page held, emptied or not
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> keyTracker_;  // (firstKey, lastKey)
    std::int64_t highestPage_ = -1;
    std::string lastQueryId_;
    fnd::Value lastKey_;
    std::int64_t currentPage_ = 0;
    std::int64_t lastPageLoaded_ = 0;
    std::optional<fnd::IndexPath> lastIndexPath_;
    bool didReceiveLastPage_ = false;
    bool didViewLastPage_ = false;
    bool shouldCleanUpData_ = false;
    double timeStamp_ = 0;
    std::atomic<bool> dataRetrivalInBG_{false};
    ResultsHandler didFetchInitialData_;
    ResultsHandler searchResultsDidAddNewRowsHandler_;
    ErrorTextHandler fetchErrorHandler_;
};

}  // namespace tq::results
