/*
 * Carries out HTTP transfers on one net thread that owns a curl multi handle. Calls from other
 * threads become commands in a queue guarded by a mutex; the net thread takes them, starts or
 * drops transfers, lets libcurl move data and then reports those that ended. While a transfer
 * runs, libcurl's header and body callbacks gather the response head and pass it to the sink
 * before the first body byte. Sinks are therefore called on the net thread, and a slow one holds
 * up the other transfers.
 */
#include "net/detail/CurlTransport.h"

#include <curl/curl.h>

#include <cctype>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/Files.h"
#include "foundation/OpenSslForProcess.h"
#include "foundation/Text.h"
#include "net/NetError.h"

namespace net::detail {
// Named rather than anonymous: CurlTransport::Impl, a class with linkage,
// holds these types as members.
namespace curl_detail {

// Shared by every Impl, so libcurl's process-wide setup runs once however many transports are
// made.
std::once_flag globalInit;

// The methods HTTP defines as idempotent: sending one twice has the effect of
// sending it once.
bool curlTransportIsIdempotent(const std::string& method) {
    // The comparison is exact, so a method in lower case or outside this list counts as not
    // idempotent and add() gives it a fresh connection.
    for (const char* m : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
        if (method == m) return true;
    return false;
}

// Sorts libcurl's codes into the coarser kinds callers see; a code not listed, such as too many
// redirects, stays kNetErrorUnknown. The text is the transfer's error buffer when libcurl filled
// it, else the generic text for the code.
fnd::Error errorFor(CURLcode code, const char* detail) {
    NetErrorCode kind = kNetErrorUnknown;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            kind = kNetErrorTimedOut;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            kind = kNetErrorBadUrl;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
            kind = kNetErrorCannotConnect;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            kind = kNetErrorCertificateRejected;
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            kind = kNetErrorConnectionLost;
            break;
        default:
            break;
    }
    std::string text = detail && *detail ? detail : curl_easy_strerror(code);
    return makeNetError(kind, text);
}

// libcurl hands over header lines with their line ending and without a terminating null, so the
// size must be used. A blank line comes out empty, which is how onHeader sees the end of a head.
std::string trimLine(const char* data, std::size_t size) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The three-digit code of a status line ("HTTP/1.1 204 No Content"); 0 when
// the line holds none. Never more than three digits are read.
int statusOf(const std::string& statusLine) {
    const auto space = statusLine.find(' ');
    // The size check keeps the three reads below inside the string. In "HTTP/1.1 204 No Content"
    // the space is at 8, so at least 12 characters are needed; the digits at 9 to 11 build 2, 20,
    // 204.
    if (space == std::string::npos || statusLine.size() < space + 4) return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (!fnd::text::isAsciiDigit(statusLine[i])) return 0;
        status = status * 10 + (statusLine[i] - '0');
    }
    // A fourth character must be a space: "HTTP/1.1 2045" gives 0, not 204.
    if (statusLine.size() > space + 4 && statusLine[space + 4] != ' ') return 0;
    return status;
}

// Everything one request needs while libcurl works on it. libcurl keeps raw pointers to this
// object, its body bytes, header list and error buffer, so it must stay at one address until the
// easy handle has left the multi handle.
struct Transfer {
    Transport::TransferId id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    TransferSpec plan;
    std::shared_ptr<TransferSink> sink;
    std::string statusLine;
    HttpHeaders headers;
    // Whether the next header line starts a response: the first line, and
    // the one after each blank line ending a head (an interim answer's, a
    // redirect hop's). Only there is an "HTTP/" line a status line.
    bool atResponseStart = true;
    bool headDelivered = false;
    std::string caBundle;
    char errorText[CURL_ERROR_SIZE] = {};

    // The easy handle goes first because it still refers to the header list. A handle that was
    // added to the multi handle must have been removed from it before this runs.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }

    // Hands the head to the sink at most once. onHeader, onBody and the end of the transfer all
    // call it, so whichever comes first delivers. Without a status line the code comes from
    // libcurl, and without an effective URL the requested one is reported.
    void deliverHead() {
        if (headDelivered) return;
        headDelivered = true;
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        int status = statusLine.empty() ? static_cast<int>(code) : statusOf(statusLine);
        sink->transferHeaders(status, statusLine, headers, effective ? effective : plan.url);
    }

    // Called by libcurl once per header line. A status line discards the fields gathered from the
    // previous response, so the sink gets only those of the final one.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        std::string line = trimLine(data, length);
        if (self->atResponseStart && line.rfind("HTTP/", 0) == 0) {  // a new response: interim answer or redirect hop
            self->statusLine = line;
            self->headers = HttpHeaders();
            self->atResponseStart = false;
        } else if (line.empty()) {
            self->atResponseStart = true;
            int status = statusOf(self->statusLine);
            // A hop's head is held back because another response follows. With followRedirects, a
            // 302 with a Location is held, while a 304 without one is delivered.
            bool hop = status >= 100 && status < 200;
            if (self->plan.followRedirects && status >= 300 && status < 400 && self->headers.has("Location"))
                hop = true;
            if (!hop) self->deliverHead();
        } else {
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                // For a value of nothing but blanks the search gives npos, and erase then clears
                // it all.
                value.erase(0, value.find_first_not_of(" \t"));
                self->headers.add(line.substr(0, colon), value);
            }
        }
        // Any other count than the one received makes libcurl abort the transfer; onBody returns
        // its full count for the same reason.
        return length;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        self->deliverHead();
        self->sink->transferData(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(data), size * count));
        return size * count;
    }
};

}  // namespace curl_detail
using namespace curl_detail;

class CurlTransport::Impl {
  public:
    Impl() {
        std::call_once(globalInit, [] {
            fnd::setUpOpenSslForTheProcess();  // before libcurl sets it up
            curl_global_init(CURL_GLOBAL_DEFAULT);
        });
        multi_ = curl_multi_init();
        // Started last, as run() uses multi_ at once.
        thread_ = std::thread([this] { run(); });
    }

    // Commands still queued are dropped without a word to their sinks, and so are running
    // transfers. It must run on a thread other than the net thread, since a thread cannot join
    // itself.
    ~Impl() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        // After the join no other thread uses transfers_, so no lock is needed. Each easy handle
        // leaves the multi handle before it is cleaned up.
        for (auto& [id, transfer] : transfers_) curl_multi_remove_handle(multi_, transfer->easy);
        transfers_.clear();
        curl_multi_cleanup(multi_);
    }

    // Commands run in the order posted, so a cancel posted after its start finds the transfer. The
    // wakeup ends the poll in run(), which could otherwise sleep for up to a second.
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        curl_multi_wakeup(multi_);
    }

    // Runs on the net thread. Each early return tells the sink of the failure and frees the
    // transfer, which enters transfers_ only once libcurl has accepted it.
    void add(TransferId id, TransferSpec plan, std::shared_ptr<TransferSink> sink) {
        auto transfer = std::make_unique<Transfer>();
        transfer->id = id;
        transfer->plan = std::move(plan);
        transfer->sink = std::move(sink);
        for (const auto& path : transfer->plan.trustedCaFiles) {
            auto bytes = fnd::Files::readAll(path);
            if (!bytes) {
                transfer->sink->transferFailed(
                    makeNetError(kNetErrorCertificateRejected, "cannot read the CA file " + path));
                return;
            }
            transfer->caBundle.append(bytes->begin(), bytes->end());
            // Keeps the last line of one CA file from running into the first line of the next when
            // a file has no final newline.
            transfer->caBundle += "\n";
        }
        CURL* easy = curl_easy_init();
        transfer->easy = easy;
        const TransferSpec& s = transfer->plan;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
        curl_easy_setopt(easy, CURLOPT_URL, s.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // HTTP/1.1 keeps the status line in the form callers log and compare
        // ("HTTP/1.1 500 Internal Server Error"); HTTP/2 has no reason phrase.
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, s.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // Peer and host-name checks stay on for every request; extra trust is
        // added, never taken away.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!transfer->caBundle.empty()) {
            curl_blob blob{transfer->caBundle.data(), transfer->caBundle.size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

        if (s.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (s.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            // CURLOPT_POST makes libcurl send a body; the custom request only replaces the verb,
            // so PUT or DELETE carries its body the same way.
            if (s.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.method.c_str());
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
            // libcurl does not copy these bytes; they live in the transfer's plan. An empty body
            // needs "" because a null pointer would make libcurl ask a read callback for data.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             s.body.empty() ? "" : reinterpret_cast<const char*>(s.body.data()));
        }
        // libcurl sends a request again on its own when a reused connection
        // closes before any reply byte, which the server may well have acted
        // on. Only idempotent methods may be repeated unseen, so any other
        // request (POST above all) goes out on a connection of its own.
        if (!curlTransportIsIdempotent(s.method)) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        for (const auto& [name, value] : s.headers.fields()) {
            std::string line =
                value.empty() ? name + ";" : name + ": " + value;  // "Name;" sends an empty value
            transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
        }
        transfer->headerList =
            curl_slist_append(transfer->headerList, "Expect:");  // no 100-continue round trip
        // A name with a colon and no value removes a header libcurl would add itself, here its
        // default Accept.
        if (!s.headers.has("Accept"))
            transfer->headerList = curl_slist_append(transfer->headerList, "Accept:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            transfer->sink->transferFailed(makeNetError(kNetErrorUnknown, "cannot start the transfer"));
            return;
        }
        transfers_[id] = std::move(transfer);
    }

    // Serves both cancel and the normal end. An unknown id, such as a cancel that arrives after
    // the transfer ended, is ignored.
    void remove(TransferId id) {
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        curl_multi_remove_handle(multi_, it->second->easy);
        transfers_.erase(it);
    }

  private:
    void run() {
        for (;;) {
            std::deque<std::function<void()>> commands;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                // The queue is emptied under the lock but run without it, so a sink called from a
                // command can start or cancel transfers without deadlock.
                commands.swap(commands_);
            }
            for (auto& command : commands) command();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* transfer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                CURLcode code = message->data.result;
                // Sink, code and id are copied out first: remove() frees the transfer, and the
                // message is no longer valid once its handle has left the multi handle. Removal
                // comes after the sink call because the error text lives in the transfer.
                auto sink = transfer->sink;
                TransferId id = transfer->id;
                if (code == CURLE_OK) {
                    transfer->deliverHead();
                    sink->transferFinished();
                } else {
                    sink->transferFailed(errorFor(code, transfer->errorText));
                }
                remove(id);
            }
            // Sleeps until a socket is ready, a wakeup comes or a second passes. A wakeup sent
            // before the poll begins still ends it, so a command posted meanwhile is not left
            // waiting.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    // Guards commands_ and stopping_ only.
    std::mutex mutex_;
    std::deque<std::function<void()>> commands_;
    bool stopping_ = false;
    std::map<TransferId, std::unique_ptr<Transfer>> transfers_;  // net thread only
};

CurlTransport::CurlTransport() : impl_(std::make_unique<Impl>()) {}
CurlTransport::~CurlTransport() = default;

void CurlTransport::start(TransferId id, TransferSpec plan, std::shared_ptr<TransferSink> sink) {
    auto* impl = impl_.get();
    // std::function needs a copyable target; the shared pair keeps copies cheap and lets the
    // command move plan and sink out on its single run. The raw impl pointer holds because
    // commands run only on the thread ~Impl joins.
    auto shared = std::make_shared<std::pair<TransferSpec, std::shared_ptr<TransferSink>>>(std::move(plan),
                                                                                           std::move(sink));
    impl->post([impl, id, shared] { impl->add(id, std::move(shared->first), std::move(shared->second)); });
}

void CurlTransport::cancel(TransferId id) {
    auto* impl = impl_.get();
    impl->post([impl, id] { impl->remove(id); });
}

}  // namespace net::detail
