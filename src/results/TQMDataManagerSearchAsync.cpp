/*
 * Runs searches and online requests for a store, mostly without blocking the caller, and hands the
 * outcome to a completion. Local searches go to the store's background queue; function items are
 * resolved into parameters for online result lists; other calls are HTTP requests for redirects,
 * queries, documents and an outside service. Document downloads share one job object that passes
 * from attempt to attempt, is tied to the login it began under, and ends on the main queue with a
 * file path or nothing. Several entry points return quietly when an input is missing, and then the
 * completion is not called.
 */
#include "core/CredentialPolicy.h"
#include "results/TQMDataManagerSearchAsync.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Base64.h"
#include "foundation/Console.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "net/HttpRequest.h"
#include "results/TQMSearchResultsOnline.h"
#include "results/TQMSearchResultsRTFunction.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCLoginFence.h"

namespace tq::results {

namespace {

using Self = TQMDataManagerSearchAsync;

// An empty stored token counts as no token, so callers have one case to test and do not send a
// bearer header without a value.
std::optional<std::string> searchAsyncToken() {
    const auto sync = SyncServices::shared();
    auto token = sync ? sync->loginToken() : std::nullopt;
    if (token && token->empty()) return std::nullopt;
    return token;
}

// Adds the bearer header; false (and nothing added) when a token is held and
// the request's address may not carry it: the caller then sends nothing.
bool searchAsyncBearer(net::HttpRequest& request) {
    // The token is read once, and the same copy is checked and sent. Having no token is not a
    // refusal: the request then goes out without the header and the server decides.
    const auto token = searchAsyncToken();
    if (!token) return true;
    if (!credentialsMayGoTo(request.url())) return false;
    request.setHeader("Authorization", "Bearer " + *token);
    return true;
}

fnd::Data searchAsyncData(const std::string& text) { return fnd::Data(text.begin(), text.end()); }

// The function text resolved against the context and parsed (nil when it is
// not JSON).
fnd::Value searchAsyncFunctionJson(const TQMItemPtr& function, const std::shared_ptr<TQMContext>& context) {
    // Params are resolved on a copy, so the function item keeps its placeholders for the next
    // context. They are filled in as text before the parse, so the function text needs to be JSON
    // only once it is resolved.
    auto copy = TQMFunction::functionCopy(function);
    if (!copy) return {};
    const std::string text = copy->resolveParamsInJson(copy->functionText(), context);
    return TQMJsonSerialization::parseJsonString(fnd::Value(text));
}

std::string searchAsyncItemType(const TQMItemPtr& function) {
    return function ? function->valueForKey("itemType").stringValue() : std::string();
}

// What a function's JSON says about a query, in the form the two online result lists take. Keys
// that are absent leave the defaults: no params, no order, maxResults 0.
struct SearchAsyncQueryParts {
    std::optional<fnd::Dictionary> params;
    std::string functionId;
    std::optional<std::string> orderBy;
    std::int64_t maxResults = 0;
};

SearchAsyncQueryParts searchAsyncQueryParts(const fnd::Value& json, const std::optional<std::string>& orderBy) {
    SearchAsyncQueryParts parts;
    // Here postParams is an array, and only its first element is used, if that is a dictionary.
    // The redirect request below reads the same key as a plain dictionary.
    const fnd::Value& postParams = json["postParams"];
    if (postParams.isArray() && postParams.count() > 0 && postParams[0].isDictionary())
        parts.params = postParams[0].dictionary();
    parts.functionId = json["functionId"].stringValue();
    // The caller's order wins over the function's own. With orderBy empty and orderCol "name" the
    // order is "name"; with neither, it stays unset.
    if (orderBy && !orderBy->empty()) parts.orderBy = orderBy;
    else if (json["orderCol"].isString() && !json["orderCol"].string().empty()) parts.orderBy = json["orderCol"].string();
    const fnd::Value& max = json["maxResults"];
    // The limit may be written as a number or as text. Text is read up to the first character that
    // does not belong to a number: "50" gives 50, "12x" gives 12 and "abc" gives 0.
    if (max.isNumber()) parts.maxResults = max.integerValue();
    else if (max.isString()) parts.maxResults = std::strtoll(max.string().c_str(), nullptr, 10);
    return parts;
}

// The response headers for the console, secrets left out.
fnd::Dictionary searchAsyncRedactedHeaders(const net::HttpHeaders& headers) {
    fnd::Dictionary shown;
    for (const auto& [name, value] : headers.fields()) {
        std::string lower = name;
        for (auto& c : lower) c = static_cast<char>(fnd::text::asciiLower(c));
        std::string text = value;
        if (lower == "set-cookie" || lower == "cookie" || lower == "authorization") {
            text = "<redacted>";
        } else if (lower == "location") {
            // The path of a redirect is useful in a log, but its query may hold secrets: of
            // "/done?code=1" only "/done?" is shown, followed by the mark.
            const auto query = text.find('?');
            if (query != std::string::npos) text = text.substr(0, query + 1) + "<redacted>";
        }
        shown[name] = fnd::Value(text);
    }
    return shown;
}

// Runs a synchronous search on the store's background queue; the completion
// gets its result on the queue that made the call. The result travels beside
// the store's completion value, which holds only plain values.
void searchAsyncInBackground(const Self::Manager& manager, Self::SearchCompletion completion,
                             std::function<std::shared_ptr<TQMSearchResultsProtocol>()> search) {
    if (!manager) return;
    auto found = std::make_shared<std::shared_ptr<TQMSearchResultsProtocol>>();
    // The completion is the first argument and the work the second, though the work runs first.
    // The work fills found and only then does the completion read it, so the shared slot needs no
    // lock.
    manager->executeAsynchWithCompletionHandler(
        [found, completion = std::move(completion)](const fnd::Value&) {
            if (completion) completion(*found);
        },
        [found, search = std::move(search)] {
            *found = search();
            return fnd::Value();
        });
}

// One download attempt and, on failure, its retries.
struct SearchAsyncDownload {
    // Weak, so that a download waiting for its retry does not keep a closed store alive; the retry
    // path locks it again and gives up when it is gone.
    std::weak_ptr<TQMDataManager> manager;
    std::string url;
    std::string name;
    std::string extension;
    std::optional<std::string> body;  // the by-item form text
    Self::DownloadCompletion completion;
    // The login it is asked for under: no attempt goes out, and no document
    // is handed over, once that login has ended.
    std::uint64_t login = TZCLoginFence::current();
};

void searchAsyncDownloadAttempt(const std::shared_ptr<SearchAsyncDownload>& job, std::int32_t retryCount,
                                bool synchronous);

// The completion, told there is no document.
void searchAsyncDownloadNothing(const std::shared_ptr<SearchAsyncDownload>& job) {
    // Posted even when already on the main queue, so the completion does not run inside the call
    // that started the download.
    fnd::DispatchQueue::main()->async([job] {
        if (job->completion) job->completion(std::nullopt, job->url);
    });
}

// Decides between another attempt and giving up. retryCount is the number of retries already used,
// so with a limit of 3 and a start at 0 the counts 0 to 3 are tried, four attempts in all, before
// the completion is told there is nothing.
void searchAsyncDownloadFailed(const std::shared_ptr<SearchAsyncDownload>& job, std::int32_t retryCount,
                               const std::string& reason) {
    TQLog("Error with PDF Preview:%@", reason);
    auto giveUp = [job] {
        TQLog("didn't get any results back from online request!");
        searchAsyncDownloadNothing(job);
    };
    const auto manager = job->manager.lock();
    if (retryCount + 1 > Self::kDownloadMaxRetries || !manager || !TZCLoginFence::isCurrent(job->login))
        return giveUp();
    // The wait holds only the job, not the store, so the store is looked up again when the time is
    // over. Retries are asynchronous even when the first attempt was not.
    manager->asyncOnlineQueue()->after(Self::kDownloadRetryDelaySeconds, [job, retryCount, giveUp] {
        if (!job->manager.lock()) return giveUp();
        searchAsyncDownloadAttempt(job, retryCount + 1, false);
    });
}

// One post whose reply is written straight to a file in the cache folder. Success hands over the
// path; a bad status or a transport error removes the file and goes to searchAsyncDownloadFailed,
// which may call back here with a higher count.
void searchAsyncDownloadAttempt(const std::shared_ptr<SearchAsyncDownload>& job, std::int32_t retryCount,
                                bool synchronous) {
    const auto manager = job->manager.lock();
    const std::string path =
        Self::cacheDirectory() + "/" + Self::downloadFileName(job->name) + "." + job->extension;
    auto request = net::HttpRequest::create(job->url, "POST");
    // A retry of an ended login would carry the next one's token.
    if (!TZCLoginFence::isCurrent(job->login) || !searchAsyncBearer(*request)) return searchAsyncDownloadNothing(job);
    request->setHeader("Content-Type", "application/json");
    if (job->body) request->setJsonBody(searchAsyncData(*job->body));
    request->setTimeoutSeconds(Self::kDownloadTimeoutSeconds);
    request->downloadToFile(path);
    if (!synchronous && manager) request->setExecutor(manager->asyncOnlineQueue());
    request->onFinished([job, retryCount, path](const net::HttpResponse& response) {
        // The reply is already in the file when the status is tested, so an error page has to be
        // removed again. Each status outside 200 to 299 counts as a failed attempt and may be
        // retried, a 404 just like a 503.
        if (response.status < 200 || response.status > 299) {
            // An error page is not the document.
            fnd::Files::remove(path);
            return searchAsyncDownloadFailed(job, retryCount, "HTTP status " + std::to_string(response.status));
        }
        // The login is tested on the main queue, right before the hand-over, because it can end
        // while this block waits its turn.
        fnd::DispatchQueue::main()->async([job, path] {
            if (!TZCLoginFence::isCurrent(job->login)) {
                // Asked for by a login that has ended: not the next one's to see.
                fnd::Files::remove(path);
                TQLog("A document asked for under a login that has ended is thrown away");
                if (job->completion) job->completion(std::nullopt, job->url);
                return;
            }
            if (job->completion) job->completion(path, job->url);
        });
    });
    // A broken transfer may leave part of a file; it is removed first so that nothing takes it for
    // the document.
    request->onFailed([job, retryCount, path](const fnd::Error& error) {
        if (fnd::Files::exists(path)) fnd::Files::remove(path);
        searchAsyncDownloadFailed(job, retryCount, error.localizedDescription());
    });
    // A synchronous start holds the calling thread until this attempt is over; the retries it may
    // lead to run later on the store's online queue.
    if (synchronous) request->startSync();
    else request->startAsync();
}

// Serves both the cart share and the cart preview, which differ only in the endpoint name. Without
// a cart id, an endpoint or a store it returns quietly: no request goes out and the completion is
// not called.
void searchAsyncCartDownload(const Self::Manager& manager, const fnd::Value& cart, const char* endpointName,
                             Self::DownloadCompletion completion) {
    const fnd::Value& cartId = cart["cartId"];
    if (!cartId.isString() || cartId.string().empty()) return;
    const auto sync = SyncServices::shared();
    const auto endpoint = sync ? sync->endPointForName(endpointName) : std::nullopt;
    if (!endpoint || endpoint->empty() || !manager) return;
    fnd::Dictionary query;
    query["cartId"] = cartId;
    const std::string url = *endpoint + "?" + manager->constructURLStringWithParams(query);
    Self::createHTTPRequestForPreviewURL(manager, url, cartId.string(), "pdf", 0, std::move(completion));
}

}  // namespace

// ---- Background searches ---------------------------------------------------------------

void TQMDataManagerSearchAsync::searchItemsOfType(const Manager& manager, const std::string& type,
                                                  const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                  const Fields& segmentedBy, const std::string& orderedBy,
                                                  bool faultBlocks, SearchCompletion completion) {
    // The lambda copies the arguments because the search runs on another queue, possibly after
    // this call has returned. Of the filter only the pointer is copied, so a change made to it
    // before the search has run can still reach the search.
    searchAsyncInBackground(manager, std::move(completion), [=] {
        return manager->searchItemsOfType(type, queryFilter, segmentedBy, orderedBy, faultBlocks);
    });
}

void TQMDataManagerSearchAsync::searchItemsWithSelectCore(const Manager& manager, const std::string& selectCore,
                                                          const std::optional<std::string>& tableAlias,
                                                          bool containsWhere, const Fields& segmentedBy,
                                                          const std::string& orderedBy, const std::string& type,
                                                          bool faultBlocks, SearchCompletion completion) {
    searchAsyncInBackground(manager, std::move(completion), [=] {
        return manager->searchItemsWithSelectCore(selectCore, tableAlias, containsWhere, segmentedBy, orderedBy, type,
                                                  faultBlocks);
    });
}

void TQMDataManagerSearchAsync::searchItemsWithSelectCore(const Manager& manager, const std::string& selectCore,
                                                          const std::optional<std::string>& tableAlias,
                                                          bool containsWhere, const Fields& segmentedBy,
                                                          const std::string& orderedBy, const std::string& type,
                                                          bool faultBlocks, const std::string& itemWhere,
                                                          SearchCompletion completion) {
    searchAsyncInBackground(manager, std::move(completion), [=] {
        return manager->searchItemsWithSelectCore(selectCore, tableAlias, containsWhere, segmentedBy, orderedBy, type,
                                                  faultBlocks, itemWhere);
    });
}

// ---- Function items --------------------------------------------------------------------

std::shared_ptr<TQMSearchResultsOnline> TQMDataManagerSearchAsync::onlineQueryFromFunctionItem(
    const Manager& manager, const TQMItemPtr& function, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::shared_ptr<TQMContext>& context) {
    return onlineQueryFromFunctionItem(manager, function, queryFilter, std::nullopt, true, context);
}

std::shared_ptr<TQMSearchResultsOnline> TQMDataManagerSearchAsync::onlineQueryFromFunctionItem(
    const Manager& manager, const TQMItemPtr& function, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::optional<std::string>& orderBy, bool ascending, const std::shared_ptr<TQMContext>& context) {
    if (!function) return nullptr;
    // Context values are put into the function text before its settings are read, so the function
    // id, the limit and the order may depend on the context.
    const auto parts = searchAsyncQueryParts(searchAsyncFunctionJson(function, context), orderBy);
    return TQMSearchResultsOnline::initWithWithParams(parts.params, parts.functionId, queryFilter,
                                                      searchAsyncItemType(function), parts.orderBy, ascending,
                                                      parts.maxResults, true, manager);
}

std::shared_ptr<TQMSearchResultsRTFunction> TQMDataManagerSearchAsync::onlineQueryForRTFunctionItem(
    const Manager& manager, const TQMItemPtr& function, const std::optional<std::string>& orderBy, bool ascending,
    bool faultBlocks, const std::shared_ptr<TQMContext>& context) {
    if (!function) return nullptr;
    const auto parts = searchAsyncQueryParts(searchAsyncFunctionJson(function, context), orderBy);
    return TQMSearchResultsRTFunction::initWithWithParams(parts.params.value_or(fnd::Dictionary{}), parts.functionId,
                                                          searchAsyncItemType(function), parts.orderBy, ascending,
                                                          parts.maxResults, faultBlocks, manager);
}

// Sends a request just to learn where the server redirects, and gives that address to the
// completion instead of following it. The request is cancelled as soon as the headers show a 302
// or 303, so the body is not waited for. The completion gets an error or an address, plus whether
// the function asks for an external browser.
void TQMDataManagerSearchAsync::onlinePostRedirectGetForFunctionItem(const Manager& manager,
                                                                     const TQMItemPtr& function,
                                                                     const std::shared_ptr<TQMContext>& context,
                                                                     RedirectCompletion completion) {
    if (!function) return;
    const fnd::Value json = searchAsyncFunctionJson(function, context);
    const std::string url = json["url"].stringValue();
    const bool external = json["externalBrowser"].boolValue();
    // In debug nothing is sent: the completion gets the function's own address at once, on the
    // calling thread.
    if (json["debug"].boolValue()) {
        if (completion) completion(std::nullopt, url, external);
        return;
    }
    std::string method = json["requestMethod"].stringValue();
    if (method.empty()) method = "POST";
    auto request = net::HttpRequest::create(url, method);
    // Only the exact text "POST" brings the form type, the token and the params; a request with
    // another method goes out without them.
    if (method == "POST") {
        request->setHeader("Content-Type", "application/x-www-form-urlencoded");
        // The address is the function's: where the token may not go, the
        // post goes without it.
        if (const auto token = searchAsyncToken(); token && credentialsMayGoTo(request->url()))
            request->setHeader("Authorization", "Bearer " + *token);
        const fnd::Value& values = json["postParams"];
        if (values.isDictionary())
            for (const auto& [key, value] : values.dictionary()) request->addFormField(key, value.stringValue());
    }
    request->setTimeoutSeconds(kRedirectTimeoutSeconds);
    if (manager) request->setExecutor(manager->asyncOnlineQueue());
    // The headers callback needs the request to cancel it; the holder is
    // emptied on every way out, so the request and its callbacks do not keep
    // each other alive.
    auto holder = std::make_shared<std::shared_ptr<net::HttpRequest>>(request);
    // Shared by the callbacks so that the first answer wins and the completion runs at most once,
    // whether headers, finish or failure come first.
    auto answered = std::make_shared<bool>(false);
    auto answer = [completion, answered, external](const std::optional<std::string>& error,
                                                   const std::optional<std::string>& address) {
        if (*answered) return;
        *answered = true;
        if (completion) completion(error, address, external);
    };
    auto noRedirect = [answer](int status) {
        answer(fnd::formatPrintf("The server answered %d without a redirect", fnd::Array{fnd::Value(status)}),
               std::nullopt);
    };
    request->onResponseHeaders([holder, url, answer, noRedirect](const net::HttpResponse& response) {
        if (response.status != 302 && response.status != 303) return;
        fnd::Console::systemLog(fnd::formatPrintf(
            "Reponse headers for redirect %@", fnd::Array{fnd::Value(searchAsyncRedactedHeaders(response.headers))}));
        // The address is taken out before the cancel. The exchange below empties the holder first
        // and keeps the request alive in held until cancel has returned.
        const auto location = response.headers.get("Location");
        // No callback runs after the cancel, so the answer is given here.
        if (auto held = std::exchange(*holder, nullptr)) held->cancel();
        if (!location || location->empty()) return noRedirect(response.status);
        // Location may be relative, so it is resolved against the address that was asked: "/done"
        // becomes the page of that path on the same server.
        answer(std::nullopt, fnd::Url::resolve(url, *location));
    });
    request->onFinished([holder, noRedirect](const net::HttpResponse& response) {
        holder->reset();
        noRedirect(response.status);
    });
    request->onFailed([holder, answer](const fnd::Error& error) {
        holder->reset();
        answer(error.localizedDescription(), std::nullopt);
    });
    request->startAsync();
}

// ---- Plain online requests -------------------------------------------------------------

void TQMDataManagerSearchAsync::performOnlineQueryUrlParams(const Manager& manager, const fnd::Dictionary& urlParams,
                                                            const std::optional<fnd::Dictionary>& postParams,
                                                            QueryCompletion completion) {
    // Without a store or a server address the call ends with no completion; a token that may not
    // go to the address is reported to the completion as an error.
    if (!manager) return;
    const std::string base = manager->retrieveServerURL();
    if (base.empty()) {
        TQLog("Online Query without server address");
        return;
    }
    auto request = net::HttpRequest::create(
        base + "/tz/api/data/query?" + manager->constructURLStringWithParams(urlParams), "POST");
    if (!searchAsyncBearer(*request)) {
        if (completion) completion(credentialsRefusedError(), fnd::Value());
        return;
    }
    request->setHeader("Content-Type", "application/json");
    if (postParams) {
        // The server is sent a list holding the one dictionary: {"a": 1} goes out as [{"a": 1}].
        // Params that cannot be written as JSON leave the post without a body.
        if (const auto body = fnd::Json::write(fnd::Value(fnd::Array{fnd::Value(*postParams)})))
            request->setJsonBody(searchAsyncData(*body));
    }
    request->setTimeoutSeconds(kQueryTimeoutSeconds);
    request->setExecutor(manager->asyncOnlineQueue());
    // Only the first element of the answer is handed on, and the status is not looked at. An
    // answer that is no array, an empty one, or one whose reason is NoCachedData brings no
    // completion at all, so a caller must not depend on being called.
    request->onFinished([completion](const net::HttpResponse& response) {
        const fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(response.text()));
        if (!parsed.isArray() || parsed.count() == 0) return;
        const fnd::Value element = parsed[0];
        if (element["reason"].stringValue() == "NoCachedData") return;
        if (completion) completion(std::nullopt, element);
    });
    request->onFailed([completion](const fnd::Error& error) {
        if (completion) completion(error, fnd::Value());
    });
    request->startAsync();
}

void TQMDataManagerSearchAsync::onlineRequestForDeltaHistoryForItem(const Manager& manager, const TQMItemPtr& item,
                                                                    const std::vector<std::string>& fields,
                                                                    const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                                    DeltaCompletion completion) {
    if (!item || fields.empty()) return;
    fnd::Array names;
    for (const auto& field : fields) names.push_back(fnd::Value(field));
    fnd::Dictionary body;
    body["clientId"] = fnd::Value(item->header()->clientId());
    // The names travel as JSON text inside the dictionary, not as an array: fields a and b become
    // the string ["a","b"].
    body["deltaFields"] = fnd::Value(fnd::Json::write(fnd::Value(names)).value_or("[]"));
    // Handed over before the request goes out: on a concurrent callback queue
    // the rows could otherwise arrive before the caller has set its delegate.
    TQMSearchResultsOnline::Handlers handlers;
    handlers.created = std::move(completion);
    TQMSearchResultsOnline::initWithWithParams(body, std::string("DeltaHistory"), queryFilter, "Cart", std::nullopt,
                                               true, 0, false, manager, std::move(handlers));
}

// ---- Documents -------------------------------------------------------------------------

void TQMDataManagerSearchAsync::onlineRequestForCartShare(const Manager& manager, const fnd::Value& cart,
                                                          DownloadCompletion completion) {
    searchAsyncCartDownload(manager, cart, "quoteShare", std::move(completion));
}

void TQMDataManagerSearchAsync::onlineRequestForCartPreview(const Manager& manager, const fnd::Value& cart,
                                                            DownloadCompletion completion) {
    searchAsyncCartDownload(manager, cart, "quotePreview", std::move(completion));
}

void TQMDataManagerSearchAsync::onlineRequestForDeviceItemPreview(const Manager& manager, const TQMItemPtr& item,
                                                                  DownloadCompletion completion) {
    if (!item || item->primaryString().empty()) return;
    const auto sync = SyncServices::shared();
    const auto endpoint = sync ? sync->endPointForName("quotePreview") : std::nullopt;
    if (!endpoint || endpoint->empty()) return;
    createHTTPRequestForItemPreviewURL(manager, *endpoint, item, "pdf", 0, std::move(completion));
}

// Starts an asynchronous download. retryCount says how many retries count as used, so a start
// above 0 leaves fewer; itemId only names the file.
void TQMDataManagerSearchAsync::createHTTPRequestForPreviewURL(const Manager& manager, const std::string& url,
                                                               const std::string& itemId,
                                                               const std::string& extension, std::int32_t retryCount,
                                                               DownloadCompletion completion) {
    // Making the job records the current login, so the login tests in the later steps compare
    // against the moment of this call.
    auto job = std::make_shared<SearchAsyncDownload>();
    job->manager = manager;
    job->url = url;
    job->name = itemId;
    job->extension = extension;
    job->completion = std::move(completion);
    searchAsyncDownloadAttempt(job, retryCount, false);
}

// Posts the item itself as text and stores the reply under the item's primary key. Unlike the form
// above, the first attempt is synchronous, so the calling thread waits for it. The completion
// still comes through the main queue, so a call made on the main queue returns before its
// completion runs.
void TQMDataManagerSearchAsync::createHTTPRequestForItemPreviewURL(const Manager& manager, const std::string& url,
                                                                   const TQMItemPtr& item,
                                                                   const std::string& extension,
                                                                   std::int32_t retryCount,
                                                                   DownloadCompletion completion) {
    if (!item) return;
    auto job = std::make_shared<SearchAsyncDownload>();
    job->manager = manager;
    job->url = url;
    job->name = item->primaryKey();
    job->extension = extension;
    const std::string json = fnd::Json::write(item->toJSONSeralizableObject()).value_or("{}");
    // The listed characters are escaped so that, for example, an & in the item's text does not end
    // the field. The = sign is not in the list, so the one after cartJson stays as the separator.
    job->body = fnd::percentEscape("cartJson=" + json, "!*'();:@&+$,/?%#[]");
    job->completion = std::move(completion);
    searchAsyncDownloadAttempt(job, retryCount, true);
}

// ---- The external service --------------------------------------------------------------

void TQMDataManagerSearchAsync::onlineRequestForExternalService(const Manager& manager, const std::string& address,
                                                                const fnd::Value& credentials,
                                                                const fnd::Value& postParams,
                                                                bool shouldParseResponse,
                                                                ServiceCompletion completion) {
    createHTTPRequestForExternalURL(manager, address, postParams, credentials["username"].stringValue(),
                                    credentials["password"].stringValue(), shouldParseResponse,
                                    std::move(completion));
}

void TQMDataManagerSearchAsync::createHTTPRequestForExternalURL(const Manager& manager, const std::string& url,
                                                                const fnd::Value& postParams,
                                                                const std::string& userName,
                                                                const std::string& password,
                                                                bool shouldParseResponse,
                                                                ServiceCompletion completion) {
    auto request = net::HttpRequest::create(url, "POST");
    request->setHeader("Authorization", "Basic " + getEncodedAuthorizationStringForUsername(userName, password));
    request->setHeader("Content-Type", "application/json");
    if (!postParams.isNil()) {
        if (const auto body = fnd::Json::write(postParams)) request->setJsonBody(searchAsyncData(*body));
    }
    request->setTimeoutSeconds(kServiceTimeoutSeconds);
    if (manager) request->setExecutor(manager->asyncOnlineQueue());
    // The status is not checked, so an error page arrives as a reply too. With parsing on, text
    // that is not JSON comes as a nil value without an error. The address is given with a reply
    // and left out with a failure.
    request->onFinished([completion, url, shouldParseResponse](const net::HttpResponse& response) {
        const fnd::Value text(response.text());
        const fnd::Value reply = shouldParseResponse ? TQMJsonSerialization::parseJsonString(text) : text;
        if (completion) completion(reply, std::nullopt, url);
    });
    request->onFailed([completion](const fnd::Error& error) {
        if (completion) completion(fnd::Value(), error, std::nullopt);
    });
    request->startAsync();
}

// ---- Small services --------------------------------------------------------------------

std::string TQMDataManagerSearchAsync::cacheDirectory() {
    // The folder is made when a download first needs it. If that fails the path is still returned,
    // and the trouble shows when the download is to be written there.
    const std::string path = fnd::FileLocations::cachesDir() + "/" + kDownloadFolder;
    if (!fnd::Files::exists(path) && !fnd::Files::createDirectory(path, false, fnd::Files::kPrivateFolderMode))
        fnd::Console::systemLog(fnd::formatPrintf("Error: Create folder failed %@", fnd::Array{fnd::Value(path)}));
    return path;
}

std::string TQMDataManagerSearchAsync::getEncodedAuthorizationStringForUsername(const std::string& userName,
                                                                                const std::string& password) {
    // Basic authorization joins user name and password with a colon and encodes the whole, so "a"
    // and "b" give "YTpi". The receiver splits at the first colon, so the user name must not
    // contain one.
    return fnd::base64Encode(userName + ":" + password);
}

// Turns a text into a single file name inside the cache folder. A slash would lead into another
// folder, a NUL would end the path early, and a leading dot would make a hidden name. So "a/b"
// becomes "a%2Fb" and "../x" becomes "%2E.%2Fx".
std::string TQMDataManagerSearchAsync::downloadFileName(const std::string& name) {
    std::string escaped;
    escaped.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // The percent sign is escaped too, so that two names cannot become the same: "a%2Fb" turns
        // into "a%252Fb" and stays apart from "a/b".
        if (c == '%') escaped += "%25";
        else if (c == '/') escaped += "%2F";
        else if (c == '\0') escaped += "%00";
        else if (c == '.' && i == 0) escaped += "%2E";
        else escaped += c;
    }
    return escaped;
}

// ---- Local paged searches --------------------------------------------------------------

std::shared_ptr<TQMSearchResultsSQLitePaginated> TQMDataManagerSearchAsync::searchItemsFromSQLiteOfType(
    const Manager& manager, const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::string& orderedBy, bool faultBlocks, bool sections) {
    if (!manager) return nullptr;
    const auto schema = manager->itemSchemaByNameForItemType(type);
    if (!schema) return nullptr;
    // An empty order is turned into no order, so the list is not given an empty column name.
    return TQMSearchResultsSQLitePaginated::create("from " + schema->tableName() + " t", std::string("t"), false,
                                                   orderedBy.empty() ? std::nullopt : std::optional(orderedBy), true,
                                                   type, queryFilter, faultBlocks,
                                                   TQMSearchResultsSQLitePaginated::kDefaultPageSize, false,
                                                   std::nullopt, sections);
}

// One relation gives a plain select, several give a union. The result is null without a store or
// when no query could be built for the names.
std::shared_ptr<TQMSearchResultsSQLitePaginated> TQMDataManagerSearchAsync::itemsFromSQLiteWithRelationNamed(
    const Manager& manager, const std::string& relationNames, const TQMItemPtr& item,
    const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& orderBy, bool orderDesc,
    bool faultBlocks, bool sections) {
    if (!manager) return nullptr;
    std::vector<std::string> paths;
    std::size_t start = 0;
    // The test includes the end of the text: "a," gives "a" and an empty last name, and an empty
    // text gives one empty name. With a plain less-than both empty names would be lost.
    while (start <= relationNames.size()) {
        const auto comma = relationNames.find(',', start);
        paths.push_back(relationNames.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::optional<std::string> order = orderBy.empty() ? std::nullopt : std::optional(orderBy);
    if (paths.size() == 1) {
        const auto query = manager->queryForItemsWithSingleRelationNamed(paths[0], item, {}, nullptr, "", false, "",
                                                                         orderBy, orderDesc, 0, true);
        if (!query) return nullptr;
        return TQMSearchResultsSQLitePaginated::create(query->sql, query->resultTable, true, order, !orderDesc,
                                                       query->resultType, queryFilter, faultBlocks,
                                                       TQMSearchResultsSQLitePaginated::kDefaultPageSize, false,
                                                       std::nullopt, sections);
    }
    std::string joined;
    std::string resultType;
    for (const auto& path : paths) {
        // Each branch takes the filter here, so the joined list is created with none. The filter
        // is passed as it is, while the server form of this search sets another dialect on a copy
        // first.
        const auto query = manager->queryForItemsWithSingleRelationNamed(path, item, {}, queryFilter, "", false, "",
                                                                         orderBy, orderDesc, 0, true);
        if (!query) continue;
        // UNION also removes equal rows, so an item found through two relations comes once, and it
        // needs branches with the same number of columns.
        if (!joined.empty()) joined += " UNION ";
        joined += "select " + query->resultTable + ".* " + query->sql;
        resultType = query->resultType;
    }
    if (joined.empty()) return nullptr;
    return TQMSearchResultsSQLitePaginated::create("from (" + joined + ") f", std::string("f"), false, order,
                                                   !orderDesc, resultType, nullptr, faultBlocks,
                                                   TQMSearchResultsSQLitePaginated::kDefaultPageSize, false,
                                                   std::nullopt, sections);
}

}  // namespace tq::results
