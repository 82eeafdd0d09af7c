#pragma once
// The answer of one HTTP request as a result set of one section: created
// with a URL, it fetches it once with the user's bearer token (only where
// credentialsMayGoTo allows; elsewhere without it), reads the
// answer as a JSON array of flat item records ("h_type" names the type; a
// type the store has no schema for is skipped) and offers those items as
// its rows. The items are not stored, and the result set never fetches
// again or follows item changes.
//
// The request and the reading of its answer run on a serial queue made for
// the request. The rows are replaced on the main queue just before the
// delegate hears searchResultsDidAddNewRows, so readers on the main thread
// never see them change under them; the result is complete from then on.
// A failed fetch (no login token, so nothing is sent; a transport error; a
// status other than 200; a body that is no JSON array) leaves the result
// empty and never complete, writes one verbose line with the reason and is
// reported to the delegate as a fetch error on the main queue (kept for a
// delegate set later, as every kind does).
//
// Headers and post values given at creation are kept but not sent; post
// values only leave out the "Content-Type" header.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "results/TQMSearchResults.h"

namespace tq::results {

enum class SearchResultsHTTPMethod : std::int64_t { get = 0, post = 1 };
// The method of a raw value; none for anything but 0 and 1.
std::optional<SearchResultsHTTPMethod> searchResultsHTTPMethodFromRaw(std::int64_t raw);

class TQMSearchResultsHTTP : public TQMSearchResults {
  public:
    using StringMap = std::map<std::string, std::string>;

    static constexpr const char* kInitResultsUnavailable =
        "init(results:segmentedBy:dataManager:) has not been implemented";
    static constexpr const char* kInitStaticUnavailable = "init(singleSectionStaticResults:) has not been implemented";

    // Starts the fetch before it returns.
    static std::shared_ptr<TQMSearchResultsHTTP> initWithUrl(std::string url, SearchResultsHTTPMethod method,
                                                             std::optional<StringMap> headers,
                                                             std::optional<StringMap> postParams);
    static std::shared_ptr<TQMSearchResultsHTTP> initWithResults();
    static std::shared_ptr<TQMSearchResultsHTTP> initWithSingleSectionStaticResults();
    // Makes "TQMSearchResultsHTTP" and "SearchResultsHTTP" known to the
    // result-kind registry.
    static void registerClasses();

    std::string className() const override { return "TQMSearchResultsHTTP"; }
    bool didReceiveLastPage() const override;

    std::int64_t numberOfSections() const override { return count() > 0 ? 1 : 0; }
    std::int64_t count() const override;
    std::int64_t numberOfRowsInSection(std::int64_t) const override { return count(); }
    std::optional<std::string> titleForHeaderInSection(std::int64_t) const override { return std::nullopt; }
    // None for a row beyond count.
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override;
    ItemPtr itemForRowAtIndexPath(const fnd::IndexPath& path) { return objectForRowAtIndexPath(path); }

    const std::string& url() const { return url_; }
    SearchResultsHTTPMethod httpMethod() const { return method_; }
    const std::optional<StringMap>& headers() const { return headers_; }
    const std::optional<StringMap>& postParams() const { return postParams_; }

    TQMSearchResultsHTTP() = default;  // use initWithUrl

  private:
    void fetchData();
    // The rows of an answer, or none with the reason it was dropped.
    static std::optional<Items> itemsFromAnswer(int status, const std::string& body, std::string* reason);

    std::string url_;
    SearchResultsHTTPMethod method_ = SearchResultsHTTPMethod::get;
    std::optional<StringMap> headers_;
    std::optional<StringMap> postParams_;
    mutable std::mutex mutex_;
    Items items_;
    bool answered_ = false;
};

using SearchResultsHTTP = TQMSearchResultsHTTP;

}  // namespace tq::results
