#include "net/HttpRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Files.h"
#include "foundation/Gzip.h"
#include "net/CookieStore.h"
#include "net/HttpClient.h"
#include "net/NetError.h"

namespace net {

bool isGzipEncoding(const std::optional<std::string>& encoding) {
    return encoding && (equalsIgnoringCase(*encoding, "gzip") || equalsIgnoringCase(*encoding, "x-gzip"));
}

namespace {

std::atomic<Transport::TransferId> nextTransferId{1};

// A boundary that no part is likely to contain.
std::string makeBoundary(Transport::TransferId id) {
    std::random_device random;
    return "tqkit-boundary-" + std::to_string(id) + "-" + std::to_string(random()) + std::to_string(random());
}

// The file a download is written to, emptied. A symbolic link at the path
// is not followed (the body would land wherever it points), and the file is
// readable by the owner alone: downloads are caches of the user's data.
std::FILE* openDownloadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, fnd::Files::kPrivateMode);
    if (fd < 0) return nullptr;
    if (::fchmod(fd, fnd::Files::kPrivateMode) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

// Runs posted blocks on the thread blocked in startSync.
class WaitingExecutor : public fnd::Executor {
  public:
    void post(std::function<void()> block) override {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        ready_.notify_one();
    }
    bool isCurrent() const override { return std::this_thread::get_id() == owner_; }

    void runUntilStopped() {
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !blocks_.empty() || stopped_; });
                if (blocks_.empty()) return;
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            block();
        }
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        ready_.notify_one();
    }

  private:
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> blocks_;
    bool stopped_ = false;
};

}  // namespace

struct HttpRequest::Impl : TransferSink, std::enable_shared_from_this<Impl> {
    mutable std::mutex mutex;

    // Configuration.
    std::string url, method;
    HttpHeaders headers;
    double timeout = kDefaultTimeoutSeconds;
    bool followRedirects = false;
    HttpBody body;
    std::string downloadPath;
    std::optional<std::size_t> maxInflatedBodyBytes;
    fnd::ExecutorPtr executor;
    HeadersHandler headersHandler;
    DataHandler dataHandler;
    bool deliversEncodedData = false;
    FinishedHandler finishedHandler;
    FailedHandler failedHandler;

    // Running state.
    bool started = false;
    bool done = false;
    std::atomic<bool> cancelled{false};
    Transport::TransferId transferId = 0;
    std::shared_ptr<Transport> transport;
    std::optional<fnd::StreamingInflater> inflater;
    std::size_t inflatedChunkHint = 0;  // room to reserve for the next inflated chunk
    // Body bytes of a plain answer so far, counted against the limit unless
    // the reader takes the body as it came.
    std::size_t plainBodyBytes = 0;
    bool readerTakesBodyAsItCame = false;
    std::FILE* file = nullptr;
    HttpResponse response;
    std::optional<HttpResult> result;
    std::function<void()> settled;  // startSync's wake-up

    // Time-out bookkeeping, on the current clock.
    std::shared_ptr<fnd::Clock> clock;
    fnd::Clock::ScheduleId timeoutSchedule = 0;
    double lastActivity = 0;

    // Callback delivery: one drain at a time keeps them ordered on any executor.
    std::deque<std::function<void()>> callbacks;
    bool draining = false;
    bool drainDue = false;  // a drain to post once the mutex is released

    struct DrainTicket;

    // The mutex, held by a step that may queue callbacks: the drain it asks
    // for is posted as it lets go, never under the mutex, since an executor
    // may drop the block at once and dropping it takes the mutex.
    struct DeliveryLock {
        explicit DeliveryLock(Impl& owner) : impl(owner), lock(owner.mutex) {}
        ~DeliveryLock() { impl.postDueDrain(lock); }
        DeliveryLock(const DeliveryLock&) = delete;
        DeliveryLock& operator=(const DeliveryLock&) = delete;
        Impl& impl;
        std::unique_lock<std::mutex> lock;
    };

    std::size_t inflateLimitLocked() const {
        if (maxInflatedBodyBytes) return *maxInflatedBodyBytes;
        return downloadPath.empty() ? kDefaultMaxInflatedBodyBytes : kDefaultMaxInflatedDownloadBytes;
    }

    // --- delivery -----------------------------------------------------------
    void enqueueLocked(std::function<void()> block) {
        callbacks.push_back(std::move(block));
        if (draining) return;
        draining = true;
        drainDue = true;
    }

    void postDueDrain(std::unique_lock<std::mutex>& lock);

    // The executor dropped a drain without running it (a run loop whose
    // thread has ended): nothing queued can be delivered any more. The
    // callbacks and handlers are let go, since they may capture the request's
    // owner, which holds the request: kept, they would hold each other for
    // ever. They are destroyed after the mutex is released.
    void abandonDelivery() {
        std::deque<std::function<void()>> dropped;
        HeadersHandler droppedHeaders;
        DataHandler droppedData;
        FinishedHandler droppedFinished;
        FailedHandler droppedFailed;
        std::lock_guard lock(mutex);
        dropped.swap(callbacks);
        droppedHeaders = std::move(headersHandler);
        droppedData = std::move(dataHandler);
        droppedFinished = std::move(finishedHandler);
        droppedFailed = std::move(failedHandler);
        headersHandler = nullptr;
        dataHandler = nullptr;
        finishedHandler = nullptr;
        failedHandler = nullptr;
        draining = false;
    }

    void drain() {
        for (;;) {
            std::function<void()> block;
            {
                std::lock_guard lock(mutex);
                if (callbacks.empty() || cancelled) {
                    callbacks.clear();
                    draining = false;
                    return;
                }
                block = std::move(callbacks.front());
                callbacks.pop_front();
            }
            block();
        }
    }

    // Ends the request once; called with the mutex held.
    void settleLocked(HttpResult outcome) {
        done = true;
        if (clock && timeoutSchedule) clock->cancel(timeoutSchedule);
        timeoutSchedule = 0;
        if (file) {
            std::fclose(file);
            file = nullptr;
            if (!outcome.finished()) fnd::Files::remove(downloadPath);
        }
        result = outcome;
        // Handlers are released with the last callback so that a handler that
        // captures its request does not keep it alive for ever.
        if (outcome.finished()) {
            enqueueLocked([handler = std::move(finishedHandler), response = *outcome.response] {
                if (handler) handler(response);
            });
        } else {
            enqueueLocked([handler = std::move(failedHandler), error = outcome.error] {
                if (handler) handler(error);
            });
        }
        headersHandler = nullptr;
        dataHandler = nullptr;
        if (settled) enqueueLocked(settled);
    }

    void failLocked(fnd::Error error) {
        if (transport) transport->cancel(transferId);
        settleLocked(HttpResult{std::nullopt, std::move(error)});
    }

    // --- time-out -----------------------------------------------------------
    void scheduleTimeoutLocked(double deadline) {
        if (!clock || timeout <= 0) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        timeoutSchedule = clock->schedule(deadline, 0, fnd::DispatchQueue::global(), [weak] {
            if (auto self = weak.lock()) self->checkTimeout();
        });
    }

    // True (and the request failed) when the transport reports after the idle
    // deadline passed; the time-out block may not have run yet.
    bool expiredLocked() {
        if (timeout <= 0 || clock->monotonic() < lastActivity + timeout) return false;
        failLocked(makeNetError(kNetErrorTimedOut, "The request timed out."));
        return true;
    }

    void checkTimeout() {
        DeliveryLock lock(*this);
        if (done) return;
        const double due = lastActivity + timeout;
        if (clock->monotonic() < due) {
            scheduleTimeoutLocked(due);
            return;
        }
        failLocked(makeNetError(kNetErrorTimedOut, "The request timed out."));
    }

    // --- TransferSink -------------------------------------------------------
    void transferHeaders(int status, std::string statusLine, HttpHeaders responseHeaders,
                         std::string finalUrl) override {
        DeliveryLock lock(*this);
        if (done || expiredLocked()) return;
        lastActivity = clock->monotonic();
        response.status = status;
        response.statusLine = std::move(statusLine);
        response.headers = std::move(responseHeaders);
        response.finalUrl = std::move(finalUrl);
        CookieStore::shared().storeFromResponse(response.finalUrl, response.headers);
        const bool readerInflates = deliversEncodedData && dataHandler && downloadPath.empty();
        readerTakesBodyAsItCame = readerInflates;
        if (!readerInflates && isGzipEncoding(response.headers.get("Content-Encoding")))
            inflater.emplace(fnd::ZFraming::Auto, inflateLimitLocked());
        if (!downloadPath.empty()) {
            file = openDownloadFile(downloadPath);
            if (!file) {
                failLocked(makeNetError(kNetErrorFile, "cannot write the download file"));
                return;
            }
        }
        if (headersHandler) {
            enqueueLocked([handler = headersHandler, head = response] { handler(head); });
        }
    }

    void transferData(fnd::ByteSpan bytes) override {
        DeliveryLock lock(*this);
        if (done || expiredLocked()) return;
        lastActivity = clock->monotonic();
        fnd::Data chunk;
        if (inflater) {
            // A chunk inflates to about what the one before did: room for
            // that at once spares the buffer its growth by doubling, a copy
            // into fresh memory at each step.
            chunk.reserve(inflatedChunkHint);
            if (!inflater->feed(bytes, chunk)) {
                if (inflater->tooLarge())
                    failLocked(makeNetError(kNetErrorBodyTooLarge, "The response body inflates past " +
                                                                       std::to_string(inflateLimitLocked()) +
                                                                       " bytes."));
                else
                    failLocked(makeNetError(kNetErrorBadBody, "The response body does not inflate."));
                return;
            }
        } else {
            // A plain body keeps the limit a gzip one does: without it a
            // server could send any size into memory or a download file.
            plainBodyBytes += bytes.size();
            if (!readerTakesBodyAsItCame && plainBodyBytes > inflateLimitLocked()) {
                failLocked(makeNetError(kNetErrorBodyTooLarge, "The response body runs past " +
                                                                   std::to_string(inflateLimitLocked()) + " bytes."));
                return;
            }
            chunk.assign(bytes.begin(), bytes.end());
        }
        if (inflater) {
            // Below what the allocator maps afresh for each request of memory.
            constexpr std::size_t kMaxReserved = 120 * 1024;
            inflatedChunkHint = std::min(chunk.size() + chunk.size() / 8, kMaxReserved);
        }
        if (chunk.empty()) return;
        if (file) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
                failLocked(makeNetError(kNetErrorFile, "cannot write the download file"));
            }
        } else if (dataHandler) {
            enqueueLocked([handler = dataHandler, chunk = std::move(chunk)]() mutable { handler(std::move(chunk)); });
        } else {
            response.body.insert(response.body.end(), chunk.begin(), chunk.end());
        }
    }

    void transferFinished() override {
        DeliveryLock lock(*this);
        if (done || expiredLocked()) return;
        if (inflater && !inflater->finished()) {
            failLocked(makeNetError(kNetErrorBadBody, "The response body ends before its gzip stream does."));
            return;
        }
        if (file && std::fflush(file) != 0) {
            failLocked(makeNetError(kNetErrorFile, "cannot write the download file"));
            return;
        }
        settleLocked(HttpResult{response, {}});
    }

    void transferFailed(fnd::Error error) override {
        DeliveryLock lock(*this);
        if (done) return;
        settleLocked(HttpResult{std::nullopt, std::move(error)});
    }

    // --- start --------------------------------------------------------------
    // Builds the wire form and hands it to the transport. False when the
    // request was started before.
    bool start(fnd::ExecutorPtr callbackExecutor) {
        DeliveryLock delivery(*this);
        auto& lock = delivery.lock;
        if (started) return false;
        started = true;
        if (!executor) executor = std::move(callbackExecutor);
        clock = fnd::Clock::currentShared();
        lastActivity = clock->monotonic();
        if (cancelled) {
            done = true;
            result = HttpResult{std::nullopt, makeNetError(kNetErrorCancelled, "cancelled")};
            if (settled) enqueueLocked(settled);
            return true;
        }
        transferId = nextTransferId++;
        TransferSpec plan;
        plan.method = method;
        plan.url = url;
        plan.headers = headers;
        plan.followRedirects = followRedirects;
        plan.trustedCaFiles = HttpClient::shared().trustedCaFiles();
        plan.decodedBody = body;
        fnd::Error error;
        auto encoded = body.encode(makeBoundary(transferId), &error);
        if (!encoded) {
            settleLocked(HttpResult{std::nullopt, error});
            return true;
        }
        if (!encoded->contentType.empty() && !plan.headers.has("Content-Type"))
            plan.headers.set("Content-Type", encoded->contentType);
        if (body.kind() == HttpBody::Kind::Multipart || body.kind() == HttpBody::Kind::Form)
            plan.headers.set("Content-Type", encoded->contentType);  // the boundary must match
        if (!encoded->contentEncoding.empty()) plan.headers.set("Content-Encoding", encoded->contentEncoding);
        std::string cookies = CookieStore::shared().cookieHeader(url);
        if (!cookies.empty() && !plan.headers.has("Cookie")) plan.headers.set("Cookie", cookies);
        plan.body = std::move(encoded->bytes);
        transport = HttpClient::shared().transport();
        scheduleTimeoutLocked(lastActivity + timeout);
        auto activeTransport = transport;
        auto id = transferId;
        lock.unlock();
        activeTransport->start(id, std::move(plan), shared_from_this());
        return true;
    }
};

// Shared by the copies of one posted drain, so that the request learns when
// the last copy goes without having run.
struct HttpRequest::Impl::DrainTicket {
    explicit DrainTicket(std::shared_ptr<Impl> owner) : impl(std::move(owner)) {}
    ~DrainTicket() {
        if (!ran) impl->abandonDelivery();
    }
    DrainTicket(const DrainTicket&) = delete;
    DrainTicket& operator=(const DrainTicket&) = delete;
    void run() {
        ran = true;
        impl->drain();
    }
    std::shared_ptr<Impl> impl;
    bool ran = false;
};

void HttpRequest::Impl::postDueDrain(std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) lock.lock();
    if (!drainDue) return;
    drainDue = false;
    auto target = executor;
    lock.unlock();
    auto ticket = std::make_shared<DrainTicket>(shared_from_this());
    target->post([ticket] { ticket->run(); });
}

std::shared_ptr<HttpRequest> HttpRequest::create(std::string url, std::string method) {
    std::shared_ptr<HttpRequest> request(new HttpRequest());
    request->impl_ = std::make_shared<Impl>();
    request->impl_->url = std::move(url);
    request->impl_->method = std::move(method);
    return request;
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::setUrl(std::string url) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->started) impl_->url = std::move(url);
}
std::string HttpRequest::url() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->url;
}
void HttpRequest::setMethod(std::string method) {
    std::lock_guard lock(impl_->mutex);
    impl_->method = std::move(method);
}
std::string HttpRequest::method() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->method;
}
void HttpRequest::setHeader(const std::string& name, std::string value) {
    // A line break in a header would let a value start a header of its own.
    auto flatten = [](std::string text) {
        for (auto& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        return text;
    };
    std::lock_guard lock(impl_->mutex);
    impl_->headers.set(flatten(name), flatten(std::move(value)));
}
HttpHeaders HttpRequest::headers() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->headers;
}
void HttpRequest::setTimeoutSeconds(double seconds) {
    std::lock_guard lock(impl_->mutex);
    impl_->timeout = seconds;
}
double HttpRequest::timeoutSeconds() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->timeout;
}
void HttpRequest::setFollowRedirects(bool follow) {
    std::lock_guard lock(impl_->mutex);
    impl_->followRedirects = follow;
}
void HttpRequest::addFormField(std::string name, std::string value) {
    std::lock_guard lock(impl_->mutex);
    impl_->body.addFormField(std::move(name), std::move(value));
}
void HttpRequest::addMultipartField(std::string name, std::string value) {
    std::lock_guard lock(impl_->mutex);
    impl_->body.addMultipartField(std::move(name), std::move(value));
}
void HttpRequest::addMultipartFile(FileEntry entry) {
    std::lock_guard lock(impl_->mutex);
    impl_->body.addMultipartFile(std::move(entry));
}
void HttpRequest::setJsonBody(fnd::Data json, bool gzipCompress) {
    std::lock_guard lock(impl_->mutex);
    impl_->body.setRaw(std::move(json), "application/json", gzipCompress);
}
HttpBody HttpRequest::body() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->body;
}
void HttpRequest::downloadToFile(std::string path) {
    std::lock_guard lock(impl_->mutex);
    impl_->downloadPath = std::move(path);
}
void HttpRequest::setMaxInflatedBodyBytes(std::size_t maxBytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->maxInflatedBodyBytes = maxBytes;
}
std::size_t HttpRequest::maxInflatedBodyBytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->inflateLimitLocked();
}
void HttpRequest::setExecutor(fnd::ExecutorPtr executor) {
    std::lock_guard lock(impl_->mutex);
    impl_->executor = std::move(executor);
}
void HttpRequest::onResponseHeaders(HeadersHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->headersHandler = std::move(handler);
}
void HttpRequest::onData(DataHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->dataHandler = std::move(handler);
}
void HttpRequest::setDeliversEncodedData(bool encoded) {
    std::lock_guard lock(impl_->mutex);
    impl_->deliversEncodedData = encoded;
}
void HttpRequest::onFinished(FinishedHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->finishedHandler = std::move(handler);
}
void HttpRequest::onFailed(FailedHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->failedHandler = std::move(handler);
}

void HttpRequest::startAsync() {
    impl_->start(fnd::DispatchQueue::current());
}

HttpResult HttpRequest::startSync() {
    auto waiter = std::make_shared<WaitingExecutor>();
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->started)
            return HttpResult{std::nullopt, makeNetError(kNetErrorUnknown, "the request was started before")};
        impl_->executor = waiter;
        impl_->settled = [waiter] { waiter->stop(); };
    }
    impl_->start(waiter);
    waiter->runUntilStopped();
    std::lock_guard lock(impl_->mutex);
    if (impl_->result) return *impl_->result;
    return HttpResult{std::nullopt, makeNetError(kNetErrorCancelled, "cancelled")};
}

void HttpRequest::cancel() {
    std::function<void()> wake;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->cancelled.exchange(true)) return;
        if (!impl_->started || impl_->done) {
            wake = impl_->settled;
        } else {
            impl_->done = true;
            if (impl_->transport) impl_->transport->cancel(impl_->transferId);
            if (impl_->clock && impl_->timeoutSchedule) impl_->clock->cancel(impl_->timeoutSchedule);
            if (impl_->file) {
                std::fclose(impl_->file);
                impl_->file = nullptr;
                fnd::Files::remove(impl_->downloadPath);
            }
            impl_->result = HttpResult{std::nullopt, makeNetError(kNetErrorCancelled, "cancelled")};
            impl_->callbacks.clear();
            impl_->headersHandler = nullptr;
            impl_->dataHandler = nullptr;
            impl_->finishedHandler = nullptr;
            impl_->failedHandler = nullptr;
            wake = impl_->settled;
        }
    }
    if (wake) wake();
}

bool HttpRequest::isCancelled() const {
    return impl_->cancelled;
}

}  // namespace net
