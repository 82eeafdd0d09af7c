// Nodes of the partial document tree, and the printer delegate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelmore/TZCStreamingGetItemsContext.h"
#include "zelmore/TZCStreamingGetItemsPrinter.h"
#include "zelmore/parser/ParserTestSupport.h"

namespace {

using parsertest::json;
using Node = tq::TZCStreamingGetItemsContext;

// A plain node keeps the last value, an array appends, and a dictionary stores under the key set
// last.
TEST(StreamingGetItemsContextTest, AddValueFollowsTheNodeType) {
    Node value;
    value.addValue(fnd::Value("a"));
    value.addValue(fnd::Value("b"));
    EXPECT_EQ(value.value(), fnd::Value("b"));

    auto array = Node::pushArrayWithParent(nullptr);
    EXPECT_EQ(array->parent(), nullptr);
    array->addValue(fnd::Value(1));
    // An explicit null is a real element and counts towards the size.
    array->addValue(fnd::Value::null());
    EXPECT_EQ(array->array().size(), 2u);

    auto dict = Node::pushDictionaryWithParent(nullptr);
    dict->setKey("k");
    dict->addValue(fnd::Value(1));
    dict->setKey("j");
    dict->addValue(fnd::Value(2));
    // Setting "k" again replaces its value but keeps its place in front of "j". The weight is 2,
    // not 3, because it counts the members left rather than the calls made.
    dict->setKey("k");
    dict->addValue(fnd::Value(3));
    std::int64_t weight = 0;
    EXPECT_EQ(json(dict->toValue(weight)), R"({"k":3,"j":2})");
    EXPECT_EQ(weight, 2);

    Node odd;
    // A type that is none of the known ones drops what is added, converts to nil and leaves the
    // weight alone.
    odd.setType(7);
    odd.addValue(fnd::Value(1));
    EXPECT_TRUE(odd.value().isNil());
    EXPECT_TRUE(odd.array().empty());
    weight = 0;
    EXPECT_TRUE(odd.toValue(weight).isNil());
    EXPECT_EQ(weight, 0);
}

// Pushing a child stores it in the parent at once, so the tree can be converted while it is still
// being built. Parents own their children, and the link back up is weak.
TEST(StreamingGetItemsContextTest, ChildrenAreAddedToTheirParentAndHoldItWeakly) {
    auto root = std::make_shared<Node>();
    root->setType(Node::kTypeRoot);
    auto top = Node::pushArrayWithParent(root);
    EXPECT_EQ(root->value().objectAs<Node>(), top);
    auto element = Node::pushDictionaryWithParent(top);
    element->setKey("item");
    auto payload = Node::pushDictionaryWithParent(element);
    payload->setKey("tags");
    auto tags = Node::pushArrayWithParent(payload);
    tags->addValue(fnd::Value("a"));
    tags->addValue(fnd::Value(false));
    // The key moves on only after "tags" was pushed, since a push files the child under the
    // current key.
    payload->setKey("n");
    payload->addValue(fnd::Value::null());
    EXPECT_EQ(tags->parent(), payload);

    std::int64_t weight = 0;
    EXPECT_EQ(json(root->toValue(weight)), R"([{"item":{"tags":["a",false],"n":null}}])");
    // The three are "a", false and null; keys and containers add nothing.
    EXPECT_EQ(weight, 3);
    // Converting again gives the same: toValue leaves the tree as it was.
    weight = 0;
    EXPECT_EQ(json(element->toValue(weight)), R"({"item":{"tags":["a",false],"n":null}})");
    EXPECT_EQ(weight, 3);
    // takeValue moves the values out and leaves the node empty.
    weight = 0;
    EXPECT_EQ(json(element->takeValue(weight)), R"({"item":{"tags":["a",false],"n":null}})");
    EXPECT_EQ(weight, 3);
    EXPECT_TRUE(element->dictionary().empty());

    // A member converts on its own too.
    weight = 10;
    // The weight is added to, not set: 10 becomes 11 for one scalar.
    EXPECT_EQ(Node::toValue(fnd::Value("x"), weight), fnd::Value("x"));
    EXPECT_EQ(weight, 11);

    std::weak_ptr<Node> weakRoot = root;
    // The array is still held by the local pointer, but its weak link does not keep the root
    // alive, so parent() turns null.
    root.reset();
    EXPECT_TRUE(weakRoot.expired());
    EXPECT_EQ(top->parent(), nullptr);
}

TEST(StreamingGetItemsPrinterTest, WritesOneLinePerEvent) {
    auto logs = std::make_shared<parsertest::LogLines>();
    fnd::LogDispatcher::shared().resetForTesting();
    fnd::LogDispatcher::shared().addLogger(logs, nullptr);

    auto parser = std::make_shared<tq::TZCStreamingGetItemsParser>();
    auto printer = std::make_shared<tq::TZCStreamingGetItemsPrinter>();
    parser->setDelegate(printer);
    parser->parse(parsertest::bytes(R"([{"schema": {"name": "S"}}, {"relationship": {"name": "R"}},)"
                                    R"( {"definitions": {}}, {"deleteItem": {"id": "1"}},)"
                                    R"( {"item": {"id": "2", "n": 3}}, {"truncate": "T"}, {"prepare": "P"},)"
                                    R"( {"other": 1}, {"eom": 0}])"));
    // The document above produces no block event, so the printer is called directly.
    printer->parserDidReceiveBlockForFieldOnItem(*parser, fnd::Value("blk"), fnd::Value(), fnd::Value());
    // The line about unexpected json comes from the parser, just before the printer's own line for
    // that element. There are two end lines because both the eom element and the closing bracket
    // report an end. The deleteItem payload carries no type, hence "(null)".
    const std::vector<std::string> expected = {
        "parserDidBegin",
        "didReceiveSchema {\n    name = S;\n}",
        "didReceiveRelationship {\n    name = R;\n}",
        "didReceiveDefinitions {\n}",
        "didReceiveDeleteItemDictionary of type (null)",
        "didReceiveItemDictionary {\n    id = 2;\n    n = 3;\n} with weight 2",
        "didReceiveTruncateMessage T",
        "didReceivePrepareMessage P",
        "Received unexpected json in getItems stream",
        "didReceiveUnhandledElement {\n    other = 1;\n}",
        "parserDidEnd",
        "parserDidEnd",
        "didReceiveBlock blk",
    };
    EXPECT_EQ(logs->lines(), expected);
    // Detaches the collector so that later tests start with a clean dispatcher.
    fnd::LogDispatcher::shared().resetForTesting();
}

}  // namespace
