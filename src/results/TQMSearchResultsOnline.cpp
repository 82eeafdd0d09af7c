#include "results/TQMSearchResultsOnline.h"

#include <algorithm>

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Json.h"
#include "net/HttpRequest.h"
#include "statements/TQMQueryFilter.h"
#include "store/InternetReachability.h"
#include "store/TQMDataManager.h"

namespace tq::results {

namespace {

const std::shared_ptr<fnd::DispatchQueue>& onlineReplyQueue() {
    static const auto queue = fnd::DispatchQueue::serial("com.tarvexlabs.tq.onlineQuery");
    return queue;
}

fnd::Dictionary reasonData(const std::string& reason) {
    fnd::Dictionary data;
    data["reason"] = fnd::Value(reason);
    return data;
}

fnd::Error fetchErrorWithReason(const std::string& reason) {
    return fnd::Error("", 0, reasonData(reason));
}

bool asksToWait(const fnd::Value& element) {
    const std::string reason = element["reason"].stringValue();
    return (element["status"].stringValue() == "NoResult" && reason == "NoCachedData") ||
           reason == "RefreshIntervalElapsed";
}

bool bringsRows(const fnd::Value& element) {
    for (const char* key : {"tableData", "items"}) {
        const fnd::Value& rows = element[key];
        if (rows.isArray() && rows.count() > 0) return true;
    }
    return false;
}

// A final answer (not a wait) that is no result: "NoResult" (a system error
// and any other reason), or one without rows that does not end the result.
// Nothing more will come of it, so its readers must hear it as a failure.
std::optional<fnd::Error> failureOfAnswer(const fnd::Value& element) {
    const bool noResult = element["status"].stringValue() == "NoResult";
    if (!noResult && (bringsRows(element) || element["last"].boolValue())) return std::nullopt;
    std::string reason = element["reason"].stringValue();
    if (!noResult || reason.empty()) reason = noResult ? "SystemError" : "NoData";
    fnd::Dictionary info = reasonData(reason);
    if (element["message"].isString()) info["message"] = element["message"];
    return fnd::Error("", 0, std::move(info));
}

}  // namespace

std::shared_ptr<TQMSearchResultsOnline> TQMSearchResultsOnline::initWithWithParams(
    std::optional<fnd::Dictionary> params, std::optional<std::string> functionId,
    std::shared_ptr<TQMQueryFilter> queryFilter, std::string itemType, std::optional<std::string> orderedBy,
    bool ascending, std::int64_t maxResults, bool faultBlocks, std::shared_ptr<TQMDataManager> dataManager,
    Handlers handlers) {
    auto results = std::make_shared<TQMSearchResultsOnline>();
    results->params_ = std::move(params);
    results->itemType_ = std::move(itemType);
    results->faultBlocks_ = faultBlocks;
    results->manager_ = dataManager;
    if (maxResults >= 1) results->maxResults_ = maxResults;
    if (handlers.delegate) results->setDelegate(handlers.delegate);
    results->didFetchInitialData_ = std::move(handlers.didFetchInitialData);
    results->searchResultsDidAddNewRowsHandler_ = std::move(handlers.searchResultsDidAddNewRowsHandler);
    results->fetchErrorHandler_ = std::move(handlers.fetchErrorHandler);

    fnd::Dictionary urlParams;
    urlParams["responseType"] = fnd::Value(results->itemType_);
    urlParams["cached"] = fnd::Value("false");
    if (functionId) urlParams["function"] = fnd::Value(*functionId);
    if (queryFilter) urlParams["filters"] = fnd::Value(std::static_pointer_cast<fnd::Object>(queryFilter));
    if (orderedBy) {
        urlParams["sortBy"] = fnd::Value(*orderedBy);
        urlParams["sortOrder"] = fnd::Value(ascending ? "Ascending" : "Descending");
    }
    urlParams["maxResults"] = fnd::Value(std::to_string(results->maxResults_));
    urlParams["pageSize"] = fnd::Value(std::to_string(kPageSize));
    if (handlers.created) handlers.created(results);

    // The exchange holds the result set until its callback has run.
    results->performOnlineRequestWithUrlParams(
        urlParams, 1, [results](const std::optional<fnd::Error>&, const fnd::Value& element) {
            if (element.isDictionary()) results->initResults(element);
            ResultsHandler fetched;
            {
                std::lock_guard lock(results->mutex_);
                fetched = results->didFetchInitialData_;
            }
            if (fetched) fetched(results);
        });
    return results;
}

void TQMSearchResultsOnline::tellDelegateState(std::int64_t state, const fnd::Dictionary& data, int attempt) {
    // Kept for a delegate set later when none hears it now.
    reportStateChange(state, data, attempt);
}

void TQMSearchResultsOnline::tellFetchError(const fnd::Error& error) {
    // Kept for a delegate set later when none hears it now.
    deliverFetchError(error);
}

void TQMSearchResultsOnline::performOnlineRequestWithUrlParams(const fnd::Dictionary& urlParams, int attempt,
                                                               ReplyHandler reply,
                                                               std::function<void()> ended) {
    auto self = std::static_pointer_cast<TQMSearchResultsOnline>(shared_from_this());
    const auto manager = manager_.lock();
    const auto callbackQueue = manager ? manager->asyncCallbackQueue() : fnd::DispatchQueue::global();
    // A fetch that ends without rows: the delegate hears the state (when
    // there is one) and the error, and the exchange is over.
    auto endWithoutRows = [self, callbackQueue, attempt, ended](std::optional<fnd::Dictionary> state,
                                                                const fnd::Error& error) {
        // The exchange is over before anyone hears of it, so a listener may
        // ask again at once.
        callbackQueue->async([self, state, error, attempt, ended] {
            if (ended) ended();
            if (state) self->tellDelegateState(-1, *state, attempt);
            self->tellFetchError(error);
        });
    };

    const auto reachability = reachabilityForInternetConnection();
    if (!manager || !reachability->isReachable()) {
        TQLog("Online Query not reachable");
        endWithoutRows(reasonData("NotReachable"), fetchErrorWithReason("NotReachable"));
        return;
    }
    const std::string base = manager->retrieveServerURL();
    const auto sync = SyncServices::shared();
    const auto token = sync ? sync->loginToken() : std::nullopt;
    if (base.empty()) {
        TQLog("Online Query without server address");
        endWithoutRows(std::nullopt, fetchErrorWithReason("NoServer"));
        return;
    }
    const std::string url = base + "/tz/api/data/query?" + manager->constructURLStringWithParams(urlParams);
    if (token && !token->empty() && !credentialsMayGoTo(url)) {
        endWithoutRows(std::nullopt, credentialsRefusedError());
        return;
    }
    auto request = net::HttpRequest::create(url, "POST");
    if (token && !token->empty()) request->setHeader("Authorization", "Bearer " + *token);
    request->setHeader("Content-Type", "application/json");
    if (params_) {
        const auto body = fnd::Json::write(fnd::Value(fnd::Array{fnd::Value(*params_)}));
        if (body) request->setJsonBody(fnd::Data(body->begin(), body->end()));
    }
    request->setTimeoutSeconds(kRequestTimeoutSeconds);
    request->setExecutor(onlineReplyQueue());

    request->onFinished([self, urlParams, attempt, reply, ended, callbackQueue,
                         endWithoutRows](const net::HttpResponse& response) {
        const fnd::Value parsed = fnd::Json::parse(std::string(response.body.begin(), response.body.end()));
        if (parsed.isNil()) {
            fnd::Dictionary state = reasonData("SystemError");
            state["message"] = fnd::Value("Server returned no data.");
            endWithoutRows(state, fetchErrorWithReason("SystemError"));
            return;
        }
        if (!parsed.isArray() || parsed.count() == 0 || !parsed[0].isDictionary()) {
            TQLog("Online Query returned no rows (%lu bytes)",
                  static_cast<unsigned long>(response.body.size()));
            endWithoutRows(std::nullopt, fetchErrorWithReason("NoData"));
            return;
        }
        const fnd::Value element = parsed[0];
        if (element["reason"].stringValue() == "SystemError") {
            ErrorTextHandler handler;
            {
                std::lock_guard lock(self->mutex_);
                handler = self->fetchErrorHandler_;
            }
            if (handler) handler(element["message"].stringValue());
        }
        if (!asksToWait(element)) {
            TQLog("Online Query Returned %@ Results", fnd::Value(static_cast<long long>(parsed.count())));
            const auto failure = failureOfAnswer(element);
            callbackQueue->async([self, element, attempt, reply, ended, failure] {
                self->tellDelegateState(-1, element.dictionary(), attempt);
                if (reply) reply(std::nullopt, element);
                if (ended) ended();
                // Told after the reply has kept what the answer held, so a
                // reader ending on it has every row there is.
                if (failure) self->tellFetchError(*failure);
            });
            return;
        }
        if (attempt + 1 > kMaxAttempts) {
            // Waiting given up: the waiting reply is the answer, without rows.
            callbackQueue->async([self, element, reply, ended] {
                if (reply) reply(std::nullopt, element);
                if (ended) ended();
                self->tellFetchError(fetchErrorWithReason(element["reason"].stringValue()));
            });
            return;
        }
        const std::int64_t hint = element["retryHint"].isNumber() ? element["retryHint"].integerValue() : 0;
        const double delay = static_cast<double>(std::clamp<std::int64_t>(hint, 500, 10000)) / 1000.0;
        TQLog("Online Query Retrying: %@", element["reason"]);
        const auto manager = self->manager_.lock();
        const auto onlineQueue = manager ? manager->asyncOnlineQueue() : fnd::DispatchQueue::global();
        std::weak_ptr<TQMSearchResultsOnline> weak = self;
        onlineQueue->after(delay, [weak, urlParams, attempt, reply, ended] {
            if (const auto results = weak.lock()) {
                results->performOnlineRequestWithUrlParams(urlParams, attempt + 1, reply, ended);
            } else if (ended) {
                ended();
            }
        });
        // Told once the retry is on the clock, so whoever hears it may move the clock on.
        callbackQueue->async(
            [self, element, attempt] { self->tellDelegateState(attempt, element.dictionary(), attempt); });
    });
    request->onFailed([self, reply, ended, callbackQueue, attempt](const fnd::Error& error) {
        TQLog("Online Query Error: %@", fnd::Value(error.localizedDescription()));
        callbackQueue->async([self, reply, ended, attempt, error] {
            ErrorTextHandler handler;
            {
                std::lock_guard lock(self->mutex_);
                handler = self->fetchErrorHandler_;
            }
            if (reply) reply(error, fnd::Value());
            if (ended) ended();
            if (handler) handler(error.localizedDescription());
            self->tellDelegateState(attempt, reasonData("ConnectionFailure"), attempt);
            self->tellFetchError(error);
        });
    });
    request->startAsync();
}

void TQMSearchResultsOnline::initResults(const fnd::Value& element) {
    {
        std::lock_guard lock(mutex_);
        didReceiveLastPage_ = element["last"].boolValue();
        lastQueryId_ = element["queryId"].stringValue();
        lastKey_ = element["lastKey"];
        if (element.contains("firstKey"))
            keyTracker_[0] = {element["firstKey"].integerValue(), element["lastKey"].integerValue()};
        timeStamp_ = element["timestamp"].isNumber() ? element["timestamp"].doubleValue() / 1000.0 : 0;
    }
    // A complete answer without rows is an answer too: a reader waiting for
    // the rows hears that there are none.
    const bool stored = storePage(element, 0);
    if (stored || didReceiveLastPage()) notifyNewRows();
}

bool TQMSearchResultsOnline::storePage(const fnd::Value& element, std::int64_t page) {
    bool stored = false;
    if (element["tableData"].isArray()) stored = storeRows(element["tableData"].array(), page) || stored;
    if (element["items"].isArray()) stored = storeRows(element["items"].array(), page) || stored;
    return stored;
}

void TQMSearchResultsOnline::addResultsToDataSet(const fnd::Array& rows, std::int64_t page) {
    if (storeRows(rows, page)) notifyNewRows();
}

bool TQMSearchResultsOnline::storeRows(const fnd::Array& rows, std::int64_t page) {
    const auto manager = manager_.lock();
    const auto schema = manager ? manager->itemSchemaByNameForItemType(itemType_) : nullptr;
    Items items;
    items.reserve(rows.size());
    for (const auto& row : rows) {
        if (!row.isDictionary()) continue;
        ItemPtr item;
        if (row.contains("data")) {
            const fnd::Value& headers = row["headers"];
            item = TQMItem::initWithType(
                itemType_, row["data"].dictionary(),
                headers.isDictionary() ? std::optional<fnd::Dictionary>(headers.dictionary()) : std::nullopt);
        } else if (schema) {
            // A flat row: its "h_" members are the header, the rest the fields.
            item = manager->itemInstanceForItemSchema(schema, row.dictionary(), true, true);
        }
        if (!item) {
            TQLog("Online Query skipped a row of type %@ without a schema", fnd::Value(itemType_));
            continue;
        }
        items.push_back(std::move(item));
    }
    if (rows.empty()) return false;
    std::lock_guard lock(mutex_);
    rowsPerPage_[page] = static_cast<std::int64_t>(items.size());
    resultSetByPage_[page] = std::move(items);
    highestPage_ = std::max(highestPage_, page);
    return true;
}

void TQMSearchResultsOnline::notifyNewRows() {
    ResultsHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = searchResultsDidAddNewRowsHandler_;
    }
    auto self = std::static_pointer_cast<TQMSearchResultsOnline>(shared_from_this());
    if (handler) handler(self);
    reportNewRows();
}

std::int64_t TQMSearchResultsOnline::count() const {
    std::lock_guard lock(mutex_);
    std::int64_t total = 0;
    for (const auto& [page, rows] : rowsPerPage_) total += rows;
    return total;
}

std::int64_t TQMSearchResultsOnline::numberOfRowsInSection(std::int64_t section) const {
    return section == 0 ? count() : 0;
}

Items TQMSearchResultsOnline::items() const {
    std::lock_guard lock(mutex_);
    Items out;
    for (const auto& [page, rows] : resultSetByPage_) out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

bool TQMSearchResultsOnline::didReceiveLastPage() const {
    std::lock_guard lock(mutex_);
    return didReceiveLastPage_;
}

std::string TQMSearchResultsOnline::lastQueryId() const {
    std::lock_guard lock(mutex_);
    return lastQueryId_;
}

fnd::Value TQMSearchResultsOnline::lastKey() const {
    std::lock_guard lock(mutex_);
    return lastKey_;
}

std::int64_t TQMSearchResultsOnline::currentPage() const {
    std::lock_guard lock(mutex_);
    return currentPage_;
}

bool TQMSearchResultsOnline::didViewLastPage() const {
    std::lock_guard lock(mutex_);
    return didViewLastPage_;
}

double TQMSearchResultsOnline::timeStamp() const {
    std::lock_guard lock(mutex_);
    return timeStamp_;
}

void TQMSearchResultsOnline::setFetchErrorHandler(ErrorTextHandler handler) {
    std::lock_guard lock(mutex_);
    fetchErrorHandler_ = std::move(handler);
}

void TQMSearchResultsOnline::setSearchResultsDidAddNewRowsHandler(ResultsHandler handler) {
    std::lock_guard lock(mutex_);
    searchResultsDidAddNewRowsHandler_ = std::move(handler);
}

bool TQMSearchResultsOnline::pageHoldsRows(std::int64_t page) const {
    const auto found = resultSetByPage_.find(page);
    return found != resultSetByPage_.end() && !found->second.empty();
}

// The page a row access on `page` fills: the row's own page when it is
// missing or emptied, else its neighbour in the direction of the scroll.
std::int64_t TQMSearchResultsOnline::targetPage(std::int64_t page, bool forward) const {
    if (!pageHoldsRows(page) && page > 0 && (forward || page < highestPage_)) return page;
    return forward ? page + 1 : page - 1;
}

bool TQMSearchResultsOnline::shouldFetchDataForPage(std::int64_t page, bool forward) const {
    std::lock_guard lock(mutex_);
    if (dataRetrivalInBG_.load()) return false;
    const std::int64_t target = targetPage(page, forward);
    if (target < 0 || pageHoldsRows(target)) return false;
    // A page received before may always be refilled; beyond the highest page
    // received, only until the last page has come.
    if (target <= highestPage_) return true;
    return forward && !didReceiveLastPage_;
}

void TQMSearchResultsOnline::cleanUpDataForPage(std::int64_t page) {
    std::lock_guard lock(mutex_);
    for (auto& [index, rows] : resultSetByPage_) {
        if (index < page - 1 || index > page + 1) rows.clear();
    }
}

ItemPtr TQMSearchResultsOnline::objectForRowAtIndexPath(const fnd::IndexPath& path) {
    const auto n = static_cast<std::int64_t>(path.row());
    const std::int64_t page = n / kPageSize;
    std::optional<std::pair<std::int64_t, bool>> fetch;  // (target page, forward)
    ItemPtr item;
    {
        std::lock_guard lock(mutex_);
        currentPage_ = page;
        if (shouldCleanUpData_) {
            cleanUpDataForPage(page);
            shouldCleanUpData_ = false;
        }
        std::int64_t held = 0;
        for (const auto& [index, rows] : resultSetByPage_) held += static_cast<std::int64_t>(rows.size());
        // A short first result counts as complete even when the server did not say so.
        if (held < kPageSize && page == lastPageLoaded_ && !didReceiveLastPage_ && highestPage_ >= 0) {
            didReceiveLastPage_ = true;
        } else {
            didViewLastPage_ = page == lastPageLoaded_ && didReceiveLastPage_;
        }
        if (lastIndexPath_) {
            const auto last = static_cast<std::int64_t>(lastIndexPath_->row());
            for (const bool forward : {true, false}) {
                if ((forward ? n > last : n < last) && shouldFetchDataForPage(page, forward)) {
                    bool idle = false;
                    if (dataRetrivalInBG_.compare_exchange_strong(idle, true))
                        fetch = std::make_pair(targetPage(page, forward), forward);
                    break;
                }
            }
        }
        const auto found = resultSetByPage_.find(page);
        if (found != resultSetByPage_.end()) {
            const std::int64_t index = n - kPageSize * page;
            if (index < static_cast<std::int64_t>(found->second.size())) {
                item = found->second[static_cast<std::size_t>(index)];
                lastIndexPath_ = path;
            }
        }
    }
    if (fetch) {
        auto self = std::static_pointer_cast<TQMSearchResultsOnline>(shared_from_this());
        const auto [target, forward] = *fetch;
        fnd::DispatchQueue::global()->async(
            [self, target = target, forward = forward] { self->requestPage(target, forward); });
    }
    return item;
}

void TQMSearchResultsOnline::requestPage(std::int64_t target, bool forward) {
    fnd::Dictionary urlParams;
    {
        std::lock_guard lock(mutex_);
        urlParams["queryId"] = fnd::Value(lastQueryId_);
        urlParams["maxResults"] = fnd::Value(std::to_string(maxResults_));
        urlParams["pageSize"] = fnd::Value(std::to_string(kPageSize));
        const auto source = keyTracker_.find(forward ? target - 1 : target + 1);
        if (forward && (source != keyTracker_.end() || target == 0)) {
            const std::int64_t key = source == keyTracker_.end() ? 0 : source->second.second;
            urlParams["startWith"] = fnd::Value(std::to_string(key + 1));
        } else if (!forward && source != keyTracker_.end()) {
            urlParams["endWith"] = fnd::Value(std::to_string(source->second.first - 1));
        } else {
            // No key bounds the page: asking would fill it with other rows.
            TQLog("Online Query has no key next to page %@", fnd::Value(static_cast<long long>(target)));
            dataRetrivalInBG_ = false;
            return;
        }
    }
    auto self = std::static_pointer_cast<TQMSearchResultsOnline>(shared_from_this());
    // The flag belongs to this request: cleared once, by the reply or, when
    // no reply comes, by the end of the exchange.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    performOnlineRequestWithUrlParams(
        urlParams, 0,
        [self, target, forward, answered](const std::optional<fnd::Error>&, const fnd::Value& element) {
            answered->store(true);
            if (!element.isDictionary() || !element.contains("items")) {
                self->dataRetrivalInBG_ = false;
                // A page reply without "items" is no page. Its readers hear
                // so also when the answer is not a failure otherwise (it says
                // it is the last, or holds its rows as "tableData" only):
                // nothing more will come of this request.
                if (element.isDictionary() && !failureOfAnswer(element))
                    self->tellFetchError(fetchErrorWithReason("NoData"));
                return;
            }
            bool repeated = false;
            {
                std::lock_guard lock(self->mutex_);
                // A new page whose last key is not past the page before it
                // repeats what it was asked to move past: the server is not
                // moving on, so the result ends there rather than asking
                // again for ever while the rows read grow.
                const auto before = self->keyTracker_.find(target - 1);
                repeated = forward && target > self->highestPage_ && element.contains("lastKey") &&
                           before != self->keyTracker_.end() &&
                           element["lastKey"].integerValue() <= before->second.second;
                if (repeated) {
                    self->didReceiveLastPage_ = true;
                    self->dataRetrivalInBG_ = false;
                }
            }
            if (repeated) {
                TQLog("Online Query repeated the page before page %@; taken as the last",
                      fnd::Value(static_cast<long long>(target)));
                self->notifyNewRows();  // a walk waiting for this page ends
                return;
            }
            bool stored = false;
            bool last = false;
            {
                std::lock_guard lock(self->mutex_);
                // A page refilled below the highest one received does not
                // change whether the last page has come.
                if (forward && target >= self->highestPage_) {
                    self->didReceiveLastPage_ = element["last"].boolValue();
                    self->lastKey_ = element["lastKey"];
                }
                if (element.contains("firstKey"))
                    self->keyTracker_[target] = {element["firstKey"].integerValue(),
                                                 element["lastKey"].integerValue()};
                self->shouldCleanUpData_ = true;
                stored = self->storePage(element, target);
                last = self->didReceiveLastPage_;
                // Free for the next request once the rows are in and before
                // they are told, so a reader that goes on at once can ask
                // for the page after.
                self->dataRetrivalInBG_ = false;
            }
            // A last page without rows ends the result: a walk waiting for
            // it hears so.
            if (stored || last) self->notifyNewRows();
        },
        [self, answered] {
            if (!answered->load()) self->dataRetrivalInBG_ = false;
        });
}

}  // namespace tq::results
