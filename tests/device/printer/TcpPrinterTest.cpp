#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/LoopbackPrinter.h"
#include "support/SwitchedOffPrinter.h"
#include "device/Printer.h"
#include "device/PrinterConnection.h"
#include "device/TcpPrinterLink.h"

namespace {

using devtest::LoopbackPrinter;

const std::string kReady = LoopbackPrinter::statusReply(false, false, false, false, false, false);

class TcpPrinterTest : public ::testing::Test {
  protected:
    void TearDown() override { dev::PrinterConnection::resetForTesting(); }

    // A connection to the loopback printer under a serial number, open.
    std::shared_ptr<dev::PrinterConnection> connect(const LoopbackPrinter& server, double timeout = 5.0) {
        dev::PrinterConnection::registerLink("XXRBJ0001",
                                             std::make_shared<dev::TcpPrinterLink>("127.0.0.1", server.port(), timeout));
        auto connection = std::make_shared<dev::PrinterConnection>("XXRBJ0001");
        EXPECT_TRUE(connection->open());
        return connection;
    }
};

TEST_F(TcpPrinterTest, LabelFormatsArriveWhole) {
    LoopbackPrinter server(kReady);
    ASSERT_GT(server.port(), 0);
    auto connection = connect(server);
    fnd::Error error;
    auto printer = dev::Printer::forConnection(connection, &error);
    ASSERT_NE(printer, nullptr) << error.description();

    // Large enough to need many socket writes, with bytes of every value.
    std::string receipt = "^XA^CI28^FO50,50^A0N,30,30^FDCafé total 12,50 €^FS";
    for (int i = 0; i < 200000; ++i) receipt += static_cast<char>(i % 256);
    receipt += "^XZ";
    const std::string footer = "^XA^FO10,10^BCN,80,Y,N,N^FD4006381333931^FS^XZ";
    ASSERT_TRUE(printer->sendCommand(receipt, &error)) << error.description();
    ASSERT_TRUE(printer->sendCommand(footer, &error)) << error.description();
    connection->close();

    auto sessions = server.waitForSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].size(), receipt.size() + footer.size());
    EXPECT_TRUE(sessions[0] == receipt + footer) << "bytes changed on the way";
}

TEST_F(TcpPrinterTest, StatusFlagsAreReportedAsThePrinterSaysThem) {
    LoopbackPrinter server(kReady);
    auto connection = connect(server);
    auto printer = dev::Printer::forConnection(connection, nullptr);
    ASSERT_NE(printer, nullptr);

    auto status = [](bool ready, bool headOpen, bool tooHot, bool paperOut, bool ribbonOut, bool bufferFull,
                     bool paused) { return dev::PrinterStatus{ready, headOpen, tooHot, paperOut, ribbonOut, bufferFull, paused}; };
    struct Case {
        const char* name;
        std::string reply;
        dev::PrinterStatus expected;
    } cases[] = {
        {"ready", kReady, status(true, false, false, false, false, false, false)},
        {"paper out", LoopbackPrinter::statusReply(true, false, false, false, false, false),
         status(false, false, false, true, false, false, false)},
        {"paused", LoopbackPrinter::statusReply(false, true, false, false, false, false),
         status(false, false, false, false, false, false, true)},
        {"buffer full", LoopbackPrinter::statusReply(false, false, true, false, false, false),
         status(false, false, false, false, false, true, false)},
        {"too hot", LoopbackPrinter::statusReply(false, false, false, true, false, false),
         status(false, false, true, false, false, false, false)},
        {"head open", LoopbackPrinter::statusReply(false, false, false, false, true, false),
         status(false, true, false, false, false, false, false)},
        {"ribbon out and paper out", LoopbackPrinter::statusReply(true, false, false, false, false, true),
         status(false, false, false, true, true, false, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setStatusReply(c.reply);
        fnd::Error error;
        auto answered = printer->currentStatus(&error);
        ASSERT_TRUE(answered.has_value()) << error.description();
        EXPECT_EQ(*answered, c.expected);
    }
    connection->close();
    auto sessions = server.waitForSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    std::string queries;
    for (std::size_t i = 0; i < std::size(cases); ++i) queries += "~HS";
    EXPECT_EQ(sessions[0], queries);
}

TEST_F(TcpPrinterTest, SilentOrAbsentPrintersFailWithinTheirBound) {
    LoopbackPrinter silent("");
    auto connection = connect(silent, 0.2);
    auto printer = dev::Printer::forConnection(connection, nullptr);
    ASSERT_NE(printer, nullptr);
    fnd::Error error;
    EXPECT_FALSE(printer->currentStatus(&error).has_value());
    EXPECT_EQ(error.code(), dev::PrinterLink::kErrorIo);
    connection->close();
    EXPECT_FALSE(printer->sendCommand("^XA^XZ", &error));
    EXPECT_EQ(error.code(), dev::PrinterLink::kErrorNotOpen);

    // A port nobody listens on: take a free one and let it go.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    dev::TcpPrinterLink nobody("127.0.0.1", ntohs(address.sin_port), 0.5);
    EXPECT_FALSE(nobody.open(&error));
    EXPECT_EQ(error.code(), dev::PrinterLink::kErrorIo);
    EXPECT_FALSE(nobody.isOpen());
}

// A signal that interrupts the connect's wait is no time-out: the wait goes
// on for the time that remains, and the link opens once the printer takes
// the connection. The printer's queue is full at first, so the connection's
// first handshake goes unanswered and is sent again about a second later.
TEST_F(TcpPrinterTest, ASignalDuringTheConnectIsNoTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // A handler without SA_RESTART, so the signal interrupts the wait.
    struct sigaction quiet {}, before {};
    quiet.sa_handler = [](int) {};
    ::sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);
    const pthread_t opener = ::pthread_self();
    std::thread printer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ::pthread_kill(opener, SIGUSR1);
        // Room in the queue for the handshake sent again.
        const int taken = ::accept(listener, nullptr, nullptr);
        if (taken >= 0) ::close(taken);
    });
    dev::TcpPrinterLink link("127.0.0.1", ntohs(address.sin_port), 5.0);
    fnd::Error error;
    EXPECT_TRUE(link.open(&error)) << error.localizedDescription();
    printer.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    link.close();
    ::close(filler);
    ::close(listener);
}

TEST_F(TcpPrinterTest, ClosingEndsAQueryUnderWayInsteadOfWaitingItOut) {
    LoopbackPrinter silent("");
    auto connection = connect(silent, 600);
    auto link = connection->link();
    ASSERT_NE(link, nullptr);
    fnd::Error error;
    std::thread query([&] { EXPECT_FALSE(link->status(&error).has_value()); });
    ASSERT_TRUE(silent.waitForQueries(1));
    connection->close();  // as an unbinding does, on another thread
    query.join();
    EXPECT_EQ(error.localizedDescription(), "The printer closed the connection.");
    EXPECT_FALSE(link->isOpen());
}

// Something at the printer's address answers "~HS" a byte at a time and
// never ends its reply: the query fails within its time-out, not after the
// longest reply's worth of waits, and the next query goes over a new
// connection.
TEST_F(TcpPrinterTest, AReplyThatTricklesInFailsWithinTheTimeOut) {
    LoopbackPrinter trickling(kReady);
    trickling.trickleReplies(0.1);
    auto connection = connect(trickling, 0.5);
    auto link = connection->link();
    ASSERT_NE(link, nullptr);
    fnd::Error error;
    auto query = std::async(std::launch::async, [&] { return link->status(&error); });
    // Bounds a failure only: waiting on the reply byte by byte takes minutes.
    const bool ended = query.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) connection->close();
    EXPECT_TRUE(ended) << "the query waits on a reply that never ends";
    EXPECT_FALSE(query.get().has_value());
    EXPECT_EQ(error.code(), dev::PrinterLink::kErrorIo);

    trickling.trickleReplies(0);
    fnd::Error next;
    const auto answered = link->status(&next);
    ASSERT_TRUE(answered.has_value()) << next.description();
    EXPECT_TRUE(answered->isReadyToPrint);
    connection->close();
    EXPECT_EQ(trickling.waitForSessions(2).size(), 2u);
}

// Closing a link while it connects to a printer that is switched off
// returns at once: the connect is given up, its socket closed as it ends.
TEST_F(TcpPrinterTest, ClosingDoesNotWaitOutAConnectUnderWay) {
    devtest::SwitchedOffPrinter off;
    ASSERT_TRUE(off.full());
    // Its own connects left waiting: one, or more on a loaded machine.
    const std::size_t own = off.waitingConnects();
    ASSERT_GE(own, 1u);
    dev::TcpPrinterLink link("127.0.0.1", off.port(), 600);
    fnd::Error error;
    auto opening = std::async(std::launch::async, [&] { return link.open(&error); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (off.waitingConnects() <= own && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(off.waitingConnects(), own) << "no connect under way";

    auto closing = std::async(std::launch::async, [&] { link.close(); });
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the close waits for the connect";
    EXPECT_TRUE(off.letInUntilOneIsClosed(60)) << "the connect given up kept its socket";
    EXPECT_FALSE(opening.get());
    EXPECT_EQ(error.code(), dev::PrinterLink::kErrorNotOpen);
    EXPECT_FALSE(link.isOpen());
}

// Two connections to one printer (a screen set up again while the old one
// is still bound): the old one's close returns at once while the new one
// waits to open the link (here behind a query to a silent printer), and
// leaves the link to it.
TEST_F(TcpPrinterTest, ClosingDoesNotWaitForAnotherConnectionOpeningTheLink) {
    LoopbackPrinter silent("");
    auto old = connect(silent, 600);
    auto link = old->link();
    ASSERT_NE(link, nullptr);
    fnd::Error error;
    auto query = std::async(std::launch::async, [&] { return link->status(&error); });
    ASSERT_TRUE(silent.waitForQueries(1));
    auto fresh = std::make_shared<dev::PrinterConnection>("XXRBJ0001");
    auto opening = std::async(std::launch::async, [&] { return fresh->open(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto closing = std::async(std::launch::async, [&] { old->close(); });
    const bool closed = closing.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(closed) << "the close waits for the other connection's open";
    // Ends the query, so the open goes on.
    link->close();
    closing.wait();
    EXPECT_FALSE(query.get().has_value());
    EXPECT_TRUE(opening.get());
    EXPECT_TRUE(fresh->isOpen());
    fresh->close();
    EXPECT_FALSE(link->isOpen());
}

TEST(HostStatusTest, MalformedRepliesAreRefused) {
    const std::string good = LoopbackPrinter::statusReply(true, false, false, false, false, false);
    ASSERT_TRUE(dev::TcpPrinterLink::parseHostStatus(good).has_value());
    EXPECT_TRUE(dev::TcpPrinterLink::parseHostStatus(good)->isPaperOut);
    for (const std::string& reply : {std::string(), std::string("garbage"), good.substr(0, good.size() / 2),
                                     std::string("\x02" "030,1\x03\x02" "001,0,0,0\x03\x02" "1\x03"),
                                     std::string("\x02" "030,1,0,1245,000,0,0,0,000,0,0,0\x03\x02" "001\x03\x02" "1\x03")}) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(dev::TcpPrinterLink::parseHostStatus(reply).has_value());
    }
}

}  // namespace
