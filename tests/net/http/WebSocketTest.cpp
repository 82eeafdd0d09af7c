// The WebSocket client against a loopback echo server (plain and TLS):
// delivery order on the main queue, close codes, refused peers and release.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "net/WebSocket.h"
#include "net/WebSocketRecorder.h"
#include "support/ProcessCounts.h"
#include "support/SpinWait.h"
#include "support/TestCa.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using fnd::testing::runUntil;

// Echoes every frame; the text "close" makes it close with 4000 "bye".
// Records what it received and how each connection ended.
class EchoServer {
  public:
    // "/flood" sends this many short texts, "flood 0" on, before it echoes.
    static constexpr std::size_t kFloodMessages = 40;

    explicit EchoServer(const nettest::TestCertificates* tls = nullptr) {
        if (tls) {
            tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            tls_->use_certificate_chain(asio::buffer(tls->serverCertPem));
            tls_->use_private_key(asio::buffer(tls->serverKeyPem), asio::ssl::context::pem);
        }
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accepter_ = std::thread([this] {
            for (;;) {
                tcp::socket socket(io_);
                beast::error_code ec;
                acceptor_.accept(socket, ec);
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                if (!ec)
                    threads_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
            }
        });
    }

    ~EchoServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        asio::io_context io;
        tcp::socket waker(io);
        beast::error_code ec;
        waker.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)),
                      ec);
        accepter_.join();
        for (auto& thread : threads_) thread.join();
    }

    std::string url(const std::string& path) const {
        return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<std::string> endings() const {
        std::lock_guard lock(mutex_);
        return endings_;
    }
    // Pings heard from clients of "/flood".
    std::size_t pings() const {
        std::lock_guard lock(mutex_);
        return pings_;
    }

  private:
    template <class Stream>
    void echo(websocket::stream<Stream>& ws) {
        beast::error_code ec;
        for (;;) {
            beast::flat_buffer buffer;
            ws.read(buffer, ec);
            if (ec == websocket::error::closed) return note("closed " + std::to_string(ws.reason().code));
            if (ec) return note("dropped");
            std::string text = beast::buffers_to_string(buffer.data());
            {
                std::lock_guard lock(mutex_);
                received_.push_back((ws.got_binary() ? "binary:" : "text:") + text);
            }
            if (text == "close") {
                ws.close(websocket::close_reason(static_cast<websocket::close_code>(4000), "bye"), ec);
                // Read until the client answers the close.
                while (!ec) ws.read(buffer, ec);
                return note("server closed");
            }
            ws.binary(ws.got_binary());
            ws.write(buffer.data(), ec);
        }
    }

    void serve(tcp::socket socket) {
        if (tls_) {
            websocket::stream<asio::ssl::stream<tcp::socket>> ws(std::move(socket), *tls_);
            beast::error_code ec;
            ws.next_layer().handshake(asio::ssl::stream_base::server, ec);
            if (ec) return note("tls refused");
            ws.accept(ec);
            if (ec) return note("refused: " + ec.message());
            echo(ws);
        } else {
            // "/refuse" declines the upgrade as a server does when it wants a
            // login, and keeps the connection until the client drops it.
            beast::flat_buffer buffer;
            beast::http::request<beast::http::string_body> request;
            beast::error_code ec;
            beast::http::read(socket, buffer, request, ec);
            if (ec) return note("dropped");
            if (request.target() == "/slow") {
                // An upgrade answered later than a second: a slow handshake.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            }
            if (request.target() == "/silent") {
                // Accepts, then answers nothing (no pong, no close) while the
                // client keeps the connection: a peer gone without a close,
                // which only the client's idle limit ends. What arrives is
                // taken off the wire unread; the thread ends once the client
                // dropped the connection, or the server stops.
                websocket::stream<tcp::socket> ws(std::move(socket));
                ws.accept(request, ec);
                const int fd = ws.next_layer().native_handle();
                char discard[512];
                while (!stopping()) {
                    const ssize_t got = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
                    if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return note("silent");
            }
            if (request.target() == "/flood") {
                // Short texts, so all of them fit the connection's buffers
                // and the server reads (and counts pings) however slowly the
                // client takes them.
                websocket::stream<tcp::socket> ws(std::move(socket));
                ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
                    std::lock_guard lock(mutex_);
                    if (kind == websocket::frame_type::ping) ++pings_;
                });
                ws.accept(request, ec);
                for (std::size_t i = 0; i < kFloodMessages && !ec; ++i)
                    ws.write(asio::buffer("flood " + std::to_string(i)), ec);
                if (ec) return note("dropped");
                return echo(ws);
            }
            if (request.target() == "/refuse") {
                beast::http::response<beast::http::string_body> refusal(beast::http::status::unauthorized,
                                                                         request.version());
                refusal.body() = "log in first";
                refusal.keep_alive(true);
                refusal.prepare_payload();
                beast::http::write(socket, refusal, ec);
                while (!ec) beast::http::read(socket, buffer, request, ec);
                return note("declined");
            }
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.accept(request, ec);
            if (ec) return note("refused: " + ec.message());
            echo(ws);
        }
    }

    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    void note(const std::string& ending) {
        std::lock_guard lock(mutex_);
        if (!stopping_) endings_.push_back(ending);
    }

    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::unique_ptr<asio::ssl::context> tls_;
    int port_ = 0;
    std::thread accepter_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::vector<std::string> received_, endings_;
    std::size_t pings_ = 0;
};

using Recorder = nettest::WebSocketRecorder;

class WebSocketTest : public ::testing::Test {
  protected:
    void SetUp() override { net::HttpClient::shared().resetForTesting(); }
    void TearDown() override { net::HttpClient::shared().resetForTesting(); }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(WebSocketTest, MessagesArriveInOrderOnTheMainQueueAndTheServerCloseIsClean) {
    EchoServer server;
    auto socket = net::WebSocket::create(server.url("/tz/ws"));
    socket->setDelegate(recorder);
    EXPECT_FALSE(socket->sendText("too early"));
    socket->open();
    ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }, 10));
    ASSERT_EQ(recorder->events, (std::vector<std::string>{"opened"}));
    EXPECT_TRUE(socket->isOpen());

    EXPECT_TRUE(socket->sendText("one"));
    EXPECT_TRUE(socket->sendBinary(fnd::Data{'t', 'w', 'o'}));
    EXPECT_TRUE(socket->sendText("close"));
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }, 10));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"opened", "text one", "binary two", "closed 4000 bye clean"}));
    EXPECT_FALSE(recorder->offMain);
    EXPECT_FALSE(socket->isOpen());
    EXPECT_FALSE(socket->sendText("after"));
    EXPECT_EQ(server.received(), (std::vector<std::string>{"text:one", "binary:two", "text:close"}));
}

TEST_F(WebSocketTest, ClosingSendsTheCodeAndReleasingClosesWithoutFurtherCalls) {
    EchoServer server;
    auto socket = net::WebSocket::create(server.url("/"));
    socket->setDelegate(recorder);
    socket->open();
    ASSERT_TRUE(runUntil([&] { return socket->isOpen(); }, 10));
    socket->close(1000, "done");
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }, 10));
    EXPECT_EQ(recorder->events.back(), "closed 1000 done clean");
    // The server notes the ending on its own thread, after its close reply
    // reached the client: wait for it, so the two endings come in order.
    ASSERT_TRUE(runUntil([&] { return server.endings().size() == 1; }, 10));

    auto replaced = net::WebSocket::create(server.url("/"));
    auto quiet = std::make_shared<Recorder>();
    replaced->setDelegate(quiet);
    replaced->open();
    // The socket reads as open on its own thread before "opened" reaches the
    // main queue: wait for the delegate call itself.
    ASSERT_TRUE(runUntil([&] { return replaced->isOpen() && !quiet->events.empty(); }, 10));
    replaced.reset();  // closes; the connection does not live on
    ASSERT_TRUE(runUntil([&] { return server.endings().size() == 2; }, 10));
    EXPECT_EQ(server.endings(), (std::vector<std::string>{"closed 1000", "closed 1001"}));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(quiet->events, (std::vector<std::string>{"opened"}));
}

TEST_F(WebSocketTest, UnreachableOrBadUrlsFailWithoutOpening) {
    int port = 0;
    {
        EchoServer closed;
        port = std::stoi(closed.url("").substr(closed.url("").rfind(':') + 1));
    }
    struct Case {
        std::string url;
        long long code;
    };
    const std::vector<Case> cases = {
        {"ws://127.0.0.1:" + std::to_string(port) + "/", net::kNetErrorCannotConnect},
        {"http://127.0.0.1/", net::kNetErrorBadUrl},
        {"ws://user@127.0.0.1/", net::kNetErrorBadUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto events = std::make_shared<Recorder>();
        auto socket = net::WebSocket::create(c.url);
        socket->setDelegate(events);
        socket->open();
        ASSERT_TRUE(runUntil([&] { return events->ended(); }, 10));
        EXPECT_EQ(events->events, (std::vector<std::string>{"failed " + std::to_string(c.code)}));
    }
}

// A server that answers the upgrade with a refusal and keeps the connection:
// the socket fails, and releasing it ends its connection at once rather than
// when the opening handshake would have timed out (ten seconds).
TEST_F(WebSocketTest, ADeclinedUpgradeFailsAndReleasesAtOnce) {
    EchoServer server;
    auto socket = net::WebSocket::create(server.url("/refuse"));
    socket->setDelegate(recorder);
    socket->open();
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }, 10));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"failed " + std::to_string(net::kNetErrorCannotConnect)}));
    EXPECT_FALSE(socket->isOpen());

    const auto released = std::chrono::steady_clock::now();
    socket.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(5));
    ASSERT_TRUE(runUntil([&] { return server.endings().size() == 1; }, 10));
    EXPECT_EQ(server.endings(), (std::vector<std::string>{"declined"}));
}

// Opening is not over until the upgrade is answered, however long that takes
// within the socket's own limits: meanwhile the socket is connecting.
TEST_F(WebSocketTest, ASlowUpgradeStaysConnectingUntilItOpens) {
    EchoServer server;
    auto socket = net::WebSocket::create(server.url("/slow"));
    socket->setDelegate(recorder);
    EXPECT_FALSE(socket->isConnecting());
    socket->open();
    EXPECT_TRUE(socket->isConnecting());
    EXPECT_FALSE(socket->isOpen());
    ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }, 10));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"opened"}));
    EXPECT_TRUE(socket->isOpen());
    EXPECT_FALSE(socket->isConnecting());
}

// A peer that stops answering without a close (a half-open connection) is
// pinged and, with no answer within the idle limit, counts as dropped.
TEST_F(WebSocketTest, APeerThatStopsAnsweringIsDroppedAfterTheIdleLimit) {
    EchoServer server;
    net::WebSocket::setIdleLimitSecondsForTesting(1);
    auto socket = net::WebSocket::create(server.url("/silent"));
    net::WebSocket::setIdleLimitSecondsForTesting(0);
    socket->setDelegate(recorder);
    socket->open();
    ASSERT_TRUE(runUntil([&] { return socket->isOpen(); }, 60));
    // The peer holds the connection until the server stops, so the end can
    // only be the client's own idle drop, however long the machine took.
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }, 60));
    // The peer's thread ends only after the client dropped the connection.
    for (const auto& ending : server.endings()) EXPECT_EQ(ending, "silent");
    ASSERT_EQ(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events[1].rfind("closed 1006", 0), 0u) << recorder->events[1];
    EXPECT_FALSE(socket->isOpen());
}

// Each socket runs a loop of its own (three descriptors) on its own thread,
// and a resolver thread beside it. A socket that ended before it was
// released, as one replaced after a failed check is, gives all of that back
// on release however it ended: refused, closed by its peer or dropped after
// the idle limit.
TEST_F(WebSocketTest, AReleasedSocketKeepsNoThreadOrDescriptorHoweverItEnded) {
    EchoServer server;
    int refusedPort = 0;
    {
        EchoServer gone;
        refusedPort = std::stoi(gone.url("").substr(gone.url("").rfind(':') + 1));
    }
    struct Case {
        const char* ending;
        std::string url;
        bool opens;
        std::string closing;  // sent once open: the echo server closes on "close"
        double idleLimit;
        int sockets;
    };
    const std::vector<Case> cases = {
        {"refused", "ws://127.0.0.1:" + std::to_string(refusedPort) + "/", false, "", 0, 20},
        {"closed by the peer", server.url("/"), true, "close", 0, 5},
        {"dropped after the idle limit", server.url("/silent"), true, "", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        auto endOne = [&] {
            net::WebSocket::setIdleLimitSecondsForTesting(c.idleLimit);
            auto socket = net::WebSocket::create(c.url);
            net::WebSocket::setIdleLimitSecondsForTesting(0);
            auto events = std::make_shared<Recorder>();
            socket->setDelegate(events);
            socket->open();
            if (c.opens) {
                ASSERT_TRUE(runUntil([&] { return !events->events.empty(); }, 10));
                ASSERT_EQ(events->events.front(), "opened");
                if (!c.closing.empty()) socket->sendText(c.closing);
            }
            ASSERT_TRUE(runUntil([&] { return events->ended(); }, 10));
            ASSERT_FALSE(socket->isOpen());
            ASSERT_FALSE(socket->isConnecting());
        };
        // What the process makes once for any socket is made by the first.
        ASSERT_NO_FATAL_FAILURE(endOne());
        fnd::testing::drainMainQueue();
        const auto before = tqtest::ProcessCounts::now();
        for (int i = 0; i < c.sockets; ++i) ASSERT_NO_FATAL_FAILURE(endOne());
        // Closing ends on the peer's threads too, each in its own time.
        tqtest::ProcessCounts after;
        EXPECT_TRUE(runUntil(
            [&] {
                after = tqtest::ProcessCounts::now();
                return after.notAbove(before);
            },
            30))
            << "threads " << before.threads << " -> " << after.threads << ", descriptors " << before.descriptors
            << " -> " << after.descriptors;
    }
}

TEST_F(WebSocketTest, SecureSocketsCheckTheCertificate) {
    nettest::TempFolder folder;
    auto trusted = nettest::makeTestCertificates(folder.path(), "trusted");
    EchoServer server(&trusted);

    auto refused = net::WebSocket::create(server.url("/"));
    refused->setDelegate(recorder);
    refused->open();
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }, 10));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"failed " + std::to_string(net::kNetErrorCertificateRejected)}));

    net::HttpClient::shared().addTrustedCaFile(trusted.caPemPath);
    auto accepted = net::WebSocket::create(server.url("/"));
    auto events = std::make_shared<Recorder>();
    accepted->setDelegate(events);
    accepted->open();
    ASSERT_TRUE(runUntil([&] { return accepted->isOpen(); }, 10));
    accepted->sendText("over tls");
    ASSERT_TRUE(runUntil([&] { return events->events.size() == 2; }, 10));
    EXPECT_EQ(events->events.back(), "text over tls");
}

// A main thread that takes no message holds a few of them, however many the
// peer sends: reading pauses, the peer still hears from the socket past the
// idle limit, and every message arrives in order once the main thread takes
// them. The main queue is not run until then: the test's own main thread is
// the busy one.
TEST_F(WebSocketTest, ReadingPausesWhileMessagesWaitForTheMainThread) {
    EchoServer server;
    net::WebSocket::setIdleLimitSecondsForTesting(1);
    auto socket = net::WebSocket::create(server.url("/flood"));
    net::WebSocket::setIdleLimitSecondsForTesting(0);
    socket->setDelegate(recorder);
    socket->open();
    ASSERT_TRUE(tqtest::spinUntil([&] {
        return socket->readingPausedForTesting() ||
               socket->waitingMessagesForTesting() == EchoServer::kFloodMessages;
    }));
    EXPECT_TRUE(socket->readingPausedForTesting());
    EXPECT_EQ(socket->waitingMessagesForTesting(), net::WebSocket::kMaxWaitingMessages);

    // Three keep-alive pings, half an idle limit apart, outlast the limit.
    const std::size_t pings = server.pings();
    ASSERT_TRUE(tqtest::spinUntil([&] { return server.pings() >= pings + 3; }));
    EXPECT_TRUE(socket->isOpen());
    EXPECT_TRUE(socket->readingPausedForTesting());
    EXPECT_EQ(socket->waitingMessagesForTesting(), net::WebSocket::kMaxWaitingMessages);
    EXPECT_TRUE(server.endings().empty());

    std::vector<std::string> expected = {"opened"};
    for (std::size_t i = 0; i < EchoServer::kFloodMessages; ++i)
        expected.push_back("text flood " + std::to_string(i));
    ASSERT_TRUE(runUntil([&] { return recorder->events.size() >= expected.size(); }));
    EXPECT_EQ(recorder->events, expected);
    EXPECT_FALSE(socket->readingPausedForTesting());
    EXPECT_EQ(socket->waitingMessagesForTesting(), 0u);
    // The connection is as good as before the pause.
    EXPECT_TRUE(socket->sendText("close"));
    ASSERT_TRUE(runUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->events.back(), "closed 4000 bye clean");
}

// A paused socket reads nothing, yet closing or releasing it still ends with
// the close handshake: the messages behind the waiting ones are dropped.
TEST_F(WebSocketTest, APausedSocketClosesCleanly) {
    struct Case {
        const char* how;
        bool release;
        std::string serverEnding;
    };
    const Case cases[] = {{"closed", false, "closed 1000"}, {"released", true, "closed 1001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        EchoServer server;
        auto events = std::make_shared<Recorder>();
        auto socket = net::WebSocket::create(server.url("/flood"));
        socket->setDelegate(events);
        socket->open();
        ASSERT_TRUE(tqtest::spinUntil([&] { return socket->readingPausedForTesting(); }));
        if (c.release) {
            socket.reset();
        } else {
            socket->close(1000, "done");
            ASSERT_TRUE(runUntil([&] { return events->ended(); }));
            EXPECT_EQ(events->events.back(), "closed 1000 done clean");
            EXPECT_LE(events->events.size(), 2 + net::WebSocket::kMaxWaitingMessages);
        }
        ASSERT_TRUE(runUntil([&] { return server.endings().size() == 1; }));
        EXPECT_EQ(server.endings(), (std::vector<std::string>{c.serverEnding}));
        fnd::testing::drainMainQueue();
        if (c.release) {
            EXPECT_TRUE(events->events.empty());
        }
    }
}

}  // namespace
