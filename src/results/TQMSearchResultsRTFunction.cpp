/*
 * Serves a one-section list whose rows come from a server function, page by page. Creation asks
 * for page 0; after that, row access asks for the next or previous page, seeding the request with
 * the last or first row of a page already held. A request goes from fetchDataForPage through
 * executeFunctionCallForPage, which claims the page record, to the HTTP call, and ends in
 * pageReturned or pageFailed. One mutex guards the records, the paging marks and the last row
 * read; it must be recursive, because row access calls helpers that lock it again.
 */
#include "results/TQMSearchResultsRTFunction.h"

#include <cstdlib>

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "net/Reachability.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "statements/functions/TQMDateFunctions.h"
#include "store/TQMDataManager.h"

namespace tq::results {

namespace {

// The seed row's id: "h_id", else "id", else "headers"."id".
fnd::Value rtSeedId(const fnd::Value& row) {
    // A null under "h_id" or "id" counts as absent, so {"h_id": null, "id": 7} gives 7.
    for (const char* key : {"h_id", "id"})
        if (!row[key].isNilOrNull()) return row[key];
    return row["headers"]["id"];
}

// The seed row's value of a column: its member, else "data".<column>.
fnd::Value rtSeedValue(const fnd::Value& row, const std::string& column) {
    // A member that is present wins even when its value is null; "data" is consulted only when the
    // row has no such key.
    if (row.isDictionary() && row.dictionary().count(column)) return row[column];
    return row["data"][column];
}

}  // namespace

using RTFunction = TQMSearchResultsRTFunction;

RTFunction::Ptr RTFunction::initWithWithParams(const fnd::Dictionary& params, const std::string& functionId,
                                               const std::string& itemType, const std::optional<std::string>& orderedBy,
                                               bool ascending, std::int64_t maxResults, bool faultBlocks,
                                               std::shared_ptr<TQMDataManager> store) {
    auto results =
        Ptr(new RTFunction(store ? std::move(store) : TQMDataManager::installedOrSharedInstance()));
    results->postParams_ = params;
    results->itemType_ = itemType;
    results->faultBlocks_ = faultBlocks;
    results->schema_ = results->store_->itemSchemaByNameForItemType(itemType);
    auto& url = results->urlParams_;
    if (!itemType.empty()) url.insert_or_assign("responseType", fnd::Value(itemType));
    url.insert_or_assign("cached", fnd::Value("false"));
    if (!functionId.empty()) url.insert_or_assign("function", fnd::Value(functionId));
    if (orderedBy && !orderedBy->empty()) url.insert_or_assign("sortBy", fnd::Value(*orderedBy));
    url.insert_or_assign("sortOrder", fnd::Value(ascending ? "Ascending" : "Descending"));
    // maxResults is the size of one page, not a limit on the whole list. Zero or a negative value
    // selects the default.
    results->maxResults_ = maxResults > 0 ? maxResults : kDefaultMaxResults;
    results->pageSize_ = static_cast<int>(results->maxResults_);
    url.insert_or_assign("pageSize", fnd::Value(std::to_string(results->maxResults_)));
    // Page -1 read forward means target page 0, which needs no seed row. This comes last because
    // the fetch reads the fields set above and calls shared_from_this, which needs the shared
    // pointer to exist already.
    results->fetchDataForPage(-1, true);
    return results;
}

std::string RTFunction::selectCore() const {
    std::lock_guard lock(mutex_);
    return selectCore_;
}

void RTFunction::setSelectCore(std::string text) {
    std::lock_guard lock(mutex_);
    selectCore_ = std::move(text);
}

std::int64_t RTFunction::maxPageRequested() const {
    std::lock_guard lock(mutex_);
    return maxPageRequested_;
}

bool RTFunction::didReceiveLastPage() const {
    std::lock_guard lock(mutex_);
    return didReceiveLastPage_;
}

// Looks the record up without creating one, unlike recordFor, so asking about a page leaves the
// map as it was.
TQMPageData::Ptr RTFunction::pageRecord(int page) const {
    std::lock_guard lock(mutex_);
    auto it = results_.find(page);
    return it == results_.end() ? nullptr : it->second;
}

// The caller must hold the mutex, since this may insert into the map.
TQMPageData::Ptr RTFunction::recordFor(int page) {
    auto& record = results_[page];
    if (!record) record = TQMPageData::stubForSection(0, page);
    return record;
}

std::int64_t RTFunction::numberOfRowsInSection(std::int64_t) const {
    std::lock_guard lock(mutex_);
    // Until the last page has answered, every page up to the highest requested one counts as full.
    // With 50 rows a page and pages 0 to 2 requested, that is 150; once page 2 ends the list with
    // 7 rows, it is 2 * 50 + 7 = 107.
    const std::int64_t m = maxPageRequested_, s = pageSize_;
    if (didReceiveLastPage_) {
        auto it = results_.find(static_cast<int>(m));
        if (it != results_.end() && it->second->responded())
            return m * s + static_cast<std::int64_t>(it->second->rowCount());
    }
    return (m + 1) * s;
}

// ---- Fetching.

void RTFunction::fetchDataForPage(int page, bool forward) {
    // The page argument is the one that supplies the seed row, not the one to fetch: page 2 read
    // forward asks for page 3, read backward for page 1.
    fnd::Dictionary body;
    int target = page + (forward ? 1 : -1);
    {
        std::lock_guard lock(mutex_);
        body = postParams_;  // each request its own copy
        // Paging keys in the caller's own parameters are removed first. Page 0 sets none of them
        // again, so a leftover lastId would make it start in the middle of the list.
        body.erase("maxResults");
        body.erase("lastId");
        body.erase("lastKey");
        body.erase("direction");
        const fnd::Value sortBy = urlParams_.count("sortBy") ? urlParams_.at("sortBy") : fnd::Value();
        if (!sortBy.isNil()) body.insert_or_assign("sortKey", sortBy);
        if (!(target == 0 && forward)) {
            auto it = results_.find(page);
            // The seed row alone, not a copy of the page.
            const std::size_t count = it != results_.end() ? it->second->rowCount() : 0;
            // Forward continues after the page's last row, backward before its first. With 50
            // rows, row 49 seeds the next page and row 0 the previous one.
            const fnd::Value seed = count == 0 ? fnd::Value() : it->second->rowAt(forward ? count - 1 : 0);
            if (seed.isNil()) {
                TQLog("no seed row in page %d for page %d", page, target);
                // Returning here leaves the target unclaimed, so a later row access can still ask
                // for it.
                return;
            }
            // lastId carries the seed's value in the sort column, and lastKey carries the row's
            // id.
            body.insert_or_assign("lastId", stringValueForValue(rtSeedValue(seed, sortBy.stringValue())));
            body.insert_or_assign("lastKey", rtSeedId(seed));
            if (!forward) body.insert_or_assign("direction", fnd::Value("backward"));
        }
    }
    executeFunctionCallForPage(target, body);
}

void RTFunction::executeFunctionCallForPage(int page, const fnd::Dictionary& body) {
    {
        // Checking and setting the requested mark under one lock lets just one of several
        // concurrent callers send the page. The mark stays set after a success and is cleared by a
        // failure or by cleanUpDataForPage.
        std::lock_guard lock(mutex_);
        auto record = recordFor(page);
        if (record->requested()) return;
        if (!record->backoffElapsed()) {
            TQLog("page %d failed and waits before it is asked for again", page);
            return;
        }
        record->setRequested(true);
        // The highest page only rises, so fetching an earlier page again does not shrink the row
        // count.
        maxPageRequested_ = std::max<std::int64_t>(maxPageRequested_, page);
    }
    std::weak_ptr<RTFunction> weak = std::static_pointer_cast<RTFunction>(shared_from_this());
    performOnlineFunctionCallWithRetry(0, body,
                                       [weak, page](bool ok, const std::optional<fnd::Error>& error,
                                                    const fnd::Value& reply) {
                                           auto self = weak.lock();
                                           if (!self) return;
                                           if (ok)
                                               self->pageReturned(page, reply);
                                           else
                                               self->pageFailed(page, error.value_or(fnd::Error("", 0)));
                                       });
}

// Both early refusals are posted to the store's callback queue instead of calling the completion
// directly, so the caller never gets its answer before this method returns.
void RTFunction::performOnlineFunctionCallWithRetry(int, const fnd::Dictionary& body, CallCompletion completion) {
    const auto callbacks = store_->asyncCallbackQueue();
    if (!net::Reachability::forInternetConnection()->isReachable()) {
        callbacks->async([completion] {
            if (completion)
                completion(false, fnd::Error("", 0, fnd::Dictionary{{"reason", fnd::Value("NotReachable")}}),
                           fnd::Value());
        });
        return;
    }
    fnd::Dictionary urlParams;
    {
        std::lock_guard lock(mutex_);
        // The parameters are copied so that the URL is built without holding the mutex.
        urlParams = urlParams_;
    }
    const std::string url =
        store_->retrieveServerURL() + "/tz/api/data/query?" + store_->constructURLStringWithParams(urlParams);
    const std::string token = fnd::UserDefaults::standard().stringForKey("zelmoreLoginToken").value_or("");
    // This check comes before the request is created, so a token is not sent to a URL that the
    // policy refuses. The page then fails like any other and can be asked for again later.
    if (!token.empty() && !credentialsMayGoTo(url)) {
        callbacks->async([completion] {
            if (completion) completion(false, credentialsRefusedError(), fnd::Value());
        });
        return;
    }
    auto request = net::HttpRequest::create(url, "POST");
    request->setHeader("Authorization", "Bearer " + token);
    request->setHeader("Content-Type", "application/json");
    request->setTimeoutSeconds(kTimeoutSeconds);
    // The endpoint is sent an array holding the one parameter dictionary, not the bare dictionary.
    request->setJsonBody(
        TQMJsonSerialization::serializeJsonObjectToData(fnd::Value(fnd::Array{fnd::Value(body)})).value_or(fnd::Data{}));
    request->setExecutor(callbacks);
    // Success here means only that a response came; its status is not examined. pageReturned
    // decides from the body, where anything but an array is a failure.
    request->onFinished([completion](const net::HttpResponse& response) {
        if (completion) completion(true, std::nullopt, TQMJsonSerialization::parseJsonData(response.body));
    });
    request->onFailed([completion](const fnd::Error& error) {
        if (completion) completion(false, error, fnd::Value());
    });
    request->startAsync();
}

void RTFunction::pageReturned(int page, const fnd::Value& reply) {
    if (!reply.isArray()) {
        // Not JSON, or JSON but no rows: an error reply, never an empty last page.
        TQLog("Error Requesting Page: %@", reply);
        pageFailed(page, fnd::Error("", 0, fnd::Dictionary{{"result", reply.isNil() ? fnd::Value::null() : reply}}));
        return;
    }
    const fnd::Array& rows = reply.array();
    TQLog("received data for page %d count %d", page, static_cast<int>(rows.size()));
    {
        std::lock_guard lock(mutex_);
        // A page that repeats the page before it, which it was asked to move
        // past, ends the result: the server is not moving on, and asking
        // again would walk on for ever while the rows read grow.
        auto before = results_.find(page - 1);
        // Compared by content with the page before. An empty reply needs no comparison, because it
        // is short and ends the list anyway.
        const bool repeated = page > 0 && !rows.empty() && before != results_.end() &&
                              before->second->responded() && before->second->data() == rows;
        auto record = recordFor(page);
        // A repeated page is stored empty, so its rows are not listed twice and the row count
        // stays right.
        record->setData(repeated ? fnd::Array{} : rows);
        record->setResponded(true);
        record->recordSuccess();
        // A full page cannot tell whether more follow. With 100 rows and 50 a page, pages 0 and 1
        // are both full, and page 2 comes back empty and ends the list at 2 * 50 + 0 = 100.
        if (repeated || static_cast<int>(rows.size()) < pageSize_) didReceiveLastPage_ = true;
    }
    // Reported outside the locked block, so that listeners do not run while the mutex is held.
    reportNewRows();
}

void RTFunction::pageFailed(int page, const fnd::Error& error) {
    {
        std::lock_guard lock(mutex_);
        auto record = recordFor(page);
        // Clearing the mark makes the page askable again, while the recorded failure makes
        // executeFunctionCallForPage hold back until the back-off has passed. maxPageRequested_ is
        // not lowered, so the page's rows stay in the count and reading one can trigger the retry.
        record->setRequested(false);
        record->recordFailure();
    }
    reportFetchError(error);
}

void RTFunction::reportFetchError(const fnd::Error& error) {
    // The first page is asked for before anyone can be the delegate: a
    // failure nobody heard is kept for the next one.
    deliverFetchError(error);
}

// Says whether the neighbour in the reading direction should be fetched. The page itself must have
// answered, because one of its rows is the seed. Back-off is not looked at here;
// executeFunctionCallForPage checks it.
bool RTFunction::shouldFetchMoreData(int page, bool forward) const {
    std::lock_guard lock(mutex_);
    if (page == 0 && !forward) return false;
    if (forward && didReceiveLastPage_) return false;
    auto target = results_.find(page + (forward ? 1 : -1));
    if (target != results_.end() && target->second->requested()) return false;
    auto own = results_.find(page);
    return own != results_.end() && own->second->responded();
}

void RTFunction::cleanUpDataForPage(int page) {
    std::lock_guard lock(mutex_);
    if (maxPageRequested_ < 0) return;
    for (int i = 0; i <= maxPageRequested_; ++i) {
        auto it = results_.find(i);
        // The distance is counted in pages and compared with pageSize_. At 50, moving to page 51
        // drops page 0 (51 > 50) but keeps page 1 (50). Pages still waiting for a reply are left
        // alone.
        if (std::abs(page - i) > pageSize_ && it != results_.end() && it->second->responded()) {
            TQLog("discarding page data for page %d", i);
            it->second->setData(std::nullopt);
            // Clearing both marks lets the dropped page be fetched again, and keeps it from being
            // used as a seed while it has no rows.
            it->second->setRequested(false);
            it->second->setResponded(false);
        }
    }
}

// ---- Rows.

fnd::Value RTFunction::itemForRowAtIndexPath(const fnd::IndexPath& path) {
    const int n = static_cast<int>(path.row());
    // With 50 rows a page, row 120 lies in page 2, at place 120 - 50 * 2 = 20.
    const int page = n / pageSize_;
    std::optional<std::pair<int, bool>> fetch;
    fnd::Value row;
    {
        std::lock_guard lock(mutex_);
        if (page != lastPage_) cleanUpDataForPage(page);
        // The direction comes from comparing with the row read last, so the first read, or reading
        // the same row again, asks for no neighbour.
        if (lastIndexPath_) {
            const int last = static_cast<int>(lastIndexPath_->row());
            if (n > last && shouldFetchMoreData(page, true))
                fetch = std::make_pair(page, true);
            else if (n < last && shouldFetchMoreData(page, false))
                fetch = std::make_pair(page, false);
        }
        // A failed page is asked for again once its back-off has passed, from
        // whichever neighbour can seed it.
        auto own = results_.find(page);
        if (!fetch && own != results_.end() && own->second->failures() > 0 && !own->second->requested() &&
            own->second->backoffElapsed()) {
            // The pair names the seeding page and the direction, so both (page - 1, true) and
            // (page + 1, false) fetch this page. Page 0 starts from -1 and needs no neighbour. If
            // neither neighbour has answered, nothing is sent now.
            auto before = results_.find(page - 1), after = results_.find(page + 1);
            if (page == 0)
                fetch = std::make_pair(-1, true);
            else if (before != results_.end() && before->second->responded())
                fetch = std::make_pair(page - 1, true);
            else if (after != results_.end() && after->second->responded())
                fetch = std::make_pair(page + 1, false);
        }
        lastPage_ = page;
        lastIndexPath_ = path;
        // One row, not a copy of the page: a list asks for every row.
        if (own != results_.end() && own->second->responded())
            row = own->second->rowAt(static_cast<std::size_t>(n - pageSize_ * page));
    }
    if (fetch) {
        auto self = std::static_pointer_cast<RTFunction>(shared_from_this());
        const int from = fetch->first;
        const bool forward = fetch->second;
        // Runs off the caller's thread and after the lock is released. The strong pointer keeps
        // the result alive until the work has run.
        fnd::DispatchQueue::global()->async([self, from, forward] { self->fetchDataForPage(from, forward); });
    }
    return row;
}

ItemPtr RTFunction::objectForRowAtIndexPath(const fnd::IndexPath& path) {
    const fnd::Value row = itemForRowAtIndexPath(path);
    // Null covers a row whose page has not arrived as well as a type without a schema, so a caller
    // cannot tell the two apart.
    if (!row.isDictionary() || !schema_) return nullptr;
    auto item = store_->itemInstanceForItemSchema(schema_);
    if (!item) return nullptr;
    item->setDataFromDictionary(row.dictionary(), row.dictionary().count("headers") != 0, true);
    item->setItemSource(1);
    return item;
}

// Used for the seed's sort value, so that a date goes into the JSON body as GMT text.
fnd::Value RTFunction::stringValueForValue(const fnd::Value& value) {
    if (value.isDate()) return TQMDateFunctions::dateInGMTWithTime(value);
    return value;
}

}  // namespace tq::results
