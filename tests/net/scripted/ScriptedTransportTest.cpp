// Requests answered by the scripted transport: what it records, how it
// answers, and time on the manual clock (delays, time-outs, cancelling).
#include <gtest/gtest.h>

#include "foundation/Gzip.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "net/NetError.h"
#include "net/testing/ScriptedTransport.h"

namespace {

using fnd::testing::drainMainQueue;
using fnd::testing::runUntil;
using net::testing::ScriptedAnswer;
using net::testing::ScriptedTransport;

// Sends requests through a scripted transport in place of a network and checks what it recorded
// and what the callbacks heard. A test registers answers by path first, then starts a request
// whose callbacks fill a shared ScriptedOutcome. run() waits until that outcome has ended, while
// start() returns at once, so a test can move the manual clock or cancel in between. The shared
// HTTP client is reset after each fixture test. Two tests work on HttpBody directly and need no
// transport.
fnd::Data scriptedBytes(const std::string& text) {
    return fnd::Data(text.begin(), text.end());
}

// What one request has reported so far. Both optionals stay empty until a callback runs, and for a
// cancelled request they stay empty for good, so ended() remains false there.
struct ScriptedOutcome {
    std::optional<net::HttpResponse> response;
    std::optional<fnd::Error> error;
    std::vector<std::string> chunks;
    bool ended() const { return response || error; }
};

// Attaches the callbacks before startAsync(), so no event can come before its handler. Each
// callback holds the outcome by shared_ptr, which keeps it valid for a late call even if the test
// has let go of it.
std::shared_ptr<ScriptedOutcome> start(const std::shared_ptr<net::HttpRequest>& request, bool streamed = false) {
    auto outcome = std::make_shared<ScriptedOutcome>();
    if (streamed)
        request->onData(
            [outcome](const fnd::Data& chunk) { outcome->chunks.emplace_back(chunk.begin(), chunk.end()); });
    request->onFinished([outcome](const net::HttpResponse& response) { outcome->response = response; });
    request->onFailed([outcome](const fnd::Error& error) { outcome->error = error; });
    request->startAsync();
    return outcome;
}

class ScriptedTransportTest : public ::testing::Test {
  protected:
    void SetUp() override { transport = ScriptedTransport::install(); }
    void TearDown() override { net::HttpClient::shared().resetForTesting(); }

    // A wait that runs out is only an EXPECT failure, since ASSERT cannot be used in a function
    // that returns a value. The outcome may then hold neither response nor error, so tests assert
    // on the one they need before reading it.
    std::shared_ptr<ScriptedOutcome> run(const std::shared_ptr<net::HttpRequest>& request, bool streamed = false) {
        auto outcome = start(request, streamed);
        EXPECT_TRUE(runUntil([&] { return outcome->ended(); }));
        return outcome;
    }

    std::shared_ptr<ScriptedTransport> transport;
};

TEST_F(ScriptedTransportTest, RecordsMethodUrlHeadersAndTheBodyBeforeEncoding) {
    // This rule has no use limit, so it goes on to answer all three requests below although their
    // paths differ.
    transport->answer("", ScriptedAnswer::ok(""));

    auto form = net::HttpRequest::create("http://127.0.0.1:9/tz/api/sync/3.1/setProperties", "POST");
    form->setHeader("Authorization", "Bearer t");
    // The carriage return and the line feed each become one space, which is why the recorded value
    // has two spaces before "X-Injected".
    form->setHeader("X-Community", "Acme\r\nX-Injected: 1");
    form->addFormField("loginAsUserId", "u2");
    form->addFormField("deviceId", "d 1");
    run(form);

    auto multipart = net::HttpRequest::create("http://127.0.0.1:9/tz/command", "POST");
    multipart->addMultipartField("loginToken", "t");
    multipart->addMultipartFile({"payloads", "data.gz", "application/gzip", scriptedBytes("zz"), ""});
    run(multipart);

    auto json = net::HttpRequest::create("http://127.0.0.1:9/tz/api/transactions/submit", "POST");
    json->setJsonBody(scriptedBytes("[1,2]"), true);
    run(json);

    auto seen = transport->requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].url, "http://127.0.0.1:9/tz/api/sync/3.1/setProperties");
    EXPECT_EQ(seen[0].headers.get("Authorization"), "Bearer t");
    EXPECT_EQ(seen[0].headers.get("X-Community"), "Acme  X-Injected: 1");  // stays one header
    EXPECT_FALSE(seen[0].headers.has("X-Injected"));
    EXPECT_EQ(seen[0].headers.get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].bodyKind, net::HttpBody::Kind::Form);
    EXPECT_EQ(seen[0].field("loginAsUserId"), "u2");
    // Fields are joined in the order they were added and a space is written as a plus: "d 1"
    // becomes "d+1".
    EXPECT_EQ(seen[0].bodyText(), "loginAsUserId=u2&deviceId=d+1");

    EXPECT_EQ(seen[1].bodyKind, net::HttpBody::Kind::Multipart);
    EXPECT_EQ(seen[1].field("loginToken"), "t");
    ASSERT_EQ(seen[1].files.size(), 1u);
    EXPECT_EQ(seen[1].files[0].fileName, "data.gz");
    EXPECT_EQ(seen[1].files[0].data, scriptedBytes("zz"));

    EXPECT_EQ(seen[2].bodyText(), "[1,2]");  // as given, before compression
    EXPECT_EQ(seen[2].headers.get("Content-Encoding"), "gzip");
}

TEST_F(ScriptedTransportTest, RulesAnswerByPathInOrderAndUnansweredRequestsFail) {
    // The last argument limits this rule to one answer. The first heartbeat request uses it up and
    // gets 503; the next two fall through to the 200 rule. Registered the other way round, the
    // unlimited rule would match first and the 503 would not be seen.
    transport->answer("/heartbeats", ScriptedAnswer::ok("busy", 503), 1);
    transport->answer("/heartbeats", ScriptedAnswer::ok(R"([{"status":"ok"}])"));

    struct Case {
        std::string url;
        int status;  // 0: fails
        std::string line, body;
    };
    const std::vector<Case> cases = {
        {"http://h/tz/api/monitoring/heartbeats?x=1", 503, "HTTP/1.1 503 Service Unavailable", "busy"},
        {"http://h/tz/api/monitoring/heartbeats", 200, "HTTP/1.1 200 OK", R"([{"status":"ok"}])"},
        {"http://h/tz/api/monitoring/heartbeats", 200, "HTTP/1.1 200 OK", R"([{"status":"ok"}])"},
        {"http://h/tz/api/other", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto outcome = run(net::HttpRequest::create(c.url));
        // No rule matches this path, and the request still ends, through onFailed. The continue is
        // needed because there is no response to dereference below.
        if (c.status == 0) {
            ASSERT_TRUE(outcome->error);
            EXPECT_EQ(outcome->error->code(), net::kNetErrorUnknown);
            continue;
        }
        ASSERT_TRUE(outcome->response);
        EXPECT_EQ(outcome->response->status, c.status);
        EXPECT_EQ(outcome->response->statusLine, c.line);
        EXPECT_EQ(outcome->response->text(), c.body);
    }
}

TEST_F(ScriptedTransportTest, ScriptedGzipChunksAreInflatedIntoOnData) {
    const std::string json = R"([{"item":{"id":"1"}},{"eom":true}])";
    auto packed = *fnd::gzip(scriptedBytes(json));
    ScriptedAnswer answer;
    answer.headers.set("Content-Encoding", "gzip");
    // The first ten bytes of a gzip stream are its fixed header and carry no compressed data, so
    // the inflater has to keep its state from the first chunk to the second to produce any text.
    answer.chunks = {fnd::Data(packed.begin(), packed.begin() + 10),
                     fnd::Data(packed.begin() + 10, packed.end())};
    transport->answer("/getItems", answer);
    auto outcome = run(net::HttpRequest::create("http://h/tz/api/sync/3.1/getItems", "POST"), true);
    ASSERT_TRUE(outcome->response);
    // Only the joined text is compared, so the test does not depend on how many pieces the
    // inflated data arrives in.
    std::string joined;
    for (const auto& chunk : outcome->chunks) joined += chunk;
    EXPECT_EQ(joined, json);
}

TEST_F(ScriptedTransportTest, DelaysRunOnTheManualClockAndTheTimeOutWinsOverALongerDelay) {
    fnd::testing::ScopedManualClock clock;
    ScriptedAnswer slow = ScriptedAnswer::ok("late");
    slow.delaySeconds = 8;
    transport->answer("/slow", slow);

    auto inTime = net::HttpRequest::create("http://h/slow");
    inTime->setTimeoutSeconds(10);
    auto answered = start(inTime);
    auto tooSlow = net::HttpRequest::create("http://h/slow");
    tooSlow->setTimeoutSeconds(5);
    auto timedOut = start(tooSlow);

    // At 4.9 seconds nothing is due: the shorter time-out is at 5 and the scripted answer at 8.
    clock->advance(4.9);
    // Work in the background finishes first, then the main queue is drained, so a callback that
    // came too early would have been delivered before the checks that nothing ended.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    drainMainQueue();
    EXPECT_FALSE(answered->ended());
    EXPECT_FALSE(timedOut->ended());

    // The clock now stands at 8.1, past the answer at 8 but short of the 10 second time-out, so
    // the first request succeeds. For the second one this single jump passes both its time-out at
    // 5 and the answer at 8, and the earlier of the two must decide.
    clock->advance(3.2);
    ASSERT_TRUE(runUntil([&] { return answered->ended() && timedOut->ended(); }));
    ASSERT_TRUE(answered->response);
    EXPECT_EQ(answered->response->text(), "late");
    ASSERT_TRUE(timedOut->error);
    EXPECT_EQ(timedOut->error->code(), net::kNetErrorTimedOut);
    EXPECT_FALSE(timedOut->response);  // its late answer was dropped
}

TEST_F(ScriptedTransportTest, ACancelledRequestHearsNothingAndAScriptedFailureReachesOnFailed) {
    fnd::testing::ScopedManualClock clock;
    ScriptedAnswer slow = ScriptedAnswer::ok("late");
    slow.delaySeconds = 1;
    transport->answer("/slow", slow);
    transport->answer("/down",
                      ScriptedAnswer::fail(net::makeNetError(net::kNetErrorCannotConnect, "refused")));

    auto request = net::HttpRequest::create("http://h/slow");
    auto cancelled = start(request);
    request->cancel();
    // The answer was due at 1 second. Moving to 2 makes it overdue, so the silence is due to the
    // cancel and not to a clock that has not got there.
    clock->advance(2);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    drainMainQueue();
    EXPECT_FALSE(cancelled->ended());
    EXPECT_TRUE(request->isCancelled());

    // This rule has no delay, so run() can finish although nobody advances the manual clock.
    auto down = run(net::HttpRequest::create("http://h/down"));
    ASSERT_TRUE(down->error);
    EXPECT_EQ(down->error->code(), net::kNetErrorCannotConnect);
}

}  // namespace

namespace {

// A quote, a carriage return and a line feed in a name are written as %22, %0D and %0A, while the
// colon and space stay as they are. The name therefore remains on one line inside its quotes and
// cannot start a header of its own. File names get the same treatment.
TEST(HttpBodyTest, MultipartNamesCannotBreakOutOfTheirQuotes) {
    net::HttpBody body;
    body.addMultipartField("a\"b\r\nX: y", "v");
    body.addMultipartFile({"f", "x\".txt", "text/plain", fnd::Data{'1'}, ""});
    fnd::Error error;
    auto encoded = body.encode("B", &error);
    ASSERT_TRUE(encoded);
    const std::string text(encoded->bytes.begin(), encoded->bytes.end());
    EXPECT_EQ(text,
              "--B\r\nContent-Disposition: form-data; name=\"a%22b%0D%0AX: y\"\r\n\r\nv\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x%22.txt\"\r\nContent-Type: "
              "text/plain\r\n\r\n1\r\n"
              "--B--\r\n");
    EXPECT_EQ(encoded->contentType, "multipart/form-data; boundary=B");
}

// A body holds one kind at a time: the raw bytes empty the form fields, and the next form field
// empties the raw bytes. The final size of 1 shows that "a" does not come back when the body turns
// into a form again.
TEST(HttpBodyTest, SettingAnotherKindDropsThePreviousBody) {
    net::HttpBody body;
    body.addFormField("a", "1");
    body.setRaw(fnd::Data{'{', '}'}, "application/json", false);
    EXPECT_EQ(body.kind(), net::HttpBody::Kind::Raw);
    EXPECT_TRUE(body.fields().empty());
    body.addFormField("b", "2");
    EXPECT_TRUE(body.raw().empty());
    ASSERT_EQ(body.fields().size(), 1u);
}

}  // namespace

namespace {

TEST_F(ScriptedTransportTest, HeadersKeepTheOrderTheyWereSetInAndFormBodiesOwnTheirContentType) {
    transport->answer("", ScriptedAnswer::ok(""));
    auto request = net::HttpRequest::create("http://h/tz/api/sync/3.1/setupManifest", "POST");
    request->setHeader("Accept-Encoding", "gzip");
    request->setHeader("Authorization", "Bearer t");
    request->setHeader("Content-Type", "application/json");
    request->setUserAgent("com.example.app/7");
    request->addFormField("mode", "full");
    run(request);

    auto json = net::HttpRequest::create("http://h/tz/api/x", "POST");
    json->setUserAgent("com.example.app/7");
    json->setJsonBody(scriptedBytes("{}"));
    run(json);

    auto seen = transport->requests();
    ASSERT_EQ(seen.size(), 2u);
    using Fields = std::vector<net::HttpHeaders::Field>;
    // The form's content type replaces the JSON one set by hand, but in the same third place,
    // ahead of the user agent that was set later.
    EXPECT_EQ(seen[0].headers.fields(), (Fields{{"Accept-Encoding", "gzip"},
                                                {"Authorization", "Bearer t"},
                                                {"Content-Type", "application/x-www-form-urlencoded"},
                                                {"User-Agent", "com.example.app/7"}}));
    // No content type was set by hand here, so the one from setJsonBody() comes after the user
    // agent.
    EXPECT_EQ(seen[1].headers.fields(),
              (Fields{{"User-Agent", "com.example.app/7"}, {"Content-Type", "application/json"}}));
}

}  // namespace
