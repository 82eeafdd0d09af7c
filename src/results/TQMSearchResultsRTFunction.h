#pragma once
// The rows of a real-time server function: posted to the server's data query
// endpoint one page at a time, keyset style. A further page carries the sort
// value ("lastId") and the id ("lastKey") of the seed row: the last row of
// the page before (forward) or the first row of the page after (backward,
// with "direction": "backward"). Pages are asked for as the list scrolls, one
// ahead of the viewed page; rows are handed out as the server sent them.
//
// Until the last page (one shorter than the page size, or one that repeats
// the page before it, which it was asked to move past) has arrived, the
// count holds a page of placeholder rows beyond the highest page asked for.
// A failed page (offline, a transport failure, a reply that is not an array)
// reports handleFetchError (kept for a delegate set later, as with every
// kind) and is asked for again by a later row access
// once its back-off has passed (see TQMPageData); it never ends the result.
//
// Threads: one recursive mutex guards the page records and flags; replies
// arrive on the store's asyncCallbackQueue and the delegate is told there.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "results/TQMPageData.h"
#include "results/TQMSearchResults.h"

namespace tq {
class TQMDataManager;
}

namespace tq::results {

class TQMSearchResultsRTFunction : public TQMSearchResults {
  public:
    using Ptr = std::shared_ptr<TQMSearchResultsRTFunction>;
    // (request completed, its error, the body parsed as JSON: nil when it was not JSON)
    using CallCompletion = std::function<void(bool ok, const std::optional<fnd::Error>& error, const fnd::Value& reply)>;

    static constexpr std::int64_t kDefaultMaxResults = 250;
    static constexpr double kTimeoutSeconds = 60;

    // Creates the result and requests the first page. A row limit of 0 or
    // less pages by 250. The store gives the server address and the schemas.
    static Ptr initWithWithParams(const fnd::Dictionary& params, const std::string& functionId,
                                  const std::string& itemType, const std::optional<std::string>& orderedBy,
                                  bool ascending, std::int64_t maxResults, bool faultBlocks,
                                  std::shared_ptr<TQMDataManager> store = nullptr);

    std::string className() const override { return "TQMSearchResultsRTFunction"; }

    std::int64_t numberOfSections() const override { return 1; }
    std::int64_t numberOfRowsInSection(std::int64_t section) const override;
    std::int64_t count() const override { return numberOfRowsInSection(0); }
    bool isEmpty() const override { return count() == 0; }
    std::optional<std::string> titleForHeaderInSection(std::int64_t) const override { return std::string(); }
    std::optional<std::vector<std::string>> sectionIndexTitles() const override { return std::nullopt; }
    fnd::Array allItems() const override { return {}; }
    bool onlineData() const override { return true; }
    bool didReceiveLastPage() const override;
    std::string selectCore() const override;
    void setSelectCore(std::string text);

    // The row as the server sent it (nil until its page has arrived); the
    // row access that decides what to fetch next.
    fnd::Value itemForRowAtIndexPath(const fnd::IndexPath& path);
    // The same row as an item of the function's type (item source 1), for
    // readers of items such as the collector.
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override;

    void fetchDataForPage(int page, bool forward);
    bool shouldFetchMoreData(int page, bool forward) const;
    void performOnlineFunctionCallWithRetry(int retry, const fnd::Dictionary& body, CallCompletion completion);
    void pageReturned(int page, const fnd::Value& reply);
    void cleanUpDataForPage(int page);
    static std::string pageName(int page) { return std::to_string(page); }
    // A date as its GMT text "yyyy-MM-dd HH:mm:ss"; any other value unchanged.
    static fnd::Value stringValueForValue(const fnd::Value& value);

    int pageSize() const { return pageSize_; }
    std::int64_t maxPageRequested() const;
    const fnd::Dictionary& urlParams() const { return urlParams_; }
    TQMPageData::Ptr pageRecord(int page) const;  // none when never requested

  private:
    explicit TQMSearchResultsRTFunction(std::shared_ptr<TQMDataManager> store) : store_(std::move(store)) {}
    void executeFunctionCallForPage(int page, const fnd::Dictionary& body);
    void pageFailed(int page, const fnd::Error& error);
    TQMPageData::Ptr recordFor(int page);
    void reportFetchError(const fnd::Error& error);

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<TQMDataManager> store_;
    fnd::Dictionary postParams_;
    fnd::Dictionary urlParams_;
    std::string itemType_;
    bool faultBlocks_ = false;
    std::int64_t maxResults_ = kDefaultMaxResults;
    int pageSize_ = static_cast<int>(kDefaultMaxResults);
    std::map<int, TQMPageData::Ptr> results_;
    std::int64_t maxPageRequested_ = 0;
    bool didReceiveLastPage_ = false;
    int lastPage_ = 0;
    std::optional<fnd::IndexPath> lastIndexPath_;
    std::string selectCore_;
    TQMItemSchemaPtr schema_;
};

}  // namespace tq::results
