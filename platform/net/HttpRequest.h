#pragma once
// One HTTP request and the callbacks that hear its answer.
//
// Rules a caller keeps:
// - Configure before starting; a request starts once. The URL may be replaced
//   until then.
// - Callbacks run one at a time, in order, on the request's executor: the one
//   set, else the executor current when startAsync is called. Order:
//   onResponseHeaders, onData per chunk, then onFinished or onFailed.
// - Callbacks that the executor drops without running (a run loop whose
//   thread has ended runs nothing more) are never delivered: the request then
//   lets go of every callback it holds, so one that captures the request's
//   owner does not keep both alive for ever.
// - Finished means a response arrived, whatever its status; failed means no
//   usable response (no connection, certificate refused, time-out, a gzip body
//   that does not inflate, a download file that cannot be written).
// - A body sent with "Content-Encoding: gzip" is inflated: whole into the
//   response body, or chunk by chunk into onData when onData is set (then the
//   response body stays empty). A few hundred bytes of gzip can stand for
//   megabytes, so the body has a limit (setMaxInflatedBodyBytes;
//   kDefaultMaxInflatedBodyBytes, or kDefaultMaxInflatedDownloadBytes for a
//   download to a file), counted in inflated bytes for a gzip body and in
//   bytes as they came for any other: a body past it fails the request
//   (kNetErrorBodyTooLarge) and its partial download file is removed, so a
//   caller that downloads beside a file and moves the download over it on
//   success keeps the file it had. downloadToFile writes the body to a file,
//   readable by the owner alone; a symbolic link at that path fails
//   the request rather than being written through.
//   A streamed reader that would rather inflate the chunks itself (on the
//   thread that reads them, into a buffer it reuses) asks for them as they
//   came with setDeliversEncodedData; that body is then neither inflated nor
//   checked here, and isGzipEncoding of its Content-Encoding says whether the
//   reader has to.
// - Headers go out in the order they were first set. The body's Content-Type
//   is added last unless the caller set one; for form and multipart bodies the
//   body's type (with its boundary) replaces the caller's value in its place.
// - Redirects are not followed unless asked.
// - cancel() stops the transfer; no callback runs after it.
// - Certificates are always checked (see HttpClient for trusted CA files).
// - The time-out is idle time on fnd::Clock: no byte for timeoutSeconds
//   fails the request.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Executor.h"
#include "foundation/Object.h"
#include "net/HttpBody.h"
#include "net/HttpHeaders.h"
#include "net/HttpResponse.h"

namespace net {

// Whether a Content-Encoding value names gzip ("gzip" or "x-gzip", any case).
bool isGzipEncoding(const std::optional<std::string>& contentEncoding);

// The outcome of startSync: a response, or the error of a failure.
struct HttpResult {
    std::optional<HttpResponse> response;
    fnd::Error error;
    bool finished() const { return response.has_value(); }
};

class HttpRequest : public fnd::Object {
  public:
    using HeadersHandler = std::function<void(const HttpResponse&)>;  // status, line, headers; no body yet
    // Each chunk is the handler's: it may keep it (move from it) instead of
    // copying.
    using DataHandler = std::function<void(fnd::Data&&)>;
    using FinishedHandler = std::function<void(const HttpResponse&)>;
    using FailedHandler = std::function<void(const fnd::Error&)>;

    static constexpr double kDefaultTimeoutSeconds = 60;
    // The most a gzip-encoded body inflates to: in memory (or to onData),
    // and written to a download file.
    static constexpr std::size_t kDefaultMaxInflatedBodyBytes = 64 * 1024 * 1024;
    static constexpr std::size_t kDefaultMaxInflatedDownloadBytes = 1024 * 1024 * 1024;

    static std::shared_ptr<HttpRequest> create(std::string url, std::string method = "GET");
    ~HttpRequest() override;

    // What is sent.
    void setUrl(std::string url);
    std::string url() const;
    void setMethod(std::string method);
    std::string method() const;
    // Replaces a field of that name. Line breaks become blanks, so a value
    // cannot add a header of its own.
    void setHeader(const std::string& name, std::string value);
    HttpHeaders headers() const;
    void setUserAgent(std::string userAgent) { setHeader("User-Agent", std::move(userAgent)); }
    void setTimeoutSeconds(double seconds);
    double timeoutSeconds() const;
    void setFollowRedirects(bool follow);

    // The body (see HttpBody for the kinds).
    void addFormField(std::string name, std::string value);
    void addMultipartField(std::string name, std::string value);
    void addMultipartFile(FileEntry entry);
    // A raw JSON body, gzip-compressed by the client when asked (it then sends
    // "Content-Encoding: gzip").
    void setJsonBody(fnd::Data json, bool gzipCompress = false);
    HttpBody body() const;

    // Where the body goes: a file instead of memory.
    void downloadToFile(std::string path);
    // The limit on the body (its inflated bytes when gzip-encoded); without
    // a value set, the default for where the body goes.
    void setMaxInflatedBodyBytes(std::size_t maxBytes);
    std::size_t maxInflatedBodyBytes() const;

    // Callbacks.
    void setExecutor(fnd::ExecutorPtr executor);
    void onResponseHeaders(HeadersHandler handler);
    void onData(DataHandler handler);
    // With onData set: chunks of a gzip body go to it still encoded.
    void setDeliversEncodedData(bool encoded);
    void onFinished(FinishedHandler handler);
    void onFailed(FailedHandler handler);

    // Running.
    void startAsync();
    // Blocks the caller until the request ends; the callbacks run on the
    // calling thread meanwhile.
    HttpResult startSync();
    void cancel();
    bool isCancelled() const;

    std::string className() const override { return "HttpRequest"; }

    struct Impl;

  private:
    HttpRequest() = default;
    std::shared_ptr<Impl> impl_;
};

}  // namespace net
