#pragma once
// What a reader of the get-items stream hears from TZCStreamingGetItemsParser.
//
// Calls arrive synchronously on the thread that feeds the parser, in stream
// order. Every element call carries the element's payload as received (plain
// values: dictionaries, arrays, strings, numbers, Booleans and null). All
// eleven methods are required.
//
// parserDidEnd comes both from an "eom" element and from the closing bracket
// of the document, so a stream that carries "eom" ends twice; a delegate that
// must finish once keeps that rule itself.
#include <cstdint>

#include "foundation/Value.h"

namespace tq {

class TZCStreamingGetItemsParser;

class TZCStreamingGetItemsDelegate {
  public:
    virtual ~TZCStreamingGetItemsDelegate() = default;

    // The document's top-level array opened.
    virtual void parserDidBegin(TZCStreamingGetItemsParser& parser) = 0;
    // An "eom" element, or the document's top-level array closed.
    virtual void parserDidEnd(TZCStreamingGetItemsParser& parser) = 0;

    virtual void parserDidReceiveSchema(TZCStreamingGetItemsParser& parser, const fnd::Value& schema) = 0;
    virtual void parserDidReceiveRelationship(TZCStreamingGetItemsParser& parser,
                                              const fnd::Value& relationship) = 0;
    virtual void parserDidReceiveDefinitions(TZCStreamingGetItemsParser& parser,
                                             const fnd::Value& definitions) = 0;
    virtual void parserDidReceiveDeleteItemDictionary(TZCStreamingGetItemsParser& parser,
                                                      const fnd::Value& item) = 0;
    // `weight` counts the scalar values anywhere inside the element.
    virtual void parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser& parser,
                                                      const fnd::Value& item, std::int32_t weight) = 0;
    // Block values of items; the stream itself never produces this call, as
    // block rows travel inside the item payloads.
    virtual void parserDidReceiveBlockForFieldOnItem(TZCStreamingGetItemsParser& parser,
                                                     const fnd::Value& block, const fnd::Value& field,
                                                     const fnd::Value& item) = 0;
    virtual void parserDidReceiveTruncateMessage(TZCStreamingGetItemsParser& parser,
                                                 const fnd::Value& payload) = 0;
    virtual void parserDidReceivePrepareMessage(TZCStreamingGetItemsParser& parser,
                                                const fnd::Value& payload) = 0;
    // An element of no known kind (or an empty one), after it was logged.
    virtual void parserDidReceiveUnhandledElement(TZCStreamingGetItemsParser& parser,
                                                  const fnd::Value& element) = 0;
};

}  // namespace tq
