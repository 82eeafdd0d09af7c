// The goal detail form fetched from a loopback peer.
#include <atomic>
#include <mutex>

#include "SharedStoreFixture.h"
#include "core/CredentialPolicy.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "support/LoopbackServer.h"

namespace {

// Exercises fetchGoalDetailForm of the store over real HTTP against a loopback peer. SetUp
// registers the schemas, goalsAt points the endpoint and the server settings at the peer, and
// fetch starts a request and runs the main queue until its outcome is known. One test follows
// replies from request to item, good and bad; the other checks that a call sends nothing when the
// endpoint, the token or a permitted address is missing. The peer's request count tells a fetch
// that was refused from one that failed after sending.
const std::vector<const char*> kGoalSchemas = {
    R"({"type":"Step","category":"block","community":"Acme","fields":[{"name":"label","dataType":"string"}]})",
    R"({"type":"Goal","category":"sales","community":"Acme","fields":[{"name":"title","dataType":"string"},
        {"name":"steps","dataType":"list","listElementType":"block","blockType":"Step"}]})",
};

constexpr const char* kGoalReply =
    R"({"headers":{"type":"Goal","clientId":"G-1","id":"G-1"},
        "data":{"title":"Grow","steps":[{"label":"one"},{"label":"two"}]}})";

class GoalDetailTest : public storetest::SharedStoreFixture {
  protected:
    // An ASSERT in the base SetUp only leaves that function, so the early return keeps the rest
    // from using a store that was not set up.
    void SetUp() override {
        SharedStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::resetCredentialRefusalsForTesting();  // each test sees its own first refusal
        ASSERT_TRUE(storetest::registerSchemas(*store, kGoalSchemas));
    }
    // The peer answers the endpoint as the sync server, where the token may go.
    void goalsAt(const nettest::LoopbackServer& peer) {
        // The fetch adds the escaped identifier to this address as a last path segment: "G-1" is
        // asked for at /goals/G-1.
        sync->endpoints["goalDetail"] = peer.url("/goals");
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(peer.port())));
    }
    // The defaults describe a completion that never ran. A null item with called set means the
    // reply came but held no usable item.
    struct Fetched {
        bool called = false;
        bool onMain = false;
        std::shared_ptr<tq::TQMItem> item;
    };
    // Fetches and runs the main queue until the completion ran, or until the
    // peer has answered and every queue is idle.
    Fetched fetch(const std::string& identifier, nettest::LoopbackServer& peer, std::size_t requestsAfter,
                  bool expectCall) {
        // Shared with the completion, which may still run after a timed-out wait has returned; a
        // reference to a local would dangle then.
        auto fetched = std::make_shared<Fetched>();
        store->fetchGoalDetailForm(identifier, [fetched](const std::shared_ptr<tq::TQMItem>& item) {
            fetched->onMain = fnd::Thread::isMainThread();
            fetched->item = item;
            // Set last because the wait below polls it; the other two fields are filled by then.
            fetched->called = true;
        });
        if (expectCall) {
            EXPECT_TRUE(fnd::RunLoop::main()->runUntil([&] { return fetched->called; }, 10));
        } else {
            // Seeing the request first proves it was sent. Idling and draining after that give an
            // unwanted completion its chance to run before the result is copied.
            EXPECT_TRUE(fnd::testing::runUntil([&] { return peer.requestCount() >= requestsAfter; }, 10));
            fnd::testing::waitUntilIdle();
            fnd::testing::drainMainQueue();
        }
        return *fetched;
    }
};

TEST_F(GoalDetailTest, RepliesBecomeUnstoredItemsOnTheMainQueue) {
    // These three are declared before the peer, so they outlive the handler that refers to them.
    std::mutex mutex;
    int status = 200;
    std::string body = kGoalReply;
    nettest::LoopbackServer peer([&](const nettest::RecordedRequest&) {
        std::lock_guard lock(mutex);
        nettest::Reply reply;
        reply.status = status;
        reply.chunks = {body};
        return reply;
    });
    goalsAt(peer);
    storetest::ChangePostRecorder posts;

    // The slash, space and question mark must travel as %2F, %20 and %3F; left bare, they would
    // split the path or start a query.
    const Fetched goal = fetch("a/b c?d", peer, 1, true);
    ASSERT_TRUE(goal.item);
    EXPECT_TRUE(goal.onMain);
    EXPECT_EQ(goal.item->valueForKey("title").stringValue(), "Grow");
    EXPECT_EQ(goal.item->valueForKey("steps").array().size(), 2u);
    EXPECT_EQ(peer.requests()[0].target, "/goals/a%2Fb%20c%3Fd");
    EXPECT_EQ(peer.requests()[0].header("Authorization"), "Bearer tok-ann");
    EXPECT_EQ(peer.requests()[0].header("Content-Type"), "text/plain");
    EXPECT_TRUE(store->allItemsOfType("Goal").empty());
    EXPECT_TRUE(posts.drain().empty());

    struct Case {
        const char* name;
        int status;
        const char* body;
        bool called;
    };
    // A 200 reply without a usable item still completes, with null. The 500 case sends the good
    // body, so the status alone accounts for the missing call.
    const Case cases[] = {
        {"empty object", 200, "{}", true},
        {"unknown type", 200, R"({"headers":{"type":"Nope"},"data":{}})", true},
        {"headers not an object", 200, R"({"headers":"Goal"})", true},
        {"server error", 500, kGoalReply, false},
    };
    // Counts the requests over the peer's whole life: the fetch above was the first, so the fourth
    // case waits for the fifth.
    std::size_t requests = 1;
    for (const auto& c : cases) {
        {
            // Released before the fetch, as the handler needs the same lock to answer.
            std::lock_guard lock(mutex);
            status = c.status;
            body = c.body;
        }
        const Fetched got = fetch("G-1", peer, ++requests, c.called);
        EXPECT_EQ(got.called, c.called) << c.name;
        EXPECT_FALSE(got.item) << c.name;
    }
}

TEST_F(GoalDetailTest, NothingIsSentWithoutAStringEndpointOrAToken) {
    nettest::LoopbackServer peer([](const nettest::RecordedRequest&) { return nettest::Reply{}; });
    bool called = false;
    const auto completion = [&](const std::shared_ptr<tq::TQMItem>&) { called = true; };
    store->fetchGoalDetailForm("G-1", completion);  // no endpoint
    goalsAt(peer);
    // The endpoint is valid by now, so the missing token is the only reason left to send nothing.
    sync->token.reset();
    store->fetchGoalDetailForm("G-1", completion);  // logged out
    sync->token = "tok-ann";
    sync->endpoints["goalDetail"] = "http://goals.example.test/goals";
    store->fetchGoalDetailForm("G-1", completion);  // clear text off this device
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_FALSE(called);
    EXPECT_EQ(peer.requestCount(), 0u);
    // The peer's count cannot show this refusal, since the address is another host; the log line
    // does.
    EXPECT_TRUE(log->contains("Refusing to send credentials to http://goals.example.test"));
}

}  // namespace
