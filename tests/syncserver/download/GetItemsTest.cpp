// The first download: getItems streams the device's share as gzip JSON
// elements, cut at the request's limits, resuming where the last complete
// response ended.
#include <gtest/gtest.h>

#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestDataset.h"
#include "syncserver/TestDevice.h"
#include "syncserver/TestHttp.h"

namespace syncserver {
namespace {

using testing::fixtureDataset;
using testing::formPost;
using testing::request;
using testing::TestResponse;
using testing::tokenRequest;

constexpr const char* kGetItems = "/tz/api/sync/3.1/getItems";

// The client's weight: scalar values anywhere inside, keys not counted.
std::int64_t weightOf(const fnd::Value& value) {
    // Adds up the leaves by recursion. {"a": 1, "b": [2, 3], "c": {}} weighs 1 + 2 + 0 = 3: an
    // empty list or dictionary adds nothing, while a null counts as one scalar.
    std::int64_t sum = 0;
    if (value.isArray()) {
        for (const auto& element : value.array()) sum += weightOf(element);
    } else if (value.isDictionary()) {
        for (const auto& [key, member] : value.dictionary()) sum += weightOf(member);
    } else {
        sum = 1;
    }
    return sum;
}

// The kind is the element's first key, so the element must be a dictionary with at least one
// member; begin() of an empty one may not be dereferenced.
std::string kindOf(const fnd::Value& element) { return element.dictionary().begin()->first; }

// Runs each test against a server of its own on the "minimal" dataset. The order of calls matters:
// start the server, register a device, which logs in and has the manifest made, and only then ask
// for items. A getItems before the manifest is refused with 409.
class GetItemsTest : public ::testing::Test {
  protected:
    void SetUp() override { start(fixtureDataset("minimal")); }

    // May be called again within a test to change datasets: the new server replaces the one from
    // SetUp, and port() follows it, so devices have to be registered anew. A failed ASSERT leaves
    // only this method, which is why the tests that call it wrap it in ASSERT_NO_FATAL_FAILURE.
    void start(const std::string& dataset) {
        SyncServerOptions options;
        options.datasetFolder = dataset;
        options.seed = 3;
        server_ = std::make_unique<SyncServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }

    std::uint16_t port() const { return server_->port(); }

    // Logs in on a device of Acme and sets its manifest up; answers the token.
    std::string registerDevice(const std::string& user, const std::string& password, const std::string& device) {
        const auto login = tokenRequest(port(), user, password, "community=Acme deviceId=" + device + " ");
        const std::string token = fnd::Json::parse(login.body)["access_token"].stringValue();
        formPost(port(), "/tz/api/sync/3.1/setupManifest", "", token);
        // itemCount_ holds the number for the device registered last. A test that registers
        // several devices, or sets a manifest up by other means, must not read it for an earlier
        // one.
        itemCount_ = fnd::Json::parse(formPost(port(), "/tz/api/sync/3.1/manifestStatus", "", token).body)["itemCount"]
                         .integerValue();
        return token;
    }

    TestResponse getItems(const std::string& token, const std::string& form = "count=5000&weight=250000",
                          bool gzip = true) {
        // The form is appended behind the request id, so a test that passes an empty form sends a
        // request without limits. Without gzip the Accept-Encoding header is left out altogether.
        std::vector<std::pair<std::string, std::string>> headers;
        if (gzip) headers.emplace_back("Accept-Encoding", "gzip");
        headers.emplace_back("Authorization", "Bearer " + token);
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        return request(port(), "POST", kGetItems, headers, "requestId=R1&" + form);
    }

    // The elements of a response, inflated when it came compressed; the
    // closing "eom" is checked and left out.
    static fnd::Array elements(const TestResponse& response) {
        fnd::Array list = testing::streamElements(response);
        // Each element must have exactly one key, since kindOf looks at the first one alone.
        // EXPECT reports an offender and goes on, so the list is returned either way.
        for (const auto& element : list) EXPECT_EQ(element.count(), 1u) << *fnd::Json::write(element);
        return list;
    }

    std::unique_ptr<SyncServer> server_;
    std::int64_t itemCount_ = 0;
};

// Checks one full response from several sides: against the manifest's count, the server's own
// record of the request, the expected order of types and the inspection API.
TEST_F(GetItemsTest, FirstDownloadCarriesTheWholeShareInOrder) {
    const std::string token = registerDevice("alice", "alice-pw", "D1");
    const auto response = getItems(token);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.at("content-encoding"), "gzip");
    EXPECT_EQ(response.headers.at("content-type"), "application/json; charset=utf-8");
    const fnd::Array list = elements(response);
    EXPECT_EQ(static_cast<std::int64_t>(list.size()), itemCount_);  // the manifest counted what came
    // back() is the latest request, so the record has to be taken before anything else is sent to
    // the server.
    const RequestRecord record = server_->requests().back();
    EXPECT_EQ(record.elementsStreamed, itemCount_);
    // Items are only part of the stream. With the 29 elements this dataset gives, 9 are schemas
    // and 7 are prepares, one for each type, which leaves 13 items.
    EXPECT_EQ(record.itemsStreamed, 13);

    std::vector<std::string> order;  // kinds and type names, runs collapsed
    for (const auto& element : list) {
        const std::string kind = kindOf(element);
        const fnd::Value& payload = element[kind];
        // A prepare's payload is the bare type name, so it becomes "prepare Order", while an item
        // is named by the type in its headers.
        const std::string name =
            kind == "schema" ? "schema" : kind == "item" ? payload["headers"]["type"].string() : kind + " " + payload.string();
        // Only a change of name is recorded: three orders in a row become one "Order". A type that
        // came in two separate runs would appear twice and fail the comparison.
        if (order.empty() || order.back() != name) order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"schema", "prepare Definition", "Definition", "prepare AppDef",
                                               "AppDef", "prepare Role", "Role", "prepare User", "User",
                                               "prepare SystemUser", "SystemUser", "prepare Community", "Community",
                                               "prepare Order", "Order"}));
    EXPECT_EQ(list[0]["schema"]["type"].string(), "SchemaHeader");

    std::vector<fnd::Value> orders;
    for (const auto& element : list) {
        if (element.contains("item") && element["item"]["headers"]["type"].string() == "Role") {
            EXPECT_EQ(element["item"]["data"]["name"].string(), "SalesRep");  // not the manager's role
        }
        if (element.contains("item") && element["item"]["headers"]["type"].string() == "Order")
            orders.push_back(element["item"]);
    }
    // The indexes below rely on there being three orders, so this has to stop the test rather than
    // just report.
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0]["data"]["lines"][1]["sku"].string(), "X2");  // block lines inside the parent
    EXPECT_EQ(orders[1]["headers"]["id"].string(), "Order-2");       // "<Type>-<n>" in file order
    EXPECT_EQ(orders[2]["headers"]["id"].string(), "Order-9");       // flat row headers
    EXPECT_EQ(orders[2]["headers"]["clientId"].string(), "C-9");
    EXPECT_EQ(orders[2]["headers"]["community"].string(), "Acme");
    EXPECT_EQ(orders[2]["headers"]["category"].string(), "main");
    EXPECT_EQ(orders[2]["headers"]["createdBy"].string(), "system");
    EXPECT_EQ(orders[2]["headers"]["revisionId"].string().size(), 36u);
    // Compares two items of one type, so a constant revision id of the right length would not
    // pass.
    EXPECT_NE(orders[2]["headers"]["revisionId"], orders[1]["headers"]["revisionId"]);

    // The inspection API reads the same items.
    const std::vector<fnd::Value> held = server_->items("Acme", "Order");
    EXPECT_EQ(held, orders);
    EXPECT_EQ(server_->item("Acme", "Order", "C-9"), orders[2]);
    EXPECT_FALSE(server_->item("Acme", "Order", "Order-9").has_value());  // looked up by client id

    // The whole share has been delivered: the next answer is empty.
    EXPECT_TRUE(elements(getItems(token)).empty());
}

// Downloads the same share once in one response and then in pieces under tight limits, and expects
// the joined pieces to equal the whole. Delivery progress belongs to the device, so the reference
// and each case use a device of their own although the user is the same.
TEST_F(GetItemsTest, ResponsesAreCutAtCountAndWeightAndResume) {
    const std::string reference = registerDevice("alice", "alice-pw", "REF");
    const fnd::Array whole = elements(getItems(reference));

    struct Case {
        std::int64_t count;
        std::int64_t weight;
    };
    int device = 0;
    // The first case is cut by count: 29 elements come as 10, 10 and 9. The second is cut by
    // weight, and in the third every response holds a single element, whatever it weighs.
    for (const Case& c : {Case{10, 250000}, Case{5000, 20}, Case{1, 1}}) {
        const std::string token = registerDevice("alice", "alice-pw", "D" + std::to_string(++device));
        fnd::Array joined;
        // The bound ends the loop if the server keeps sending the same part again. The longest
        // case needs 30 rounds: 29 single elements and the empty answer that breaks out.
        for (int round = 0; round < 100; ++round) {
            // Compressed and plain responses alternate within one delivery, so resuming must not
            // depend on how the part before was encoded.
            const fnd::Array part = elements(getItems(
                token, "count=" + std::to_string(c.count) + "&weight=" + std::to_string(c.weight), round % 2 == 0));
            if (part.empty()) break;
            std::int64_t weight = 0;
            // An item weighs all scalars inside it, headers included; any other kind counts as one
            // however large its payload is.
            for (const auto& element : part) weight += kindOf(element) == "item" ? weightOf(element) : 1;
            EXPECT_LE(static_cast<std::int64_t>(part.size()), c.count);
            if (part.size() > 1) { EXPECT_LE(weight, c.weight); }  // only a lone element may be heavier
            joined.insert(joined.end(), part.begin(), part.end());
        }
        // Equality with the whole catches a lost element, a repeated one and a changed order
        // alike.
        EXPECT_EQ(fnd::Value(joined), fnd::Value(whole)) << c.count << "/" << c.weight;
    }
}

// A response that did not go out completely must not count as delivered. After two cut responses
// the same device still gets its stream from the schema header on.
TEST_F(GetItemsTest, ResponseCutByAFaultIsSentAgain) {
    const std::string token = registerDevice("alice", "alice-pw", "D1");
    for (FaultAction action : {FaultAction::TruncateBody, FaultAction::DropAfterBytes}) {
        FaultRule rule;
        rule.path = kGetItems;
        rule.action = action;
        rule.bytes = 30;
        // Each rule is spent on the request right after it, so the request behind the loop comes
        // sound without the faults being cleared.
        server_->addFault(rule);
        EXPECT_EQ(getItems(token, "count=4&weight=250000").body.size() <= 30, true);
    }
    // Asks with the same limits as the cut requests. Had either of those counted, this response
    // would start at a later element.
    const fnd::Array first = elements(getItems(token, "count=4&weight=250000"));
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0]["schema"]["type"].string(), "SchemaHeader");
}

TEST_F(GetItemsTest, RequestsAreChecked) {
    // This login names a device but no community. The token is issued all the same, and it is
    // getItems that answers 403.
    const auto none = tokenRequest(port(), "alice", "alice-pw", "deviceId=D1 ");
    const std::string noCommunity = fnd::Json::parse(none.body)["access_token"].string();
    EXPECT_EQ(getItems(noCommunity).status, 403);

    const auto login = tokenRequest(port(), "alice", "alice-pw", "community=Acme deviceId=D1 ");
    const std::string token = fnd::Json::parse(login.body)["access_token"].string();
    // Logged in with a community, but no manifest has been set up for the device yet.
    const auto early = getItems(token);
    EXPECT_EQ(early.status, 409);
    EXPECT_EQ(fnd::Json::parse(early.body)["error"].string(), "manifest_not_ready");

    // The new token is dropped on purpose of the check: the requests below use the older one,
    // which works because the manifest is held for the device and not for a single token.
    registerDevice("alice", "alice-pw", "D1");
    // Covers zero, text that is no number, a negative value, an empty value and a fraction. One
    // bad limit is enough to refuse the request, even when the other is valid or absent.
    for (const char* form : {"count=0&weight=5", "count=abc", "count=5&weight=-1", "weight=", "count=1.5"}) {
        const auto response = getItems(token, form);
        EXPECT_EQ(response.status, 400) << form;
        EXPECT_EQ(fnd::Json::parse(response.body)["error"].string(), "invalid_request") << form;
    }
    // Missing limits take the client's defaults.
    const auto plain = getItems(token, "", false);
    EXPECT_EQ(plain.headers.count("content-encoding"), 0u);
    // The full count also shows that the five refused requests did not move the delivery on.
    EXPECT_EQ(static_cast<std::int64_t>(elements(plain).size()), itemCount_);
}

// The device first belongs to one user and is then switched to another, so what it holds has to be
// emptied by type before the new share arrives. The token from the first login stays in use
// throughout, but the manifest must be set up again after the switch.
TEST_F(GetItemsTest, AfterASwitchOfUserEveryTypeIsTruncatedFirst) {
    const std::string token = registerDevice("boss", "boss-pw", "B1");
    ASSERT_EQ(formPost(port(), "/tz/api/sync/3.1/switchUser", "userId=alice", token).status, 200);
    formPost(port(), "/tz/api/sync/3.1/setupManifest", "", token);
    // Kept in a local because itemCount_ still holds the number for the user before the switch.
    const std::int64_t count =
        fnd::Json::parse(formPost(port(), "/tz/api/sync/3.1/manifestStatus", "", token).body)["itemCount"].integerValue();

    // Seven is the number of types, so this response holds the truncations and nothing else. A
    // larger count would let schemas into the list compared below.
    const fnd::Array first = elements(getItems(token, "count=7&weight=250000"));
    std::vector<std::string> truncated;
    for (const auto& element : first) truncated.push_back(element["truncate"].stringValue());
    EXPECT_EQ(truncated, (std::vector<std::string>{"Definition", "AppDef", "Role", "User", "SystemUser", "Community",
                                                   "Order"}));
    const fnd::Array rest = elements(getItems(token));
    // The manifest counts the truncations too: the seven here and everything after them add up to
    // its number.
    EXPECT_EQ(static_cast<std::int64_t>(first.size() + rest.size()), count);
    // The normal stream begins only behind the last truncation, with the schema header as in a
    // first download.
    EXPECT_EQ(rest[0]["schema"]["type"].string(), "SchemaHeader");
    EXPECT_TRUE(elements(getItems(token)).empty());  // done: no truncation again
}

TEST_F(GetItemsTest, LongStreamsAreFlushedInSeveralChunksThatInflateAsOne) {
    testing::TestDataset dataset("minimal");
    std::string orders = "[";
    // The comma is left out before the first row only, which keeps the array valid JSON:
    // [{"orderNo": "N-0"},{"orderNo": "N-1"} and so on up to N-199.
    for (int i = 0; i < 200; ++i) orders += std::string(i ? "," : "") + R"({"orderNo": "N-)" + std::to_string(i) + "\"}";
    dataset.write("communities/Acme/items/Order.json", orders + "]");
    ASSERT_NO_FATAL_FAILURE(start(dataset.path()));

    const std::string token = registerDevice("alice", "alice-pw", "D1");
    const auto response = getItems(token);
    // The 200 orders alone fill four flushes of 50; the elements before them can only add to that.
    EXPECT_GE(response.chunkSizes.size(), 4u);  // a flush every 50 elements
    // Every prefix of chunks inflates to a prefix of the document: the
    // client can parse while the rest is on its way.
    fnd::StreamingInflater inflater;
    fnd::Data text;
    std::size_t offset = 0;
    std::size_t previous = 0;
    // The body is the chunks' payloads joined, so the running offset finds where each one starts.
    // The inflater keeps its state between calls and appends to text, which is why the chunks have
    // to be fed in order and to one inflater.
    for (const std::size_t size : response.chunkSizes) {
        ASSERT_TRUE(inflater.feed(
            fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(response.body.data()) + offset, size), text));
        offset += size;
        // Text must grow with each chunk. A chunk that only left bytes waiting inside the
        // compressor's stream would fail here, even if the whole inflated well.
        EXPECT_GT(text.size(), previous);
        previous = text.size();
    }
    EXPECT_TRUE(inflater.finished());
    const fnd::Value list = fnd::Json::parse(std::string(text.begin(), text.end()));
    // One less than the list's length, since the text still has the closing "eom" that the
    // manifest does not count.
    EXPECT_EQ(static_cast<std::int64_t>(list.count()) - 1, itemCount_);
}

// Adds one relationship and two legacy definitions to the dataset and checks how they are counted
// and where in the stream they stand.
TEST_F(GetItemsTest, RelationshipsAndLegacyDefinitionsFollowTheSchemas) {
    testing::TestDataset dataset("minimal");
    dataset.write("communities/Acme/relationships/OrderUser.json",
                  R"({"name": "OrderUser", "fromType": "Order", "fromField": ["h_createdBy"], "toType": "User",
                      "toField": ["userId"]})");
    dataset.write("communities/Acme/legacy-definitions/clientCompositeItems/OrderSummary.json",
                  R"({"base": "Order", "url": "{{BASE_URL}}/x"})");
    dataset.write("communities/Acme/legacy-definitions/cellDef/Visit.json", R"({"row1": "name"})");
    ASSERT_NO_FATAL_FAILURE(start(dataset.path()));

    const std::string token = registerDevice("alice", "alice-pw", "D1");
    const fnd::Array list = elements(getItems(token));
    // 29 is the count for the unchanged dataset, so this comes to 32. The manifest counts each
    // definition type by itself.
    EXPECT_EQ(itemCount_, 29 + 1 + 2);  // one relationship; two definition types
    // Both definition types travel in one "definitions" element, so 31 elements arrive for a count
    // of 32.
    ASSERT_EQ(static_cast<std::int64_t>(list.size()), itemCount_ - 1);
    std::size_t schemas = 0;
    while (schemas < list.size() && list[schemas].contains("schema")) ++schemas;
    // With nine schemas at indexes 0 to 8, the relationship is element 9, the definitions are
    // element 10 and the first prepare is element 11.
    ASSERT_EQ(schemas, 9u);
    EXPECT_EQ(list[9]["relationship"]["name"].string(), "OrderUser");
    const fnd::Value& definitions = list[10]["definitions"];
    ASSERT_EQ(definitions.count(), 2u);
    // A definition is sent as a string that holds JSON, not as a nested object, so it has to be
    // parsed a second time.
    const fnd::Value composite = fnd::Json::parse(definitions["clientCompositeItems"]["OrderSummary"].string());
    // The {{BASE_URL}} in the file has been replaced by the running server's address.
    EXPECT_EQ(composite["url"].string(), server_->baseUrl() + "/x");
    EXPECT_EQ(fnd::Json::parse(definitions["cellDef"]["Visit"].string())["row1"].string(), "name");
    EXPECT_EQ(kindOf(list[11]), "prepare");
}

}  // namespace
}  // namespace syncserver
