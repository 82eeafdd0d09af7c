// The command endpoint: the multipart reader, the checks on the posted
// command, and GetItemsByFieldValue filtering the community's items.
#include <gtest/gtest.h>

#include "foundation/Base64.h"
#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "syncserver/CommandEndpoint.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestDataset.h"
#include "syncserver/TestHttp.h"
#include "syncserver/TestServer.h"

namespace syncserver {
namespace {

using testing::loginToken;
using testing::request;
using testing::TestResponse;

// The body builder and the default Content-Type header share this value. They have to agree,
// because the reader finds the parts by the boundary the header names.
constexpr const char* kBoundary = "Bnd-7f3a";

// Built from the string's pointer and length, so zero bytes inside the text count as content. Keep
// the string alive while the span is in use; the callers hold it in a named local.
fnd::ByteSpan bytesOf(const std::string& text) {
    return fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string text(const fnd::Data& data) {
    return std::string(data.begin(), data.end());
}

// Writes each part as delimiter line, headers, blank line, body and CR LF, then the closing
// delimiter. Nothing is escaped, so names must hold no quotes and bodies must not contain the
// delimiter.
std::string multipart(const std::vector<MultipartPart>& parts) {
    std::string body;
    for (const auto& part : parts) {
        body +=
            std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        // File name and content type are optional: a part {"note", "", "", "a\r\nb"} gets only the
        // Content-Disposition header before its blank line.
        if (!part.fileName.empty()) body += "; filename=\"" + part.fileName + "\"";
        body += "\r\n";
        if (!part.contentType.empty()) body += "Content-Type: " + part.contentType + "\r\n";
        body += "\r\n" + part.body + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

// The "request" payload entry: plain JSON text, or gzip and Base64.
fnd::Value requestPayload(const fnd::Value& request, bool encoded) {
    const std::string json = fnd::Json::write(request).value_or("");
    fnd::Value inner = fnd::Dictionary{};
    inner.set("name", "request");
    inner.set("mimetype", "application/json");
    // Both flags follow the same switch, so they describe how payloadText is written below. A
    // reader undoes the steps in reverse: Base64 first, then gzip.
    inner.set("isZipped", encoded);
    inner.set("isBase64Encoded", encoded);
    inner.set("payloadText", encoded ? fnd::base64Encode(*fnd::gzip(bytesOf(json)), 64) : json);
    fnd::Value entry = fnd::Dictionary{};
    entry.set("payload", inner);
    return entry;
}

// Builds a command the endpoint accepts when the token and verb are good. The refusal cases start
// from it and spoil one field, so a refusal can be traced to that field.
fnd::Value commandJson(const std::string& token, const std::string& verb, const fnd::Value& request,
                       bool encoded = false) {
    fnd::Value command = fnd::Dictionary{};
    command.set("version", "2.0");
    command.set("guid", "G-1");
    command.set("loginToken", token);
    command.set("verb", verb);
    command.set("isResponse", false);
    fnd::Value payloads = fnd::Array{};
    payloads.append(requestPayload(request, encoded));
    command.set("payloads", payloads);
    command.set("timestamp", 0);
    return command;
}

// The default header matches what multipart() writes. Pass another content type to send a good
// body under a header that does not describe it.
TestResponse postCommand(std::uint16_t port, const std::string& body,
                         const std::string& contentType = std::string("multipart/form-data; boundary=") +
                                                          kBoundary) {
    return request(port, "POST", "/tz/1/device/command", {{"Content-Type", contentType}}, body);
}

// Zips the whole command into the single part named "payloads". With an encoded request the inner
// payload is therefore zipped twice: once inside its Base64 text and once here with everything
// around it.
std::string gzippedPart(const fnd::Value& command) {
    const std::string json = fnd::Json::write(command).value_or("");
    return multipart({{"payloads", "data.gz", "application/gzip", text(*fnd::gzip(bytesOf(json)))}});
}

// The items of the reply's "result" payload.
fnd::Value resultItems(const TestResponse& response) {
    const fnd::Value reply = fnd::Json::parse(response.body);
    for (const auto& entry : reply["payloads"].array()) {
        if (entry["payload"]["name"].stringValue() == "result") {
            const auto decoded = decodePayloadText(entry["payload"]);
            // Text that cannot be decoded gives an empty value, the same as a reply that has no
            // "result" entry.
            return decoded ? fnd::Json::parse(*decoded) : fnd::Value();
        }
    }
    return {};
}

TEST(MultipartTest, ReadsPartsAndRefusesWhatDoesNotFollowTheBoundary) {
    // This one well-formed body serves the accepting checks and is the base of most refused cases,
    // so those fail for the header or the cut and not for their parts.
    const std::string body =
        multipart({{"note", "", "", "a\r\nb"}, {"payloads", "data.gz", "application/gzip", "\x1f\x8b"}});
    // The boundary is quoted here, while postCommand() sends it bare; the reader has to take both
    // forms.
    const std::string type = std::string("multipart/form-data; boundary=\"") + kBoundary + "\"";
    const auto parts = parseMultipart(type, body);
    ASSERT_TRUE(parts.has_value());
    // Stops the test on a wrong count, because the checks below index both parts.
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "note");
    EXPECT_EQ((*parts)[0].body, "a\r\nb");  // a line break inside a part is content
    EXPECT_EQ((*parts)[1].fileName, "data.gz");
    EXPECT_EQ((*parts)[1].contentType, "application/gzip");
    EXPECT_EQ((*parts)[1].body, "\x1f\x8b");

    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
    };
    // The closing delimiter "--Bnd-7f3a--" with its CR LF is 14 characters long. Cutting 12 leaves
    // a bare "--" at the end, so the body stops in the middle of a delimiter. The last case ends
    // after a header line, so no blank line marks where its content would begin.
    const std::vector<Case> refused = {
        {"not multipart", "application/json", body},
        {"no boundary", "multipart/form-data", body},
        {"other boundary", "multipart/form-data; boundary=zzz", body},
        {"no closing delimiter", type, body.substr(0, body.size() - 12)},
        {"part without a blank line", type, std::string("--") + kBoundary + "\r\nContent-Type: x\r\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseMultipart(c.contentType, c.body).has_value());
    }
}

// Starts a seeded server and logs alice in on device D1 before each test. A fatal failure in
// SetUp() keeps the test body from running, so the tests may rely on a running server and a token
// that is not empty.
class CommandEndpointTest : public testing::LoopbackServerTest {
  protected:
    void SetUp() override {
        // A fatal assertion inside startServer() only leaves that function. This wrapper ends
        // SetUp() too, so no login is tried on a server that did not start.
        ASSERT_NO_FATAL_FAILURE(startServer({.seed = 5}));
        token_ = loginToken(port(), "alice", "alice-pw", "D1");
        ASSERT_FALSE(token_.empty());
    }

    std::string token_;
};

TEST_F(CommandEndpointTest, FiltersItemsByTypeAndFieldEquality) {
    struct Case {
        const char* name;
        std::string request;  // JSON
        bool encoded;
        std::vector<std::string> orderNos;
    };
    // Several filters must all match: A-9 exists, but with qty 4 asked for as well the result is
    // empty. An unmatched category or a type without items is still a 200 with an empty list, not
    // an error.
    const std::vector<Case> cases = {
        {"type only", R"({"category":"main","type":"Order","admin":false})", false, {"A-1", "A-2", "A-9"}},
        {"number field", R"({"type":"Order","filters":{"qty":2}})", false, {"A-1"}},
        {"text field, zipped Base64 request",
         R"({"type":"Order","filters":{"orderNo":"A-9"}})",
         true,
         {"A-9"}},
        {"two fields, one differs", R"({"type":"Order","filters":{"orderNo":"A-9","qty":4}})", false, {}},
        {"other category", R"({"category":"reference","type":"Order"})", false, {}},
        {"type without items", R"({"type":"Visit"})", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = postCommand(
            port(),
            gzippedPart(commandJson(token_, "GetItemsByFieldValue", fnd::Json::parse(c.request), c.encoded)));
        ASSERT_EQ(response.status, 200) << response.body;
        const fnd::Value reply = fnd::Json::parse(response.body);
        EXPECT_EQ(reply["verb"].stringValue(), "GetItemsByFieldValue");
        EXPECT_TRUE(reply["isResponse"].boolValue());
        EXPECT_EQ(reply["version"].stringValue(), "2.0");
        const fnd::Value& result = reply["payloads"][0]["payload"];
        EXPECT_EQ(result["name"].stringValue(), "result");
        EXPECT_EQ(result["mimetype"].stringValue(), "application/json");
        EXPECT_TRUE(result["isZipped"].boolValue());
        EXPECT_TRUE(result["isBase64Encoded"].boolValue());
        // Base64 in lines of 64 characters joined by CR LF.
        const std::string payloadText = result["payloadText"].stringValue();
        // Text of up to 64 characters is a single line and has no break to check. In longer text
        // the break takes positions 64 and 65.
        if (payloadText.size() > 64) { EXPECT_EQ(payloadText.substr(64, 2), "\r\n"); }
        std::vector<std::string> orderNos;
        // Held in a named value so that the array stays valid for the whole loop.
        const fnd::Value items = resultItems(response);
        for (const auto& item : items.array()) orderNos.push_back(item["data"]["orderNo"].stringValue());
        // Compares the lists in sequence, so the order of the returned items counts as well as
        // their set.
        EXPECT_EQ(orderNos, c.orderNos);
    }
    // The request log shows the session the token maps to, the parts and the
    // inflated command, and never prints the token.
    const RequestRecord record = server_->requests().back();
    EXPECT_TRUE(record.session.has_value());
    EXPECT_EQ(record.bodyKind, BodyKind::Multipart);
    // Guards the access to parts[0] below.
    ASSERT_EQ(record.parts.size(), 1u);
    EXPECT_EQ(record.parts[0].name, "payloads");
    EXPECT_EQ(record.parts[0].fileName, "data.gz");
    EXPECT_EQ(record.parts[0].contentType, "application/gzip");
    EXPECT_EQ(record.json["verb"].stringValue(), "GetItemsByFieldValue");
    // The record itself keeps the token in clear; it is removed only in the form toRedactedValue()
    // makes for printing.
    EXPECT_EQ(record.json["loginToken"].stringValue(), token_);
    const std::string printed = fnd::Json::write(record.toRedactedValue()).value_or("");
    EXPECT_EQ(printed.find(token_), std::string::npos);
    // Shows that something was really printed. If writing failed, the text would be empty and the
    // search for the token would pass without proving anything.
    EXPECT_NE(printed.find("\"parts\""), std::string::npos);
}

TEST_F(CommandEndpointTest, RefusesWhatIsNoValidCommand) {
    const fnd::Value request = fnd::Json::parse(R"({"type":"Order"})");
    fnd::Value oldVersion = commandJson(token_, "GetItemsByFieldValue", request);
    oldVersion.set("version", "1.0");
    fnd::Value noVerb = commandJson(token_, "GetItemsByFieldValue", request);
    // Removes the key altogether. A missing verb is an invalid_request, while a verb that is
    // present but not known gets unknown_verb.
    noVerb.mutableDictionary().erase("verb");
    fnd::Value otherCommunity = commandJson(token_, "GetItemsByFieldValue", request);
    // commandJson() sends no community, and such commands are accepted; naming a different one is
    // what brings the 403.
    otherCommunity.set("community", "Globex");
    // A valid command left unzipped. It is used once under the right part name and once under
    // another name.
    const std::string plainJson =
        fnd::Json::write(commandJson(token_, "GetItemsByFieldValue", request)).value_or("");

    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string error;
    };
    // Token problems answer 401, malformed or unsupported commands 400, and a foreign community
    // 403. The error code is checked too, since several cases share a status.
    const std::vector<Case> cases = {
        {"unknown token", gzippedPart(commandJson("not-a-token", "GetItemsByFieldValue", request)), 401,
         "invalid_token"},
        {"no token", gzippedPart(commandJson("", "GetItemsByFieldValue", request)), 401, "invalid_token"},
        {"unknown verb", gzippedPart(commandJson(token_, "Defragment", request)), 400, "unknown_verb"},
        {"old version", gzippedPart(oldVersion), 400, "unsupported_version"},
        {"no verb", gzippedPart(noVerb), 400, "invalid_request"},
        {"other community", gzippedPart(otherCommunity), 403, "wrong_community"},
        {"part not gzipped", multipart({{"payloads", "data.gz", "application/gzip", plainJson}}), 400,
         "invalid_request"},
        {"no payloads part", multipart({{"other", "data.gz", "application/gzip", plainJson}}), 400,
         "invalid_request"},
        {"no request payload", gzippedPart([&] {
             fnd::Value c = commandJson(token_, "GetItemsByFieldValue", request);
             // Empties only the payload list, so token, version and verb stay valid and the lack
             // of a "request" entry is the cause.
             c.set("payloads", fnd::Array{});
             return c;
         }()),
         400, "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = postCommand(port(), c.body);
        EXPECT_EQ(response.status, c.status) << response.body;
        EXPECT_EQ(fnd::Json::parse(response.body)["error"].stringValue(), c.error);
    }
    // The body is the valid one; only the header differs, and without a multipart type there is no
    // boundary to read it by.
    EXPECT_EQ(postCommand(port(), gzippedPart(commandJson(token_, "GetItemsByFieldValue", request)),
                          "application/json")
                  .status,
              400);
}

TEST_F(CommandEndpointTest, ReplyShapesForTheClientsFailurePaths) {
    // One valid command is posted for every shape, so differences between the replies come from
    // the shape alone. A shape stays set until the next call, so set it before posting.
    const std::string body = gzippedPart(commandJson(
        token_, "GetItemsByFieldValue", fnd::Json::parse(R"({"type":"Order","filters":{"qty":2}})")));

    server_->setCommandReplyShape(CommandReplyShape::PlainResult);
    auto response = postCommand(port(), body);
    fnd::Value result = fnd::Json::parse(response.body)["payloads"][0]["payload"];
    EXPECT_FALSE(result["isBase64Encoded"].boolValue());
    // The text is parsed directly, without decodePayloadText(), because this shape sends plain
    // JSON. The filter qty 2 matches A-1 alone.
    EXPECT_EQ(fnd::Json::parse(result["payloadText"].stringValue())[0]["data"]["orderNo"].stringValue(),
              "A-1");

    server_->setCommandReplyShape(CommandReplyShape::NoResult);
    EXPECT_EQ(fnd::Json::parse(postCommand(port(), body).body)["payloads"].count(), 0u);

    server_->setCommandReplyShape(CommandReplyShape::BrokenZip);
    result = fnd::Json::parse(postCommand(port(), body).body)["payloads"][0]["payload"];
    // The flag still promises zipped content, so a client notices the damage only when it decodes
    // the text.
    EXPECT_TRUE(result["isZipped"].boolValue());
    EXPECT_FALSE(decodePayloadText(result).has_value());

    server_->setCommandReplyShape(CommandReplyShape::NoVerb);
    response = postCommand(port(), body);
    // The status stays 200, so a client has to look into the body to find that the verb is
    // missing.
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(fnd::Json::parse(response.body).contains("verb"));
}

// Runs its own server instead of the fixture's, because the role file has to be written before the
// server starts and reads the dataset.
TEST(CommandEndpointRightsTest, ATypeTheRolesExcludeIsRefused) {
    testing::TestDataset dataset("minimal");
    // The role may read every type through "*" but excludes Order, so the exclusion has to win
    // over the wildcard.
    dataset.write(
        "communities/Acme/roles/SalesRep.json",
        R"({"roleType": "/Role/roleType[Sales]", "writeableItemTypes": [], "readOnlyItemTypes": ["*"],
                      "excludeItemTypes": ["Order"]})");
    SyncServerOptions options;
    options.datasetFolder = dataset.path();
    SyncServer server(std::move(options));
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // Ask for the port only after start() has succeeded.
    const std::string token = loginToken(server.port(), "alice", "alice-pw", "D1");
    const auto order = postCommand(
        server.port(),
        gzippedPart(commandJson(token, "GetItemsByFieldValue", fnd::Json::parse(R"({"type":"Order"})"))));
    EXPECT_EQ(order.status, 403) << order.body;
    const auto visit = postCommand(
        server.port(),
        gzippedPart(commandJson(token, "GetItemsByFieldValue", fnd::Json::parse(R"({"type":"Visit"})"))));
    // Visit falls under the wildcard and is allowed, which shows that the refusal concerns the
    // excluded type and not the user or the verb.
    EXPECT_EQ(visit.status, 200) << visit.body;
}

}  // namespace
}  // namespace syncserver
