// The life cycle of REST requests to the sync server: headers, success and
// failure paths, the errors reported and what the controller hears.
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include "foundation/Bundle.h"
#include "foundation/LogDispatcher.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "net/testing/ScriptedTransport.h"
#include "store/StoreTestSupport.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCRestStateHandler.h"
#include "zelmore/TZCStateHandlerHost.h"

namespace {

using fnd::testing::runUntil;
using net::testing::ScriptedAnswer;
using net::testing::ScriptedTransport;

// A distinctive text, so that a search through the recorded log lines finds it wherever the token
// was written out.
constexpr const char* kToken = "tok-s3cret-123";

// Plays the controller for the handlers under test: answers what they ask about server, connection
// and token, and notes each call they make back as one line of text. Tests fill the public fields
// before a request starts; the methods that touch the address, the token or the events lock, since
// handlers may run on another thread.
class FakeHost : public tq::TZCStateHandlerHost {
  public:
    // Mutable because the const urlBase() replaces it when a fail-over is staged. Without a value
    // there is no server to ask.
    mutable std::optional<std::string> base = "http://127.0.0.1:8080";
    std::string connection = "Wifi";
    mutable std::optional<std::string> token;

    // Set to fail over (or log in) on another thread right after the next
    // read of the address (or the token): later reads answer these.
    mutable std::optional<std::string> baseAfterRead;
    // Takes effect once: the read that returns the old token moves this one into its place and
    // clears it.
    mutable std::optional<std::string> tokenAfterRead;

    // The answer is copied before the switch, so the caller gets the old address. With base A and
    // baseAfterRead B, the first call returns A, and the second and later ones return B.
    std::optional<std::string> urlBase() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto answer = base;
        if (baseAfterRead) {
            if (base) formerBases.push_back(*base);
            // The exchange empties baseAfterRead as it hands the value over, so a single read
            // triggers the switch and later reads leave the base alone.
            base = *std::exchange(baseAfterRead, std::nullopt);
        }
        return answer;
    }
    // Every base it has answered and will answer is this server's; asking
    // is no read of the address.
    mutable std::vector<std::string> formerBases;
    // Leaves a staged fail-over pending. With A in force and B staged it answers A, B; after the
    // switch A has moved to formerBases and B is the base, so the answer is still A, B.
    std::vector<std::string> serverAddresses() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> addresses = formerBases;
        if (base) addresses.push_back(*base);
        if (baseAfterRead) addresses.push_back(*baseAfterRead);
        return addresses;
    }
    std::string connectionType() const override { return connection; }
    std::optional<std::string> loginToken() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto answer = token;
        // The same single switch as for the address: a request that read no token goes on without
        // one, while the host already holds the new one.
        if (tokenAfterRead) token = *std::exchange(tokenAfterRead, std::nullopt);
        return answer;
    }
    // The call number goes into the event, so tests can tell which handler was registered and in
    // what order.
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>& h) override {
        record("init " + std::to_string(h->callNumber()));
    }
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override { record("done"); }
    void clearServerError() override { record("clearServerError"); }
    // The flag is kept in the text, so a test that expects NO fails if the handler asks for an
    // immediate switch.
    void serverNetworkError(bool switchNow) override {
        record(switchNow ? "serverNetworkError YES" : "serverNetworkError NO");
    }
    void logoutWithMessage(const std::optional<std::string>& message) override {
        // The placeholder tells a log-out without a message from one with an empty message.
        record("logout " + message.value_or("(nil)"));
    }

    // Returns a copy made under the lock, so a test can poll it while a handler on another thread
    // is still adding events.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    // Takes mutex_ itself, and a std::mutex cannot be locked twice by one thread: never call it
    // from a method that already holds the lock.
    void record(std::string event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A handler that records what the framework hands it.
class ProbeHandler : public tq::TZCRestStateHandler {
  public:
    std::string className() const override { return "ProbeHandler"; }
    std::vector<std::string> seen;  // "body <text>", "error <code>", "error nil"
    pid_t ranOn = 0;
    // A non-empty record is not enough to stop waiting: after a bad status or bad content the
    // handler is called a second time, and only then is ended set.
    bool finished() const {
        return !seen.empty() && (seen.back().rfind("body", 0) == 0 || seen.back().rfind("error", 0) == 0) &&
               ended;
    }
    // Set together with the last entry expected in seen: a body, a nil error, an unreachable
    // server, or an error from outside the Zelmore domain.
    bool ended = false;

    std::string community;
    // Builds its address from the host's answer of the moment rather than
    // the handler's own copy.
    static inline bool askHostAgain = false;

  protected:
    // Takes the one key the probe knows and leaves any other to the base class, whose answer is
    // passed on unchanged.
    bool setParameter(const std::string& key, const fnd::Value& value) override {
        if (key != "community") return TZCRestStateHandler::setParameter(key, value);
        community = value.stringValue();
        return true;
    }
    // Builds the request the other way round for the fail-over tests: with askHostAgain the
    // address comes from a second read of the host, which already sees a staged switch, while
    // urlBase() gives the address the handler holds.
    void createRequest(net::HttpRequest& request) override {
        ranOn = fnd::Thread::currentThreadId();
        request.setUrl((askHostAgain ? host()->urlBase().value_or("") : urlBase()) + "/tz/api/probe");
        // The form field is added only when a community was given, so requests of the other tests
        // carry none.
        if (!community.empty()) request.addFormField("community", community);
    }
    // Built from the byte range, so the body is recorded whole; an empty one leaves the entry
    // "body " with its trailing space, which the table of answers expects.
    void processRESTResponse(const fnd::Data& data) override {
        seen.push_back("body " + std::string(data.begin(), data.end()));
        ended = true;
    }
    // May be called twice for one request: first with the error, then with none to mark the end.
    // Tests compare the whole sequence, so both calls are recorded.
    void requestFailedWithError(const std::optional<fnd::Error>& error) override {
        if (!error) {
            seen.push_back("error nil");
            ended = true;
        } else {
            // Domain, code and description in one entry, such as "error net 5 refused", so a
            // single comparison covers all three.
            seen.push_back("error " + error->domain() + " " + std::to_string(error->code()) + " " +
                           error->localizedDescription());
            // These errors come alone, with no nil call after them. Zelmore 901 and net 5 end the
            // wait here; Zelmore 700 or 701 does not, and the nil call that follows ends it.
            if (error->code() == tq::kTZCErrorUnreachable || error->domain() != tq::kTZCErrorDomain)
                ended = true;
        }
    }
};

// Gives each test a scripted transport, a fake host, a known bundle and a log recorder. They are
// installed in process-wide places, so TearDown has to clear them or the next test would inherit
// them.
class RestStateHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        transport = ScriptedTransport::install();
        tq::TZCStateHandler::setHost(host);
        // Identifier and version are what the User-Agent header is expected to be made of:
        // com.example.app/7.1.
        fnd::Bundle::setMain(fnd::Bundle::make(
            "/nonexistent", fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.app")},
                                            {"CFBundleVersion", fnd::Value("7.1")}}));
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(logs, nullptr);
    }
    void TearDown() override {
        fnd::LogDispatcher::shared().resetForTesting();
        tq::TZCStateHandler::setHost(nullptr);
        fnd::Bundle::resetForTesting();
        net::HttpClient::shared().resetForTesting();
    }

    // Starts a probe and runs the loop until its last callback, then drains the main queue so that
    // events posted behind that callback are recorded before the test looks. It uses EXPECT
    // because the ASSERT macros need a function returning void; after a timeout the handler is
    // still returned and the caller's own checks run.
    std::shared_ptr<ProbeHandler> run() {
        auto handler = tq::TZCStateHandler::execute<ProbeHandler>();
        EXPECT_TRUE(runUntil([&] { return handler->finished(); }));
        fnd::testing::drainMainQueue();
        return handler;
    }

    // Tests that loop over cases install a new one for each row, so its request count and scripted
    // answers start afresh.
    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<storetest::LogRecorder> logs = std::make_shared<storetest::LogRecorder>();
};

TEST_F(RestStateHandlerTest, SendsTheHouseHeadersInOrderAndHandsTheBodyOver) {
    host->token = kToken;
    transport->answer("/tz/api/probe", ScriptedAnswer::ok(R"({"ok":true})"));
    auto handler = run();

    EXPECT_EQ(handler->seen, std::vector<std::string>{R"(body {"ok":true})"});
    auto sent = transport->requests();
    ASSERT_EQ(sent.size(), 1u);
    // The probe sets no method itself, so POST is what the base handler gives a request.
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:8080/tz/api/probe");
    std::vector<std::string> names;
    for (const auto& field : sent[0].headers.fields()) names.push_back(field.first);
    const std::vector<std::string> expected = {"Accept-Encoding", "Authorization", "Content-Type", "User-Agent"};
    // Compares the sequence and not just the set: a header added, dropped or moved fails here.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(sent[0].headers.get("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(sent[0].headers.get("User-Agent"), "com.example.app/7.1");
    EXPECT_EQ(sent[0].headers.get("Content-Type"), "application/json");

    // A success clears the server error before it reports done, and reports done once.
    const std::vector<std::string> events = {"init " + std::to_string(handler->callNumber()),
                                             "clearServerError", "done"};
    EXPECT_EQ(host->events(), events);

    // The token reaches no log line.
    fnd::LogDispatcher::shared().flush();
    // Read after the flush, so lines still on their way to the recorder are searched too. The
    // offending line is printed on failure.
    for (const auto& line : logs->lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

TEST_F(RestStateHandlerTest, WithoutATokenTheAuthorizationHeaderIsLeftOut) {
    transport->answer("", ScriptedAnswer::ok(""));
    run();
    ASSERT_EQ(transport->requestCount(), 1u);
    EXPECT_FALSE(transport->requests()[0].headers.has("Authorization"));
}

// Each row is one answer of the server with the callbacks and host events it must lead to. A
// failure calls the probe twice and reports done twice; a success does each once.
TEST_F(RestStateHandlerTest, AnswersAreTestedAndFailuresTakeTheFailurePath) {
    // The byte C3 opens a two-byte UTF-8 sequence and needs a second byte from 80 to BF; 28 is a
    // plain "(", so the text is not valid UTF-8.
    const std::string badUtf8 = "ok \xC3\x28 text";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> seen;
        // The init event is left out because its call number differs from row to row; the loop
        // removes it before comparing.
        std::vector<std::string> events;  // after "init"
        std::optional<std::string> token = std::nullopt;  // the token the request carries
    };
    // Only status 200 counts as success: 201 fails with 700 just as 500 does. A 200 with unusable
    // content fails with 701 instead. The two 401 rows differ only in the token, and only the one
    // that carried it leads to a log-out, which comes between the two done events.
    const std::vector<Case> cases = {
        {"empty body is valid", 200, "", {"body "}, {"clearServerError", "done"}},
        {"html test is case-sensitive", 200, "<HTML>x</HTML>", {"body <HTML>x</HTML>"}, {"clearServerError", "done"}},
        {"server error", 500, "oops",
         {"error Zelmore 700 Encountered Networking Error (500), Retrying", "error nil"},
         {"serverNetworkError NO", "done", "done"}},
        {"201 is not success", 201, "",
         {"error Zelmore 700 Encountered Networking Error (201), Retrying", "error nil"},
         {"serverNetworkError NO", "done", "done"}},
        {"401 of the token held logs out", 401, R"({"error":"invalid_token"})",
         {"error Zelmore 700 Encountered Networking Error (401), Retrying", "error nil"},
         {"serverNetworkError NO", "done", "logout (nil)", "done"}, "T1"},
        {"401 of a request without a token logs nobody out", 401, R"({"error":"invalid_token"})",
         {"error Zelmore 700 Encountered Networking Error (401), Retrying", "error nil"},
         {"serverNetworkError NO", "done", "done"}},
        {"html page", 200, "<p><html></html>",
         {"error Zelmore 701 Encountered Content Error, Retrying", "error nil"},
         {"serverNetworkError NO", "done", "done"}},
        {"not UTF-8", 200, badUtf8,
         {"error Zelmore 701 Encountered Content Error, Retrying", "error nil"},
         {"serverNetworkError NO", "done", "done"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row, so events of one case cannot show up in the next. It must be
        // set before run(), which starts the handler at once.
        auto fresh = std::make_shared<FakeHost>();
        fresh->token = c.token;
        tq::TZCStateHandler::setHost(fresh);
        transport = ScriptedTransport::install();
        transport->answer("", ScriptedAnswer::ok(c.body, c.status));
        auto handler = run();
        EXPECT_EQ(handler->seen, c.seen);
        auto events = fresh->events();
        // Has to stop the test when it fails, because erasing the first element of an empty vector
        // is undefined.
        ASSERT_FALSE(events.empty());
        events.erase(events.begin());
        EXPECT_EQ(events, c.events);
    }
}

// When no answer arrives at all, the client's own error reaches the probe unchanged, in the net
// domain. Unlike a bad status it comes in one call, with no nil after it and a single done.
TEST_F(RestStateHandlerTest, TransportFailureReportsTheClientsError) {
    transport->answer("", ScriptedAnswer::fail(net::makeNetError(net::kNetErrorCannotConnect, "refused")));
    auto handler = run();
    ASSERT_EQ(handler->seen.size(), 1u);
    EXPECT_EQ(handler->seen[0], "error net 5 refused");
    const std::vector<std::string> events = {"init " + std::to_string(handler->callNumber()),
                                             "serverNetworkError NO", "done"};
    EXPECT_EQ(host->events(), events);
}

TEST_F(RestStateHandlerTest, TimesOutAfterTwoHundredSecondsOnTheClock) {
    // Put in place before the handler starts, so the request's time limit is measured on this
    // clock and the test need not wait for real.
    fnd::testing::ScopedManualClock clock;
    ScriptedAnswer stalled = ScriptedAnswer::ok("late");
    stalled.delaySeconds = 1000;
    transport->answer("", stalled);
    auto handler = tq::TZCStateHandler::execute<ProbeHandler>();
    // One second short of the limit of 200: nothing may have been reported yet. The next advance
    // makes it 201, past the limit but far from the 1000 at which the answer would come.
    clock->advance(199);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(handler->seen.empty());
    clock->advance(2);
    ASSERT_TRUE(runUntil([&] { return handler->finished(); }));
    ASSERT_EQ(handler->seen.size(), 1u);
    // Searching backwards from position 0 matches only at the start, so this checks domain and
    // code and leaves the description open.
    EXPECT_EQ(handler->seen[0].rfind("error net " + std::to_string(net::kNetErrorTimedOut), 0), 0u)
        << handler->seen[0];
    clock->advance(1000);  // lets the stalled answer go, so nothing outlives the clock
    fnd::testing::drainMainQueue();
}

// Calls execute directly rather than run(), because the error must already be there when it
// returns, without the loop having turned.
TEST_F(RestStateHandlerTest, UnreachableServerReports901AndSendsNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> base;
        std::string connection;
    };
    // Either lack is enough by itself: the first row has a connection but no address, the second
    // an address but no connection.
    const std::vector<Case> cases = {{"no host", std::nullopt, "Wifi"}, {"no connection", "http://h:1", "None"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<FakeHost>();
        fresh->base = c.base;
        fresh->connection = c.connection;
        tq::TZCStateHandler::setHost(fresh);
        auto handler = tq::TZCStateHandler::execute<ProbeHandler>();
        // Reported before execute returns; no failure count, no log-out.
        EXPECT_EQ(handler->seen,
                  std::vector<std::string>{"error Zelmore 901 Server is currently unreachable.  Please try "
                                           "again later."});
        const std::vector<std::string> events = {"init " + std::to_string(handler->callNumber()), "done"};
        EXPECT_EQ(fresh->events(), events);
    }
    // One transport serves both rows, so this total covers them together.
    EXPECT_EQ(transport->requestCount(), 0u);
}

// With a token held, a base that may not carry it gets no request: the
// failure counts towards fail-over and never logs out. Without a token the
// same base is asked as before.
TEST_F(RestStateHandlerTest, AHostThatMayNotCarryTheTokenGetsNothing) {
    struct Case {
        const char* base;
        bool withToken;
        std::size_t sent;
    };
    const Case cases[] = {
        {"http://dr1.example.com:8443", true, 0},  {"http://sync.httpfolks.example:80", true, 0},
        {"https://dr1.example.com:8443", true, 1}, {"http://127.0.0.2:8080", true, 1},
        {"http://dr1.example.com:8443", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + (c.withToken ? " with token" : " without token"));
        auto fresh = std::make_shared<FakeHost>();
        fresh->base = c.base;
        if (c.withToken) fresh->token = kToken;
        tq::TZCStateHandler::setHost(fresh);
        transport = ScriptedTransport::install();
        transport->answer("", ScriptedAnswer::ok(""));
        auto handler = run();
        ASSERT_EQ(transport->requestCount(), c.sent);
        // Rows that send are checked by their count alone; what follows describes a refusal.
        if (c.sent) continue;
        EXPECT_EQ(handler->seen, std::vector<std::string>{"error Zelmore 901 Server is currently unreachable.  "
                                                          "Please try again later."});
        // The probe sees the same 901 as for a server out of reach, but here the host is also told
        // of a network error, which the earlier case leaves out.
        const std::vector<std::string> events = {"init " + std::to_string(handler->callNumber()),
                                                 "serverNetworkError NO", "done"};
        EXPECT_EQ(fresh->events(), events);
    }
    fnd::LogDispatcher::shared().flush();
    for (const auto& line : logs->lines()) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

// Another thread may fail over to the next host, or a login may land, at
// any moment. A request reads the address and the token once and sends
// exactly what it checked: nothing reaches the host switched to meanwhile,
// and a token that came after the check is not sent.
TEST_F(RestStateHandlerTest, AFailOverOrLoginBetweenCheckAndSendReachesNoUncheckedHost) {
    struct Case {
        const char* name;
        const char* base;
        std::optional<std::string> baseAfterRead;
        std::optional<std::string> token;
        std::optional<std::string> tokenAfterRead;
        bool askHostAgain;
        const char* sentTo;  // nullptr: nothing sent
        bool withToken;
    };
    // In the first row the handler keeps the address it read, so the request still goes to sync
    // with its token. In the second it asks again, gets the plain-http host, and is stopped
    // because the finished address is what counts. The third does the same with an https host and
    // is sent. In the last, the token arrives after the read, so the request goes out without it.
    const Case cases[] = {
        {"fail-over to a plain-http host after the check", "https://sync.example.test:8443",
         "http://dr1.example.com:8443", kToken, std::nullopt, false,
         "https://sync.example.test:8443/tz/api/probe", true},
        {"a handler that asks the host again is checked on what it built", "https://sync.example.test:8443",
         "http://dr1.example.com:8443", kToken, std::nullopt, true, nullptr, false},
        {"fail-over to an https host after the check", "https://sync.example.test:8443",
         "https://dr2.example.com:443", kToken, std::nullopt, true,
         "https://dr2.example.com:443/tz/api/probe", true},
        {"a login lands after the check of a plain-http host", "http://dr1.example.com:8080", std::nullopt,
         std::nullopt, kToken, false, "http://dr1.example.com:8080/tz/api/probe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<FakeHost>();
        fresh->base = c.base;
        fresh->baseAfterRead = c.baseAfterRead;
        fresh->token = c.token;
        fresh->tokenAfterRead = c.tokenAfterRead;
        tq::TZCStateHandler::setHost(fresh);
        // A static flag, because run() creates the handler and starts it in one go, leaving no
        // moment to set a member.
        ProbeHandler::askHostAgain = c.askHostAgain;
        transport = ScriptedTransport::install();
        transport->answer("", ScriptedAnswer::ok(""));
        auto handler = run();
        // Put back before any check can leave the test early, so later rows and tests build their
        // address the usual way.
        ProbeHandler::askHostAgain = false;
        const auto sent = transport->requests();
        if (!c.sentTo) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(handler->seen,
                      std::vector<std::string>{"error Zelmore 901 Server is currently unreachable.  "
                                               "Please try again later."});
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].url, c.sentTo);
        EXPECT_EQ(sent[0].headers.has("Authorization"), c.withToken);
    }
}

TEST_F(RestStateHandlerTest, CallNumbersCountUpAcrossThreads) {
    transport->answer("", ScriptedAnswer::ok(""));
    auto first = run();
    std::shared_ptr<ProbeHandler> onOther;
    // The new thread does nothing but run its loop, which is what carries out the work handed to
    // it.
    auto thread = fnd::Thread::create("Zelmore-test", [] { fnd::RunLoop::current()->run(); });
    thread->start();
    // The loop exists only once the thread has got going; the handler is handed over after that.
    ASSERT_TRUE(runUntil([&] { return thread->runLoop() != nullptr; }));
    tq::TZCStateHandler::executeOnThread<ProbeHandler>(thread);
    // Each successful request records three events: init, clearServerError and done. Six means
    // both requests are complete, so the third number is taken after the second and the order of
    // events is fixed.
    ASSERT_TRUE(runUntil([&] { return host->events().size() == 6; }));  // its answer handled too
    auto second = run();
    thread->stopAndJoinForTesting();
    // first, the one on the other thread, then second.
    EXPECT_EQ(second->callNumber(), first->callNumber() + 2);
    // Index 3 is the first event after the three of the first request, hence the init of the one
    // on the other thread. If the first has number 5, this is 6 and the last is 7.
    EXPECT_EQ(host->events()[3], "init " + std::to_string(first->callNumber() + 1));
}

TEST_F(RestStateHandlerTest, ExecuteOnTheCurrentThreadRunsAtOnce) {
    transport->answer("", ScriptedAnswer::ok(""));
    tq::TZCStateHandler::executeOnThread<ProbeHandler>(fnd::Thread::current());
    EXPECT_EQ(host->events().size(), 1u);  // registered before returning
    // No handler is kept here, so completion is read from the host: clearServerError and done
    // follow the init already counted.
    ASSERT_TRUE(runUntil([&] { return host->events().size() == 3; }));
}

TEST_F(RestStateHandlerTest, ParametersAreSetBeforeTheRequestIsBuiltAndUnknownOnesIgnored) {
    transport->answer("", ScriptedAnswer::ok(""));
    // The probe accepts community and the base class is given noSuchKey; the request must still go
    // out, with the community in it.
    auto handler = tq::TZCStateHandler::execute<ProbeHandler>(
        fnd::Dictionary{{"community", fnd::Value("Acme Corp")}, {"noSuchKey", fnd::Value(1)}});
    ASSERT_TRUE(runUntil([&] { return handler->finished(); }));
    ASSERT_EQ(transport->requestCount(), 1u);
    EXPECT_EQ(transport->requests()[0].field("community"), "Acme Corp");
}

TEST(RestStateHandlerValidData, HtmlAndEncodingTest) {
    // Turns text into bytes as they stand, so the cases can hold sequences that are not valid
    // UTF-8.
    auto data = [](const std::string& s) { return fnd::Data(s.begin(), s.end()); };
    // No data and empty data both pass: an answer without a body is not a content error.
    EXPECT_TRUE(tq::TZCRestStateHandler::isValidData(std::nullopt));
    EXPECT_TRUE(tq::TZCRestStateHandler::isValidData(data("")));
    EXPECT_TRUE(tq::TZCRestStateHandler::isValidData(data("caf\xC3\xA9")));
    // The tag is found in the middle of the text too, not only at its start.
    EXPECT_FALSE(tq::TZCRestStateHandler::isValidData(data("a<html>b")));
    // FF and FE occur nowhere in UTF-8, whereas C3 A9 above is a complete two-byte character.
    EXPECT_FALSE(tq::TZCRestStateHandler::isValidData(data("\xFF\xFE")));
}

// Only the server's refusal of what was asked (a type the user may not
// read) is a refusal; a 403 that refuses the whole request, and a
// "forbidden" under another status, are failures like any other.
TEST(RestStateHandlerRefusal, OnlyA403ForbiddenIsARefusal) {
    struct Case {
        int status;
        std::optional<std::string> code;
        bool refusal;
    };
    // Status and code must both fit. The rows vary one at a time: 403 with another code or none,
    // then "forbidden" under 500.
    const std::vector<Case> cases = {
        {403, "forbidden", true},        {403, "wrong_community", false}, {403, "no_community", false},
        {403, std::nullopt, false},      {500, "forbidden", false},       {401, "invalid_token", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tq::isRefusal(tq::makeNetworkingError(c.status, c.code)), c.refusal)
            << c.status << " " << c.code.value_or("<none>");
    }
    EXPECT_FALSE(tq::isRefusal(std::nullopt));
    // The word as the text of a content error does not count; it has to be the server's code on a
    // 403.
    EXPECT_FALSE(tq::isRefusal(tq::makeZelmoreError("forbidden", tq::kTZCErrorContent)));
}

}  // namespace
