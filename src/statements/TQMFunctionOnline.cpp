// Online, paginated and plain-data runs of data functions (TQMFunction).
#include <cctype>
#include <cstdio>

#include "core/TQCLog.h"
#include "core/CredentialPolicy.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMDimension.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Json.h"
#include "net/HttpRequest.h"
#include "net/Reachability.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "statements/TQMQueryFilter.h"

namespace tq {

namespace {
// Row limit for plain-data runs; performDataFunction passes it to allItemsFromFunctionItem, and
// online and paginated runs do not use it.
constexpr long kDataFunctionRowLimit = 15000;
constexpr double kOnlineQueryTimeoutSeconds = 180;
constexpr const char* kOnlineQueryDomain = "OnlineQuery";

// Delivers a failure found before any request is sent. Queuing it keeps the completion from
// running inside the caller's own call, and on the same queue the request is given as its
// executor.
void completeOnMainQueue(const TQMFunction::DataCompletion& completion, const fnd::Error& error) {
    if (!completion) return;
    fnd::DispatchQueue::main()->async([completion, error] { completion(error, fnd::Value()); });
}

// Used for the log line only. A dictionary counts its keys, so {"rows": [1, 2, 3]} counts as 1,
// not 3; a single value counts as 1 and nil as 0.
std::size_t onlineReplyCount(const fnd::Value& reply) {
    if (reply.isArray()) return reply.array().size();
    if (reply.isDictionary()) return reply.dictionary().size();
    return reply.isNil() ? 0 : 1;
}

// Parameters may be stored as JSON text or as a ready value. The result need not be an array, so
// the caller has to check before using it as one.
fnd::Value onlineParameterList(const fnd::Value& parameters) {
    if (parameters.isString()) return TQMJsonSerialization::parseJsonString(parameters);
    return parameters;
}

}  // namespace

// ---- Plain data ----------------------------------------------------------------------

void TQMFunction::performDataFunction(const TQMItemPtr& function, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                      DataCompletion completion) {
    // A null function ends the run without calling the completion, so a caller must not wait for
    // it in that case.
    if (!function) return;
    // The filter has no effect on an online run; only the local run below applies it.
    if (isOnlineFunction(*function)) return performOnlineDataFunction(function, queryFilter, std::move(completion));
    allItemsFromFunctionItem(
        function, kDataFunctionRowLimit, std::string(), true, queryFilter, false,
        [completion](const Results& results) {
            if (!completion) return;
            // Null results are delivered as an empty array without an error. Values that are not a
            // TQMItem are skipped, so the array can be shorter than the result list.
            fnd::Array data;
            if (results) {
                const fnd::Array items = results->allItems();
                data.reserve(items.size());
                for (const auto& value : items)
                    if (const auto item = value.objectAs<TQMItem>()) data.emplace_back(item->dataDict());
            }
            completion(std::nullopt, fnd::Value(std::move(data)));
        },
        nullptr);
}

// ---- Online -----------------------------------------------------------------------------

bool TQMFunction::isOnlineFunction(const TQMItem& function) {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::string& kOnline = *new std::string("/Function/functionType[OnlineQuery]");
    // The type can arrive as a dimension or as plain text. Both are compared with the whole path,
    // so the bare text "OnlineQuery" does not match.
    const fnd::Value value = function.valueForKey("functionType");
    if (const auto dimension = value.objectAs<TQMDimension>()) return dimension->isEqualToString(kOnline);
    return value.isString() && value.string() == kOnline;
}

// Replaces %F1, %F2 and so on with the parameters, counted from 1. The highest number goes first
// because %F1 is also the start of %F12: with twelve parameters and "a" as the first, replacing
// %F1 first would turn %F12 into "a2". Placeholders beyond the parameter count stay in the text.
std::string TQMFunction::onlineQueryText(const std::string& query, const fnd::Array& parameters) {
    std::string text = query;
    // The index is unsigned, so the loop has to stop at 1; with no parameters it does not run and
    // the query is returned unchanged.
    for (std::size_t i = parameters.size(); i >= 1; --i) {
        char placeholder[32];
        // The doubled percent sign writes one literal "%". For i = 12 the needle is "%F12"; even a
        // 20-digit index fits the buffer.
        std::snprintf(placeholder, sizeof placeholder, "%%F%zu", i);
        const std::string needle(placeholder);
        const std::string replacement = parameters[i - 1].stringValue();
        std::string out;
        std::size_t from = 0;
        // Matches are searched in the old text while the result grows in out, so a value that
        // contains its own placeholder is not expanded again in this pass and cannot make the loop
        // endless.
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
            out.append(text, from, at - from);
            out += replacement;
            from = at + needle.size();
        }
        // Copies the rest after the last match, or the whole text when there was none, as from is
        // then still 0.
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

// Builds the query, resolves the endpoint, checks whether the token may be sent there and then
// posts the JSON body. Each check that fails ends the run through completeOnMainQueue before a
// request exists; after that, one of the two request handlers reports the outcome.
void TQMFunction::performOnlineDataFunction(const TQMItemPtr& function,
                                            const std::shared_ptr<TQMQueryFilter>& /*queryFilter*/,
                                            DataCompletion completion) {
    if (!function) return;
    if (net::Reachability::forInternetConnection()->status() == net::Reachability::kNotReachable) {
        return completeOnMainQueue(
            completion, fnd::Error::withDescription("Connection", 0, "Unable to connect to the internet."));
    }
    auto typed = functionCopy(function);
    // If the parameters do not come out as an array, an empty one is used and the query is sent
    // with its placeholders untouched.
    const fnd::Value list = onlineParameterList(typed->valueForKey("functionParams"));
    const std::string query = onlineQueryText(typed->stringFromFunctionJsonNamed("query").stringValue(),
                                              list.isArray() ? list.array() : fnd::Array{});
    const std::string endPoint = typed->stringFromFunctionJsonNamed("endPoint").stringValue();

    // The services can be null. The body then carries just the query, and the endpoint lookup
    // below finds no address, which ends the run.
    const auto sync = SyncServices::shared();
    fnd::Value body = fnd::Dictionary{};
    body.set("query", query);
    if (const auto token = sync ? sync->loginToken() : std::nullopt) body.set("token", *token);
    if (const auto community = sync ? sync->communityName() : std::nullopt) body.set("community", *community);
    TQLog("Running online query");

    const auto address = sync ? sync->endPointForName(endPoint) : std::nullopt;
    if (!address || address->empty()) {
        const std::string text = "No address for endpoint " + endPoint;
        TQLog("Online query failed with error: %@", text);
        return completeOnMainQueue(completion, fnd::Error::withDescription(kOnlineQueryDomain, -1, text));
    }

    // Applies when a token was put in the body above. It has to stay ahead of the request's
    // creation, because the token travels inside the body to whatever address the endpoint name
    // resolved to.
    if (body["token"].isString() && !credentialsMayGoTo(*address)) {
        TQLog("Online query not sent: the endpoint may not carry the login token");
        return completeOnMainQueue(completion, credentialsRefusedError());
    }
    auto request = net::HttpRequest::create(*address, "POST");
    const std::string json = fnd::Json::write(body).value_or("{}");
    request->setJsonBody(fnd::Data(json.begin(), json.end()));
    request->setHeader("Content-Type", "application/json");
    request->setTimeoutSeconds(kOnlineQueryTimeoutSeconds);
    // With the main queue as executor, the handlers' completions arrive where the early failures
    // are delivered too.
    request->setExecutor(fnd::DispatchQueue::main());
    request->onFinished([completion, query](const net::HttpResponse& response) {
        // Parsed before the status is looked at, so that a refused query can still hand the
        // server's own explanation to the caller under "reply".
        const fnd::Value reply = TQMJsonSerialization::parseJsonString(fnd::Value(response.text()));
        std::optional<fnd::Error> error;
        if (response.status < 200 || response.status > 299) {
            fnd::Dictionary info;
            info[fnd::Error::kLocalizedDescriptionKey] =
                fnd::Value("The server answered with status " + std::to_string(response.status) + ".");
            if (!reply.isNil()) info["reply"] = reply;
            // The HTTP status becomes the error code, for example 404, which sets it apart from -1
            // for a missing address and 0 for an unreadable reply.
            error = fnd::Error(kOnlineQueryDomain, response.status, std::move(info));
        } else if (reply.isNil()) {
            // A 2xx status alone is not success: a body that parses to nil is reported as an
            // error, so a completion without an error gets a value that is not nil.
            error = fnd::Error::withDescription(kOnlineQueryDomain, 0, "The server's reply could not be read.");
        }
        if (error) {
            TQLog("Online query failed with error: %@", error->description());
            if (completion) completion(error, fnd::Value());
            return;
        }
        TQLog("Online query returned with %lu results", static_cast<unsigned long>(onlineReplyCount(reply)));
        if (completion) completion(std::nullopt, reply);
    });
    request->onFailed([completion](const fnd::Error& error) {
        TQLog("Online query failed with error: %@", error.description());
        if (completion) completion(error, fnd::Value());
    });
    // Started last, once the body, timeout, executor and both handlers are in place.
    request->startAsync();
}

// ---- Paginated -------------------------------------------------------------------------

TQMFunction::Results TQMFunction::performPaginatedFunction(const TQMItemPtr& function, long pageSize,
                                                           const std::string& orderBy, bool ascending,
                                                           const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                           const std::shared_ptr<TQMContext>& context, bool sections) {
    // Gathers everything a result kind needs into one request and lets the registered maker build
    // the results. A null return means there was no function or no maker, or that the maker itself
    // returned null.
    if (!function) return nullptr;
    const std::string type = functionTypeOf(*function);
    // Only "RDSQuery" selects the server store; any other type, an empty one included, takes the
    // SQLite maker. The same flag picks the dialect, so both must keep following it together.
    const bool serverStore = type == "RDSQuery";
    setDialect(serverStore ? 1U : 0U, queryFilter);
    auto typed = functionCopy(function);

    TQMFunctionRunnerRegistry::PaginatedRequest request;
    request.function = function;
    // The caller's order replaces the function's own as a pair. With an empty orderBy the
    // ascending argument is ignored: a function stored as descending stays descending even if the
    // caller passed true.
    if (!orderBy.empty()) {
        request.orderBy = orderBy;
        request.ascending = ascending;
    } else {
        request.orderBy = typed->orderedBy();
        request.ascending = !typed->orderedDesc();
    }
    // Parameters are resolved here against the context, so the maker receives the resolved
    // statement and not the stored one.
    request.selectCore = typed->resolveParamsInStatement(typed->selectCore(), context);
    request.tableAlias = typed->tableAlias();
    request.containsWhere = typed->containsWhere();
    request.type = typed->itemType();
    request.queryFilter = queryFilter;
    request.context = context;
    request.faultBlocks = true;
    request.pageSize = pageSize;
    request.serverStore = serverStore;
    request.sections = sections;
    const fnd::Value config = typed->valueForKey("clientConfig");
    // Without a dictionary in clientConfig the request keeps its defaults for both fields. An
    // empty segment query is likewise left unset, and a given one is resolved against the same
    // context as the select.
    if (config.isDictionary()) {
        request.storedProcedure = config["storedProcedure"].boolValue();
        const std::string segmentQuery = config["segmentQuery"].stringValue();
        if (!segmentQuery.empty()) request.segmentQuery = typed->resolveParamsInStatement(segmentQuery, context);
    }

    // The snapshot has to be a named local: make below is a reference into it and is still used in
    // the return statement.
    const auto slots = TQMFunctionRunnerRegistry::shared().snapshot();
    const auto& make = serverStore ? slots.rdsPaginated : slots.sqlitePaginated;
    if (!make) {
        // An empty type is logged as SQLiteQuery because that is the store it was routed to.
        TQLog("No result kind for function type %@", type.empty() ? std::string("SQLiteQuery") : type);
        return nullptr;
    }
    return make(request);
}

void TQMFunction::performPaginatedFunction(const TQMItemPtr& function, long pageSize, const std::string& orderBy,
                                           bool ascending, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                           const std::shared_ptr<TQMContext>& context,
                                           PaginatedCompletion completion, bool sections) {
    // The work is done in the caller's thread and the completion runs before this method returns,
    // unlike the online run. The function is performed even when no completion was given.
    auto results = performPaginatedFunction(function, pageSize, orderBy, ascending, queryFilter, context, sections);
    if (!completion) return;
    // A null function also ends here, with an empty type in the message, so this form reports it
    // where performDataFunction stays silent.
    if (!results) {
        const std::string type = function ? functionTypeOf(*function) : std::string();
        completion(fnd::Error::withDescription("TQMFunction", 1, "No result kind for function type " + type),
                   nullptr);
        return;
    }
    completion(std::nullopt, results);
}

void TQMFunction::performPaginatedFunction(const TQMItemPtr& function, const std::string& orderBy, bool ascending,
                                           const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                           const std::shared_ptr<TQMContext>& context,
                                           PaginatedCompletion completion) {
    // Passes 0 as the page size and leaves sections at its declared default; the 0 reaches the
    // maker unchanged in request.pageSize.
    performPaginatedFunction(function, 0, orderBy, ascending, queryFilter, context, std::move(completion));
}

void TQMFunction::performPaginatedFunction(const TQMItemPtr& function, const std::string& orderBy, bool ascending,
                                           const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                           PaginatedCompletion completion) {
    // As above, but with a null context, so statement parameters are resolved without one.
    performPaginatedFunction(function, 0, orderBy, ascending, queryFilter, nullptr, std::move(completion));
}

}  // namespace tq
