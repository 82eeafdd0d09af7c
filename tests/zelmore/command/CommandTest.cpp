// The command envelope and its payloads on their own: the wire JSON, the
// Base64 and gzip rules of payload texts, what a reply sets, the redacted
// description, and the command-completed notification by verb.
#include <gtest/gtest.h>

#include <string_view>

#include "core/Compression.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/Base64.h"
#include "foundation/FileLocations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/StoreTestSupport.h"
#include "zelmore/TZCCommand.h"
#include "zelmore/TZCCommandNotifications.h"
#include "zelmore/TZCPayload.h"
#include "zelmore/TZCSyncController.h"

namespace {

using tq::TZCCommand;
using tq::TZCPayload;

// Copies the whole view, its length included, so NUL bytes and bytes above 0x7f pass unchanged;
// text does the same the other way.
fnd::Data bytes(std::string_view text) {
    return fnd::Data(text.begin(), text.end());
}
std::string text(const fnd::Data& data) {
    return std::string(data.begin(), data.end());
}

// A missing serialization becomes a nil value, so the checks on its members fail instead of
// reading an empty optional.
fnd::Value parse(const std::optional<fnd::Data>& data) {
    return data ? tq::TQMJsonSerialization::parseJsonData(*data) : fnd::Value();
}

// The content given here is always the plain bytes. The two flags describe how the payload is to
// be written, and compression and encoding are left to dictRepresentation.
std::shared_ptr<TZCPayload> payload(const std::string& name, std::string_view content, bool zipped,
                                    bool base64) {
    auto p = std::make_shared<TZCPayload>();
    p->setName(name);
    p->setMimeType(std::string("application/json"));
    p->setZipped(zipped);
    p->setBase64Encoded(base64);
    p->setPayload(bytes(content));
    return p;
}

class CommandTest : public ::testing::Test {
  protected:
    // File locations and defaults are global, so both are pointed at this test's own directory
    // before any command is made; a new command takes its timeout from the defaults.
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.file("defaults.json"));
    }
    // The defaults go to a second file, so settings written by the test are not read back from the
    // first one. The directory is a member and outlives this step.
    void TearDown() override {
        fnd::UserDefaults::resetForTesting(dir.file("defaults-after.json"));
        fnd::FileLocations::resetForTesting();
    }
    storetest::TempDir dir;
};

TEST_F(CommandTest, Base64PayloadsAreWrittenInCrLfLinesOf64AndReadBackWhatever) {
    // 100 bytes give 136 Base64 characters: two full lines and a short one.
    std::string content(100, '\0');
    // The values run past 127 and wrap, so the content holds bytes that are not text and would
    // show any treatment as a string.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    auto p = payload("blob", content, false, true);
    const fnd::Value entry = p->dictRepresentation();
    const std::string wire = entry["payload"]["payloadText"].stringValue();
    // 100 bytes make 34 groups of 4 characters, in lines of 64, 64 and 8. The two line breaks add
    // 4, which gives 140: the breaks stand at 64 and 130 and the last line starts at 132.
    ASSERT_EQ(wire.size(), 136u + 2 * 2);
    EXPECT_EQ(wire.substr(64, 2), "\r\n");
    EXPECT_EQ(wire.substr(130, 2), "\r\n");
    EXPECT_EQ(wire.back(), '=');                         // 100 bytes leave one byte over: padding
    EXPECT_EQ(wire.find('\n', 132), std::string::npos);  // no break after the last line

    // The reader skips every character outside the alphabet.
    fnd::Value noisy = entry["payload"];
    // Noise is put before, inside and after the text, including a star, which is not white space.
    // The bytes must come back unchanged, so skipping has to happen before the characters are
    // grouped by four.
    noisy.set("payloadText", " " + wire.substr(0, 10) + "\t\n*" + wire.substr(10) + "\r\n");
    const auto back = TZCPayload::initWithDict(noisy);
    ASSERT_TRUE(back->payload().has_value());
    EXPECT_EQ(text(*back->payload()), content);
    EXPECT_EQ(back->name(), std::optional<std::string>("blob"));
    EXPECT_EQ(back->mimeType(), std::optional<std::string>("application/json"));
    EXPECT_TRUE(back->isBase64Encoded());
}

// On the way out the bytes are first compressed and then encoded, and reading undoes this in
// reverse. The payload object itself holds plain bytes on both sides, so callers never meet the
// compressed form.
TEST_F(CommandTest, ZippedBase64CompressesOnlyOnTheWire) {
    const std::string json = R"([{"headers":{"type":"Order"},"data":{"orderNo":"A-1"}}])";
    auto p = payload("result", json, true, true);
    const fnd::Value inner = p->dictRepresentation()["payload"];
    EXPECT_EQ(inner["mimetype"].stringValue(), "application/json");  // lower-case t
    EXPECT_FALSE(inner.contains("mimeType"));
    const auto wire = fnd::base64Decode(inner["payloadText"].stringValue());
    ASSERT_TRUE(wire.has_value());
    ASSERT_GE(wire->size(), 2u);
    // Every gzip stream starts with these two bytes, so checking them after the Base64 decoding
    // proves the order of the two steps.
    EXPECT_EQ((*wire)[0], 0x1f);  // gzip
    EXPECT_EQ((*wire)[1], 0x8b);
    EXPECT_EQ(text(*p->payload()), json);  // the object keeps its plain bytes

    const auto back = TZCPayload::initWithDict(inner);
    EXPECT_EQ(text(back->payload().value_or(fnd::Data{})), json);
    EXPECT_EQ(back->payloadArray()[0]["data"]["orderNo"].stringValue(), "A-1");
    // Reading from serialized JSON bytes must give the same result as reading from the dictionary
    // that was parsed from them.
    EXPECT_EQ(TZCPayload::initWithJSONDataRepresentation(
                  *tq::TQMJsonSerialization::serializeJsonObjectToData(inner))
                  ->payloadArray(),
              back->payloadArray());
}

// Compressed bytes cannot stand in a JSON string without Base64, so a payload without it is
// written as it is. The flag is still sent as true, and the reader must not try to inflate on its
// word alone.
TEST_F(CommandTest, PlainPayloadTextIgnoresTheZippedFlag) {
    auto p = payload("request", R"({"type":"Order"})", true, false);
    const fnd::Value inner = p->dictRepresentation()["payload"];
    EXPECT_EQ(inner["payloadText"].stringValue(), R"({"type":"Order"})");
    EXPECT_TRUE(inner["isZipped"].boolValue());
    EXPECT_EQ(TZCPayload::initWithDict(inner)->payloadDict()["type"].stringValue(), "Order");
}

TEST_F(CommandTest, UndecodablePayloadTextsGiveNoBytes) {
    struct Case {
        const char* name;
        std::string payloadText;
        bool zipped;
    };
    // A real stream is made first, because the truncated case needs a beginning that is valid:
    // twelve bytes keep the gzip header of ten and cut the data after it.
    const fnd::Data zipped = tq::gzipDeflate(fnd::ByteSpan(bytes("[1,2,3]"))).value_or(fnd::Data{});
    const std::vector<Case> cases = {
        {"zipped bytes that do not inflate", fnd::base64Encode(std::string_view("not gzip at all"), 64),
         true},
        {"truncated gzip", fnd::base64Encode(fnd::Data(zipped.begin(), zipped.begin() + 12)), true},
        {"text after the padding", "QQ==QQ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Value inner = fnd::Dictionary{};
        inner.set("name", "result");
        inner.set("isZipped", c.zipped);
        inner.set("isBase64Encoded", true);
        inner.set("payloadText", c.payloadText);
        // Each case still gives a payload object, but one without bytes. The array and dictionary
        // readers then answer nil, so a caller sees a damaged payload the same way whatever stage
        // failed. The third case differs from mere noise: Q belongs to the alphabet, so characters
        // after the padding are not skipped.
        const auto p = TZCPayload::initWithDict(inner);
        EXPECT_FALSE(p->payload().has_value());
        EXPECT_TRUE(p->payloadArray().isNil());
        EXPECT_TRUE(p->payloadDict().isNil());
    }
}

// The zipped payloads of one reply share one inflate limit: many small
// payloads cannot add up past it, each on its own within it. The inflater's
// own count shows the reading stopped at the limit rather than after it.
TEST_F(CommandTest, ZippedPayloadsOfAReplyInflateWithinOneLimitTogether) {
    constexpr std::size_t kPayloadBytes = 16 * 1024;
    // The limit is 65536 bytes, exactly four payloads of 16384. Five make 81920 and pass it,
    // although each of them alone is only a quarter of the limit.
    constexpr std::size_t kLimit = 4 * kPayloadBytes;
    // A run of one character compresses to very little, so the reply on the wire stays small while
    // its inflated size is large.
    const std::string content(kPayloadBytes, ' ');
    struct Case {
        const char* name;
        std::size_t zipped;
        std::size_t plain;  // Base64 without gzip: no bigger than the reply itself
        bool tooLarge;
    };
    const std::vector<Case> cases = {
        {"within the limit to the byte", 4, 0, false},
        {"one payload past it", 5, 0, true},
        {"many small payloads, each far within it", 32, 0, true},
        {"unzipped payloads do not count", 1, 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto command = TZCCommand::create();
        command->setVerb(std::string("getItemsByFieldValue"));
        std::vector<tq::TZCPayloadPtr> payloads;
        // The plain payloads come first. In the last case 32 of them hold 512 KiB, eight times the
        // limit, before the single zipped one is reached, which must still be accepted.
        for (std::size_t i = 0; i < c.plain; ++i) payloads.push_back(payload("plain", content, false, true));
        for (std::size_t i = 0; i < c.zipped; ++i) payloads.push_back(payload("zipped", content, true, true));
        command->setPayloads(payloads);
        const auto reply =
            TZCCommand::initWithJSONDataRepresentation(*command->JSONDataRepresentation(), kLimit);
        EXPECT_EQ(reply->payloadsTooLarge(), c.tooLarge);
        // One byte more than the limit is allowed in the count, since a reader has to see that
        // byte to know that the data goes on.
        EXPECT_LE(reply->inflatedPayloadBytes(), kLimit + 1);
        // Only the payloads are dropped; the verb is still read, so the caller can tell which
        // command the reply belongs to.
        EXPECT_EQ(reply->verb(), command->verb());
        if (c.tooLarge) {
            // None of a reply over the limit is kept.
            EXPECT_FALSE(reply->payloads().has_value());
            // Looking up a name is also valid when there are no payloads at all, and gives null.
            EXPECT_EQ(reply->payloadWithName("zipped"), nullptr);
        } else {
            ASSERT_TRUE(reply->payloads().has_value());
            EXPECT_EQ(reply->payloads()->size(), payloads.size());
            // The count is of inflated bytes alone, so for one zipped and 32 plain payloads it is
            // 16384.
            EXPECT_EQ(reply->inflatedPayloadBytes(), c.zipped * kPayloadBytes);
            for (const auto& p : *reply->payloads()) EXPECT_EQ(p->payload(), bytes(content));
        }
    }
}

// Each payload held costs far more than its shortest entry on the wire, so
// a reply may carry only so many: past that it keeps none and answers too
// large, its other members read as usual. A repeated "payloads" member
// keeps the last, like any repeated key.
TEST_F(CommandTest, AReplyCarriesABoundedNumberOfPayloads) {
    // Builds the text of an array with this many of the shortest useful entries; a count of 2
    // gives two entries with one comma between them.
    const auto entries = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += std::string(i ? "," : "") + R"({"payload":{"name":"p"}})";
        return "[" + text + "]";
    };
    struct Case {
        const char* name;
        std::string payloads;  // the text after "payloads":
        bool tooLarge;
        std::size_t kept;
    };
    // The cases are worked out from the constant, so they stay on both sides of the bound if it is
    // changed.
    const std::size_t bound = TZCCommand::kMaxReplyPayloads;
    const Case cases[] = {
        {"at the bound", entries(bound), false, bound},
        {"one past it", entries(bound + 1), true, 0},
        {"ten times past it", entries(10 * bound), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The guid stands after the payloads in the text, so reading it shows that the parser goes
        // on past a list it has given up, rather than stopping there.
        const auto reply = TZCCommand::initWithJSONDataRepresentation(
            bytes(R"({"verb":"GetItemsByFieldValue","payloads":)" + c.payloads + R"(,"guid":"G-1"})"));
        EXPECT_EQ(reply->verb(), std::optional<std::string>("GetItemsByFieldValue"));
        EXPECT_EQ(reply->guid(), std::optional<std::string>("G-1"));
        EXPECT_EQ(reply->payloadsTooLarge(), c.tooLarge);
        if (c.tooLarge) {
            EXPECT_FALSE(reply->payloads().has_value());
        } else {
            ASSERT_TRUE(reply->payloads().has_value());
            EXPECT_EQ(reply->payloads()->size(), c.kept);
        }
    }
    // Two entries come first and one last. A result of one means that the later list replaces the
    // earlier and is not added to it.
    const auto repeated = TZCCommand::initWithJSONDataRepresentation(
        bytes(R"({"verb":"V","payloads":)" + entries(2) + R"(,"payloads":[{"payload":{"name":"last"}}]})"));
    ASSERT_TRUE(repeated->payloads().has_value());
    EXPECT_EQ(repeated->payloads()->size(), 1u);
    EXPECT_NE(repeated->payloadWithName("last"), nullptr);
    // The bound is on the payloads kept: an earlier value of a repeated
    // member, already dropped, does not count against the last one.
    const auto fullThenOne = TZCCommand::initWithJSONDataRepresentation(
        bytes(R"({"verb":"V","payloads":)" + entries(bound) + R"(,"payloads":[{"payload":{"name":"last"}}]})"));
    EXPECT_FALSE(fullThenOne->payloadsTooLarge());
    ASSERT_TRUE(fullThenOne->payloads().has_value());
    EXPECT_EQ(fullThenOne->payloads()->size(), 1u);
    EXPECT_NE(fullThenOne->payloadWithName("last"), nullptr);
}

// One command is written and read back with nearly every member set, then compared member by
// member. The sync controller is shared by the process, so the test sets its flag before each half
// instead of relying on what it was.
TEST_F(CommandTest, WrittenAndReadBackKeepsTheWireMembers) {
    tq::TZCSyncController::sharedInstance().setZelmoreHasSynced(true);
    auto command = TZCCommand::create();
    // The usual text form of a guid: 32 hexadecimal digits and 4 hyphens. It is set at creation,
    // before any other member.
    EXPECT_EQ(command->guid()->size(), 36u);
    EXPECT_EQ(command->shortDesc(), "");
    EXPECT_EQ(command->requestTimeout(), 360);  // no "zelmoreConnectionTimeout"
    command->setVerb(std::string("GetItemsByFieldValue"));
    command->setLoginToken(std::string("tok-123"));
    command->setConnectionType(std::string("Wifi"));
    command->setCommandGroupId(std::string("CG-7"));
    command->setItemCount(fnd::Value(12));
    // One payload goes out as plain text and one zipped in Base64. The second holds the byte 0xff,
    // which is not valid UTF-8 and could not travel as JSON text.
    command->setPayloads(std::vector<tq::TZCPayloadPtr>{payload("request", R"({"a":1})", false, false),
                                                        payload("blob", "\x01\x02\xff", true, true)});
    // In milliseconds this is 1709287200567.8. The fraction is cut off and not rounded, so 567 is
    // sent and the date read back ends in .567.
    command->setTimestamp(fnd::Date::fromTimeIntervalSince1970(1709287200.5678));

    const fnd::Value json = parse(command->JSONDataRepresentation());
    EXPECT_EQ(json["version"].stringValue(), "2.0");
    EXPECT_EQ(json["timestamp"], fnd::Value(1709287200567LL));  // truncated milliseconds
    EXPECT_TRUE(json["registered"].boolValue());
    EXPECT_FALSE(json["isResponse"].boolValue());
    // The short description and the timeout are matters of the sending side and do not appear in
    // the JSON.
    EXPECT_FALSE(json.contains("shortDesc"));
    EXPECT_FALSE(json.contains("requestTimeout"));

    // The reading device has not synced: "registered" of the reply is not taken.
    tq::TZCSyncController::sharedInstance().setZelmoreHasSynced(false);
    const auto back = TZCCommand::initWithJSONDataRepresentation(*command->JSONDataRepresentation());
    EXPECT_EQ(back->guid(), command->guid());
    EXPECT_EQ(back->verb(), command->verb());
    EXPECT_EQ(back->loginToken(), command->loginToken());
    EXPECT_EQ(back->connectionType(), command->connectionType());
    EXPECT_EQ(back->commandGroupId(), command->commandGroupId());
    EXPECT_EQ(back->itemCount(), fnd::Value(12));
    EXPECT_EQ(back->registered(), std::optional<bool>(false));
    ASSERT_TRUE(back->timestamp().has_value());
    EXPECT_DOUBLE_EQ(back->timestamp()->timeIntervalSince1970(), 1709287200.567);
    ASSERT_TRUE(back->payloads().has_value());
    ASSERT_EQ(back->payloads()->size(), 2u);
    // Payloads are found by name, so the caller need not know their order in the reply.
    EXPECT_EQ(back->payloadWithName("request")->mimeType(), std::optional<std::string>("application/json"));
    EXPECT_EQ(text(*back->payloadWithName("blob")->payload()), "\x01\x02\xff");
    EXPECT_EQ(back->payloadWithName("missing"), nullptr);
}

TEST_F(CommandTest, RequestTimeoutIsTheConnectionTimeoutSetting) {
    // A command is created after each change, so the test shows that the setting is read anew and
    // that removing it brings the default of 360 back.
    fnd::UserDefaults::standard().setObject("zelmoreConnectionTimeout", fnd::Value(30));
    EXPECT_EQ(TZCCommand::create()->requestTimeout(), 30);
    fnd::UserDefaults::standard().removeObjectForKey("zelmoreConnectionTimeout");
    EXPECT_EQ(TZCCommand::create()->requestTimeout(), 360);
}

TEST_F(CommandTest, AbsentMembersReadAsNilAndTimestampsAsTheEpoch) {
    auto written = TZCCommand::create();
    // A command without a timestamp still writes the member, as 0. Reading treats a missing member
    // the same way, so no date and the epoch cannot be told apart afterwards.
    EXPECT_EQ(parse(written->JSONDataRepresentation())["timestamp"], fnd::Value(0));  // no timestamp: 0

    const auto reply = TZCCommand::initWithJSONDataRepresentation(bytes(R"({"verb":"X"})"));
    EXPECT_EQ(reply->verb(), std::optional<std::string>("X"));
    EXPECT_FALSE(reply->guid().has_value());  // replaces the guid init made
    EXPECT_FALSE(reply->application().has_value());
    EXPECT_FALSE(reply->clientBuild().has_value());
    EXPECT_FALSE(reply->payloads().has_value());
    // The flag is a plain boolean with no nil state, so a missing member reads as false.
    EXPECT_FALSE(reply->isResponse());
    ASSERT_TRUE(reply->timestamp().has_value());
    EXPECT_EQ(reply->timestamp()->timeIntervalSince1970(), 0);  // 1 January 1970

    // Four ways of not being a command: no text, no JSON, valid JSON that is not a dictionary, and
    // JSON that breaks off. Each still gives an object, with its members nil, so callers must test
    // the members and not the pointer. The guid is nil here too, so an unreadable reply cannot
    // pass for one with an identity of its own.
    for (const char* body : {"", "<html>", "[1]", "{\"verb\":"}) {
        SCOPED_TRACE(body);
        const auto bad = TZCCommand::initWithJSONDataRepresentation(bytes(body));
        EXPECT_FALSE(bad->verb().has_value());
        EXPECT_FALSE(bad->guid().has_value());
    }
}

TEST_F(CommandTest, DescriptionNeverShowsTheLoginToken) {
    auto command = TZCCommand::create();
    command->setVerb(std::string("GetItemsByFieldValue"));
    command->setLoginToken(std::string("secret-token-42"));
    const std::string description = command->description();
    // A search backwards from position 0 can match only at the start, so this tests the prefix.
    // Each check prints the description when it fails.
    EXPECT_EQ(description.rfind("<TZCCommand: ", 0), 0u) << description;
    EXPECT_EQ(description.find("secret-token-42"), std::string::npos) << description;
    // The member stays visible with a placeholder, so a log still shows that a token was set. The
    // last check makes sure that only the description is changed and the token is still sent.
    EXPECT_NE(description.find("\"loginToken\":\"<redacted>\""), std::string::npos) << description;
    EXPECT_NE(text(*command->JSONDataRepresentation()).find("secret-token-42"),
              std::string::npos);  // the wire keeps it
}

TEST_F(CommandTest, ObserversHearOnlyTheirVerbsFromTheMainQueue) {
    using tq::TZCCommandNotifications;
    // The observer writes to this local by reference, so it has to be removed before the test
    // ends.
    std::vector<std::string> heard;
    auto loginToken = TZCCommandNotifications::addCommandObserverForVerb(
        "Login", [&](const std::string& verb, bool success, const fnd::Value& data) {
            // The data is joined to the verb and result; nil data reads as empty text, which is
            // why two of the expected entries end in a space.
            heard.push_back(verb + (success ? " yes " : " no ") + data.stringValue());
        });
    TZCCommandNotifications::postCommandVerb("ReceiveTransactions", true, fnd::Value("x"));
    TZCCommandNotifications::postCommandVerb("Login", true, fnd::Value("d1"));
    EXPECT_TRUE(heard.empty());  // posted later, on the main queue
    fnd::testing::drainMainQueue();
    // Posting straight to the center goes round the helper and allows malformed notifications. An
    // object that is not a dictionary is ignored, for it names no verb.
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.post(TZCCommandNotifications::kCommandCompletedNotification,
                fnd::Value("Login"));  // no dictionary
    // The verb is enough to reach the observer, and a missing success entry counts as failure.
    // This gives the first "Login no ", and the posted failure below gives the second.
    fnd::Value noSuccess = fnd::Dictionary{};
    noSuccess.set("verb", "Login");
    center.post(TZCCommandNotifications::kCommandCompletedNotification, noSuccess);
    TZCCommandNotifications::postCommandVerb("Login", false, fnd::Value());
    fnd::testing::drainMainQueue();
    // The last post comes after the removal and the queue is drained once more, so a notification
    // that still reached the block would show as a fourth entry.
    center.removeObserver(loginToken);
    TZCCommandNotifications::postCommandVerb("Login", true, fnd::Value());
    fnd::testing::drainMainQueue();
    EXPECT_EQ(heard, (std::vector<std::string>{"Login yes d1", "Login no ", "Login no "}));
    // Any verb can be observed; the list of named verbs is advice.
    EXPECT_FALSE(TZCCommandNotifications::assertObservableVerb("Anything"));
    // The list form answers true when each verb in it is a named one.
    EXPECT_TRUE(TZCCommandNotifications::assertObservableVerbs({"Login", "RequestLoginToken"}));
}

}  // namespace
