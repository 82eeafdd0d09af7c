// Scripted sockets: what the client sent, injected peer events in order on
// the main queue, failed opens, and release.
#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/NetError.h"
#include "net/WebSocketRecorder.h"
#include "net/testing/ScriptedWebSocket.h"

namespace {

using fnd::testing::drainMainQueue;
using net::testing::ScriptedWebSockets;
using net::testing::SentFrame;

using Recorder = nettest::WebSocketRecorder;

// Plays both ends of a web socket without a network: the client side is a net::WebSocket with a
// recorder as delegate, the other side a scripted peer that logs sent frames and injects events.
// The ScriptedWebSockets object is built before any socket, and last() then gives the peer of the
// newest one. Events reach the delegate through the main queue, so tests drain it before
// comparing. Sending works only while the socket is open, and an injected close ends delivery.
TEST(ScriptedWebSocketTest, RecordsSentFramesAndDeliversInjectedEventsInOrder) {
    ScriptedWebSockets scripted;
    auto recorder = std::make_shared<Recorder>();
    auto socket = net::WebSocket::create("wss://sync.example.test/1.0/sync.gz/token");
    socket->setDelegate(recorder);
    auto peer = scripted.last();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->url(), "wss://sync.example.test/1.0/sync.gz/token");

    EXPECT_FALSE(socket->sendText("early"));  // not open yet
    socket->open();
    EXPECT_TRUE(socket->isOpen());
    EXPECT_TRUE(socket->sendText("hello"));
    EXPECT_TRUE(socket->sendBinary(fnd::Data{1, 2}));
    peer->injectText(R"([{"eom":true}])");
    peer->injectBinary(fnd::Data{'z'});
    peer->injectClose(4001, "gone", false);
    peer->injectText("after the close");  // dropped
    drainMainQueue();

    EXPECT_EQ(recorder->events, (std::vector<std::string>{"opened", R"(text [{"eom":true}])", "binary z",
                                                          "closed 4001 gone unclean"}));
    EXPECT_FALSE(recorder->offMain);
    EXPECT_EQ(peer->sentFrames(),
              (std::vector<SentFrame>{{false, "hello"}, {true, std::string("\x01\x02", 2)}}));
    EXPECT_FALSE(socket->isOpen());
}

TEST(ScriptedWebSocketTest, FailedOpenClientCloseAndReleaseAreSeen) {
    ScriptedWebSockets scripted;
    // The failure is used up by one open: the first socket fails and the second, to the same
    // address, opens normally.
    scripted.failNextOpen(net::makeNetError(net::kNetErrorCannotConnect, "refused"));
    auto failing = std::make_shared<Recorder>();
    auto first = net::WebSocket::create("ws://h/");
    first->setDelegate(failing);
    first->open();

    auto closing = std::make_shared<Recorder>();
    auto second = net::WebSocket::create("ws://h/");
    second->setDelegate(closing);
    second->open();
    second->close(1000, "bye");

    auto released = std::make_shared<Recorder>();
    auto third = net::WebSocket::create("ws://h/");
    third->setDelegate(released);
    third->open();
    // The peer has to be fetched while its socket exists; holding it lets the test ask about the
    // release afterwards.
    auto thirdPeer = scripted.last();
    third.reset();
    thirdPeer->injectText("to nobody");
    drainMainQueue();

    EXPECT_EQ(failing->events,
              (std::vector<std::string>{"failed " + std::to_string(net::kNetErrorCannotConnect)}));
    EXPECT_EQ(closing->events, (std::vector<std::string>{"opened", "closed 1000 bye clean"}));
    // Sockets are kept in creation order and the failed one counts too, so index 1 is the second
    // socket.
    EXPECT_EQ(scripted.sockets().at(1)->closeRequest(), (std::pair<int, std::string>{1000, "bye"}));
    EXPECT_TRUE(released->events.empty());  // even "opened" was still queued when it went
    EXPECT_TRUE(thirdPeer->wasReleased());
    // Nobody called close() on this socket; dropping the last reference sent 1001 with no reason.
    EXPECT_EQ(thirdPeer->closeRequest(), (std::pair<int, std::string>{1001, ""}));
    EXPECT_EQ(scripted.sockets().size(), 3u);
}

}  // namespace
