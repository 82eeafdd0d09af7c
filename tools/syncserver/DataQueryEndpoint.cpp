// "POST /tz/api/data/query": the community's server functions, read from
// "communities/<C>/functions/<id>.json":
//
//   {"kind": "cached" | "realtime", "statement": "<server-dialect SQL>"}
//   {"kind": "cached" | "realtime", "rows": [<flat rows>]}
//
// A cached function's first request computes its rows once and keeps them
// under a query id of the session; pages hand them out by 1-based keys. A
// real-time function computes its rows at every request and pages them by
// keyset: by the sort column, then "h_id".
#include <algorithm>
#include <cstdlib>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "syncserver/FormFields.h"
#include "syncserver/RowOrder.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// These defaults stand in when the request leaves the number out or gives one that
// positiveNumber() refuses. The row limit is used for cached functions alone, and each kind of
// function has its own page size.
constexpr std::int64_t kDefaultMaxResults = 25000;
constexpr std::int64_t kDefaultCachedPage = 100;
constexpr std::int64_t kDefaultRealtimePage = 250;

// Takes the text only when all of it is a decimal number above zero. Missing or empty text, "0",
// "-3" and "12x" all give the fallback, so callers can use the result as a size without testing
// for zero.
std::int64_t positiveNumber(const std::optional<std::string>& text, std::int64_t fallback) {
    if (!text || text->empty()) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text->c_str(), &end, 10);
    return end && *end == '\0' && value > 0 ? value : fallback;
}

// Wraps the element in a one-element array. Failures built with noResult() go out this way too,
// with HTTP 200, so the element's "status" is what tells them from a page.
HttpResponse dataQueryReply(const fnd::Value& element) {
    return HttpResponse::json(200, fnd::Json::write(fnd::Value(fnd::Array{element})).value_or("[]"));
}

// An empty message leaves the "message" key out altogether, which is how the waiting replies are
// built.
fnd::Value noResult(const std::string& reason, const std::string& message) {
    fnd::Value element = fnd::Dictionary{};
    element.set("status", "NoResult");
    element.set("reason", reason);
    if (!message.empty()) element.set("message", message);
    return element;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
void replaceText(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Rows that equal every member of a "filters" object; a text with commas
// lists the values allowed.
bool matchesFilters(const fnd::Value& row, const fnd::Value& filters) {
    // Fields are combined with "and", the values listed for one field with "or": {"state":
    // "open,closed"} keeps a row whose "state" is "closed". Both sides are compared as exact text,
    // so a blank after a comma counts as part of the value. An empty filter object keeps every
    // row.
    for (const auto& [field, wanted] : filters.dictionary()) {
        const std::string have = row[field].stringValue();
        const std::string list = wanted.stringValue();
        bool any = false;
        std::size_t start = 0;
        while (!any) {
            const auto comma = list.find(',', start);
            any = have == list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (!any) return false;
    }
    return true;
}

}  // namespace

// Rebuilds the whole table, keyed by the community's folder name and then by the file name without
// ".json": "functions/openItems.json" becomes the function "openItems". A folder that cannot be
// listed counts as empty, and a file that cannot be read is passed over.
void SyncService::loadDataFunctions(const std::string& folder) {
    dataFunctions_.clear();
    for (const auto& community : fnd::Files::list(folder + "/communities").value_or(std::vector<std::string>{})) {
        const std::string dir = folder + "/communities/" + community + "/functions";
        for (const auto& file : fnd::Files::list(dir).value_or(std::vector<std::string>{})) {
            // The size test comes first because size() - 5 is unsigned and would wrap for a
            // shorter name. It also drops a file named just ".json", whose function id would be
            // empty.
            if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".json") != 0) continue;
            const auto bytes = fnd::Files::readAll(dir + "/" + file);
            if (!bytes) continue;
            std::string text(bytes->begin(), bytes->end());
            // The placeholder is filled in before parsing, so it works anywhere in the file: in a
            // statement, in canned rows or in a key.
            replaceText(text, "{{COMMUNITY}}", community);
            const fnd::Value function = fnd::Json::parse(text);
            // A file that does not parse to an object is left out, and requests for it get the
            // "Unknown function" reply.
            if (function.isDictionary()) dataFunctions_[community][file.substr(0, file.size() - 5)] = function;
        }
    }
}

// Replaces any earlier script of the function together with its counters, which dataQuery() counts
// down in the stored script itself.
void SyncService::scriptDataQuery(const std::string& functionId, DataQueryScript script) {
    std::lock_guard lock(mutex_);
    dataQueryScripts_[functionId] = std::move(script);
}

void SyncService::clearDataQueryScripts() {
    std::lock_guard lock(mutex_);
    dataQueryScripts_.clear();
}

// Gives the function's unsorted, unfiltered rows from the first source it has: fixed "rows", then
// "rowsByClientId", then its "statement" run on the replica. Only a failing statement gives
// nullopt, and only then is the error text set.
std::optional<std::vector<fnd::Value>> SyncService::functionRows(const SessionRecord& session,
                                                                 const fnd::Value& function, const fnd::Value& body,
                                                                 std::string* error) {
    std::vector<fnd::Value> rows;
    if (function["rows"].isArray()) {
        rows = function["rows"].array();
        return rows;
    }
    // Canned rows per item: the body's "clientId" picks them.
    if (function["rowsByClientId"].isDictionary()) {
        // A "clientId" without an entry, or a body without one, gives an empty list and not an
        // error.
        const fnd::Value& picked = function["rowsByClientId"][body["clientId"].stringValue()];
        if (picked.isArray()) rows = picked.array();
        return rows;
    }
    // The statement runs within the session's community, and the callback answers for each type
    // whether this session may read it.
    const auto result = data_.replica().query(session.community, function["statement"].stringValue(),
                                              [&](const std::string& type) { return mayRead(session, type); });
    if (result.outcome != ReplicaResult::Outcome::Rows) {
        *error = result.message;
        return std::nullopt;
    }
    rows.reserve(result.rows.size());
    for (const auto& row : result.rows) {
        fnd::Value flat = fnd::Dictionary{};
        for (const auto& [column, value] : row) flat.set(column, value);
        rows.push_back(std::move(flat));
    }
    return rows;
}

// Finds the function, lets its script answer or bend the reply, then serves either a real-time
// page or a page of a cached query. A first cached request and a later page request share the
// paging code at the end.
HttpResponse SyncService::dataQuery(const HttpRequest& request, const SessionRecord& session) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const NameValues params = parseFormFields(request.query);
    // The arguments are the first element of a JSON array. An empty body, an empty array or
    // anything that is not an array gives an empty object, so the lookups below simply find
    // nothing.
    const fnd::Value bodyList = request.body.empty() ? fnd::Value(fnd::Array{}) : fnd::Json::parse(request.body);
    const fnd::Value body = bodyList.isArray() && bodyList.count() > 0 ? bodyList[0] : fnd::Value(fnd::Dictionary{});

    // Which function the request is for: named, or through its cached query.
    const auto queryId = fieldValue(params, "queryId");
    std::string functionId = fieldValue(params, "function").value_or("");
    CachedQuery* cached = nullptr;
    // A "queryId" wins over a "function" in the same request, as the function's name is then taken
    // from the stored query.
    if (queryId) {
        const auto found = cachedQueries_.find(*queryId);
        // A query belongs to the user and community that opened it. Anyone else gets the same
        // reply as for an id that does not exist.
        if (found == cachedQueries_.end() || found->second.user != session.effectiveUser ||
            found->second.community != session.community)
            return dataQueryReply(noResult("SystemError", "Unknown query"));
        cached = &found->second;
        functionId = cached->function;
    }
    const auto functions = dataFunctions_.find(session.community);
    const fnd::Value* function = nullptr;
    if (functions != dataFunctions_.end()) {
        const auto found = functions->second.find(functionId);
        if (found != functions->second.end()) function = &found->second;
    }
    if (!function) return dataQueryReply(noResult("SystemError", "Unknown function " + functionId));

    // The function's script, when one applies to this request.
    DataQueryReply scripted = DataQueryReply::Normal;
    std::string scriptMessage;
    if (auto script = dataQueryScripts_.find(functionId); script != dataQueryScripts_.end()) {
        DataQueryScript& s = script->second;
        // The second half compares two truths: whether the script wants page requests and whether
        // this is one. With FirstRequest and a "queryId" it reads false == true, so the script is
        // passed over and its counters stay as they are.
        const bool applies = s.target == DataQueryTarget::Any ||
                             (s.target == DataQueryTarget::PageRequest) == static_cast<bool>(queryId);
        // Waiting replies are used up first and return before replyTimes is touched. With
        // waitingReplies 2 and replyTimes 1, two matching requests are told to wait, the third
        // gets the scripted reply and the fourth the normal one.
        if (applies && s.waitingReplies > 0) {
            --s.waitingReplies;
            fnd::Value waiting = noResult(s.waitingReason, "");
            waiting.set("retryHint", static_cast<long long>(s.retryHintMs));
            return dataQueryReply(waiting);
        }
        // A negative replyTimes is never counted down, so it keeps applying; zero means the script
        // is used up.
        if (applies && s.replyTimes != 0 && s.reply != DataQueryReply::Normal) {
            if (s.replyTimes > 0) --s.replyTimes;
            scripted = s.reply;
            scriptMessage = s.message;
        }
    }
    // These shapes replace the whole answer. NoItems, NoLast and RepeatPage fall through to the
    // default and change the cached page further down; the real-time branch does not look at them.
    switch (scripted) {
        case DataQueryReply::SystemError:
            return dataQueryReply(noResult("SystemError", scriptMessage));
        case DataQueryReply::NotJson: {
            HttpResponse response = HttpResponse::json(200, "<html><body>Proxy error</body></html>");
            response.headers = {{"Content-Type", "text/html"}};
            return response;
        }
        case DataQueryReply::EmptyArray:
            return HttpResponse::json(200, "[]");
        case DataQueryReply::Object:
            return HttpResponse::json(200, R"({"status":"OK"})");
        default:
            break;
    }

    const std::int64_t maxResults = positiveNumber(fieldValue(params, "maxResults"), kDefaultMaxResults);
    // The body's "sortKey" wins over the "sortBy" parameter, even when it is an empty string,
    // which leaves the rows in their source order.
    const std::string sortBy =
        body["sortKey"].isString() ? body["sortKey"].string() : fieldValue(params, "sortBy").value_or("");
    const int direction = fieldValue(params, "sortOrder").value_or("") == "Descending" ? -1 : 1;
    auto ordered = [&](std::vector<fnd::Value>& rows) {
        if (sortBy.empty()) return;
        // Equal sort values are decided by the row's id, and the direction turns both comparisons
        // round, so ids run downwards too in a descending sort. Real-time paging needs this
        // tie-break to tell rows with the same value apart.
        std::stable_sort(rows.begin(), rows.end(), [&](const fnd::Value& a, const fnd::Value& b) {
            int order = compareRowValues(a[sortBy], b[sortBy]);
            if (order == 0) order = compareRowValues(rowOrderId(a), rowOrderId(b));
            return order * direction < 0;
        });
    };

    // Any other kind, or none, is handled as cached.
    if (function->operator[]("kind").stringValue() == "realtime") {
        std::string error;
        auto rows = functionRows(session, *function, body, &error);
        if (!rows) return dataQueryReply(noResult("SystemError", error));
        ordered(*rows);
        const std::int64_t pageSize = positiveNumber(fieldValue(params, "pageSize"), kDefaultRealtimePage);
        const bool seeded = body.contains("lastKey") || body.contains("lastId");
        const bool backward = body["direction"].stringValue() == "backward";
        // Tells where a row lies from the seed in the order sent: positive after it, negative
        // before it, zero for the seed row itself. Here "lastId" carries the sort column's value
        // and "lastKey" the row's id. The comparison must match the one in ordered(), or pages
        // would skip or repeat rows.
        auto afterSeed = [&](const fnd::Value& row) {
            int order = compareRowValues(row[sortBy], body["lastId"]);
            if (order == 0) order = compareRowValues(rowOrderId(row), body["lastKey"].stringValue());
            return order * direction;
        };
        fnd::Array page;
        if (!seeded) {
            for (const auto& row : *rows) {
                if (static_cast<std::int64_t>(page.size()) >= pageSize) break;
                page.push_back(row);
            }
        } else if (!backward) {
            for (const auto& row : *rows) {
                if (static_cast<std::int64_t>(page.size()) >= pageSize) break;
                if (afterSeed(row) > 0) page.push_back(row);
            }
        } else {
            // Going backward means the rows closest before the seed, still in sort order. With 10
            // rows before it and a page size of 4, the first 6 are skipped and the last 4 are
            // sent.
            std::vector<fnd::Value> before;
            for (const auto& row : *rows) {
                if (afterSeed(row) < 0) before.push_back(row);
            }
            const auto skip = before.size() > static_cast<std::size_t>(pageSize)
                                  ? before.size() - static_cast<std::size_t>(pageSize)
                                  : 0;
            page.assign(before.begin() + static_cast<std::ptrdiff_t>(skip), before.end());
        }
        // A real-time reply is the bare array of rows, without the status element that cached
        // pages have.
        return HttpResponse::json(200, fnd::Json::write(fnd::Value(std::move(page))).value_or("[]"));
    }

    // Cached: the first request computes the rows and opens the query.
    if (!cached) {
        std::string error;
        auto rows = functionRows(session, *function, body, &error);
        if (!rows) return dataQueryReply(noResult("SystemError", error));
        // Filters, sorting and the row limit are applied once, when the query is opened; a page
        // request that sends them again does not change the kept rows. A "filters" text that is
        // not a JSON object is ignored.
        if (const auto filters = fieldValue(params, "filters")) {
            const fnd::Value parsed = fnd::Json::parse(*filters);
            if (parsed.isDictionary()) {
                rows->erase(std::remove_if(rows->begin(), rows->end(),
                                           [&](const fnd::Value& row) { return !matchesFilters(row, parsed); }),
                            rows->end());
            }
        }
        ordered(*rows);
        // Cutting after the sort keeps the first rows in sort order. The cut list is also what the
        // page's "last" is measured against.
        if (static_cast<std::int64_t>(rows->size()) > maxResults) rows->resize(static_cast<std::size_t>(maxResults));
        CachedQuery query;
        query.id = "Q-" + std::to_string(data_.nextNumber("dataQuery"));
        query.user = session.effectiveUser;
        query.community = session.community;
        query.function = functionId;
        query.rows = std::move(*rows);
        // Taken when the rows are computed, so all pages of one query report the same timestamp.
        query.timestampMs = static_cast<long long>(now() * 1000.0);
        // Points at the stored entry, since the local query has been moved from; from here a new
        // query is paged like a known one.
        cached = &cachedQueries_.insert_or_assign(query.id, std::move(query)).first->second;
    }

    // Keys are 1-based positions: a page after key k starts at k + 1, a page
    // ending with key k ("endWith") holds the rows up to k.
    const std::int64_t pageSize = positiveNumber(fieldValue(params, "pageSize"), kDefaultCachedPage);
    const auto total = static_cast<std::int64_t>(cached->rows.size());
    std::int64_t first = 1;
    // "endWith" wins over "startWith". With a page size of 100, endWith=150 gives first = 51. With
    // endWith=30 the start is held at 1, and the second look at "endWith" below cuts the page to 1
    // to 30.
    if (const auto endWith = fieldValue(params, "endWith")) {
        const std::int64_t last = std::min<std::int64_t>(std::atoll(endWith->c_str()), total);
        first = std::max<std::int64_t>(1, last - pageSize + 1);
        if (last < 1) first = total + 1;  // nothing before the first row
    } else if (const auto startWith = fieldValue(params, "startWith")) {
        // The key given is itself the first one sent: startWith=101 gives 101 to 200. Text that is
        // not a number reads as 0 and is raised to 1.
        first = std::max<std::int64_t>(1, std::atoll(startWith->c_str()));
        // A server that does not move on: the page the client asked to move past.
        if (scripted == DataQueryReply::RepeatPage) first = std::max<std::int64_t>(1, first - pageSize);
    }
    std::int64_t last = std::min<std::int64_t>(total, first + pageSize - 1);
    if (const auto endWith = fieldValue(params, "endWith"))
        last = std::min<std::int64_t>(last, std::atoll(endWith->c_str()));
    fnd::Array items;
    // When first lies beyond last, as with a start past the end, the loop does not run and the
    // page is empty.
    for (std::int64_t key = first; key <= last; ++key) items.push_back(cached->rows[static_cast<std::size_t>(key - 1)]);

    fnd::Value element = fnd::Dictionary{};
    element.set("status", "OK");
    // Clients that show the data's freshness key on the reason of every reply.
    element.set("reason", "Success");
    element.set("queryId", cached->id);
    // True once the page reaches the final row: with 250 rows, startWith=201 stops at 250. A
    // repeated page always says false, so the client has reason to ask again.
    if (scripted != DataQueryReply::NoLast)
        element.set("last", scripted != DataQueryReply::RepeatPage && last >= total);
    // An empty page has no keys to name. This test has to come before the items are moved into the
    // element.
    if (!items.empty()) {
        element.set("firstKey", static_cast<long long>(first));
        element.set("lastKey", static_cast<long long>(last));
    }
    if (scripted != DataQueryReply::NoItems) element.set("items", fnd::Value(std::move(items)));
    element.set("timestamp", static_cast<long long>(cached->timestampMs));
    return dataQueryReply(element);
}

}  // namespace syncserver
