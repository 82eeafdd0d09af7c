// The heartbeat against the loopback sync server: the response-time ring,
// what each kind of answer reports, and the notification after every outcome.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <mutex>

#include "FakeHosts.h"
#include "foundation/ManualClock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SecretStore.h"
#include "foundation/testing/RunLoopTesting.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCHeartbeatHandler.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace {

using Host = testhost::FakeHost;

using testhost::LogRecorder;

// Feeds samples straight into the static ring and checks the average that the last addSample()
// returns. For {100, 0, 201} the zero is left out of both sum and count, so 301 / 2 is cut to 150.
// With six samples the 500 has gone and five tens remain.
TEST(HeartbeatHandlerTest, RingAveragesTheNonZeroSlotsOfTheLastFive) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> samples;
        std::int32_t average;  // after the last sample
    };
    const std::vector<Case> cases = {
        {"one sample", {120}, 120},
        {"empty slots are not counted", {100, 0, 201}, 150},
        {"all zero", {0, 0}, 0},
        {"sixth sample overwrites the first", {500, 10, 10, 10, 10, 10}, 10},
        {"fractions are truncated", {1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ring is static and outlives a case, so samples left from the one before would shift
        // this average.
        tq::TZCHeartbeatHandler::reset();
        std::int32_t average = -1;
        for (auto sample : c.samples) average = tq::TZCHeartbeatHandler::addSample(sample);
        EXPECT_EQ(average, c.average);
    }
    tq::TZCHeartbeatHandler::reset();
    EXPECT_EQ(tq::TZCHeartbeatHandler::addSample(0), 0);  // reset emptied every slot
}

// Request and answer without the network, to move the clock in between.
class HeartbeatProbe : public tq::TZCHeartbeatHandler {
  public:
    using TZCHeartbeatHandler::createRequest;
    using TZCHeartbeatHandler::processRESTResponse;
};

// Drives one handler by hand: createRequest() marks the start, the clock moves, and
// processRESTResponse() takes the end. The samples in `before` show how the new one joins the
// ring: 100, 200 and 250 make 550 / 3, cut to 183.
TEST(HeartbeatHandlerTest, TheRoundTripIsMonotonicTimeWhateverTheWallClockDoesAndStaysInRange) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        // The value in `current` comes from this time alone: 0.25 s gives 250 ms whatever `jump`
        // is. Thirty days are 2,592,000,000 ms, more than the 2,147,483,647 an int32 holds, so the
        // sample is held at the maximum.
        double runs;  // monotonic seconds while the request is out
        double jump;  // the wall clock set forward or back meanwhile
        std::vector<std::int32_t> before;
        std::int32_t current;
        // Three samples at the int32 maximum must still average to that maximum, which takes a sum
        // wider than 32 bits.
        std::int32_t average;
    };
    const std::vector<Case> cases = {
        {"a quarter second", 0.25, 0, {}, 250, 250},
        {"the wall clock set back an hour", 0.25, -3600, {100, 200}, 250, 183},
        {"the wall clock set back a hundred years", 0.25, -3.2e9, {}, 250, 250},
        {"the wall clock set on a day", 0.5, 86400, {}, 500, 500},
        {"thirty days, past the int range", 30 * 86400.0, 0, {}, kMax, kMax},
        {"a hundred years", 3.2e9, -3.2e9, {kMax, kMax}, kMax, kMax},
    };
    auto host = std::make_shared<Host>("http://127.0.0.1:9");
    // The average reaches the test through this shared host, as setPingInMS(); the state handler's
    // own host is not needed, since nothing is executed here.
    tq::TZCLoginRequestHost::setShared(host);
    auto recorder = std::make_shared<LogRecorder>();
    tq::TZCSyncEventLogger::sharedInstance().setDelegate(recorder);
    const std::string answer = R"([{"status":"ok"}])";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tq::TZCHeartbeatHandler::reset();
        for (auto sample : c.before) tq::TZCHeartbeatHandler::addSample(sample);
        // A fresh clock for each case, so an earlier jump or advance does not add up with this
        // one.
        auto clock = std::make_shared<fnd::ManualClock>(fnd::Date(1'600'000'000.0));
        fnd::Clock::setCurrent(clock);
        auto heartbeat = std::make_shared<HeartbeatProbe>();
        auto request = net::HttpRequest::create("http://127.0.0.1:9");
        // The clock has to be in place before this call and move only after it, since the round
        // trip is measured from here.
        heartbeat->createRequest(*request);
        clock->advance(c.runs);
        clock->jumpWallClock(c.jump);
        heartbeat->processRESTResponse(fnd::Data(answer.begin(), answer.end()));

        // Log lines are delivered on the main queue, so the checks below have to wait for it to
        // empty.
        fnd::testing::drainMainQueue();

        ASSERT_FALSE(host->pings.empty());
        // Host and recorder serve all the cases and are not cleared, so just the newest entry
        // belongs to this one.
        EXPECT_EQ(host->pings.back(), c.average);
        ASSERT_FALSE(recorder->lines().empty());
        EXPECT_EQ(recorder->lines().back(), "Heartbeat {response " + std::to_string(heartbeat->callNumber()) +
                                                "} cur:" + std::to_string(c.current) +
                                                " avg:" + std::to_string(c.average));
    }
    // The delegate, host, clock and ring are process-wide. They are put back so that later tests
    // do not report to this test's objects or run on its stopped clock.
    tq::TZCSyncEventLogger::sharedInstance().setDelegate({});
    tq::TZCLoginRequestHost::setShared(nullptr);
    fnd::Clock::setCurrent(nullptr);
    tq::TZCHeartbeatHandler::reset();
}

// Runs the heartbeat through execute() and a real loopback connection. A case without an answer
// gets the server's own heartbeat; the others replace status and body by a fault rule. The end
// notification tells the test that a request is over, after success and failure alike.
TEST(HeartbeatHandlerTest, EachAnswerReportsItsAverageAndEndsTheNetworkTest) {
    syncserver::SyncServerOptions options;
    options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
    syncserver::SyncServer server{options};
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // The fake host reads its token from the secret store: an empty one of its own.
    const auto secrets =
        std::filesystem::temp_directory_path() / ("zelmore-heartbeat-" + std::to_string(::getpid()));
    fnd::SecretStore::resetForTesting((secrets / "app.secrets").string());
    auto clock = std::make_shared<fnd::ManualClock>();
    fnd::Clock::setCurrent(clock);
    auto recorder = std::make_shared<LogRecorder>();
    tq::TZCSyncEventLogger::sharedInstance().setDelegate(recorder);
    // Atomic, so that the count can be polled whichever thread the notification arrives on.
    std::atomic<int> ends{0};
    auto owner = std::make_shared<int>(0);
    fnd::NotificationCenter::defaultCenter().addObserver(owner, "ZelmoreNetworkTestEnd",
                                                         [&](const fnd::Notification&) { ends++; });

    struct Case {
        const char* name;
        std::optional<std::pair<int, std::string>> answer;  // nullopt: the server's own heartbeat
        // An array of objects keeps the average: 100, 200 and the new 0 give 300 / 2 = 150. A 200
        // answer of another shape reports 0 although the ring still held samples, and so does a
        // server error.
        std::int32_t ping;
        std::string lastLine;  // with the call number
        // Just the HTTP error counts as a network failure; a 200 answer with an unusable body does
        // not.
        int failures;
    };
    // The ring holds 100 and 200 before each request; this manual clock does
    // not move, so a valid answer adds a 0 ms sample that leaves the average.
    const std::vector<Case> cases = {
        {"array of objects", std::nullopt, 150, "Heartbeat {response %n} cur:0 avg:150", 0},
        {"object", std::make_pair(200, std::string("{\"status\":\"ok\"}")), 0,
         "Heartbeat {response %n} cur:0 avg:0", 0},
        {"array of scalars", std::make_pair(200, std::string("[1,2]")), 0,
         "Heartbeat {response %n} cur:0 avg:0", 0},
        {"not JSON", std::make_pair(200, std::string("ok")), 0, "Heartbeat {response %n} cur:0 avg:0", 0},
        {"server error", std::make_pair(500, std::string("{}")), 0, "Heartbeat {failed %n}", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rules stay in the server until cleared, and the previous case's answer would otherwise
        // be served again.
        server.clearFaults();
        if (c.answer) {
            syncserver::FaultRule rule;
            rule.path = "/tz/api/monitoring/heartbeats";
            rule.action = syncserver::FaultAction::Status;
            rule.status = c.answer->first;
            rule.body = c.answer->second;
            server.addFault(rule);
        }
        tq::TZCHeartbeatHandler::reset();
        tq::TZCHeartbeatHandler::addSample(100);
        tq::TZCHeartbeatHandler::addSample(200);
        // A new host for each case, so pings and failures start empty and can be compared whole.
        auto host = std::make_shared<Host>(server.baseUrl());
        tq::TZCStateHandler::setHost(host);
        tq::TZCLoginRequestHost::setShared(host);
        // Taken before execute(), because the notification may come before execute() has returned.
        const int endsBefore = ends;
        auto handler = tq::TZCStateHandler::execute<tq::TZCHeartbeatHandler>();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return ends > endsBefore; }, 10));
        fnd::testing::drainMainQueue();

        // Checked again after the queue was drained, so a second notification for the same request
        // would show up.
        EXPECT_EQ(ends, endsBefore + 1);
        EXPECT_EQ(host->pings, std::vector<std::int32_t>{c.ping});
        EXPECT_EQ(host->failures, c.failures);
        std::string expected = c.lastLine;
        // The call number is known only once the handler exists, so the two characters %n are
        // replaced here.
        expected.replace(expected.find("%n"), 2, std::to_string(handler->callNumber()));
        const auto lines = recorder->lines();
        // The size is unsigned, so with fewer than two lines the subtraction below would wrap
        // around.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2],
                  "Heartbeat {request " + std::to_string(handler->callNumber()) + "}");
        EXPECT_EQ(lines.back(), expected);
        EXPECT_EQ(handler->startTime(), clock->now());
        // Any 200 answer sets a response time, even one whose body is unusable; the failed request
        // leaves it unset.
        EXPECT_EQ(handler->responseTime().has_value(), c.failures == 0);
    }
    tq::TZCStateHandler::setHost(nullptr);
    tq::TZCLoginRequestHost::setShared(nullptr);
    tq::TZCSyncEventLogger::sharedInstance().setDelegate({});
    fnd::Clock::setCurrent(nullptr);
    tq::TZCHeartbeatHandler::reset();
    std::filesystem::remove_all(secrets);
}

}  // namespace
