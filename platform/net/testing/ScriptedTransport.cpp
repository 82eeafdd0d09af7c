/*
 * Plays scripted answers to the sinks of HTTP requests and keeps a record of each request. A
 * started request is recorded, matched against the rules by the path of its URL, and answered at
 * once or later through the current clock. One mutex guards rules, records and cancelled ids; it
 * is released before a sink is called, so a sink may call back into the transport.
 */
#include "net/testing/ScriptedTransport.h"

#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Url.h"
#include "net/HttpClient.h"
#include "net/NetError.h"

namespace net::testing {
namespace {

// An unlisted status gives an empty reason, and deliver() then leaves out the space too: 418
// becomes "HTTP/1.1 418".
std::string reasonFor(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "";
    }
}

// A URL that does not parse is matched as its text up to the '?', or whole when it has none.
std::string pathOf(const std::string& url) {
    auto parsed = fnd::Url::make(url);
    if (parsed) return parsed->path();
    return url.substr(0, url.find('?'));
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size check comes first because the subtraction would wrap for a suffix longer than the
    // text. An empty suffix matches everything.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// With repeated names the first field wins; nullopt tells a missing field from an empty one.
std::optional<std::string> RecordedRequest::field(const std::string& name) const {
    for (const auto& f : fields)
        if (f.name == name) return f.value;
    return std::nullopt;
}

ScriptedAnswer ScriptedAnswer::ok(const std::string& body, int status) {
    ScriptedAnswer answer;
    answer.status = status;
    // An empty body adds no chunk, so the sink gets headers and the finish but no data call.
    if (!body.empty()) answer.chunks.emplace_back(body.begin(), body.end());
    return answer;
}

ScriptedAnswer ScriptedAnswer::fail(fnd::Error error) {
    ScriptedAnswer answer;
    answer.failure = std::move(error);
    return answer;
}

std::shared_ptr<ScriptedTransport> ScriptedTransport::install() {
    auto transport = std::make_shared<ScriptedTransport>();
    HttpClient::shared().setTransport(transport);
    return transport;
}

void ScriptedTransport::answer(std::string pathSuffix, ScriptedAnswer answer, int times) {
    std::lock_guard lock(mutex_);
    rules_.push_back({std::move(pathSuffix), std::move(answer), times});
}

std::vector<RecordedRequest> ScriptedTransport::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedTransport::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Rules and cancelled ids stay as they are.
void ScriptedTransport::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Without a delay the sink hears the whole answer on the caller's thread before start() returns.
void ScriptedTransport::start(TransferId id, TransferSpec plan, std::shared_ptr<TransferSink> sink) {
    RecordedRequest record;
    record.method = plan.method;
    record.url = plan.url;
    record.headers = plan.headers;
    record.bodyKind = plan.decodedBody.kind();
    record.body = plan.decodedBody.kind() == HttpBody::Kind::Raw ? plan.decodedBody.raw() : plan.body;
    record.fields = plan.decodedBody.fields();
    record.files = plan.decodedBody.files();

    std::optional<ScriptedAnswer> chosen;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the rules are searched, so a request that no rule answers is listed too.
        requests_.push_back(record);
        const std::string path = pathOf(plan.url);
        for (auto it = rules_.begin(); it != rules_.end(); ++it) {
            if (!endsWith(path, it->pathSuffix)) continue;
            chosen = it->answer;
            // A rule with times 2 goes to 1, then to 0 and is erased; one with 0 is not counted
            // down. The answer was copied before, and the loop must stop here because erasing
            // invalidates the iterator.
            if (it->remaining > 0 && --it->remaining == 0) rules_.erase(it);
            break;
        }
    }
    if (!chosen)
        chosen = ScriptedAnswer::fail(makeNetError(kNetErrorUnknown, "no scripted answer for " + plan.url));
    if (chosen->delaySeconds <= 0) {
        deliver(id, *chosen, plan.url, sink);
        return;
    }
    auto& clock = fnd::Clock::current();
    // The waiting block does not keep the transport alive; if it is gone when the delay ends, the
    // sink hears nothing.
    std::weak_ptr<ScriptedTransport> weak = weak_from_this();
    clock.schedule(clock.monotonic() + chosen->delaySeconds, 0, fnd::DispatchQueue::global(),
                   [weak, id, answer = *chosen, url = plan.url, sink] {
                       if (auto self = weak.lock()) self->deliver(id, answer, url, sink);
                   });
}

void ScriptedTransport::deliver(TransferId id, const ScriptedAnswer& answer, const std::string& url,
                                const std::shared_ptr<TransferSink>& sink) {
    // Takes the lock only for the lookup. It is asked again before each chunk and before the
    // finish, so a cancel made by the sink during a callback stops the rest.
    auto isCancelled = [&] {
        std::lock_guard lock(mutex_);
        return cancelled_.count(id) > 0;
    };
    if (isCancelled()) return;
    if (answer.failure) {
        sink->transferFailed(*answer.failure);
        return;
    }
    std::string line = answer.statusLine;
    if (line.empty()) {
        line = "HTTP/1.1 " + std::to_string(answer.status);
        if (std::string reason = reasonFor(answer.status); !reason.empty()) line += " " + reason;
    }
    sink->transferHeaders(answer.status, line, answer.headers, url);
    for (const auto& chunk : answer.chunks) {
        if (isCancelled()) return;
        sink->transferData(chunk);
    }
    if (!isCancelled()) sink->transferFinished();
}

void ScriptedTransport::cancel(TransferId id) {
    std::lock_guard lock(mutex_);
    // Ids are not taken out again, so an id cancelled once gets no answer from this transport if
    // it is reused, and a cancel before start() counts as well.
    cancelled_.insert(id);
}

}  // namespace net::testing
