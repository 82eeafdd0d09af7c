/*
 * Runs one HTTP exchange per result set and turns its answer into rows. initWithUrl fills the
 * request fields and calls fetchData, whose read callback takes every outcome, from a missing
 * token to a finished response. itemsFromAnswer judges a response and builds the items; a block on
 * the main queue then swaps them in or delivers the error. items_ and answered_ change together
 * under mutex_, which the row getters take as well, while the request fields are written only
 * before the fetch starts.
 */
#include "results/TQMSearchResultsHTTP.h"

#include <cassert>

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "net/HttpRequest.h"

namespace tq::results {

namespace {

// Where asserts are compiled out only the log line remains, so the callers still return nullptr
// after this.
void httpResultsUnavailable(const char* text) {
    TQLogWithFlag(kTQCLogFlagError, "%@", std::string(text));
    assert(false && "initializer not available");
}

}  // namespace

std::optional<SearchResultsHTTPMethod> searchResultsHTTPMethodFromRaw(std::int64_t raw) {
    if (raw == 0) return SearchResultsHTTPMethod::get;
    if (raw == 1) return SearchResultsHTTPMethod::post;
    return std::nullopt;
}

void TQMSearchResultsHTTP::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Made only by initWithUrl; the names are known so that lookups by
        // name resolve.
        auto& registry = fnd::ClassRegistry<TQMSearchResults>::shared();
        // The factory answers a null pointer, so code that creates a result set by one of these
        // names must check for null.
        for (const char* name : {"TQMSearchResultsHTTP", "SearchResultsHTTP"})
            registry.add(name, [] { return std::shared_ptr<TQMSearchResults>(); }, "TQMSearchResults");
    });
}

std::shared_ptr<TQMSearchResultsHTTP> TQMSearchResultsHTTP::initWithUrl(std::string url, SearchResultsHTTPMethod method,
                                                                       std::optional<StringMap> headers,
                                                                       std::optional<StringMap> postParams) {
    // The object must already belong to a shared_ptr when fetchData runs, because that calls
    // shared_from_this; a constructor could not start the fetch. The fields come first since
    // fetchData reads them for the request.
    auto results = std::make_shared<TQMSearchResultsHTTP>();
    results->url_ = std::move(url);
    results->method_ = method;
    results->headers_ = std::move(headers);
    results->postParams_ = std::move(postParams);
    results->fetchData();
    return results;
}

std::shared_ptr<TQMSearchResultsHTTP> TQMSearchResultsHTTP::initWithResults() {
    httpResultsUnavailable(kInitResultsUnavailable);
    return nullptr;
}

std::shared_ptr<TQMSearchResultsHTTP> TQMSearchResultsHTTP::initWithSingleSectionStaticResults() {
    httpResultsUnavailable(kInitStaticUnavailable);
    return nullptr;
}

std::int64_t TQMSearchResultsHTTP::count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(items_.size());
}

bool TQMSearchResultsHTTP::didReceiveLastPage() const {
    std::lock_guard lock(mutex_);
    // Kept apart from the rows because an empty items_ can mean both "no answer yet" and "answered
    // with no rows".
    return answered_;
}

ItemPtr TQMSearchResultsHTTP::objectForRowAtIndexPath(const fnd::IndexPath& path) {
    std::lock_guard lock(mutex_);
    // A negative row becomes a huge unsigned number here, so the one bound check below turns it
    // away too.
    const auto row = static_cast<std::size_t>(path.row());
    return row < items_.size() ? items_[row] : nullptr;
}

void TQMSearchResultsHTTP::fetchData() {
    // The callbacks keep the result set alive until the answer is read.
    auto self = std::static_pointer_cast<TQMSearchResultsHTTP>(shared_from_this());
    // No items means failure, while an empty list is a valid answer: it completes the result with
    // 0 rows.
    auto read = [self](std::optional<Items> items, const std::string& reason) {
        if (!items) {
            TQLog("HTTP results from %@ dropped: %@", self->url_, reason);
            // Told on the main queue like the rows, so a reader hears the
            // one or the other the same way.
            fnd::DispatchQueue::main()->async([self, reason] {
                self->deliverFetchError(fnd::Error("", 0, fnd::Dictionary{{"reason", fnd::Value(reason)}}));
            });
            return;
        }
        fnd::DispatchQueue::main()->async([self, rows = std::move(*items)]() mutable {
            {
                std::lock_guard lock(self->mutex_);
                self->items_ = std::move(rows);
                self->answered_ = true;
            }
            // Called after the lock is released: a delegate that asks count() at once takes the
            // same non-recursive mutex and would otherwise deadlock.
            self->reportNewRows();
        });
    };
    const auto sync = SyncServices::shared();
    const auto token = sync ? sync->loginToken() : std::nullopt;
    // Goes through read as well, so the error is queued rather than delivered from inside this
    // call.
    if (!token || token->empty()) return read(std::nullopt, "no login token");
    auto request = net::HttpRequest::create(url_, method_ == SearchResultsHTTPMethod::post ? "POST" : "GET");
    if (!postParams_) request->setHeader("Content-Type", "application/json");
    // The address is the function's: where the token may not go, the
    // request goes without it.
    if (credentialsMayGoTo(url_)) request->setHeader("Authorization", "Bearer " + *token);
    request->setExecutor(fnd::DispatchQueue::serial("com.tqkit.SearchResultsHTTP"));
    request->onFinished([read](const net::HttpResponse& response) {
        std::string reason;
        auto items = itemsFromAnswer(response.status, response.text(), &reason);
        read(std::move(items), reason);
    });
    request->onFailed([read](const fnd::Error& error) {
        read(std::nullopt, "transport error " + error.localizedDescription());
    });
    request->startAsync();
}

// The body is checked before the status, which decides the reason given: a 404 with an HTML page
// yields "not an array", a 404 with "[]" yields "status 404".
std::optional<Items> TQMSearchResultsHTTP::itemsFromAnswer(int status, const std::string& body, std::string* reason) {
    if (body.empty()) {
        *reason = "no data";
        return std::nullopt;
    }
    const fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(body));
    if (!parsed.isArray()) {
        *reason = "not an array";
        return std::nullopt;
    }
    if (status != 200) {
        *reason = "status " + std::to_string(status);
        return std::nullopt;
    }
    const auto store = StoreServices::shared();
    Items items;
    for (const auto& element : parsed.array()) {
        // A skipped element does not fail the answer: of three records with one lacking a string
        // "h_type", the other two can still become rows. Without a store every element is skipped,
        // and the result completes empty.
        if (!element.isDictionary() || !element["h_type"].isString() || !store) continue;
        const auto schema = store->itemSchemaByNameForItemType(element["h_type"].string());
        if (!schema) continue;
        if (auto item = store->itemInstanceForItemSchema(schema, element.dictionary(), true, false))
            items.push_back(std::move(item));
    }
    return items;
}

}  // namespace tq::results
