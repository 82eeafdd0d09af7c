/*
 * Implements the parser's delegate interface without any state of its own. The parser makes its
 * calls inside parse(), so the lines are logged on the feeding thread, in the order in which the
 * elements are completed. Each payload is a const reference used only during the call, and nothing
 * is returned to the parser.
 */
#pragma once
// A parser delegate for examining a stream: every call becomes one verbose
// log line naming the event and showing its payload. Nothing in the library
// installs it.
#include <string>

#include "foundation/Object.h"
#include "zelmore/TZCStreamingGetItemsDelegate.h"

namespace tq {

// The parser holds its delegate weakly, so whoever installs a printer must keep a shared_ptr to it
// for as long as the log lines are wanted.
class TZCStreamingGetItemsPrinter : public fnd::Object, public TZCStreamingGetItemsDelegate {
  public:
    void parserDidBegin(TZCStreamingGetItemsParser& parser) override;
    void parserDidEnd(TZCStreamingGetItemsParser& parser) override;
    void parserDidReceiveSchema(TZCStreamingGetItemsParser& parser, const fnd::Value& schema) override;
    void parserDidReceiveRelationship(TZCStreamingGetItemsParser& parser,
                                      const fnd::Value& relationship) override;
    void parserDidReceiveDefinitions(TZCStreamingGetItemsParser& parser,
                                     const fnd::Value& definitions) override;
    void parserDidReceiveDeleteItemDictionary(TZCStreamingGetItemsParser& parser,
                                              const fnd::Value& item) override;
    // For an element read from the stream, the weight counts scalar values at any depth: {"item":
    // {"id": "a", "tags": ["x", "y"]}} weighs 3, one for the id and two for the tags.
    void parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser& parser, const fnd::Value& item,
                                              std::int32_t weight) override;
    void parserDidReceiveBlockForFieldOnItem(TZCStreamingGetItemsParser& parser, const fnd::Value& block,
                                             const fnd::Value& field, const fnd::Value& item) override;
    void parserDidReceiveTruncateMessage(TZCStreamingGetItemsParser& parser,
                                         const fnd::Value& payload) override;
    void parserDidReceivePrepareMessage(TZCStreamingGetItemsParser& parser,
                                        const fnd::Value& payload) override;
    void parserDidReceiveUnhandledElement(TZCStreamingGetItemsParser& parser,
                                          const fnd::Value& element) override;

    std::string className() const override { return "TZCStreamingGetItemsPrinter"; }
};

}  // namespace tq
