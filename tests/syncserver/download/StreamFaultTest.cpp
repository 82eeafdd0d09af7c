// Stream faults of getItems: the shapes a broken or unusual stream takes on
// the wire, and whether the delivery advances after each.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestHttp.h"

namespace syncserver {
namespace {

using testing::fixtureDataset;
using testing::formPost;
using testing::request;
using testing::TestResponse;
using testing::tokenRequest;

constexpr const char* kFaultGetItems = "/tz/api/sync/3.1/getItems";

// Gives the text of a response: the body as it stands when no encoding is named, otherwise the
// unzipped bytes. Nothing is returned when unzipping fails, which is how the corrupt stream is
// told from one that is merely cut short.
std::optional<std::string> inflate(const TestResponse& response) {
    const auto encoding = response.headers.find("content-encoding");
    if (encoding == response.headers.end()) return response.body;
    const auto bytes = fnd::gunzip(
        fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(response.body.data()), response.body.size()));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Compares what a device gets under a fault with baseline_, the first five elements of an
// undisturbed delivery. SetUp takes these from a device of its own, "REF", so that the devices in
// the tests still start at the beginning.
class StreamFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SyncServerOptions options;
        options.datasetFolder = fixtureDataset("minimal");
        server_ = std::make_unique<SyncServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        // The first five elements of a fresh delivery, as a sound stream has them.
        const auto first = elementsOf(getItems(registerDevice("REF")));
        baseline_ = first.array();
        // Five elements were asked for, and the closing "eom" makes six.
        ASSERT_EQ(baseline_.size(), 6u);
        baseline_.pop_back();  // eom
    }

    // Each new device name begins a fresh delivery. The manifest has to be set up here, before the
    // first getItems.
    std::string registerDevice(const std::string& device) {
        const auto login =
            tokenRequest(server_->port(), "alice", "alice-pw", "community=Acme deviceId=" + device + " ");
        const std::string token = fnd::Json::parse(login.body)["access_token"].stringValue();
        formPost(server_->port(), "/tz/api/sync/3.1/setupManifest", "", token);
        formPost(server_->port(), "/tz/api/sync/3.1/manifestStatus", "", token);
        return token;
    }

    // The limits are fixed, so any answer from the start of a delivery can be compared with
    // baseline_ element by element.
    TestResponse getItems(const std::string& token) {
        return request(server_->port(), "POST", kFaultGetItems,
                       {{"Accept-Encoding", "gzip"},
                        {"Authorization", "Bearer " + token},
                        {"Content-Type", "application/x-www-form-urlencoded"}},
                       "requestId=R&count=5&weight=250000");
    }

    // Yields nil both when the body does not unzip and when its text is not valid JSON. Checks
    // that need to know which of the two happened call inflate themselves.
    static fnd::Value elementsOf(const TestResponse& response) {
        const auto text = inflate(response);
        return text ? fnd::Json::parse(*text) : fnd::Value();
    }

    // The index must be below five, the length of baseline_ once the "eom" is off.
    std::string elementText(std::size_t i) const { return *fnd::Json::write(baseline_[i]); }

    std::unique_ptr<SyncServer> server_;
    fnd::Array baseline_;
};

// Runs a table of faults, each on a device of its own: one faulty request, a check of its shape,
// then a sound request that shows whether the faulty one counted as delivered.
TEST_F(StreamFaultTest, EachFaultShapesTheStreamAndDecidesWhetherItCounts) {
    // Builds a rule for getItems alone, so registering a device is not touched by it. The element
    // index starts at zero and is left at zero by the faults that do not use it.
    auto stream = [](StreamFault fault, std::size_t element = 0) {
        FaultRule rule;
        rule.path = kFaultGetItems;
        rule.action = FaultAction::Stream;
        rule.stream = fault;
        rule.element = element;
        return rule;
    };
    // The check sees only the faulty response; advances is judged from the request after it.
    struct Case {
        const char* name;
        FaultRule rule;
        std::function<void(const TestResponse&)> check;
        bool advances;  // whether the delivery moved on
    };
    // The same cut as in the first case, but the connection drops instead of the response ending
    // properly.
    FaultRule dropped = stream(StreamFault::TruncateAfter, 2);
    dropped.dropConnection = true;
    // With no stream fault the elements stay intact; this rule and the next change only the
    // encoding, and the three after them only how the bytes are split or timed.
    FaultRule identity = stream(StreamFault::None);
    identity.encoding = StreamEncoding::Identity;
    FaultRule corrupt = stream(StreamFault::None);
    corrupt.encoding = StreamEncoding::CorruptGzip;
    FaultRule small = stream(StreamFault::None);
    small.chunkBytes = 7;
    FaultRule odd = stream(StreamFault::None);
    odd.firstChunkBytes = 7;
    odd.chunkBytes = 4096;
    FaultRule slow = stream(StreamFault::None);
    slow.chunkBytes = 200;
    slow.chunkDelayMs = 2;

    const std::vector<Case> cases = {
        {"truncated after two elements, clean end", stream(StreamFault::TruncateAfter, 2),
         [&](const TestResponse& r) {
             EXPECT_TRUE(r.complete);
             // The text stops right behind the second element, without a comma, a closing bracket
             // or an "eom". The gzip layer is still whole, so it unzips although the JSON is
             // unfinished.
             EXPECT_EQ(inflate(r), "[" + elementText(0) + "," + elementText(1));
         },
         false},
        {"truncated after two elements, connection dropped", dropped,
         [&](const TestResponse& r) {
             // A dropped connection leaves an incomplete response, so only the arrival of some
             // bytes is checked and not their text.
             EXPECT_FALSE(r.complete);
             EXPECT_FALSE(r.body.empty());
         },
         false},
        {"malformed second element", stream(StreamFault::MalformedAt, 1),
         [&](const TestResponse& r) {
             const auto text = inflate(r);
             ASSERT_TRUE(text);
             // rfind with position 0 tests for a prefix: the first element is sound and the second
             // breaks off at a value that is missing after "headers".
             EXPECT_EQ(text->rfind("[" + elementText(0) + ",{\"schema\":{\"headers\":}", 0), 0u) << *text;
             EXPECT_TRUE(fnd::Json::parse(*text).isNil());
         },
         false},
        {"two keys in the first element", stream(StreamFault::TwoKeysAt, 0),
         [&](const TestResponse& r) {
             const fnd::Value list = elementsOf(r);
             // The extra key joins the real one in the same element, so the list keeps its length
             // and its data.
             EXPECT_EQ(list[0].count(), 2u);
             EXPECT_EQ(list[0]["schema"], baseline_[0]["schema"]);
             EXPECT_EQ(list[0]["second"], fnd::Value(true));
         },
         true},
        {"unknown kind before the first element", stream(StreamFault::UnknownKindAt, 0),
         [&](const TestResponse& r) {
             const fnd::Value list = elementsOf(r);
             // The unknown element comes on top of the five asked for: 1 + 5 + "eom" = 7, and the
             // real elements move up by one.
             ASSERT_EQ(list.count(), 7u);
             EXPECT_TRUE(list[0].contains("surprise"));
             EXPECT_EQ(list[1], baseline_[0]);
         },
         true},
        {"no eom", stream(StreamFault::OmitEom),
         [&](const TestResponse& r) { EXPECT_EQ(elementsOf(r), fnd::Value(baseline_)); }, true},
        {"identity encoding although gzip is accepted", identity,
         [&](const TestResponse& r) {
             EXPECT_EQ(r.headers.count("content-encoding"), 0u);
             EXPECT_EQ(fnd::Json::parse(r.body).count(), 6u);
         },
         true},
        {"corrupt gzip", corrupt,
         [&](const TestResponse& r) {
             // The header still announces gzip, so the client does try to unzip and fails there.
             EXPECT_EQ(r.headers.at("content-encoding"), "gzip");
             EXPECT_FALSE(inflate(r).has_value());
         },
         false},
        {"chunks of seven bytes", small,
         [&](const TestResponse& r) {
             ASSERT_GT(r.chunkSizes.size(), 2u);
             // Stops before the last chunk, which carries whatever is left over and may be
             // shorter.
             for (std::size_t i = 0; i + 1 < r.chunkSizes.size(); ++i) EXPECT_EQ(r.chunkSizes[i], 7u);
             EXPECT_LE(r.chunkSizes.back(), 7u);
             EXPECT_EQ(elementsOf(r).count(), 6u);
         },
         true},
        {"seven bytes, then 4 KiB chunks", odd,
         [&](const TestResponse& r) {
             ASSERT_GE(r.chunkSizes.size(), 1u);
             EXPECT_EQ(r.chunkSizes[0], 7u);
             // The first chunk has its own size, so the loop starts at the second, and again it
             // leaves the last one out. With two chunks or fewer it checks nothing.
             for (std::size_t i = 1; i + 1 < r.chunkSizes.size(); ++i) EXPECT_EQ(r.chunkSizes[i], 4096u);
             EXPECT_EQ(elementsOf(r).count(), 6u);
         },
         true},
        {"chunks with a pause between them", slow,
         [&](const TestResponse& r) {
             EXPECT_TRUE(r.complete);
             EXPECT_EQ(elementsOf(r).count(), 6u);
         },
         true},
    };
    int device = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A device of its own for each case keeps a delivery that advanced in one from changing
        // where the next begins.
        const std::string token = registerDevice("D" + std::to_string(++device));
        server_->addFault(c.rule);
        const auto response = getItems(token);
        EXPECT_EQ(response.status, 200);
        c.check(response);
        // Has to come before the next request, since back() would then be the sound one.
        EXPECT_EQ(server_->requests().back().fault, c.rule.describe());
        // A sound request next: the same elements again, or the ones after them.
        fnd::Array next = elementsOf(getItems(token)).array();
        ASSERT_FALSE(next.empty());
        next.pop_back();
        if (c.advances) {
            // The first delivery counted, so this response starts at the sixth element.
            EXPECT_NE(fnd::Value(next), fnd::Value(baseline_));
        } else {
            EXPECT_EQ(fnd::Value(next), fnd::Value(baseline_));
        }
    }
}

// Sends whole answers in place of the stream, among them ones with status 200, and expects none of
// them to count as delivered.
TEST_F(StreamFaultTest, AnswersInPlaceOfTheStreamDoNotAdvanceTheDelivery) {
    struct Case {
        FaultAction action;
        int status;
        const char* body;
    };
    const std::vector<Case> cases = {
        {FaultAction::Status, 200, "{}"},  // a JSON object
        {FaultAction::Status, 200, ""},    // empty
        {FaultAction::Status, 500, "[]"},  // an error whose body looks like a stream
        {FaultAction::Status, 401, R"({"error":"invalid_token"})"},
        {FaultAction::Html200, 200, "Maintenance"},
    };
    // One device serves all the cases. If any of the answers had moved the delivery on, the
    // comparison at the end would differ from baseline_.
    const std::string token = registerDevice("D1");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        FaultRule rule;
        rule.path = kFaultGetItems;
        rule.action = c.action;
        rule.status = c.status;
        rule.body = c.body;
        server_->addFault(rule);
        const auto response = getItems(token);
        EXPECT_EQ(response.status, c.status);
        if (c.action == FaultAction::Html200) {
            // For this action the body is placed inside an HTML page, while the Status action
            // sends it unchanged.
            EXPECT_EQ(response.body, "<html><body>Maintenance</body></html>");
        } else {
            EXPECT_EQ(response.body, c.body);
        }
    }
    fnd::Array next = elementsOf(getItems(token)).array();
    ASSERT_FALSE(next.empty());
    next.pop_back();
    // After five answers in a row without a stream, the delivery still stands at its first
    // element.
    EXPECT_EQ(fnd::Value(next), fnd::Value(baseline_));
}

TEST_F(StreamFaultTest, SoundStreamsComeInGzipChunksWithTheEomLast) {
    const auto response = getItems(registerDevice("D1"));
    EXPECT_EQ(response.headers.at("transfer-encoding"), "chunked");
    // A chunked response carries no length, so the end is known from the chunks themselves.
    EXPECT_EQ(response.headers.count("content-length"), 0u);
    const fnd::Value list = elementsOf(response);
    // The "eom" must be an element by itself and the last one, not a key added to the final item.
    EXPECT_EQ(*fnd::Json::write(list[list.count() - 1]), R"({"eom":true})");
}

}  // namespace
}  // namespace syncserver
