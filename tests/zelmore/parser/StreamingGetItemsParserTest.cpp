// The get-items stream parser: every element kind, exact weights, chunks split
// anywhere, and input that is not a well-formed stream.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "support/JsonUtf8Cases.h"
#include "zelmore/TZCStreamingGetItemsParser.h"
#include "zelmore/parser/ParserTestSupport.h"

namespace {

using namespace parsertest;
using tq::TZCStreamingGetItemsContext;
using tq::TZCStreamingGetItemsParser;
using Calls = std::vector<std::string>;

// Gives each test its own log collector, because the parser reports broken input only through the
// log and many tests count those lines.
class StreamingGetItemsParserTest : public ::testing::Test {
  protected:
    void SetUp() override { collectLogsAfresh(); }
    void TearDown() override { fnd::LogDispatcher::shared().resetForTesting(); }

    // From here on `logs` holds only the lines logged from now.
    void collectLogsAfresh() {
        // A new collector, rather than a cleared one, cannot pick up lines from an earlier run.
        logs = std::make_shared<LogLines>();
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(logs, nullptr);
    }

    std::shared_ptr<LogLines> logs = std::make_shared<LogLines>();
};

// A document and the calls it must give. An empty list means that the text is valid JSON but its
// top level is not an array, so not even "begin" is reported.
struct Sample {
    const char* name;
    std::string doc;
    Calls expected;
};

const std::vector<Sample>& samples() {
    // Built on the first call and kept. In the first row the weight of 7 is three headers, qty,
    // two tags and the null note; the empty "lines" array adds nothing. Rows with an eom element
    // expect "end" twice when the array is closed after it, once for the element and once for the
    // bracket. In the numbers row, a value too big for 64 bits is kept as a double, and one too
    // small for a double reads as 0.
    static const std::vector<Sample> table = {
        {"item with nested values",
         R"([{"item": {"headers": {"type": "Order", "clientId": "c1", "id": "1"},)"
         R"( "data": {"qty": 2, "tags": ["a", "b"], "note": null, "lines": []}}}])",
         {"begin",
          R"(item {"headers":{"type":"Order","clientId":"c1","id":"1"},)"
          R"("data":{"qty":2,"tags":["a","b"],"note":null,"lines":[]}} weight 7)",
          "end"}},
        {"every element kind",
         R"([
  {"schema": {"name": "Order", "fields": [{"name": "qty", "dataType": "Integer"}]}},
  {"relationship": {"name": "OrderLines", "from": "Order", "to": "Line"}},
  {"definitions": {"FormDef": {"Order": "{\"sections\":[]}"}}},
  {"item": {"headers": {"type": "Order", "clientId": "c1"}, "data": {"qty": 2, "ok": true, "price": 1.5}}},
  {"deleteItem": {"headers": {"type": "Order", "clientId": "c2"}}},
  {"truncate": "Line"},
  {"prepare": "Line"},
  {"eom": true}
])",
         {"begin", R"(schema {"name":"Order","fields":[{"name":"qty","dataType":"Integer"}]})",
          R"(relationship {"name":"OrderLines","from":"Order","to":"Line"})",
          R"(definitions {"FormDef":{"Order":"{\"sections\":[]}"}})",
          R"(item {"headers":{"type":"Order","clientId":"c1"},"data":{"qty":2,"ok":true,"price":1.5}} weight 5)",
          R"(deleteItem {"headers":{"type":"Order","clientId":"c2"}})", R"(truncate "Line")",
          R"(prepare "Line")", "end", "end"}},
        {"empty array", " [ ] ", {"begin", "end"}},
        {"top-level object", R"({"item": {"headers": {"type": "Order"}}})", {}},
        {"arrays inside a top-level object", R"({"a": [{"item": {}}], "b": [], "c": [{"eom": 1}]})", {}},
        {"top-level string", R"("abc")", {}},
        {"top-level number", "42 ", {}},
        {"top-level Boolean", "true", {}},
        {"key in the wrong case", R"([{"Item": {}}])", {"begin", R"(unhandled {"Item":{}})", "end"}},
        {"empty element", "[{}]", {"begin", "unhandled {}", "end"}},
        {"members that are not objects",
         R"(["x", 1, [2, {"item": {}}], null, {"truncate": "Order"}, [[]], false])",
         {"begin", R"(truncate "Order")", "end"}},
        {"two keys: the first one counts",
         R"([{"truncate": "A", "prepare": "B"}])",
         {"begin", R"(truncate "A")", "end"}},
        {"comments",
         "/* head */ [ // line\n {\"prepare\": /* inline */ \"Order\"} /* tail */ ]",
         {"begin", R"(prepare "Order")", "end"}},
        {"escapes and non-ASCII text",
         R"([{"item": {"s": "q\"\\\/\u00e9\ud83d\ude00\n", "t": "Zürich"}}])",
         {"begin", "item {\"s\":\"q\\\"\\\\/\xC3\xA9\xF0\x9F\x98\x80\\n\",\"t\":\"Z\xC3\xBCrich\"} weight 2",
          "end"}},
        {"numbers",
         R"([{"item": {"big": 9223372036854775807, "neg": -9223372036854775808, "over": 18446744073709551616,)"
         R"( "f": -1.5, "e": 1E3, "tiny": 1e-400, "zero": -0}}])",
         {"begin",
          R"(item {"big":9223372036854775807,"neg":-9223372036854775808,"over":18446744073709551616,)"
          R"("f":-1.5,"e":1000,"tiny":0,"zero":0} weight 7)",
          "end"}},
        {"eom before the closing bracket",
         R"([{"schema": {"name": "A"}}, {"eom": true}])",
         {"begin", R"(schema {"name":"A"})", "end", "end"}},
        {"the stream goes on after eom",
         R"([{"eom": 1}, {"prepare": "B"}])",
         {"begin", "end", R"(prepare "B")", "end"}},
        {"empty payloads",
         R"([{"item": {}}, {"item": {"a": [], "b": {}}}, {"definitions": {}}])",
         {"begin", "item {} weight 0", R"(item {"a":[],"b":{}} weight 0)", "definitions {}", "end"}},
        {"a repeated key keeps its last value",
         R"([{"item": {"a": 1, "a": {"b": 2}}}])",
         {"begin", R"(item {"a":{"b":2}} weight 1)", "end"}},
    };
    return table;
}

// Runs each sample whole, byte by byte and with one cut at each inner offset. The parser must
// carry its state across chunks for the results to agree.
TEST_F(StreamingGetItemsParserTest, SampleDocumentsGiveTheSameCallsHoweverTheyAreCut) {
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(feedWhole(s.doc), s.expected);
        EXPECT_EQ(feedBytewise(s.doc), s.expected);
        // Every single cut: inside keys, strings, escapes, numbers and comments.
        for (std::size_t cut = 1; cut < s.doc.size(); ++cut) {
            // ASSERT ends the test at the first bad cut, so one fault does not print a failure for
            // each offset.
            ASSERT_EQ(feed(s.doc, {cut}), s.expected) << "cut at " << cut;
        }
    }
    // The collector has been running since SetUp, so this covers all the runs above. Samples whose
    // top level is not an array must not count as errors either.
    EXPECT_EQ(logs->countStartingWith("Error: "), 0u);
}

TEST_F(StreamingGetItemsParserTest, WeightCountsEveryScalarAtAnyDepth) {
    // The third row has an empty string, false, 0 and null: four scalars, none skipped for being
    // empty or zero. In the fourth the scalars 1, 2, 3 and null sit at different depths and still
    // make 4.
    const std::vector<std::pair<std::string, int>> table = {
        {R"({"item": {}})", 0},
        {R"({"item": {"a": [], "b": {}, "c": [[], {}]}})", 0},
        {R"({"item": {"a": "", "b": false, "c": 0, "d": null}})", 4},
        {R"({"item": {"a": [1, [2, [3, {"b": null}]]]}})", 4},
        {R"({"item": {"headers": {"type": "T", "clientId": "c"}, "data": {"x": [{"y": 1.0}, {"y": true}]}}})",
         4},
    };
    for (const auto& [element, weight] : table) {
        SCOPED_TRACE(element);
        // The element appears twice so that the second copy shows that the weight starts from zero
        // again for each item.
        const std::string doc = "[" + element + "," + element + "]";
        for (const auto& calls : {feedWhole(doc), feedBytewise(doc)}) {
            // Begin, two items and end; the items are therefore at index 1 and 2.
            ASSERT_EQ(calls.size(), 4u);
            for (std::size_t i : {1u, 2u}) {
                const std::string suffix = " weight " + std::to_string(weight);
                // Compares only the end of the call. The subtraction cannot wrap, since each item
                // call starts with "item " and the payload before its weight.
                EXPECT_EQ(calls[i].substr(calls[i].size() - suffix.size()), suffix) << calls[i];
            }
        }
    }
}

// Checks the stored kinds, which the recorded text cannot show.
TEST_F(StreamingGetItemsParserTest, ScalarsKeepTheirKinds) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    parser->parse(bytes(R"([{"item": {"small": 2, "big": -9223372036854775808, "over": 9223372036854775808,)"
                        R"( "frac": 0.25, "exp": 2e0, "yes": true, "no": false, "none": null, "s": "2"}}])"));
    ASSERT_EQ(recorder->items.size(), 1u);
    const fnd::Value& item = recorder->items[0];
    EXPECT_TRUE(item["small"].isInt64());
    EXPECT_EQ(item["small"].integerValue(), 2);
    EXPECT_TRUE(item["big"].isInt64());
    // The lowest 64-bit integer still fits, so it must not fall back to a double.
    EXPECT_EQ(item["big"].integerValue(), INT64_MIN);
    // This is one more than the largest signed 64-bit integer, so it becomes a double. It is a
    // power of two, which a double holds exactly.
    EXPECT_TRUE(item["over"].isDouble());
    EXPECT_DOUBLE_EQ(item["over"].doubleValue(), 9223372036854775808.0);
    EXPECT_TRUE(item["frac"].isDouble());
    // An exponent makes the number a double even though 2e0 is whole.
    EXPECT_TRUE(item["exp"].isDouble());
    EXPECT_TRUE(item["yes"].isBoolean());
    EXPECT_TRUE(item["yes"].boolValue());
    EXPECT_TRUE(item["no"].isBoolean());
    EXPECT_FALSE(item["no"].boolValue());
    EXPECT_TRUE(item["none"].isNull());
    EXPECT_TRUE(item["s"].isString());
}

// A surrogate escape without its partner names no character. It reads as U+FFFD, the bytes EF BF
// BD in UTF-8, instead of stopping the stream.
TEST_F(StreamingGetItemsParserTest, LoneSurrogateEscapesReadAsReplacementCharacters) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    // Lone low surrogates in a key and in a value; a proper pair stays the
    // character it names.
    parser->parse(bytes(R"([{"item": {"k\ude00": "a\ude00b", "pair": "\ud83d\ude00"}}])"));
    ASSERT_EQ(recorder->items.size(), 1u);
    const fnd::Value& item = recorder->items[0];
    // The literal is split before the "b" because b is a hex digit and would otherwise be read as
    // part of the escape in front of it.
    EXPECT_EQ(item["k\xEF\xBF\xBD"].stringValue(), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(item["pair"].stringValue(), "\xF0\x9F\x98\x80");
    fnd::Json::WriteOptions options;
    // Half a surrogate kept as it came would be invalid UTF-8 and could not be written out again.
    EXPECT_TRUE(fnd::Json::write(item, options).has_value()) << "every text read writes back";
}

TEST_F(StreamingGetItemsParserTest, SurrogateEscapesReadAsTheWholeTextReaderReadsThem) {
    // Each case whole, then one byte at a time, so a chunk ends inside
    // every escape; both read as fnd::Json::parse reads the same text.
    for (const auto& c : tqtest::surrogateEscapes()) {
        // The whole-text reader is checked first, so a wrong entry in the case table is not blamed
        // on the stream parser.
        const fnd::Value whole = fnd::Json::parse(c.json);
        ASSERT_TRUE(whole.isArray()) << c.json;
        ASSERT_EQ(whole[std::size_t{0}].string(), c.reads) << c.json;
        // Each case is a one-element array; dropping its first and last character leaves just the
        // string literal, which becomes the value of "s". This needs the brackets to be the
        // outermost characters, with no space around them.
        const std::string doc = R"([{"item": {"s": )" + c.json.substr(1, c.json.size() - 2) + "}}]";
        // The document's own size gives a single chunk, and 1 gives one parse call for each byte.
        for (const std::size_t chunk : {doc.size(), std::size_t{1}}) {
            auto parser = std::make_shared<TZCStreamingGetItemsParser>();
            auto recorder = std::make_shared<Recorder>();
            parser->setDelegate(recorder);
            for (std::size_t at = 0; at < doc.size(); at += chunk) parser->parse(bytes(doc.substr(at, chunk)));
            ASSERT_EQ(recorder->items.size(), 1u) << c.json << " in chunks of " << chunk;
            EXPECT_EQ(recorder->items[0]["s"].stringValue(), c.reads) << c.json << " in chunks of " << chunk;
        }
    }
}

// The error flag separates text that is broken from text that merely stops early. The latter gives
// no error line, as more bytes could still complete it.
struct Malformed {
    const char* name;
    std::string doc;
    Calls expected;
    bool error;
};

// Elements completed before the fault are delivered, and the open one is dropped. Each input is
// fed whole and bytewise with the same result.
TEST_F(StreamingGetItemsParserTest, MalformedInputStopsAtTheFaultWithOneErrorLine) {
    // With 201 opening brackets this must go past the depth limit. "begin" is still expected, as
    // the first bracket alone opens a valid stream.
    const std::string deep = "[" + std::string(200, '[');
    // In the trailing garbage rows "end" is present because the closing bracket was read before
    // the fault. The cut-off row has neither an error nor an "end", which is how a caller can tell
    // it from a finished stream. A number such as 1e400 is an error, unlike 1e-400, which reads as
    // 0.
    const std::vector<Malformed> table = {
        {"stray closing brace", R"([{"item": {"a": 1}}, }])", {"begin", R"(item {"a":1} weight 1)"}, true},
        {"truncated inside an element",
         R"([{"item": {"a": 1}}, {"item": {"a": 1)",
         {"begin", R"(item {"a":1} weight 1)"},
         false},
        {"empty body", "", {}, false},
        {"HTML page", "<html><body>Service unavailable</body></html>", {}, true},
        {"invalid UTF-8 in a string", "[{\"item\": {\"a\": \"\xFF\"}}]", {"begin"}, true},
        {"bad literal", R"([{"prepare": "A"}, {"item": {"a": tru}}])", {"begin", R"(prepare "A")"}, true},
        {"single quotes", "[{'item': {}}]", {"begin"}, true},
        {"trailing garbage", R"([{"prepare": "A"}] x)", {"begin", R"(prepare "A")", "end"}, true},
        {"a second document", R"([{"prepare": "A"}][])", {"begin", R"(prepare "A")", "end"}, true},
        {"number beyond a double", R"([{"item": {"a": 1e400}}, {"prepare": "B"}])", {"begin"}, true},
        {"nesting too deep", deep, {"begin"}, true},
        {"nesting too deep inside a top-level object", R"({"a":)" + std::string(200, '['), {}, true},
    };
    for (const auto& m : table) {
        SCOPED_TRACE(m.name);
        for (bool bytewise : {false, true}) {
            // Errors are counted for each run, so lines from the run before must not be seen.
            collectLogsAfresh();

            auto parser = std::make_shared<TZCStreamingGetItemsParser>();
            auto recorder = std::make_shared<Recorder>();
            parser->setDelegate(recorder);
            if (bytewise) {
                // The view points at the loop's own copy of the character, which is enough because
                // bytes() copies it before the parse call.
                for (char c : m.doc) parser->parse(bytes(std::string_view(&c, 1)));
            } else {
                parser->parse(bytes(m.doc));
            }
            if (m.error) {
                // Once the text is broken nothing more reaches the delegate.
                parser->parse(bytes(R"(, {"prepare": "late"}])"));
            }
            EXPECT_EQ(recorder->calls, m.expected) << (bytewise ? "bytewise" : "whole");
            // Exactly one line, although bytewise feeding and the late chunk keep calling parse
            // after the fault.
            EXPECT_EQ(logs->countStartingWith("Error: "), m.error ? 1u : 0u);
        }
    }
}

// The line carries the parser's message and the text of the chunk that failed, not of those before
// it.
TEST_F(StreamingGetItemsParserTest, TheErrorLineShowsTheErrorAndTheChunk) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    parser->parse(bytes(R"([{"prepare": "A"},)"));
    parser->parse(bytes("<html>oops</html>"));
    // A parser still at work could take this as the end of the array; no "end" may be recorded for
    // it.
    parser->parse(bytes("]"));
    EXPECT_EQ(recorder->calls, (Calls{"begin", R"(prepare "A")"}));
    std::vector<std::string> errors;
    for (const auto& line : logs->lines()) {
        // Other statements may be logged as well, so only lines with the error prefix are picked
        // out.
        if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("invalid char"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("\n Data was: <html>oops</html>"), std::string::npos) << errors[0];
}

// The limit is the one of the whole-text reader: that many levels pass, and one more is refused.
TEST_F(StreamingGetItemsParserTest, NestingUpToTheLimitIsAccepted) {
    const std::size_t limit = fnd::Json::kMaxDepth;
    // The document's array and its members' arrays, `limit` levels in all.
    const std::string ok = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_EQ(feedWhole(ok), (Calls{"begin", "end"}));
    // The outer array and the element object come on top of these brackets, so the item reaches
    // limit - 1 levels. Its single 7 gives the weight of 1.
    const std::string item =
        R"([{"item": )" + std::string(limit - 3, '[') + "7" + std::string(limit - 3, ']') + "}]";
    EXPECT_EQ(feedWhole(item),
              (Calls{"begin",
                     "item " + std::string(limit - 3, '[') + "7" + std::string(limit - 3, ']') + " weight 1",
                     "end"}));
    EXPECT_EQ(logs->countStartingWith("Error: "), 0u);
    const std::string over = std::string(limit + 1, '[') + std::string(limit + 1, ']');
    // The first bracket is accepted, so "begin" is recorded before the limit is hit.
    EXPECT_EQ(feedWhole(over), (Calls{"begin"}));
    EXPECT_EQ(logs->countStartingWith("Error: "), 1u);
}

// Records an item by the length of its text only: the items below are
// megabytes long.
class LengthRecorder : public Recorder {
  public:
    // Leaves out the base method, which would keep both the JSON text and a copy of the value.
    // "items" therefore stays empty in this class.
    void parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser&, const fnd::Value& item,
                                              std::int32_t) override {
        calls.push_back("item of " + std::to_string(item["s"].stringValue().size()));
    }
};

// One member may span kMaxElementBytes of the text, counted from the end of
// the member before it (so the comma in front counts); the stream as a whole
// may be longer. A member past the limit is never handed over and stops the
// stream, however the text is cut.
TEST_F(StreamingGetItemsParserTest, OneMemberMaySpanTheElementLimitAndNoMore) {
    constexpr std::size_t kLimit = TZCStreamingGetItemsParser::kMaxElementBytes;
    // An item element of exactly `length` characters.
    const auto item = [](std::size_t length) {
        // The head has 16 characters and the tail 3, which is the 19 taken off again below to get
        // the length of the string. A length under 19 would wrap the unsigned subtraction.
        const std::string head = R"({"item": {"s": ")";
        const std::string tail = R"("}})";
        return head + std::string(length - head.size() - tail.size(), 'a') + tail;
    };
    // A bare string in the array is not an element and is never delivered, but it has to respect
    // the limit too. The 2 stands for its quotes.
    const auto loose = [](std::size_t length) { return "\"" + std::string(length - 2, 'a') + "\""; };
    // The text of an item element of `length` characters.
    const auto text = [](std::size_t length) { return "item of " + std::to_string(length - 19); };
    struct Case {
        const char* name;
        std::vector<std::string> members;  // between "prepare A" and "prepare B"
        Calls expected;
        bool refused;
    };
    const std::string a = R"(prepare "A")";
    const std::string b = R"(prepare "B")";
    // With the comma in front, kLimit - 1 characters come to exactly the limit, and kLimit
    // characters to one too many. The two members of kLimit / 2 + 64 pass the limit by 128
    // together, yet both are accepted, which shows that the count starts afresh after each member.
    // On a refusal "prepare B" is missing too, as the stream has stopped.
    const std::vector<Case> cases = {
        {"an item at the limit", {item(kLimit - 1)}, {"begin", a, text(kLimit - 1), b, "end"}, false},
        {"members longer together than the limit",
         {item(kLimit / 2 + 64), item(kLimit / 2 + 64)},
         {"begin", a, text(kLimit / 2 + 64), text(kLimit / 2 + 64), b, "end"},
         false},
        {"an item one byte past the limit", {item(kLimit)}, {"begin", a}, true},
        {"an item past the limit after one within it",
         {item(kLimit / 4), item(kLimit + 1)},
         {"begin", a, text(kLimit / 4)},
         true},
        {"a member that is not an element", {loose(kLimit)}, {"begin", a}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string doc = R"([{"prepare": "A"})";
        for (const auto& member : c.members) doc += "," + member;
        doc += R"(,{"prepare": "B"}])";
        // Once in a single piece, then in chunks of 1 MiB plus one byte, so that a long member is
        // spread over calls and the cuts do not fall on round offsets.
        for (const std::size_t chunk : {doc.size(), (std::size_t{1} << 20) + 1}) {
            SCOPED_TRACE(chunk);
            collectLogsAfresh();
            auto parser = std::make_shared<TZCStreamingGetItemsParser>();
            auto recorder = std::make_shared<LengthRecorder>();
            parser->setDelegate(recorder);
            for (std::size_t at = 0; at < doc.size(); at += chunk)
                parser->parse(bytes(std::string_view(doc).substr(at, chunk)));

            // Whole items only, and after a refusal nothing more.
            EXPECT_EQ(recorder->calls, c.expected);
            // The flag lets a caller tell this refusal from other faults, which the log line alone
            // reports.
            EXPECT_EQ(parser->elementTooLarge(), c.refused);
            EXPECT_EQ(logs->countStartingWith("Error: "), c.refused ? 1u : 0u);
        }
    }
}

// Wrong case and an empty object both count as unexpected: each is logged once and still goes to
// the delegate, and the stream goes on.
TEST_F(StreamingGetItemsParserTest, UnexpectedElementsAreLogged) {
    EXPECT_EQ(feedWhole(R"([{"Item": {"a": 1}}, {"prepare": "A"}, {}])"),
              (Calls{"begin", R"(unhandled {"Item":{"a":1}})", R"(prepare "A")", "unhandled {}", "end"}));
    EXPECT_EQ(logs->countStartingWith("Received unexpected json in getItems stream"), 2u);
}

// Shows that memory use does not grow with the stream: a member leaves the tree as soon as it is
// complete.
TEST_F(StreamingGetItemsParserTest, OnlyTheOpenElementIsHeld) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    EXPECT_EQ(parser->context(), nullptr);
    // The chunk stops after the key "b", so its value is pending and the second item is open at
    // two levels, the element and its payload.
    parser->parse(bytes(R"([{"item": {"a": 1}}, "loose", [1, 2], {"prepare": "A"}, {"item": {"b": )"));
    const auto root = parser->rootContext();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type(), TZCStreamingGetItemsContext::kTypeRoot);
    // The root holds the top-level array as its value, in the form of an object reference to the
    // node.
    const auto top = root->value().objectAs<TZCStreamingGetItemsContext>();
    ASSERT_NE(top, nullptr);
    // Handled elements and members that are not elements are gone; only the
    // open element is left.
    ASSERT_EQ(top->array().size(), 1u);
    const auto current = parser->context();
    // The current context is the innermost open container, here the payload dictionary, and it
    // remembers the key waiting for a value.
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->type(), TZCStreamingGetItemsContext::kTypeDictionary);
    EXPECT_EQ(current->key(), "b");

    // Completes the value and closes payload, element and array; with the document over, the tree
    // is released.
    parser->parse(bytes("2}}]"));
    EXPECT_EQ(parser->context(), nullptr);
    EXPECT_EQ(parser->rootContext(), nullptr);
}

// Calls the dispatcher directly, without any text. It returns true for a known kind and false
// otherwise, leaving it to the caller to report the element as unhandled.
TEST_F(StreamingGetItemsParserTest, HandleElementDispatchesByTheFirstKey) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    const fnd::Value payload(
        fnd::Dictionary{{"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value("T")}})}});
    // Only the item call shows the weight, which is the 1 passed in. For eom the payload is
    // ignored and the delegate just hears "end".
    const std::vector<std::pair<std::string, std::string>> known = {
        {"item", R"(item {"headers":{"type":"T"}} weight 1)"},
        {"schema", R"(schema {"headers":{"type":"T"}})"},
        {"relationship", R"(relationship {"headers":{"type":"T"}})"},
        {"definitions", R"(definitions {"headers":{"type":"T"}})"},
        {"deleteItem", R"(deleteItem {"headers":{"type":"T"}})"},
        {"truncate", R"(truncate {"headers":{"type":"T"}})"},
        {"prepare", R"(prepare {"headers":{"type":"T"}})"},
        {"eom", "end"},
    };
    for (const auto& [kind, call] : known) {
        recorder->calls.clear();
        EXPECT_TRUE(parser->handleElement(fnd::Value(fnd::Dictionary{{kind, payload}}), fnd::Value(1)))
            << kind;
        EXPECT_EQ(recorder->calls, Calls{call});
    }
    recorder->calls.clear();
    // An unknown key, an empty dictionary, an array, a string and nil: none has a known first key,
    // so each is turned down without a call to the delegate.
    for (const fnd::Value& other :
         {fnd::Value(fnd::Dictionary{{"items", payload}}), fnd::Value(fnd::Dictionary{}),
          fnd::Value(fnd::Array{fnd::Value("item")}), fnd::Value("item"), fnd::Value()}) {
        EXPECT_FALSE(parser->handleElement(other, fnd::Value(1))) << other.description();
    }
    EXPECT_TRUE(recorder->calls.empty());
    // A known kind is handled even when no delegate listens.
    recorder.reset();
    EXPECT_TRUE(parser->handleElement(fnd::Value(fnd::Dictionary{{"item", payload}}), fnd::Value(1)));
}

// Owns the parser while the parser refers back only weakly, so the two do not keep each other
// alive.
class DroppingDelegate : public Recorder {
  public:
    std::shared_ptr<TZCStreamingGetItemsParser> parser;
    void parserDidEnd(TZCStreamingGetItemsParser& p) override {
        // The call is recorded before the parser is let go.
        Recorder::parserDidEnd(p);
        parser.reset();  // the last reference, from inside the parser's call
    }
};

TEST_F(StreamingGetItemsParserTest, ADelegateMayReleaseTheParserFromACall) {
    auto delegate = std::make_shared<DroppingDelegate>();
    delegate->parser = std::make_shared<TZCStreamingGetItemsParser>();
    delegate->parser->setDelegate(delegate);
    std::weak_ptr<TZCStreamingGetItemsParser> weak = delegate->parser;
    // The pointer from lock() lasts only for this statement, so by the next line nothing holds the
    // parser any more.
    weak.lock()->parse(bytes(R"([{"prepare": "A"}])"));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(delegate->calls, (Calls{"begin", R"(prepare "A")", "end"}));
}

// The delegate goes away between two chunks. Losing it is no error, and the rest of the text is
// still read.
TEST_F(StreamingGetItemsParserTest, AGoneDelegateHearsNothingAndParsingGoesOn) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    parser->parse(bytes(R"([{"prepare": "A"},)"));
    recorder.reset();
    parser->parse(bytes(R"({"prepare": "B"}])"));
    // No open tree is left, so the second chunk was parsed to its end even though nobody was
    // listening.
    EXPECT_EQ(parser->rootContext(), nullptr);
    EXPECT_EQ(logs->countStartingWith("Error: "), 0u);
}

// Records the call and then throws, so a test can see both that the element arrived and what the
// exception did.
class ThrowingDelegate : public Recorder {
  public:
    void parserDidReceivePrepareMessage(TZCStreamingGetItemsParser& p, const fnd::Value& payload) override {
        Recorder::parserDidReceivePrepareMessage(p, payload);
        throw std::runtime_error("store is gone");
    }
};

// The parser catches the exception instead of passing it to the caller of parse, and treats it
// like broken input: the stream stops and one error line is logged.
TEST_F(StreamingGetItemsParserTest, ADelegateThatThrowsStopsTheStream) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto delegate = std::make_shared<ThrowingDelegate>();
    parser->setDelegate(delegate);
    // Both elements are in the same chunk, so the missing truncate call shows that parsing stops
    // at once and not just at the next chunk.
    parser->parse(bytes(R"([{"prepare": "A"}, {"truncate": "B"}])"));
    EXPECT_EQ(delegate->calls, (Calls{"begin", R"(prepare "A")"}));
    const auto lines = logs->lines();
    // The text of the exception takes the place of the parser's own message in the error line.
    ASSERT_EQ(logs->countStartingWith("Error: store is gone\n Data was: "), 1u);
}

// Needs no delegate, as the dump is made from the tree alone.
TEST_F(StreamingGetItemsParserTest, PrintDumpsTheOpenTreeOneTokenALine) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    // The inner array is closed, but the payload, the element and the outer array are still open
    // when print is called.
    parser->parse(bytes(R"([{"prepare": "A"}, {"item": {"a": 1, "b": [true]})"));
    // Drops anything logged while parsing, so that only the dump is compared.
    collectLogsAfresh();
    parser->print();
    // The prepare element is absent because it was already handled. Keys and scalars stand in
    // single quotes, and true prints as '1' just like the number. A comma follows each member, the
    // last one too, and containers that are still open are printed with a closing bracket.
    const Calls expected = {"[",   "{", "'item':", "{", "'a':", "'1'", ",", "'b':", "[",
                            "'1'", ",", "]",       ",", "}",    ",",   "}", ",",    "]"};
    EXPECT_EQ(logs->lines(), expected);
}

}  // namespace
