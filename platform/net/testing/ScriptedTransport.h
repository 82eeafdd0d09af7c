#pragma once
// A transport for tests that answers from a script instead of the network.
// It records every request (method, URL, headers, the body before encoding,
// form fields and file entries) and answers with a scripted status, headers,
// body chunks or a failure, after a delay on the current clock when asked.
// The library never includes this header.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/Transport.h"

namespace net::testing {

struct RecordedRequest {
    std::string method;
    std::string url;
    HttpHeaders headers;  // as sent, Content-Type and Content-Encoding included
    HttpBody::Kind bodyKind = HttpBody::Kind::None;
    fnd::Data body;                 // a raw body before gzip; else the wire bytes
    std::vector<FormField> fields;  // form fields, or the multipart text fields
    std::vector<FileEntry> files;   // multipart file entries
    std::string bodyText() const { return std::string(body.begin(), body.end()); }
    std::optional<std::string> field(const std::string& name) const;
};

struct ScriptedAnswer {
    int status = 200;
    std::string statusLine;  // empty: "HTTP/1.1 <status> <reason>"
    HttpHeaders headers;
    std::vector<fnd::Data> chunks;      // delivered one by one, as received bytes
    std::optional<fnd::Error> failure;  // fail without a response instead
    double delaySeconds = 0;            // on the current clock, before anything

    static ScriptedAnswer ok(const std::string& body, int status = 200);
    static ScriptedAnswer fail(fnd::Error error);
};

class ScriptedTransport : public Transport, public std::enable_shared_from_this<ScriptedTransport> {
  public:
    // Installs a fresh transport as the client's; uninstall with
    // HttpClient::shared().setTransport(nullptr) or resetForTesting().
    static std::shared_ptr<ScriptedTransport> install();

    // Answers in order: the first matching rule wins. A rule matches when the
    // request URL's path (without the query) ends with `pathSuffix`; "" matches
    // all. A rule with `times` answers that many requests, then drops out;
    // 0 means always.
    void answer(std::string pathSuffix, ScriptedAnswer answer, int times = 0);
    // A request no rule answers fails with kNetErrorUnknown.

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();

    void start(TransferId id, TransferSpec plan, std::shared_ptr<TransferSink> sink) override;
    void cancel(TransferId id) override;

  private:
    struct Rule {
        std::string pathSuffix;
        ScriptedAnswer answer;
        int remaining;  // 0: always
    };
    void deliver(TransferId id, const ScriptedAnswer& answer, const std::string& url,
                 const std::shared_ptr<TransferSink>& sink);

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<RecordedRequest> requests_;
    std::set<TransferId> cancelled_;
};

}  // namespace net::testing
