/*
 * Accepts HTTP and WebSocket connections and drives them with Boost.Asio on a single I/O thread.
 * Each accepted socket becomes a Connection that reads a request, has the processor answer it,
 * writes the answer in segments and, if kept alive, reads the next; an upgrade moves the socket on
 * to a PushConnection. Pending handlers hold shared pointers to their connection and so keep it
 * alive, while the listener's lists hold weak ones. Calls from other threads are posted to the I/O
 * thread, which is why the sockets and queues need no lock.
 */
#include "syncserver/HttpListener.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace syncserver {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The response as the segments to write in turn: the head with the body (or
// with the first chunk), then one segment per further chunk, then the end.
std::vector<std::string> serialize(const HttpResponse& response, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       std::string(reasonPhrase(response.status)) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += keepAlive && !response.dropAtEnd ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    if (response.chunks.empty()) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        return {head + response.body};
    }
    head += "Transfer-Encoding: chunked\r\n\r\n";
    std::vector<std::string> segments;
    for (const auto& chunk : response.chunks) {
        if (chunk.empty()) continue;  // an empty chunk would end the body
        char size[20];
        // The chunk size is written in hex, as chunked transfer requires: 26 bytes give "1a".
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        segments.push_back(size + chunk + "\r\n");
    }
    // When all chunks were empty, one empty segment is still needed to carry the head.
    if (segments.empty()) segments.emplace_back();
    segments.front() = head + segments.front();
    // Leaving out the final zero chunk lets the client see that the body was cut short.
    if (!response.dropAtEnd) segments.back() += "0\r\n\r\n";
    return segments;
}

}  // namespace

// State shared by the listener and its connections. Connections refer back to it, and their
// handlers run on its io_context.
struct HttpListener::Impl {
    class Connection;
    class PushConnection;

    explicit Impl(RequestProcessor& p) : processor(p) {}

    RequestProcessor& processor;
    asio::io_context io;
    // Keeps the I/O thread running while every address refuses connections.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    // Per address; nullptr while the address refuses connections.
    std::vector<std::pair<std::string, std::unique_ptr<tcp::acceptor>>> acceptors;
    // Weak, so that a connection ends with its last pending handler; expired entries are swept out
    // when the next one is added.
    std::list<std::weak_ptr<Connection>> connections;  // I/O thread only
    std::list<std::weak_ptr<PushConnection>> webSockets;  // I/O thread only
    std::thread thread;
    std::uint16_t port = 0;
    // Held by start(), stop() and setRefusing(), so that these never overlap; it also guards
    // running.
    std::mutex stopMutex;
    bool running = false;

    void accept(tcp::acceptor& acceptor);
    std::unique_ptr<tcp::acceptor> open(const std::string& address, std::uint16_t port, std::string* error);
};

// An accepted WebSocket: reads (and discards) what the client sends, so
// pings are answered and a close is noticed, and writes queued frames one
// at a time.
class HttpListener::Impl::PushConnection : public ServerWebSocket,
                                           public std::enable_shared_from_this<PushConnection> {
  public:
    PushConnection(asio::io_context& io, tcp::socket socket) : io_(io), ws_(std::move(socket)) {}

    void accept(http::request<http::string_body> request, std::function<void(bool)> done) {
        ws_.async_accept(request, [self = shared_from_this(), done = std::move(done)](boost::system::error_code ec) {
            if (!ec) {
                // Set before done runs, so whoever receives the socket there can queue frames at
                // once.
                self->open_ = true;
                self->readNext();
            }
            done(!ec);
        });
    }

    bool sendText(std::string text) override { return queue(std::move(text), false); }
    bool sendBinary(std::string bytes) override { return queue(std::move(bytes), true); }

    void close() override {
        // Cleared here already, so sends are refused from now on even though the socket itself is
        // closed later, on the I/O thread. The TCP connection is shut down without a WebSocket
        // close frame.
        open_ = false;
        asio::post(io_, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->closeNow(ignored);
        });
    }

    // On the I/O thread.
    void closeNow(boost::system::error_code& ec) {
        open_ = false;
        auto& socket = boost::beast::get_lowest_layer(ws_);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        frames_.clear();
    }

    bool isOpen() const override { return open_; }

  private:
    // True means that the frame was queued, not that it was sent; a connection that closes
    // meanwhile drops it.
    bool queue(std::string payload, bool binary) {
        if (!open_) return false;
        asio::post(io_, [self = shared_from_this(), payload = std::move(payload), binary]() mutable {
            self->frames_.emplace_back(binary, std::move(payload));
            // Exactly one frame means no write is under way, so one is started. Otherwise the
            // running write's handler picks the new frame up; Beast allows one write at a time on
            // a stream.
            if (self->frames_.size() == 1) self->writeNext();
        });
        return true;
    }

    void writeNext() {
        if (frames_.empty() || !open_) return;
        // The text or binary mode belongs to the stream, so it is set again for each frame.
        ws_.binary(frames_.front().first);
        // The buffer does not own its bytes: the frame stays at the front of the deque until the
        // write ends. Adding at the back of a deque does not move it.
        ws_.async_write(asio::buffer(frames_.front().second),
                        [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                            if (ec) {
                                self->open_ = false;
                                self->frames_.clear();
                                return;
                            }
                            // closeNow() may have emptied the queue while this write was under
                            // way.
                            if (!self->frames_.empty()) self->frames_.pop_front();
                            self->writeNext();
                        });
    }

    void readNext() {
        ws_.async_read(incoming_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
            if (ec) {
                self->open_ = false;
                return;
            }
            // Discards the message just read; otherwise the buffer would grow with each one.
            self->incoming_.consume(self->incoming_.size());
            self->readNext();
        });
    }

    asio::io_context& io_;
    websocket::stream<tcp::socket> ws_;
    boost::beast::flat_buffer incoming_;
    std::deque<std::pair<bool, std::string>> frames_;  // I/O thread only
    // Atomic because the send methods, close() and isOpen() look at it outside the I/O thread's
    // handlers.
    std::atomic<bool> open_{false};
};

// One client connection, which handles one request at a time: the next read starts in done(),
// after the current answer is written. exchange_ and segments_ therefore belong to the current
// request and stay valid while its timers and writes are pending.
class HttpListener::Impl::Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Impl& owner, tcp::socket socket) : owner_(owner), socket_(std::move(socket)), timer_(owner.io) {}

    void start() { readRequest(); }

    void close() {
        boost::system::error_code ignored;
        // Wakes a pending wait; its handler runs later, finds the socket closed and writes
        // nothing.
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    void release() {
        // Cancelling the timer does not cancel the answer: the handler in waitThenWrite() ignores
        // the error and writes the response. Connections that are not stalled are left alone, so a
        // Delay or chunk pause runs its course.
        if (stalled_) timer_.cancel();
    }

  private:
    void readRequest() {
        // A Beast parser reads a single message, so each request gets a new one. buffer_ is kept,
        // since it may already hold the start of the next request.
        parser_.emplace();
        parser_->body_limit(kBodyLimit);
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                             self->onRequest(ec);
                         });
    }

    void onRequest(boost::system::error_code ec) {
        // Also the normal end of a kept-alive connection, when the client closes it between
        // requests.
        if (ec) return close();
        const auto& message = parser_->get();
        HttpRequest request;
        boost::system::error_code endpointError;
        const auto local = socket_.local_endpoint(endpointError);
        request.listener = endpointError ? "" : local.address().to_string();
        const auto remote = socket_.remote_endpoint(endpointError);
        request.peer = endpointError ? "" : remote.address().to_string();
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        // "/a?b=1" gives path "/a" and query "b=1"; without a "?" the whole target is the path.
        const auto mark = request.target.find('?');
        request.path = request.target.substr(0, mark);
        request.query = mark == std::string::npos ? "" : request.target.substr(mark + 1);
        for (const auto& field : message) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = message.body();
        keepAlive_ = message.keep_alive();

        exchange_ = owner_.processor.process(request);
        // All three must hold; a 101 without a handler, or for a request that is no upgrade, is
        // written like any other response.
        if (exchange_.acceptWebSocket && exchange_.response.status == 101 && websocket::is_upgrade(message))
            return upgrade();
        const auto& fault = exchange_.fault;
        if (exchange_.response.dropAtEnd) keepAlive_ = false;
        if (!fault) return write(serialize(exchange_.response, keepAlive_), std::string::npos);
        switch (fault->action) {
            case FaultAction::Drop:
                // Logged with status 0 and no bytes, since nothing was sent.
                finish(0, 0, false);
                return close();
            case FaultAction::Delay:
                timer_.expires_after(std::chrono::milliseconds(fault->delayMs));
                return waitThenWrite();
            case FaultAction::Stall:
                stalled_ = true;
                // This time never comes, so the wait ends only by a cancel: from release(), or
                // from close() when the client or the listener ends the connection.
                timer_.expires_at(asio::steady_timer::time_point::max());
                watchForClose();
                return waitThenWrite();
            case FaultAction::DropAfterBytes:
                // The connection closes after the cut, yet serialize() is told to keep it alive,
                // so the head does not announce the close. The byte limit counts the head as well
                // as the body.
                keepAlive_ = false;
                return write(serialize(exchange_.response, true), fault->bytes);
            default:
                return write(serialize(exchange_.response, keepAlive_), std::string::npos);
        }
    }

    // Hands the connection's socket to a WebSocket that completes the
    // opening handshake; this HTTP connection ends here.
    void upgrade() {
        // Moves the socket out, so nothing may read or write through this Connection afterwards;
        // it lives on just long enough to log the outcome.
        auto ws = std::make_shared<PushConnection>(owner_.io, std::move(socket_));
        owner_.webSockets.remove_if([](const std::weak_ptr<PushConnection>& c) { return c.expired(); });
        owner_.webSockets.push_back(ws);
        auto handOver = std::move(exchange_.acceptWebSocket);
        ws->accept(parser_->release(), [self = shared_from_this(), ws, handOver](bool accepted) {
            // A failed handshake is logged as status 0 and closed early, and the handler never
            // gets the socket.
            self->finish(accepted ? 101 : 0, 0, !accepted);
            if (accepted) handOver(ws);
        });
    }

    void waitThenWrite() {
        // The error is ignored on purpose: expiry and cancellation both lead to the write, and
        // whether the socket is still open tells a release from a close.
        timer_.async_wait([self = shared_from_this()](boost::system::error_code) {
            if (!self->socket_.is_open()) return;
            // Reset before writing, so that the wait left over from watchForClose() does nothing
            // when it fires.
            self->stalled_ = false;
            self->write(serialize(self->exchange_.response, self->keepAlive_), std::string::npos);
        });
    }

    // While a request stalls, a read that ends tells that the client gave up.
    void watchForClose() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
            if (!self->stalled_) return;
            char byte = 0;
            boost::system::error_code readError;
            // Peeking leaves the byte in the socket, so a request sent early is not damaged. Zero
            // bytes without an error means that the client closed its side.
            const std::size_t n = ec ? 0 : self->socket_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, readError);
            if (ec || readError || n == 0) {
                self->stalled_ = false;
                self->finish(0, 0, true);
                // Also cancels the stall timer, whose handler then finds the socket closed and
                // sends nothing.
                self->close();
            }
        });
    }

    // Writes the segments in turn, `chunkDelayMs` apart; after `limit` bytes in
    // all it stops and closes.
    void write(std::vector<std::string> segments, std::size_t limit) {
        segments_ = std::move(segments);
        next_ = 0;
        written_ = 0;
        limit_ = limit;
        writeNext();
    }

    void writeNext() {
        if (next_ == segments_.size()) return done(false, false);
        std::string& segment = segments_[next_++];
        bool cut = false;
        // With a limit of 100 and segments of 60 and 80 bytes, the first goes out whole and the
        // second is shortened to 40. The subtraction cannot go below zero, because a segment that
        // reaches the limit is either the last one or ends the response.
        if (limit_ != std::string::npos && written_ + segment.size() >= limit_) {
            // A limit that falls exactly on the end of a complete response cuts nothing, so such a
            // response still counts as whole.
            cut = written_ + segment.size() > limit_ || next_ < segments_.size() || exchange_.response.dropAtEnd;
            segment.resize(limit_ - written_);
        }
        // The segment must stay in place and unchanged until the handler runs, which is why the
        // segments are a member and not a local.
        asio::async_write(socket_, asio::buffer(segment),
                          [self = shared_from_this(), cut](boost::system::error_code ec, std::size_t n) {
                              self->written_ += n;
                              if (ec || cut) return self->done(static_cast<bool>(ec), cut);
                              const int delay = self->exchange_.response.chunkDelayMs;
                              // The pause comes between segments, never after the last.
                              if (delay <= 0 || self->next_ == self->segments_.size()) return self->writeNext();
                              self->timer_.expires_after(std::chrono::milliseconds(delay));
                              self->timer_.async_wait([self](boost::system::error_code waitError) {
                                  // close() cancels the timer, so an interrupted pause counts as a
                                  // failed response.
                                  if (waitError || !self->socket_.is_open()) return self->done(true, false);
                                  self->writeNext();
                              });
                          });
    }

    void done(bool failed, bool cut) {
        finish(exchange_.response.status, written_, failed);
        const bool whole = !failed && !cut && !exchange_.response.dropAtEnd;
        // An answer dropped on purpose may still count as delivered, but not after a write error
        // or a byte cut. onWritten runs for delivered answers alone, so state that depends on
        // delivery moves on only then. Written means handed to the socket, not confirmed by the
        // client.
        const bool delivered = whole || (!failed && !cut && exchange_.response.deliveredThoughDropped);
        if (delivered && exchange_.response.onWritten) exchange_.response.onWritten();
        if (!whole || !keepAlive_) return close();
        readRequest();
    }

    void finish(int status, std::size_t bytes, bool closedEarly) {
        owner_.processor.finished(exchange_.logSeq, status, bytes, closedEarly);
    }

    Impl& owner_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Exchange exchange_;
    std::vector<std::string> segments_;
    std::size_t next_ = 0;
    std::size_t written_ = 0;
    std::size_t limit_ = std::string::npos;
    bool keepAlive_ = true;
    bool stalled_ = false;
};

void HttpListener::Impl::accept(tcp::acceptor& acceptor) {
    // The acceptor is captured by reference; it is held through a unique_ptr, so its address stays
    // the same when the vector grows.
    acceptor.async_accept([this, &acceptor](boost::system::error_code ec, tcp::socket socket) {
        // Must come before any use of the acceptor: setRefusing() may have destroyed it by the
        // time this handler runs with its error.
        if (ec) return;  // closed: the listener stops
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connections.remove_if([](const std::weak_ptr<Connection>& c) { return c.expired(); });
        connections.push_back(connection);
        connection->start();
        // Each call accepts a single connection, so the next one is asked for here.
        accept(acceptor);
    });
}

std::unique_ptr<tcp::acceptor> HttpListener::Impl::open(const std::string& address, std::uint16_t port,
                                                        std::string* error) {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    auto acceptor = std::make_unique<tcp::acceptor>(io);
    const tcp::endpoint endpoint(ip, port);
    // Each step runs only if the ones before it succeeded, so ec still holds the first failure
    // when the message is made.
    if (!ec) acceptor->open(endpoint.protocol(), ec);
    // Lets the address be bound again while old connections on the same port are still winding
    // down, as when refusing ends.
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    if (error) *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    return nullptr;
}

HttpListener::HttpListener(RequestProcessor& processor) : impl_(std::make_unique<Impl>(processor)) {}

HttpListener::~HttpListener() { stop(); }

bool HttpListener::start(const std::vector<std::string>& addresses, std::uint16_t port, std::string* error) {
    std::lock_guard lock(impl_->stopMutex);
    // A second start changes nothing and succeeds, whatever addresses it names.
    if (impl_->running) return true;
    std::uint16_t chosen = port;
    for (const auto& address : addresses) {
        auto acceptor = impl_->open(address, chosen, error);
        if (!acceptor) {
            // All or nothing: one address that fails closes those already opened.
            impl_->acceptors.clear();
            return false;
        }
        // With port 0 the system picks a port for the first address, and the remaining addresses
        // are then bound to that same port.
        chosen = acceptor->local_endpoint().port();
        impl_->acceptors.emplace_back(address, std::move(acceptor));
    }
    impl_->port = chosen;
    // The first accepts are set up before the thread starts, so nothing else is using the
    // acceptors yet.
    for (auto& [address, acceptor] : impl_->acceptors) impl_->accept(*acceptor);
    impl_->running = true;
    impl_->keepRunning.emplace(impl_->io.get_executor());
    impl_->thread = std::thread([this] { impl_->io.run(); });
    return true;
}

std::uint16_t HttpListener::port() const { return impl_->port; }

// Closes everything on the I/O thread and waits for that thread to end. It must be called from
// another thread, because a thread cannot join itself. A repeated call returns at once, so the
// destructor may follow an explicit stop.
void HttpListener::stop() {
    std::lock_guard lock(impl_->stopMutex);
    if (!impl_->running) return;
    impl_->running = false;
    asio::post(impl_->io, [impl = impl_.get()] {
        for (auto& [address, acceptor] : impl->acceptors) {
            boost::system::error_code ignored;
            if (acceptor) acceptor->close(ignored);
        }
        for (auto& weak : impl->connections) {
            if (auto connection = weak.lock()) connection->close();
        }
        impl->connections.clear();
        for (auto& weak : impl->webSockets) {
            if (auto ws = weak.lock()) {
                boost::system::error_code ignored;
                ws->closeNow(ignored);
            }
        }
        impl->webSockets.clear();
        // Without the guard, run() returns once the handlers of the closed sockets have finished.
        impl->keepRunning.reset();
    });
    impl_->thread.join();
    impl_->acceptors.clear();
}

bool HttpListener::setRefusing(const std::string& address, bool refusing, std::string* error) {
    std::lock_guard lock(impl_->stopMutex);
    if (!impl_->running) return false;
    // Asking for the state an address already has changes nothing and returns true. Refusing
    // closes just the acceptor, so connections already accepted go on.
    auto change = [this, &address, refusing, error] {
        for (auto& [name, acceptor] : impl_->acceptors) {
            if (name != address) continue;
            if (refusing && acceptor) {
                boost::system::error_code ignored;
                acceptor->close(ignored);
                acceptor.reset();
            } else if (!refusing && !acceptor) {
                // Opens on the port chosen at the start, so the address comes back where clients
                // knew it.
                acceptor = impl_->open(address, impl_->port, error);
                if (!acceptor) return false;
                impl_->accept(*acceptor);
            }
            return true;
        }
        if (error) *error = "not a listening address: " + address;
        return false;
    };
    // A request handler may call this on the I/O thread itself; posting and then waiting there
    // would block for ever.
    if (impl_->io.get_executor().running_in_this_thread()) return change();
    // Done on the I/O thread, and waited for, so the caller sees the change.
    std::promise<bool> result;
    // Capturing locals by reference works because this function does not return until the result
    // is set.
    asio::post(impl_->io, [&] { result.set_value(change()); });
    return result.get_future().get();
}

// Returns without waiting: the stalled answers are sent later, on the I/O thread. A request that
// stalls after this has run there needs another call.
void HttpListener::releaseStalls() {
    asio::post(impl_->io, [impl = impl_.get()] {
        for (auto& weak : impl->connections) {
            if (auto connection = weak.lock()) connection->release();
        }
    });
}

}  // namespace syncserver
