#include "net/WebSocket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/OpenSslForProcess.h"
#include "foundation/Url.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "net/detail/WebSocketImpl.h"

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

struct Endpoint {
    bool secure = false;
    std::string host, port, target;
};

// "ws://host:port/path?query" into its parts; nullopt for other schemes,
// for user information (never sent on a socket) and for invalid URLs.
std::optional<Endpoint> parse(const std::string& text) {
    const auto url = fnd::Url::make(text);
    if (!url || (url->scheme() != "ws" && url->scheme() != "wss")) return std::nullopt;
    if (!url->userInfo().empty() || url->host().empty()) return std::nullopt;
    Endpoint endpoint;
    endpoint.secure = url->scheme() == "wss";
    endpoint.host = url->host();
    endpoint.port = url->port() ? std::to_string(*url->port()) : (endpoint.secure ? "443" : "80");
    endpoint.target = url->percentEncodedPath().empty() ? "/" : url->percentEncodedPath();
    if (!url->query().empty()) endpoint.target += "?" + url->query();
    return endpoint;
}

std::atomic<double> idleLimitForTesting{0};

double idleLimitSeconds() {
    const double testing = idleLimitForTesting.load();
    return testing > 0 ? testing : WebSocket::kIdleLimitSeconds;
}

fnd::Error errorFor(const beast::error_code& ec, NetErrorCode kind) {
    return makeNetError(kind, ec.message());
}

// The socket itself is private to this file too, like the types it holds.
class BeastSocket : public WebSocket::Impl {
  public:
    using Plain = websocket::stream<beast::tcp_stream>;
    using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
    enum class State { Idle, Connecting, Open, Closing, Done };

    BeastSocket(std::string url, std::weak_ptr<WebSocket> owner)
        : Impl(std::move(owner)), url_(std::move(url)), idleLimitSeconds_(idleLimitSeconds()) {}

    bool isOpen() const override { return state_ == State::Open; }
    bool isConnecting() const override { return state_ == State::Connecting; }
    bool readingPaused() const override { return paused_; }

    void open() override {
        State expected = State::Idle;
        if (!state_.compare_exchange_strong(expected, State::Connecting)) return;
        auto endpoint = parse(url_);
        if (!endpoint) {
            state_ = State::Done;
            deliverFailure(makeNetError(kNetErrorBadUrl, "not a ws or wss URL: " + url_));
            return;
        }
        endpoint_ = *endpoint;
        if (endpoint_.secure) {
            fnd::setUpOpenSslForTheProcess();
            tls_.emplace(asio::ssl::context::tls_client);
            beast::error_code ec;
            tls_->set_default_verify_paths(ec);
            for (const auto& path : HttpClient::shared().trustedCaFiles()) {
                tls_->load_verify_file(path, ec);
                if (ec) {
                    state_ = State::Done;
                    deliverFailure(
                        makeNetError(kNetErrorCertificateRejected, "cannot read the CA file " + path));
                    return;
                }
            }
            tls_->set_verify_mode(asio::ssl::verify_peer);
            secure_.emplace(io_, *tls_);
        } else {
            plain_.emplace(io_);
        }
        work_.emplace(io_.get_executor());
        thread_ = std::thread([self = self()] { self->io_.run(); });
        postFromOutside([this] { resolve(); });
    }

    bool send(std::string payload, bool binary) override {
        if (state_ != State::Open) return false;
        // The connection may end before this runs (see postFromOutside).
        postFromOutside([this, payload = std::move(payload), binary]() mutable {
            outbox_.emplace_back(binary, std::move(payload));
            if (!writing_) writeNext();
        });
        return true;
    }

    void close(int code, std::string reason) override {
        State expected = State::Open;
        if (state_.compare_exchange_strong(expected, State::Closing)) {
            // The peer's close or a dropped connection may end it first.
            postFromOutside([this, code, reason = std::move(reason)] {
                websocket::close_reason why;
                why.code = static_cast<std::uint16_t>(code);
                why.reason = reason;
                withStream([&](auto& ws) {
                    ws.async_close(why, [self = self(), code, reason](beast::error_code ec) {
                        self->finish(code, reason, !ec);
                    });
                });
            });
            return;
        }
        expected = State::Connecting;
        if (state_.compare_exchange_strong(expected, State::Done)) {
            postFromOutside([this] { shutDown(); });
        }
    }

    // The owner is going away: nothing more is delivered; the connection is
    // closed (with a bounded handshake) and the thread joined. Whatever the
    // socket made (its loop with the loop's descriptors, the resolver's
    // thread) goes with the socket, whether it had ended or not.
    void release() override {
        Impl::release();
        close(1001, "");
        if (!thread_.joinable()) return;
        postFromOutside([this] { work_.reset(); });
        thread_.join();
    }

  private:
    // Runs `handler` on the io thread, from any other thread. The loop stops
    // once the connection has ended and nothing is left to do, and a handler
    // posted after that never runs: it stays queued until the loop is
    // destroyed with the socket. So it holds the socket by a plain pointer,
    // never by a reference that would keep the socket, its loop and the
    // resolver's thread alive for ever. That is safe: a handler that does
    // run, runs before release() has joined the io thread, and the socket
    // cannot go before its release.
    template <class F>
    void postFromOutside(F&& handler) {
        asio::post(io_, std::forward<F>(handler));
    }

    template <class F>
    void withStream(F&& f) {
        if (secure_)
            f(*secure_);
        else
            f(*plain_);
    }

    void resolve() {
        resolver_.async_resolve(endpoint_.host, endpoint_.port,
                                [self = self()](beast::error_code ec, tcp::resolver::results_type results) {
                                    if (ec) return self->fail(errorFor(ec, kNetErrorCannotConnect));
                                    self->connect(results);
                                });
    }

    void connect(const tcp::resolver::results_type& results) {
        withStream([&](auto& ws) {
            beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(30));
            beast::get_lowest_layer(ws).async_connect(
                results, [self = self()](beast::error_code ec, const tcp::endpoint&) {
                    if (ec) return self->fail(errorFor(ec, kNetErrorCannotConnect));
                    if (self->secure_)
                        self->tlsHandshake();
                    else
                        self->wsHandshake();
                });
        });
    }

    void tlsHandshake() {
        SSL* ssl = secure_->next_layer().native_handle();
        beast::error_code ec;
        asio::ip::make_address(endpoint_.host, ec);
        if (!ec) {  // an address is checked against the certificate's IP names
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), endpoint_.host.c_str());
        } else {
            SSL_set1_host(ssl, endpoint_.host.c_str());
            SSL_set_tlsext_host_name(ssl, endpoint_.host.c_str());
        }
        secure_->next_layer().async_handshake(
            asio::ssl::stream_base::client, [self = self()](beast::error_code ec) {
                if (ec) return self->fail(errorFor(ec, kNetErrorCertificateRejected));
                self->wsHandshake();
            });
    }

    void wsHandshake() {
        withStream([&](auto& ws) {
            beast::get_lowest_layer(ws).expires_never();
            websocket::stream_base::timeout timeouts =
                websocket::stream_base::timeout::suggested(beast::role_type::client);
            timeouts.handshake_timeout = std::chrono::seconds(10);  // also bounds the close handshake
            // A peer gone without a close leaves a half-open connection that
            // reads nothing for ever: silence is pinged, and an unanswered
            // ping ends the read with a time-out.
            timeouts.idle_timeout = std::chrono::milliseconds(static_cast<long long>(idleLimitSeconds_ * 1000));
            timeouts.keep_alive_pings = true;
            ws.set_option(timeouts);
            openTimeouts_ = timeouts;
            std::string hostHeader = endpoint_.host + ":" + endpoint_.port;
            ws.async_handshake(hostHeader, endpoint_.target, [self = self()](beast::error_code ec) {
                if (ec) return self->fail(errorFor(ec, kNetErrorCannotConnect));
                State expected = State::Connecting;
                if (!self->state_.compare_exchange_strong(expected, State::Open)) return self->shutDown();
                self->deliver([](WebSocketDelegate& d, WebSocket& s) { d.opened(s); });
                self->read();
            });
        });
    }

    void read() {
        withStream([&](auto& ws) {
            ws.async_read(buffer_, [self = self()](beast::error_code ec, std::size_t) {
                if (ec) return self->readEnded(ec);
                bool binary = false;
                self->withStream([&](auto& s) { binary = s.got_binary(); });
                auto bytes = self->buffer_.data();
                const auto* begin = static_cast<const char*>(bytes.data());
                if (binary) {
                    fnd::Data data(begin, begin + bytes.size());
                    self->deliverMessage([data = std::move(data)](WebSocketDelegate& d, WebSocket& s) {
                        d.binaryMessage(s, data);
                    });
                } else {
                    std::string text(begin, bytes.size());
                    self->deliverMessage([text = std::move(text)](WebSocketDelegate& d, WebSocket& s) {
                        d.textMessage(s, text);
                    });
                }
                self->buffer_.consume(bytes.size());
                self->readOrPause();
            });
        });
    }

    // Reading on would pile up messages behind a busy main thread: stop
    // until it takes one (messageTaken).
    void readOrPause() {
        if (waitingMessages() >= WebSocket::kMaxWaitingMessages) {
            paused_ = true;
            // A message taken before the flag was up saw no pause to end:
            // count again after raising it.
            if (waitingMessages() >= WebSocket::kMaxWaitingMessages) return pause();
            paused_ = false;
        }
        read();
    }

    void pause() {
        // Without a read nothing hears the peer, so the stream's idle limit
        // would drop a healthy connection; it waits until reading resumes.
        websocket::stream_base::timeout paused = openTimeouts_;
        paused.idle_timeout = websocket::stream_base::none();
        withStream([&](auto& ws) { ws.set_option(paused); });
        keepAliveWhilePaused();
    }

    // The stream's own keep-alive pings stop with its idle limit: ping the
    // peer ourselves, one ping at a time, so it does not take us for gone.
    void keepAliveWhilePaused() {
        keepAlive_.expires_after(std::chrono::milliseconds(static_cast<long long>(idleLimitSeconds_ * 500)));
        keepAlive_.async_wait([self = self()](beast::error_code ec) {
            if (ec || !self->paused_ || self->state_ != State::Open) return;
            if (self->pinging_) return self->keepAliveWhilePaused();  // the last one is still on its way
            self->pinging_ = true;
            self->withStream([&](auto& ws) {
                ws.async_ping({}, [self](beast::error_code ec) {
                    self->pinging_ = false;
                    if (ec) return self->readEnded(ec);  // the connection broke while nothing read
                    if (self->paused_ && self->state_ == State::Open) self->keepAliveWhilePaused();
                });
            });
        });
    }

    // On the main queue, after a message's block ran.
    void messageTaken() override {
        if (released() || !paused_ || waitingMessages() >= WebSocket::kMaxWaitingMessages) return;
        postFromOutside([this] { resume(); });
    }

    // io thread; several may be posted for one pause, and a later pause may
    // have begun since this one was posted.
    void resume() {
        if (!paused_ || waitingMessages() >= WebSocket::kMaxWaitingMessages) return;
        paused_ = false;
        keepAlive_.cancel();
        // Closing (our close reads the rest itself) or ended: nothing to read.
        if (state_ != State::Open) return;
        withStream([&](auto& ws) { ws.set_option(openTimeouts_); });
        read();  // the read arms the idle limit again
    }

    void readEnded(const beast::error_code& ec) {
        if (ec == asio::error::operation_aborted && state_ == State::Closing) return;  // our close reports
        if (ec == websocket::error::closed) {
            websocket::close_reason reason;
            withStream([&](auto& ws) { reason = ws.reason(); });
            finish(reason.code, std::string(reason.reason.begin(), reason.reason.end()), true);
        } else {
            finish(1006, ec.message(), false);
        }
    }

    // Reports the end once, whichever of the read and our close sees it first.
    void finish(int code, std::string reason, bool clean) {
        state_ = State::Done;
        if (!ended_) {
            ended_ = true;
            deliver([code, reason, clean](WebSocketDelegate& d, WebSocket& s) {
                d.closed(s, code, reason, clean);
            });
        }
        shutDown();
    }

    void writeNext() {
        if (outbox_.empty() || state_ != State::Open) {
            writing_ = false;
            return;
        }
        writing_ = true;
        withStream([&](auto& ws) {
            ws.binary(outbox_.front().first);
            ws.async_write(asio::buffer(outbox_.front().second),
                           [self = self()](beast::error_code ec, std::size_t) {
                               self->outbox_.pop_front();
                               if (ec) {
                                   self->writing_ = false;
                                   return;  // the read side reports the broken connection
                               }
                               self->writeNext();
                           });
        });
    }

    void fail(fnd::Error error) {
        State previous = state_.exchange(State::Done);
        if (previous != State::Done && !ended_) deliverFailure(std::move(error));
        ended_ = true;
        shutDown();
    }

    void shutDown() {
        beast::error_code ignored;
        withStream([&](auto& ws) {
            beast::get_lowest_layer(ws).socket().close(ignored);
            // A declined upgrade leaves the stream's handshake timer armed,
            // and the io thread (so the release that joins it) would wait it
            // out; nothing is left to time out once the socket is closed.
            websocket::stream_base::timeout off{};
            off.handshake_timeout = websocket::stream_base::none();
            off.idle_timeout = websocket::stream_base::none();
            ws.set_option(off);
        });
        keepAlive_.cancel();
        work_.reset();
    }

    std::shared_ptr<BeastSocket> self() { return std::static_pointer_cast<BeastSocket>(shared_from_this()); }

    const std::string url_;
    const double idleLimitSeconds_;
    std::atomic<State> state_{State::Idle};
    Endpoint endpoint_;

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
    tcp::resolver resolver_{io_};
    std::optional<asio::ssl::context> tls_;
    std::optional<Plain> plain_;
    std::optional<Secure> secure_;
    beast::flat_buffer buffer_;
    websocket::stream_base::timeout openTimeouts_{};  // io thread only
    std::atomic<bool> paused_{false};                 // set on the io thread
    bool pinging_ = false;                            // io thread only
    asio::steady_timer keepAlive_{io_};
    std::deque<std::pair<bool, std::string>> outbox_;  // io thread only
    bool writing_ = false;
    bool ended_ = false;  // io thread only
};

std::mutex factoryMutex;
detail::WebSocketFactory factory;
}  // namespace

void detail::setWebSocketFactory(WebSocketFactory made) {
    std::lock_guard lock(factoryMutex);
    factory = std::move(made);
}

void WebSocket::Impl::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void WebSocket::Impl::release() {
    {
        std::lock_guard lock(mutex_);
        delegate_.reset();
    }
    released_ = true;
}

void WebSocket::Impl::deliverFailure(fnd::Error error) {
    deliver([error](WebSocketDelegate& d, WebSocket& s) { d.failed(s, error); });
}

void WebSocket::Impl::deliver(Call call) {
    post(std::move(call), false);
}

void WebSocket::Impl::deliverMessage(Call call) {
    post(std::move(call), true);
}

// One block per call on the main queue keeps them ordered and one at a time.
void WebSocket::Impl::post(Call call, bool message) {
    if (released_) return;
    if (message) ++waitingMessages_;
    fnd::DispatchQueue::main()->async([self = shared_from_this(), call = std::move(call), message] {
        if (!self->released_) {
            auto owner = self->owner_.lock();
            std::shared_ptr<WebSocketDelegate> delegate;
            {
                std::lock_guard lock(self->mutex_);
                delegate = self->delegate_.lock();
            }
            if (owner && delegate) call(*delegate, *owner);
        }
        if (message) {
            --self->waitingMessages_;
            self->messageTaken();
        }
    });
}

std::shared_ptr<WebSocket> WebSocket::create(std::string url) {
    std::shared_ptr<WebSocket> socket(new WebSocket(url));
    detail::WebSocketFactory make;
    {
        std::lock_guard lock(factoryMutex);
        make = factory;
    }
    if (make) socket->impl_ = make(url, socket);
    if (!socket->impl_) socket->impl_ = std::make_shared<BeastSocket>(std::move(url), socket);
    return socket;
}

WebSocket::~WebSocket() {
    impl_->release();
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    impl_->setDelegate(std::move(delegate));
}
void WebSocket::open() {
    impl_->open();
}
bool WebSocket::isOpen() const {
    return impl_->isOpen();
}
bool WebSocket::isConnecting() const {
    return impl_->isConnecting();
}
std::size_t WebSocket::waitingMessagesForTesting() const {
    return impl_->waitingMessages();
}
bool WebSocket::readingPausedForTesting() const {
    return impl_->readingPaused();
}
void WebSocket::setIdleLimitSecondsForTesting(double seconds) {
    idleLimitForTesting = seconds;
}
bool WebSocket::sendText(std::string text) {
    return impl_->send(std::move(text), false);
}
bool WebSocket::sendBinary(fnd::Data data) {
    return impl_->send(std::string(data.begin(), data.end()), true);
}
void WebSocket::close(int code, std::string reason) {
    impl_->close(code, std::move(reason));
}

}  // namespace net
