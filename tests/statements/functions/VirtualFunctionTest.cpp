// Virtual functions against a loopback peer serving the service description.
#include <atomic>
#include <mutex>
#include <thread>

#include "../../store/frame/StoreFixture.h"
#include "core/CredentialPolicy.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "support/LoopbackServer.h"

namespace {

using tq::TQMFunction;

// functionType is a dimension field here, so the schema alone is not enough: SetUp also supplies
// the HTTPQuery member of that dimension.
const char* kVirtualFunctionSchema = R"({"type":"Function","category":"config","community":"north","fields":[
  {"name":"functionId","dataType":"string","primary":true},{"name":"itemType","dataType":"string"},
  {"name":"functionType","dataType":"dimension"},{"name":"function","dataType":"string"}]})";

// Stands in for a logged-in session. A test logs out by resetting token, after which loginToken()
// answers an empty optional.
class TokenSync : public storetest::FakeSync {
  public:
    std::optional<std::string> token = std::string("tok-123");
    std::optional<std::string> loginToken() const override { return token; }
};

// The runner's HTTP slot until the live HTTP result set fills it: records
// the URL each result set was made for.
struct RecordingHttpKind {
    // Guards the vectors below: the slot may append from a background thread while the test thread
    // reads, so both sides take this lock.
    std::mutex mutex;
    std::vector<std::string> urls;
    std::vector<std::string> functionIds;
};

// Joins the pieces a virtual function needs: a login token, the Function schema, a settings file
// of its own, an HTTP slot that records instead of querying, and the HTTPQuery dimension. All but
// the store and settings file are reached through process-wide objects, so SetUp installs them for
// each test and TearDown resets the shared registries.
class VirtualFunctionTest : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // setup would go on with a store that never opened.
        if (HasFatalFailure()) return;
        tq::resetCredentialRefusalsForTesting();  // each test sees its own first refusal
        // The fixture and the shared services must hold the same object, or a test that resets
        // tokenSync->token would not change what the code under test sees.
        sync = tokenSync;
        tq::SyncServices::setShared(tokenSync);
        TQMFunction::registerClasses();
        ASSERT_TRUE(openWithSchemas({kVirtualFunctionSchema}));
        fnd::UserDefaults::resetForTesting(dir.path() + "/virtual.defaults");
        tq::TQMFunctionRunnerRegistry::shared().resetForTesting();
        // The slot captures its own shared pointer to the recorder, so the recorder stays alive as
        // long as the registry holds the slot, even past the fixture's own member.
        tq::TQMFunctionRunnerRegistry::shared().update([kind = kind](tq::TQMFunctionRunnerRegistry::Slots& slots) {
            slots.httpQuery = [kind](const std::string& url) -> tq::TQMFunctionRunnerRegistry::Results {
                std::lock_guard lock(kind->mutex);
                kind->urls.push_back(url);
                // An empty but non-null result set, which lets a test tell a completed run from
                // one that produced no results object.
                return std::make_shared<tq::TQMSearchResultsStatic>(fnd::Array{});
            };
        });
        tq::TQMDimension::dimensionReceived(
            tq::TQMDimension::initManualDimensionWithPath("/Function/functionType[HTTPQuery]", "HTTPQuery", 0));
    }
    // Clears the process-wide state before the base fixture goes, so that slots and dimensions
    // from one test do not answer in the next.
    void TearDown() override {
        tq::TQMFunctionRunnerRegistry::shared().resetForTesting();
        tq::TQMDimension::evictAllForTesting();
        net::HttpClient::shared().resetForTesting();
        StoreFixture::TearDown();
    }
    static std::string description(int port, const std::string& extra = "") {
        return R"({"host":"127.0.0.1:)" + std::to_string(port) + R"(","basePath":"/api","schemes":["http"],)" + extra +
               R"("paths":{"/orders":{"get":{"responses":{"200":{"schema":{"type":"array",
               "items":{"$ref":"#/definitions/Order"}}}}}},
               "/single":{"get":{"responses":{"200":{"schema":{"$ref":"#/definitions/Order"}}}}}}})";
    }
    // Runs the path and waits until the peer has answered every request
    // and the reply queue is idle; answers whether the completion ran.
    struct Outcome {
        bool called = false;
        bool onBackground = false;
        TQMFunction::Results results;
    };
    // expectedRequests is the peer's running total, not the number for this call, and counts only
    // when expectCall is false. A run that should succeed waits for its completion instead.
    Outcome run(const std::string& path, nettest::LoopbackServer& peer, std::size_t expectedRequests,
                bool expectCall = false) {
        // Shared rather than local, because a completion that arrives after the wait has timed out
        // would otherwise write into a dead stack frame.
        auto outcome = std::make_shared<Outcome>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        // done is set last, so once the waiting thread sees it, the three outcome fields are
        // already written.
        TQMFunction::allItemsFromVirtualFunctionPath(path, [outcome, done](const TQMFunction::Results& results) {
            outcome->onBackground = !fnd::Thread::isMainThread();
            outcome->results = results;
            outcome->called = true;
            *done = true;
        });
        if (expectCall) {
            EXPECT_TRUE(fnd::testing::runUntil([&] { return done->load(); }, 10));
        } else {
            // A completion that must not come gives no signal to wait for. The request count shows
            // the peer was reached, and the idle wait then gives a late completion the chance to
            // show itself.
            EXPECT_TRUE(fnd::testing::runUntil([&] { return peer.requestCount() >= expectedRequests; }, 10));
            fnd::testing::waitUntilIdle();
        }
        return *outcome;
    }
    // The peer serves the description, at an origin the token may go to.
    static void describeAt(const nettest::LoopbackServer& peer) {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("swaggerURL", fnd::Value(peer.url("/swagger.json")));
        // The entry names the port as well as the host, so another port on the same address is not
        // covered by it.
        defaults.setObject("workflowAllowedHosts",
                           fnd::Value(fnd::Array{fnd::Value("127.0.0.1:" + std::to_string(peer.port()))}));
    }
    std::shared_ptr<TokenSync> tokenSync = std::make_shared<TokenSync>();
    std::shared_ptr<RecordingHttpKind> kind = std::make_shared<RecordingHttpKind>();
};

TEST_F(VirtualFunctionTest, AListPathRunsAsAnHttpQueryFunctionWithTheBearerToken) {
    // Declared before the peer because the reply handler reads it by reference, and filled in
    // afterwards because the port is known only once the peer exists.
    std::atomic<int> port{0};
    nettest::LoopbackServer peer([&](const nettest::RecordedRequest&) {
        nettest::Reply reply;
        reply.chunks = {description(port)};
        return reply;
    });
    port = peer.port();
    describeAt(peer);

    const Outcome outcome = run("swagger://orders", peer, 1, true);
    ASSERT_TRUE(outcome.called);
    EXPECT_TRUE(outcome.onBackground);
    EXPECT_TRUE(outcome.results);
    {
        std::lock_guard lock(kind->mutex);
        // The URL is put together from the description: scheme http, the host with its port, the
        // base path /api, then the path /orders.
        EXPECT_EQ(kind->urls, std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port) + "/api/orders"});
    }
    // One request only: the description is fetched from the peer, while the query itself ends in
    // the recording slot.
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].target, "/swagger.json");
    EXPECT_EQ(peer.requests()[0].header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(peer.requests()[0].header("Content-Type"), "text/plain");
    // With the "/" the same entry serves.
    EXPECT_TRUE(run("swagger:///orders", peer, 2, true).called);
}

// Runs the failing cases one after another against one peer whose reply is swapped between them.
// The request totals therefore build up from case to case, and reordering or inserting a case
// means renumbering those after it.
TEST_F(VirtualFunctionTest, FailuresNeverCallTheCompletion) {
    std::atomic<int> port{0};
    // The peer's handler reads status and body while the test thread replaces them between cases.
    std::mutex bodyMutex;
    int status = 200;
    std::string body;
    nettest::LoopbackServer peer([&](const nettest::RecordedRequest&) {
        std::lock_guard lock(bodyMutex);
        nettest::Reply reply;
        reply.status = status;
        reply.chunks = {body};
        return reply;
    });
    port = peer.port();
    describeAt(peer);
    struct Case {
        const char* name;
        int status;
        std::string body;
        const char* path;
        std::size_t requests;  // the peer's count once the case has run
    };
    // Each case breaks one thing. The 404 carries a valid description, so the status alone stops
    // it. The other port is port + 1, one past the allowed origin. The capital prefix keeps the
    // total at 6, so it is turned down before a request is made.
    const std::vector<Case> cases = {
        {"status 404", 404, description(port), "swagger://orders", 1},
        {"no object", 200, "[1,2]", "swagger://orders", 2},
        {"single object reply", 200, description(port), "swagger://single", 3},
        {"unknown path", 200, description(port), "swagger://nothing", 4},
        {"another host", 200,
         R"({"host":"elsewhere.test","basePath":"/api","schemes":["http"],"paths":{"/orders":{"get":{"responses":
            {"200":{"schema":{"items":{"$ref":"#/definitions/Order"}}}}}}}})",
         "swagger://orders", 5},
        {"another port", 200, description(port + 1), "swagger://orders", 6},
        {"prefix in capitals", 200, description(port), "SWAGGER://orders", 6},
    };
    for (const auto& c : cases) {
        {
            // The lock ends with this block, before run() starts, since the handler needs it to
            // reply.
            std::lock_guard lock(bodyMutex);
            status = c.status;
            body = c.body;
        }
        EXPECT_FALSE(run(c.path, peer, c.requests).called) << c.name;
        // run() waits for at least this many requests; the exact comparison also catches one too
        // many.
        EXPECT_EQ(peer.requestCount(), c.requests) << c.name;
    }
    // The refusals are the failures with a trace, logged as their
    // requests are given up: wait for each.
    EXPECT_TRUE(fnd::testing::runUntil(
        [&] { return log->contains("Refusing to send credentials to http://elsewhere.test"); }, 10));
    EXPECT_TRUE(fnd::testing::runUntil(
        [&] { return log->contains("Refusing to send credentials to http://127.0.0.1:" + std::to_string(port + 1)); },
        10));
    // Logged out: nothing is sent.
    tokenSync->token.reset();
    // The total is already 6, so the first wait ends at once and the idle wait decides whether
    // anything more is sent.
    EXPECT_FALSE(run("swagger://orders", peer, 6).called);
    EXPECT_EQ(peer.requestCount(), 6u);
    std::lock_guard lock(kind->mutex);
    // Covers all the cases together: none of them got as far as making a result set.
    EXPECT_TRUE(kind->urls.empty());
}

// Calls the swagger entry directly with a bare path, without the prefix, and expects the
// plain-http address to be refused with a trace in the log.
TEST_F(VirtualFunctionTest, NoTokenTravelsInClearOffThisDevice) {
    fnd::UserDefaults::standard().setObject("swaggerURL", fnd::Value("http://swagger.example.test/swagger.json"));
    bool called = false;
    TQMFunction::allItemsFromSwaggerPath("orders", [&](const TQMFunction::Results&) { called = true; });
    // The completion holds called by reference, so the queued work has to drain before the flag is
    // read.
    fnd::testing::waitUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_TRUE(log->contains("Refusing to send credentials to http://swagger.example.test"));
}

TEST_F(VirtualFunctionTest, AnHttpsDescriptionPeerWithTheTestCaServes) {
    nettest::TempFolder certs;
    const auto tls = nettest::makeTestCertificates(certs.path(), "Virtual Function Test CA");
    // The peer's certificate comes from a test authority made just now, so the client must be told
    // to trust it before the first request.
    net::HttpClient::shared().addTrustedCaFile(tls.caPemPath);
    std::atomic<int> port{0};
    nettest::LoopbackServer peer(
        [&](const nettest::RecordedRequest&) {
            nettest::Reply reply;
            // This description names no schemes and gives /orders items without a type. It still
            // counts as a list, and the URL expected below is https.
            reply.chunks = {R"({"host":"127.0.0.1:)" + std::to_string(port.load()) +
                            R"(","basePath":"/v1","paths":{"/orders":{"get":{"responses":{"200":{"schema":
                            {"items":{"$ref":"Order"}}}}}}}})"};
            return reply;
        },
        &tls);
    port = peer.port();
    describeAt(peer);
    EXPECT_TRUE(run("swagger://orders", peer, 1, true).called);
    std::lock_guard lock(kind->mutex);
    EXPECT_EQ(kind->urls, std::vector<std::string>{"https://127.0.0.1:" + std::to_string(port.load()) + "/v1/orders"});
}

}  // namespace
