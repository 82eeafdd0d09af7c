/*
 * Serves scripted HTTP replies with blocking calls: one thread accepts, and each connection gets a
 * thread that reads a request, asks the handler for a reply, logs the request and writes the
 * reply. One mutex guards the log, the thread list and the gate and stop flags; one condition
 * variable wakes both held replies and tests' replies that stall. Shutdown has a fixed order: set
 * the flag, wake the waiters, end the accept thread, then join the connections.
 */
#include "support/LoopbackServer.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

namespace nettest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::string RecordedRequest::header(const std::string& name) const {
    // Names are compared without regard to case, and the first match wins when a header is
    // repeated.
    for (const auto& [key, value] : headers)
        if (boost::beast::iequals(key, name)) return value;
    return "";
}

struct LoopbackServer::Impl {
    Handler handler;
    // Nothing calls run() on it, as only synchronous operations are used. It must stay declared
    // before the acceptor, which is built from it.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<asio::ssl::context> tls;
    std::thread acceptThread;
    std::vector<std::thread> connections;  // guarded by mutex
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecordedRequest> log;
    bool gateOpen = false;
    bool stopping = false;

    template <class Stream>
    void serve(Stream& stream) {
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        boost::system::error_code ec;
        http::read(stream, buffer, request, ec);
        if (ec) return;
        RecordedRequest record;
        record.method = std::string(request.method_string());
        record.target = std::string(request.target());
        for (const auto& field : request)
            record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        record.body = request.body();
        // Called without the lock, so handlers of simultaneous connections can overlap. The
        // request is logged after the handler returns but before the reply is written, so a client
        // that has its reply finds the request in requests().
        Reply reply = handler(record);
        {
            std::lock_guard lock(mutex);
            log.push_back(record);
        }
        changed.notify_all();

        http::response<http::empty_body> head{static_cast<http::status>(reply.status), 11};
        for (const auto& [name, value] : reply.headers) head.set(name, value);
        head.keep_alive(false);
        // One chunk "abc" with no hold or stall goes out whole, with Content-Length 3. Two chunks,
        // or either flag, take the chunked path, where the header is written first and each chunk
        // separately.
        if (reply.chunks.size() <= 1 && !reply.stall && !reply.holdAfterFirstChunk) {
            http::response<http::string_body> whole{head.result(), 11};
            for (const auto& field : head) whole.set(field.name_string(), field.value());
            whole.body() = reply.chunks.empty() ? "" : reply.chunks.front();
            whole.prepare_payload();
            http::write(stream, whole, ec);
        } else {
            head.chunked(true);
            http::response_serializer<http::empty_body> serializer{head};
            http::write_header(stream, serializer, ec);
            for (std::size_t i = 0; i < reply.chunks.size() && !ec; ++i) {
                if (i == 1 && reply.holdAfterFirstChunk) {
                    std::unique_lock lock(mutex);
                    // The gate is not closed again once opened, so later held replies pass
                    // straight through. Stopping also ends the wait, or the destructor's join
                    // would hang.
                    changed.wait(lock, [&] { return gateOpen || stopping; });
                }
                asio::write(stream, http::make_chunk(asio::buffer(reply.chunks[i])), ec);
            }
            if (reply.stall) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping; });
                // Returns without the terminating chunk, so the client never sees the body
                // completed.
                return;
            }
            if (!ec) asio::write(stream, http::make_chunk_last(), ec);
        }
    }

    void connection(tcp::socket socket) {
        // An exception that left a thread's function would end the whole test process.
        try {
            if (tls) {
                asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
                boost::system::error_code ec;
                stream.handshake(asio::ssl::stream_base::server, ec);
                if (ec) return;  // e.g. the client refused our certificate
                serve(stream);
                stream.shutdown(ec);
            } else {
                serve(socket);
                boost::system::error_code ec;
                socket.shutdown(tcp::socket::shutdown_both, ec);
            }
        } catch (const std::exception&) {
        }
    }

    void acceptLoop() {
        for (;;) {
            tcp::socket socket(io);
            boost::system::error_code ec;
            acceptor.accept(socket, ec);
            std::lock_guard lock(mutex);
            // Checked before the error and before a thread is made, so the destructor's waking
            // connection is dropped unserved.
            if (stopping) return;
            if (ec) continue;
            connections.emplace_back([this, s = std::move(socket)]() mutable { connection(std::move(s)); });
        }
    }
};

LoopbackServer::LoopbackServer(Handler handler, const TestCertificates* certificates)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    if (certificates) {
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(certificates->serverCertPem));
        impl_->tls->use_private_key(asio::buffer(certificates->serverKeyPem), asio::ssl::context::pem);
    }
    // The calls without an error code throw, so a failed bind or listen leaves the constructor
    // before the accept thread exists. That thread starts last because it uses the handler, the
    // TLS context and the acceptor set up here.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    {
        // Wakes the blocking accept with one last connection of our own.
        asio::io_context io;
        tcp::socket waker(io);
        boost::system::error_code ec;
        waker.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)),
                      ec);
        // Once this thread has ended, no connection can be added, so the list taken below is
        // complete.
        impl_->acceptThread.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(impl_->mutex);
        threads.swap(impl_->connections);
    }
    // Joined without the mutex, which the connection threads still need to log a request or to
    // wake from a wait.
    for (auto& thread : threads) thread.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log.size();
}

void LoopbackServer::openGate() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the lock so that a waiter cannot miss the change between testing its condition
        // and going to sleep.
        impl_->gateOpen = true;
    }
    impl_->changed.notify_all();
}

}  // namespace nettest
