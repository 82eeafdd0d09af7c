// Request handlers against the loopback sync server over real HTTP: the
// answer kinds the framework tells apart, each with the server's fault switch.
#include <gtest/gtest.h>

#include <mutex>
#include "foundation/testing/RunLoopTesting.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCRestStateHandler.h"
#include "zelmore/TZCStateHandlerHost.h"

namespace {

// Stands in for the host of the handlers and writes down, in order, what an answer makes them
// call: "clear", "failure" or "logout". Arguments are dropped, as the cases compare only the kind
// and order of calls.
class LoopbackHost : public tq::TZCStateHandlerHost {
  public:
    explicit LoopbackHost(std::string base) : base_(std::move(base)) {}
    std::optional<std::string> urlBase() const override { return base_; }
    std::string connectionType() const override { return "Wifi"; }
    // A token is held: a 401 answers it, and logs out.
    std::optional<std::string> loginToken() const override { return std::string("loopback-token"); }
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void clearServerError() override { record("clear"); }
    void serverNetworkError(bool) override { record("failure"); }
    void logoutWithMessage(const std::optional<std::string>&) override { record("logout"); }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    void record(std::string e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
    }
    std::string base_;
    // Mutable so that the const events() can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Sends one GET to the heartbeat path and keeps how it came out: ended with no firstErrorCode is a
// success.
class LoopbackHeartbeatProbe : public tq::TZCRestStateHandler {
  public:
    std::string className() const override { return "HeartbeatProbe"; }
    std::optional<long long> firstErrorCode;
    bool ended = false;

  protected:
    std::string requestMethod() const override { return "GET"; }
    void createRequest(net::HttpRequest& request) override {
        // The base is used without a check, which holds because LoopbackHost always gives one.
        request.setUrl(*host()->urlBase() + "/tz/api/monitoring/heartbeats");
    }
    void processRESTResponse(const fnd::Data&) override { ended = true; }
    void requestFailedWithError(const std::optional<fnd::Error>& error) override {
        // A failure can be reported more than once; the first code is kept. An error of
        // kTZCErrorDomain is noted but does not end the probe: that takes a call with no error or
        // with one of another domain.
        if (error && !firstErrorCode) firstErrorCode = error->code();
        if (!error || error->domain() != tq::kTZCErrorDomain) ended = true;
    }
};

TEST(HandlerLoopbackTest, EachKindOfAnswerTakesItsPath) {
    syncserver::SyncServerOptions options;
    options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
    syncserver::SyncServer server{options};
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;

    // The status matters only to FaultAction::Status and is 0 elsewhere.
    struct Case {
        const char* name;
        std::optional<syncserver::FaultAction> fault;
        int status;
        std::optional<long long> firstError;  // nullopt: success
        std::vector<std::string> events;
    };
    // A 500 and a 401 give the same first error, but the 401 also logs out, after the failure is
    // reported. A body that cannot be used is a content error and leaves the login alone.
    const std::vector<Case> cases = {
        {"healthy", std::nullopt, 0, std::nullopt, {"clear"}},
        {"server error", syncserver::FaultAction::Status, 500, tq::kTZCErrorNetworking, {"failure"}},
        {"unauthorised", syncserver::FaultAction::Status, 401, tq::kTZCErrorNetworking, {"failure", "logout"}},
        {"html page", syncserver::FaultAction::Html200, 0, tq::kTZCErrorContent, {"failure"}},
        {"not UTF-8", syncserver::FaultAction::NonUtf8, 0, tq::kTZCErrorContent, {"failure"}},
        {"dropped", syncserver::FaultAction::Drop, 0, net::kNetErrorConnectionLost, {"failure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rule with times -1 does not run out, so without this it would also answer the next
        // case.
        server.clearFaults();
        if (c.fault) {
            syncserver::FaultRule rule;
            rule.path = "/tz/api/monitoring/heartbeats";
            rule.action = *c.fault;
            rule.status = c.status;
            rule.times = -1;  // the client may retry a dropped reused connection once
            server.addFault(rule);
        }
        // A new host for each case starts with an empty event list. It has to be set before
        // execute, as the probe takes its address from it.
        auto host = std::make_shared<LoopbackHost>(server.baseUrl());
        tq::TZCStateHandler::setHost(host);
        auto probe = tq::TZCStateHandler::execute<LoopbackHeartbeatProbe>();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return probe->ended; }, 10));
        // Host calls may still be queued when the probe ends; they have to run before the events
        // are compared.
        fnd::testing::drainMainQueue();
        if (c.fault && *c.fault == syncserver::FaultAction::Drop) {
            ASSERT_TRUE(probe->firstErrorCode);  // the HTTP client's error, whichever it names
        } else {
            EXPECT_EQ(probe->firstErrorCode, c.firstError);
        }
        EXPECT_EQ(host->events(), c.events);
    }
    // The host is static and would otherwise stay set for tests that run later in this process.
    tq::TZCStateHandler::setHost(nullptr);
}

}  // namespace
