/*
 * Puts an HTTP listener, a SyncService on an SQLite file, a request log, fault rules and push
 * sockets behind one object for tests. The listener hands a request to Impl::process, which picks
 * the control interface, the push upgrade or serve(); serve() takes a fault rule if one applies,
 * has answer() build the reply and logs both. After a 200, new changes go out to the push sockets,
 * and finished() later adds what happened on the wire to the log entry. start() creates the
 * service, so methods that need it answer empty or false, or do nothing, before then. stop() ends
 * the traffic but keeps the service and the log readable.
 */
#include "syncserver/SyncServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "syncserver/FormFields.h"
#include "syncserver/HttpListener.h"
#include "syncserver/PushSockets.h"
#include "syncserver/SeedLoader.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0;
}

// mkdtemp writes the chosen name over the X's in place, so pattern is the real path once it
// succeeds. An empty TMPDIR counts as unset. On failure the result is empty and start() takes the
// reason from errno.
std::string makeTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tq-syncserver-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// Decodes the body by what it is, not by what its headers claim alone: gzip
// by header or magic bytes, forms by their content type, JSON when it parses.
void decodeBody(const HttpRequest& request, RequestRecord& record) {
    const std::string& body = request.body;
    if (body.empty()) return;
    if (auto multipart = decodeMultipartBody(request.header("Content-Type"), body)) {
        record.bodyKind = BodyKind::Multipart;
        record.parts = std::move(multipart->parts);
        record.json = std::move(multipart->command);
        return;
    }
    // The gzip branch ends the search either way: a body that does not inflate, or inflates to
    // something other than JSON, is logged as Other and is not tried as a form or as plain JSON.
    if (request.bodyIsGzip()) {
        const auto inflated = inflateRequestBytes(body);
        record.bodyKind = BodyKind::GzipJson;
        if (inflated) record.json = fnd::Json::parse(std::string(inflated->begin(), inflated->end()));
        if (!record.json.isNil()) return;
        record.bodyKind = BodyKind::Other;
        return;
    }
    if (fnd::text::containsIgnoringCase(request.header("Content-Type"), "x-www-form-urlencoded")) {
        record.bodyKind = BodyKind::Form;
        record.form = parseFormFields(body);
        return;
    }
    record.json = fnd::Json::parse(body);
    record.bodyKind = record.json.isNil() ? BodyKind::Other : BodyKind::Json;
}

// Cuts the body (chunked or not) to its first `bytes` bytes; the HTTP
// message itself still ends cleanly.
void truncateBody(HttpResponse& response, std::size_t bytes) {
    // Chunks are joined before the cut, as the limit may fall inside any of them: chunks of 4 and
    // 6 bytes cut to 5 become one chunk of 5. A limit equal to the whole length or above it cuts
    // nothing and leaves the response as it was.
    if (!response.chunks.empty()) {
        std::string all;
        for (const auto& chunk : response.chunks) all += chunk;
        if (bytes >= all.size()) return;
        all.resize(bytes);
        response.chunks = {all};
    } else if (bytes < response.body.size()) {
        response.body.resize(bytes);
    } else {
        return;
    }
    // Reached only when bytes were really removed. The client cannot have the whole answer, so the
    // step after writing must not run: for getItems it would move the delivery's cursors past
    // elements that were cut off.
    response.onWritten = nullptr;
}

HttpResponse htmlPage(int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = "<html><body>" + text + "</body></html>";
    return response;
}

}  // namespace

// The state behind SyncServer, and the processor the listener calls back. The listener is given a
// reference to this object, so an Impl has to stay at one address; SyncServer holds it by
// unique_ptr for its whole life.
struct SyncServer::Impl : RequestProcessor {
    explicit Impl(SyncServerOptions o) : options(std::move(o)), listener(*this) {}

    SyncServerOptions options;
    std::string dataFolder;
    // True only for a folder made by makeTemporaryFolder(). The destructor removes that one and
    // leaves a folder named in the options alone.
    bool ownsDataFolder = false;
    std::unique_ptr<SyncService> service;
    RequestLog log;
    FaultRules faults;
    PushSockets pushes;
    std::mutex pushMutex;  // one push at a time, in change order
    // Declared last and so destroyed first, while the service, log, fault rules and push sockets
    // that its calls use still exist.
    HttpListener listener;

    // Seconds since 1970, from the clock in the options when there is one and from the current
    // process-wide clock otherwise. Log times and the seed context both use it, so they agree.
    double now() const {
        return (options.clock ? options.clock->now() : fnd::Clock::current().now()).timeIntervalSince1970();
    }

    // Fills the service from the dataset folder, or with resume set carries on with the data it
    // already holds. The base URLs contain the listener's port, so the listener must be running
    // before this is called.
    bool load(std::string* error, bool resume = false) {
        const std::uint16_t port = listener.port();
        SeedContext context;
        context.port = port;
        context.baseUrl = "http://127.0.0.1:" + std::to_string(port);
        context.altBaseUrl = "http://127.0.0.2:" + std::to_string(port);
        context.now = now();
        context.seed = options.seed.value_or(0);
        context.generateCount = options.generateCount;
        if (resume) return service->resume(options.datasetFolder, context, error);
        return service->load(options.datasetFolder, context, options.user, options.password, error);
    }

    // The order of the tests matters. Control paths count only while the control interface is
    // switched on; otherwise they go to serve() like any other path. Push upgrades are taken out
    // next because they need a socket handover that serve() does not set up.
    Exchange process(const HttpRequest& request) override {
        if (options.controlInterface && request.path.rfind("/_test/", 0) == 0) return control(request);
        if (request.path.rfind(kPushPrefix, 0) == 0) return pushUpgrade(request);
        auto [exchange, session] = serve(request);
        // A change this request made (an accepted submit) goes to the other
        // devices of the community at once.
        if (exchange.response.status == 200) pushNewChanges(session);
        // exchange is a structured binding, which a plain return would copy; the move passes on
        // the response and its callbacks instead.
        return std::move(exchange);
    }

    static constexpr std::string_view kPushPrefix = "/1.0/sync.gz/";

    // The push socket's upgrade: the token (the last path segment) must map
    // to a live session with a community. The log shows the session only.
    Exchange pushUpgrade(const HttpRequest& request) {
        // All that follows the prefix is the token. It is looked up before the record is filled,
        // because the logged path names the session in place of the token: session 12 appears as
        // "session#12".
        const std::string token = request.path.substr(kPushPrefix.size());
        const auto session = service->sessionForPushToken(token);
        RequestRecord record;
        record.time = now();
        record.listener = request.listener;
        record.method = request.method;
        record.path = std::string(kPushPrefix) + (session ? "session#" + std::to_string(session->id) : "<unknown>");
        for (const auto& [name, value] : request.headers) record.headers.emplace_back(name, value);
        if (session) record.session = session->id;
        Exchange exchange;
        exchange.fault = faults.take(request);
        // Any fault rule rules out the upgrade. answer() then builds an ordinary HTTP response and
        // acceptWebSocket stays unset, even for a known token. The session it finds is ignored,
        // since the record already has the one from the token.
        if (exchange.fault) {
            std::optional<std::int64_t> ignored;
            exchange.response = answer(request, exchange.fault, &ignored);
        } else if (!session) {
            exchange.response = errorResponse(401, "invalid_token", "Unknown or expired token");
        } else {
            exchange.response.status = 101;
            // Pushes start from the changes after this point.
            pushNewChanges(std::nullopt);
            // The socket is handed over after this call has returned, so id and community are
            // copied into the callback; session is a local and would be gone.
            exchange.acceptWebSocket = [this, id = session->id, community = session->community](
                                           std::shared_ptr<ServerWebSocket> socket) {
                pushes.add(id, community, std::move(socket));
            };
        }
        record.fault = exchange.fault ? exchange.fault->describe() : "";
        exchange.logSeq = log.add(std::move(record));
        return exchange;
    }

    // Pushes the changes logged since the last push to the open sockets of
    // their community, except those of the session that made them.
    void pushNewChanges(std::optional<std::int64_t> madeBy) {
        // There is no service before start(), and so nothing to push.
        if (!service) return;
        // Held over both taking and sending. If it covered the taking alone, one thread could take
        // changes 1 to 3 and another 4 to 5, and the second batch might go out first.
        std::lock_guard lock(pushMutex);
        for (const auto& [community, elements] : service->takeChangesToPush()) {
            // The callback lets the sockets' side ask whether a session may read a type, so that
            // decision stays with the service. madeBy is empty where no session stands behind the
            // change, as with putItem().
            pushes.push(community, elements, madeBy, [this](std::int64_t session, const std::string& type) {
                return service->sessionMayRead(session, type);
            });
        }
    }

    // Answers an ordinary request and logs it. The time is read on entry but the entry is added
    // once the answer is built, so of two requests at once, a slow one that came first can stand
    // second in the log with the earlier time.
    std::pair<Exchange, std::optional<std::int64_t>> serve(const HttpRequest& request) {
        RequestRecord record;
        record.time = now();
        record.listener = request.listener;
        record.method = request.method;
        record.path = request.path;
        record.query = request.query;
        record.queryFields = parseFormFields(request.query);
        for (const auto& [name, value] : request.headers) {
            // The token never reaches the log: only the session it maps to.
            record.headers.emplace_back(name, fnd::text::equalsIgnoringAsciiCase(name, "Authorization")
                                                  ? service->describeAuthorization(value)
                                                  : value);
        }
        // For the log only: the endpoint gets the request as it came and does its own decoding.
        decodeBody(request, record);

        Exchange exchange;
        // Taken once per request, and kept in the exchange because some actions are not finished
        // here: answer() leaves delays, stalls and cuts on the wire to whoever sends the response.
        exchange.fault = faults.take(request);
        std::optional<std::int64_t> session;
        // session is filled in by the service. It stays empty when a rule replaces the answer,
        // since the service is then never asked.
        exchange.response = answer(request, exchange.fault, &session);
        record.session = session;
        record.elementsStreamed = exchange.response.elementsStreamed;
        record.itemsStreamed = exchange.response.itemsStreamed;
        record.fault = exchange.fault ? exchange.fault->describe() : "";
        // The number ties the exchange to its log entry, so that finished() can add the outcome
        // later. record is moved away here and must not be used after this.
        exchange.logSeq = log.add(std::move(record));
        return {std::move(exchange), session};
    }

    // The answer to a request under a fault rule (or none): the rules that
    // replace the answer skip the endpoint, so they change no state.
    HttpResponse answer(const HttpRequest& request, const std::optional<FaultRule>& fault,
                        std::optional<std::int64_t>* session) {
        // Without a rule the service's answer goes out unchanged.
        if (!fault) return service->handle(request, session);
        switch (fault->action) {
            case FaultAction::Status: {
                HttpResponse response;
                response.status = fault->status;
                if (!fault->contentType.empty())
                    response.headers.emplace_back("Content-Type", fault->contentType);
                response.body = fault->body;
                return response;
            }
            case FaultAction::Html200:
                return htmlPage(200, fault->body.empty() ? "Service page" : fault->body);
            case FaultAction::NonUtf8:
                // The explicit length, four raw bytes plus two brackets, makes 6. The byte 0xff
                // cannot occur in UTF-8, so decoding the body as text fails at its first byte.
                return HttpResponse::json(200, std::string("\xff\xfe\xfd\x80[]", 6));
            case FaultAction::Drop:
                // The endpoint does not run, so a dropped request leaves the server's state as it
                // was. DropAfterBytes falls to the default case instead: there the endpoint runs
                // and its changes stand.
                return HttpResponse{};
            case FaultAction::Stream:
                // The service receives the rule itself, since shaping happens while elements are
                // written; getItems passes it on to its ElementStream. The pointer refers to the
                // caller's optional and holds for this call only.
                return service->handle(request, session, &*fault);
            case FaultAction::TruncateBody: {
                // The endpoint runs in full first, so whatever it changed stays changed; only the
                // reply is shortened, and with it goes the step after writing.
                HttpResponse response = service->handle(request, session);
                truncateBody(response, fault->bytes);
                return response;
            }
            default:
                return service->handle(request, session);  // delays, stalls and drops on the wire
        }
    }

    // Called with the number log.add() gave. Zero stands for an exchange without a log entry, such
    // as one from control(), which sets no number.
    void finished(std::uint64_t logSeq, int status, std::size_t bytesSent, bool closedEarly) override {
        if (logSeq != 0) log.setOutcome(logSeq, status, bytesSent, closedEarly);
    }

    // The control interface: the in-process controls as JSON over HTTP, for
    // the demo and manual runs. Only loopback peers reach it.
    Exchange control(const HttpRequest& request) {
        // Nothing here is logged and no fault rule is taken. Control calls therefore do not show
        // up among the requests they list, do not use up a rule's count, and can still clear the
        // rules when a rule would match everything.
        Exchange exchange;
        auto ok = [] { return HttpResponse::json(200, "{}"); };
        const std::string& path = request.path;
        const std::string& method = request.method;
        if (!isLoopback(request.peer)) {
            exchange.response = errorResponse(403, "forbidden", "Loopback only");
        } else if (path == "/_test/requests" && method == "GET") {
            fnd::Value list = fnd::Array{};
            // Records leave over HTTP in their redacted form, while SyncServer::requests() hands
            // out the records themselves.
            for (const auto& record : log.records()) list.append(record.toRedactedValue());
            exchange.response = HttpResponse::json(200, fnd::Json::write(list).value_or("[]"));
        } else if (path == "/_test/requests" && method == "DELETE") {
            log.clear();
            exchange.response = ok();
        } else if (path == "/_test/faults" && method == "POST") {
            const auto rule = faultFromJson(fnd::Json::parse(request.body));
            exchange.response = rule ? ok() : errorResponse(400, "invalid_request", "Not a fault rule");
            if (rule) faults.add(*rule);
        } else if (path == "/_test/faults" && method == "DELETE") {
            faults.clear();
            exchange.response = ok();
        } else if (path == "/_test/release" && method == "POST") {
            listener.releaseStalls();
            exchange.response = ok();
        } else if (path.rfind("/_test/items/", 0) == 0 && method == "GET") {
            // "/_test/items/<community>/<type>", both percent-encoded.
            const std::string rest = path.substr(std::string("/_test/items/").size());
            // The split comes before the decoding, so an encoded slash stays inside its name:
            // "a%2Fb/task" is community "a/b" and type "task". A path without a slash lacks the
            // type and gets a 404.
            const auto slash = rest.find('/');
            if (slash == std::string::npos) {
                exchange.response = errorResponse(404, "not_found", "Not found");
            } else {
                fnd::Value list = fnd::Array{};
                for (auto& item :
                     service->items(formDecode(rest.substr(0, slash)), formDecode(rest.substr(slash + 1))))
                    list.append(std::move(item));
                exchange.response = HttpResponse::json(200, fnd::Json::write(list).value_or("[]"));
            }
        } else if (path.rfind("/_test/items/", 0) == 0 && (method == "PUT" || method == "DELETE")) {
            // PUT "/_test/items/<community>/<type>" with an item or an array
            // of items; DELETE "/_test/items/<community>/<type>/<clientId>".
            std::vector<std::string> parts;
            std::string rest = path.substr(std::string("/_test/items/").size());
            // Cuts at each slash and decodes the pieces one by one: "a/b/c" gives three parts,
            // "a/b" two, and "a/b/" three with an empty last one. The number of parts then tells a
            // PUT path from a DELETE path.
            for (std::size_t from = 0;;) {
                const auto slash = rest.find('/', from);
                parts.push_back(
                    formDecode(rest.substr(from, slash == std::string::npos ? slash : slash - from)));
                if (slash == std::string::npos) break;
                from = slash + 1;
            }
            bool done = false;
            if (method == "PUT" && parts.size() == 2) {
                const fnd::Value body = fnd::Json::parse(request.body);
                // A body that is neither an object nor an array leaves done false, and the test in
                // the loop then keeps it from being stored. An empty array counts as done, having
                // nothing to store.
                done = body.isDictionary() || body.isArray();
                for (const auto& element : body.isArray() ? body.array() : fnd::Array{body}) {
                    fnd::Value item = element;
                    // headers is a copy, so it has to be set back into the item. The type from the
                    // path replaces one given in the body.
                    fnd::Value headers = item["headers"];
                    headers.set("type", parts[1]);
                    item.set("headers", std::move(headers));
                    // Once the service refuses an item, the rest of the array is skipped; items
                    // stored before it stay stored.
                    done = done && service->putServerItem(parts[0], std::move(item));
                }
            } else if (method == "DELETE" && parts.size() == 3) {
                done = service->deleteServerItem(parts[0], parts[1], parts[2]);
            }
            // done is also false when the number of path parts does not fit the method, so that
            // case gets the same 400 as a refused item.
            exchange.response = done ? ok() : errorResponse(400, "invalid_request", "Not a known item");
            if (done) pushNewChanges(std::nullopt);
        } else if (path.rfind("/_test/socket/", 0) == 0) {
            exchange.response = socketControl(request);
        } else if (path == "/_test/tokens/expire" && method == "POST") {
            const fnd::Value body = fnd::Json::parse(request.body);
            // Only an integer "session" picks out one session. With any other body, an empty one
            // included, all tokens are revoked.
            if (body["session"].isInteger()) {
                exchange.response = service->expireSession(body["session"].integerValue())
                                        ? ok()
                                        : errorResponse(404, "not_found", "No such session");
            } else {
                service->revokeAllTokens();
                exchange.response = ok();
            }
        } else if (path == "/_test/reset" && method == "POST") {
            std::string error;
            // Loads the dataset again without resuming, whatever keepData says. The scripts are
            // not cleared on this path as they are in SyncServer::reset(), and the request log and
            // fault rules are left alone too.
            exchange.response = load(&error) ? ok() : errorResponse(500, "server_error", error);
        } else {
            exchange.response = errorResponse(404, "not_found", "Not found");
        }
        return exchange;
    }

    // "/_test/socket/push" {"frame": text, "session": n?}, "/_test/socket/close"
    // {"session": n?}, GET "/_test/socket/count" ?session=n, and
    // "/_test/socket/settings" with the PushSettings members by name.
    HttpResponse socketControl(const HttpRequest& request) {
        const fnd::Value body = fnd::Json::parse(request.body);
        // A missing or non-integer session becomes nullopt, which for close() means all sockets,
        // as stop() relies on.
        auto sessionOf = [](const fnd::Value& value) {
            return value.isInteger() ? std::optional<std::int64_t>(value.integerValue()) : std::nullopt;
        };
        auto answerJson = [](const fnd::Value& value) {
            return HttpResponse::json(200, fnd::Json::write(value).value_or("{}"));
        };
        fnd::Value out = fnd::Dictionary{};
        if (request.path == "/_test/socket/push" && request.method == "POST" && body["frame"].isString()) {
            out.set("reached", fnd::Value::int64(static_cast<std::int64_t>(
                                   pushes.pushRaw(body["frame"].string(), sessionOf(body["session"])))));
            return answerJson(out);
        }
        if (request.path == "/_test/socket/close" && request.method == "POST") {
            pushes.close(sessionOf(body["session"]));
            return answerJson(out);
        }
        if (request.path == "/_test/socket/count" && request.method == "GET") {
            const auto field = fieldValue(parseFormFields(request.query), "session");
            std::optional<std::int64_t> session;
            // An empty field counts as absent, so "session=" gives the same count as no field.
            if (field && !field->empty()) session = std::strtoll(field->c_str(), nullptr, 10);
            out.set("open", fnd::Value::int64(static_cast<std::int64_t>(pushes.openCount(session))));
            return answerJson(out);
        }
        if (request.path == "/_test/socket/settings" && request.method == "POST" && body.isDictionary()) {
            // Starts from default settings and not from those in force, so each call replaces the
            // whole set: a stall switched on by one call does not carry over into the next.
            // closeAfterFrames keeps its default unless the body has an integer for it.
            PushSettings settings;
            settings.gzipFrames = body["gzipFrames"].boolValue();
            settings.zlibFrames = body["zlibFrames"].boolValue();
            settings.uncompressedBinary = body["uncompressedBinary"].boolValue();
            settings.inflatesToNonUtf8 = body["inflatesToNonUtf8"].boolValue();
            settings.omitEom = body["omitEom"].boolValue();
            settings.stall = body["stall"].boolValue();
            settings.closeOnAccept = body["closeOnAccept"].boolValue();
            if (body["closeAfterFrames"].isInteger()) settings.closeAfterFrames = body["closeAfterFrames"].intValue();
            pushes.setSettings(settings);
            return answerJson(out);
        }
        // Known paths end here too when the method or the body does not fit, for example a push
        // whose "frame" is not a string.
        return errorResponse(404, "not_found", "Not found");
    }

    // Turns a JSON object into a fault rule. Only a missing or unknown "action" makes it fail; for
    // other members a wrong type is not reported, so a misspelt "stream" or "encoding" name leaves
    // the rule's default in place.
    static std::optional<FaultRule> faultFromJson(const fnd::Value& json) {
        static const std::vector<std::pair<std::string, FaultAction>> kActions = {
            {"status", FaultAction::Status},
            {"html", FaultAction::Html200},
            {"nonUtf8", FaultAction::NonUtf8},
            {"delay", FaultAction::Delay},
            {"stall", FaultAction::Stall},
            {"drop", FaultAction::Drop},
            {"dropAfterBytes", FaultAction::DropAfterBytes},
            {"truncateBody", FaultAction::TruncateBody},
            {"stream", FaultAction::Stream}};
        static const std::vector<std::pair<std::string, StreamFault>> kStreamFaults = {
            {"truncateAfter", StreamFault::TruncateAfter},
            {"malformedAt", StreamFault::MalformedAt},
            {"twoKeysAt", StreamFault::TwoKeysAt},
            {"unknownKindAt", StreamFault::UnknownKindAt},
            {"omitEom", StreamFault::OmitEom},
            {"deliveredThenCut", StreamFault::DeliveredThenCut}};
        static const std::vector<std::pair<std::string, StreamEncoding>> kEncodings = {
            {"identity", StreamEncoding::Identity},
            {"gzip", StreamEncoding::Gzip},
            {"corruptGzip", StreamEncoding::CorruptGzip}};
        if (!json.isDictionary()) return std::nullopt;
        FaultRule rule;
        bool known = false;
        for (const auto& [name, action] : kActions) {
            if (json["action"].isString() && json["action"].string() == name) {
                rule.action = action;
                known = true;
            }
        }
        if (!known) return std::nullopt;
        rule.method = json["method"].stringValue();
        rule.path = json["path"].stringValue();
        rule.pathPrefix = json["pathPrefix"].boolValue();
        rule.listener = json["listener"].stringValue();
        if (json["skip"].isNumber()) rule.skip = json["skip"].intValue();
        if (json["times"].isNumber()) rule.times = json["times"].intValue();
        if (json["status"].isNumber()) rule.status = json["status"].intValue();
        if (json["body"].isString()) rule.body = json["body"].string();
        if (json["contentType"].isString()) rule.contentType = json["contentType"].string();
        // A negative delay is raised to 0.
        if (json["delayMs"].isNumber()) rule.delayMs = std::max(0, json["delayMs"].intValue());
        if (json["bytes"].isNumber())
            rule.bytes = static_cast<std::size_t>(std::max<std::int64_t>(0, json["bytes"].integerValue()));
        // Stream shaping: {"action": "stream", "stream": "truncateAfter", "element": 3,
        // "encoding": "identity", "firstChunkBytes": 7, "chunkBytes": 4096, "chunkDelayMs": 5}.
        for (const auto& [name, fault] : kStreamFaults) {
            if (json["stream"].isString() && json["stream"].string() == name) rule.stream = fault;
        }
        for (const auto& [name, encoding] : kEncodings) {
            if (json["encoding"].isString() && json["encoding"].string() == name) rule.encoding = encoding;
        }
        // Clamped before the cast: size_t is unsigned, so -1 would otherwise turn into the largest
        // size there is.
        auto size = [&](const char* key) {
            return static_cast<std::size_t>(std::max<std::int64_t>(0, json[key].integerValue()));
        };
        // Unlike "bytes" or "delayMs", these three are assigned whether or not the member is
        // present, so the rule's own defaults for them do not last.
        rule.element = size("element");
        rule.chunkBytes = size("chunkBytes");
        rule.firstChunkBytes = size("firstChunkBytes");
        rule.dropConnection = json["dropConnection"].boolValue();
        if (json["chunkDelayMs"].isNumber()) rule.chunkDelayMs = std::max(0, json["chunkDelayMs"].intValue());
        return rule;
    }
};

SyncServer::SyncServer(SyncServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SyncServer::~SyncServer() {
    // Ends the traffic first, so that no request is still using the service when it is destroyed.
    stop();
    // The service keeps its database file in the data folder, so it has to close it before the
    // folder is removed.
    impl_->service.reset();
    if (impl_->ownsDataFolder) fnd::Files::remove(impl_->dataFolder);
}

// Brings the parts up in the order they need one another: folder, service, listener, data. Checks
// of the extra addresses come before the folder is made, so a bad address leaves nothing behind on
// disk.
bool SyncServer::start(std::string* error) {
    auto fail = [error](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    // An existing service marks the server as started. stop() does not clear it, so an object can
    // be started once only; a fresh run needs a new SyncServer.
    if (impl_->service) return fail("already started");
    std::vector<std::string> addresses{"127.0.0.1"};
    for (const auto& address : impl_->options.extraAddresses) {
        // The server is a test peer: it never listens beyond the loopback network.
        if (!isLoopback(address)) return fail("not a loopback address: " + address);
        addresses.push_back(address);
    }
    impl_->dataFolder = impl_->options.dataFolder;
    if (impl_->dataFolder.empty()) {
        impl_->dataFolder = makeTemporaryFolder();
        // Read at once, because later calls may overwrite errno before the message is built.
        const int reason = errno;
        impl_->ownsDataFolder = !impl_->dataFolder.empty();
        if (impl_->dataFolder.empty())
            return fail(std::string("cannot create a temporary folder: ") + std::strerror(reason));
    } else {
        std::error_code ec;
        std::filesystem::create_directories(impl_->dataFolder, ec);
        // create_directories answers false for a folder that already exists, so the error code is
        // tested and not the result.
        if (ec) return fail("cannot create " + impl_->dataFolder + ": " + ec.message());
    }
    impl_->service = std::make_unique<SyncService>(impl_->dataFolder + "/server.sqlite", impl_->options.seed,
                                                   impl_->options.clock);
    if (!impl_->service->ok())
        return fail("cannot open the server database in " + impl_->dataFolder + ": " +
                    impl_->service->lastError());
    // Comes after the service, which process() uses without a null test, and before load(), which
    // needs the listener's port.
    if (!impl_->listener.start(addresses, impl_->options.port, error)) return false;
    // Resumes only when data is to be kept and there is some. With keepData on a new, empty folder
    // the dataset is loaded as usual.
    if (!impl_->load(error, impl_->options.keepData && impl_->service->hasData())) {
        impl_->listener.stop();
        return false;
    }
    return true;
}

// The destructor calls this as well, so it may run on a server that was stopped before or never
// started. The service stays, so items, sessions and transactions can still be read afterwards.
void SyncServer::stop() {
    // The sockets go first: they live on the listener's I/O context.
    impl_->pushes.close(std::nullopt);
    impl_->listener.stop();
    // An upgrade that completed on the I/O thread in between added its
    // socket after the close: none may outlive the context it was made on.
    impl_->pushes.close(std::nullopt);
}

std::uint16_t SyncServer::port() const {
    return impl_->listener.port();
}

std::string SyncServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

// Drops both kinds of scripts before loading, so that none set for the earlier data acts on the
// new. Fault rules, the request log and open push sockets are kept; clear them separately if a
// test needs that.
bool SyncServer::reset(std::string* error) {
    if (!impl_->service) return false;
    impl_->service->clearScripts();
    impl_->service->clearDataQueryScripts();
    return impl_->load(error);
}

// The log, the fault rules and the push sockets belong to Impl and not to the service, so the
// methods on them need no null test and work before start().
std::vector<RequestRecord> SyncServer::requests() const {
    return impl_->log.records();
}
void SyncServer::clearRequests() {
    impl_->log.clear();
}
void SyncServer::addFault(FaultRule rule) {
    impl_->faults.add(std::move(rule));
}
void SyncServer::clearFaults() {
    impl_->faults.clear();
}
void SyncServer::releaseStalls() {
    impl_->listener.releaseStalls();
}

bool SyncServer::setRefusing(const std::string& address, bool refusing, std::string* error) {
    return impl_->listener.setRefusing(address, refusing, error);
}

// Before start() this is an empty list, the same as for a type without items.
std::vector<fnd::Value> SyncServer::items(const std::string& community, const std::string& type) const {
    return impl_->service ? impl_->service->items(community, type) : std::vector<fnd::Value>{};
}

std::optional<fnd::Value> SyncServer::item(const std::string& community, const std::string& type,
                                           const std::string& clientId) const {
    return impl_->service ? impl_->service->item(community, type, clientId) : std::nullopt;
}

// The null test, the store and the push form a chain: a push follows only when the service took
// the item. No session made the change, so none is named as its source.
bool SyncServer::putItem(const std::string& community, fnd::Value item) {
    const bool done = impl_->service && impl_->service->putServerItem(community, std::move(item));
    if (done) impl_->pushNewChanges(std::nullopt);
    return done;
}

bool SyncServer::deleteItem(const std::string& community, const std::string& type,
                            const std::string& clientId) {
    const bool done = impl_->service && impl_->service->deleteServerItem(community, type, clientId);
    if (done) impl_->pushNewChanges(std::nullopt);
    return done;
}

bool SyncServer::truncateType(const std::string& community, const std::string& type) {
    const bool done = impl_->service && impl_->service->truncateType(community, type);
    if (done) impl_->pushNewChanges(std::nullopt);
    return done;
}

// Sends the text straight to the sockets without taking any logged changes, so those still wait
// for the next push. The result is what the control interface reports as "reached".
std::size_t SyncServer::pushFrame(const std::string& text, std::optional<std::int64_t> session) {
    return impl_->pushes.pushRaw(text, session);
}

void SyncServer::closePushSockets(std::optional<std::int64_t> session) {
    impl_->pushes.close(session);
}

std::size_t SyncServer::openPushSocketCount(std::optional<std::int64_t> session) const {
    return impl_->pushes.openCount(session);
}

PushSettings SyncServer::pushSettings() const {
    return impl_->pushes.settings();
}

// Replaces the settings as a whole. To change one member, take pushSettings(), alter it and pass
// it back.
void SyncServer::setPushSettings(PushSettings settings) {
    impl_->pushes.setSettings(settings);
}

// Scripts are kept by the service, so one set before start() is lost without notice; the other
// script setters below work the same way.
void SyncServer::setSequenceScript(SequenceScript script) {
    if (impl_->service) impl_->service->setSequenceScript(script);
}

void SyncServer::setReconcileScript(ReconcileScript script) {
    if (impl_->service) impl_->service->setReconcileScript(std::move(script));
}

std::vector<ExportJob> SyncServer::exportJobs() const {
    return impl_->service ? impl_->service->exportJobs() : std::vector<ExportJob>{};
}

void SyncServer::scriptSubmit(const std::string& clientId, SubmitScript script) {
    if (impl_->service) impl_->service->scriptSubmit(clientId, std::move(script));
}

void SyncServer::omitFromPoll(const std::string& clientId, bool omit) {
    if (impl_->service) impl_->service->omitFromPoll(clientId, omit);
}

void SyncServer::setVerifyScript(VerifyScript script) {
    if (impl_->service) impl_->service->setVerifyScript(std::move(script));
}

void SyncServer::scriptDataQuery(const std::string& functionId, DataQueryScript script) {
    if (impl_->service) impl_->service->scriptDataQuery(functionId, std::move(script));
}

// Data query scripts are cleared on their own, apart from clearScripts(); reset() calls both.
void SyncServer::clearDataQueryScripts() {
    if (impl_->service) impl_->service->clearDataQueryScripts();
}

void SyncServer::clearScripts() {
    if (impl_->service) impl_->service->clearScripts();
}

std::vector<MetricBatch> SyncServer::metricBatches() const {
    return impl_->service ? impl_->service->metricBatches() : std::vector<MetricBatch>{};
}

std::vector<std::string> SyncServer::passwordPageBodies() const {
    return impl_->service ? impl_->service->passwordPageBodies() : std::vector<std::string>{};
}

// False also when there is no service yet, so the answer alone does not tell an expired code from
// a server that was not started.
bool SyncServer::authorizationCodeLive(const std::string& code) const {
    return impl_->service && impl_->service->authorizationCodeLive(code);
}

std::vector<TransactionRecord> SyncServer::transactions() const {
    return impl_->service ? impl_->service->transactions() : std::vector<TransactionRecord>{};
}

std::optional<SessionRecord> SyncServer::session(std::int64_t id) const {
    return impl_->service ? impl_->service->session(id) : std::nullopt;
}

// Without a service the result is a default-made record and not an error.
DeliveryRecord SyncServer::delivery(const std::string& deviceId, const std::string& community,
                                    const std::string& user) const {
    return impl_->service ? impl_->service->delivery(deviceId, community, user) : DeliveryRecord{};
}

// Ends one session's validity and answers false when the service does not do so; the control
// interface turns that into a 404.
bool SyncServer::expireSession(std::int64_t id) {
    return impl_->service && impl_->service->expireSession(id);
}

void SyncServer::setCommandReplyShape(CommandReplyShape shape) {
    if (impl_->service) impl_->service->setCommandReplyShape(shape);
}

void SyncServer::revokeAllTokens() {
    if (impl_->service) impl_->service->revokeAllTokens();
}

// Returned by value, so altering the result does not change the server.
ServerSettings SyncServer::settings() const {
    return impl_->service ? impl_->service->settings() : ServerSettings{};
}

}  // namespace syncserver
