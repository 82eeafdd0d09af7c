/*
 * Turns each parser callback into one TQLog call and keeps nothing between calls. The parser
 * argument stays unnamed because no line uses it, so with several parsers feeding one printer the
 * log does not tell which of them sent an event. Payloads are written whole through %@, except
 * that a deletion shows its type alone and a block appears without the field and item that come
 * with it.
 */
#include "zelmore/TZCStreamingGetItemsPrinter.h"

#include "core/TQCLog.h"

namespace tq {

using Parser = TZCStreamingGetItemsParser;

void TZCStreamingGetItemsPrinter::parserDidBegin(Parser&) {
    TQLog("parserDidBegin");
}

void TZCStreamingGetItemsPrinter::parserDidEnd(Parser&) {
    TQLog("parserDidEnd");
}

void TZCStreamingGetItemsPrinter::parserDidReceiveSchema(Parser&, const fnd::Value& schema) {
    TQLog("didReceiveSchema %@", schema);
}

void TZCStreamingGetItemsPrinter::parserDidReceiveRelationship(Parser&, const fnd::Value& relationship) {
    TQLog("didReceiveRelationship %@", relationship);
}

void TZCStreamingGetItemsPrinter::parserDidReceiveDefinitions(Parser&, const fnd::Value& definitions) {
    TQLog("didReceiveDefinitions %@", definitions);
}

// Logs only the value under "type": for {"type": "A", "clientId": "b"} the line ends in A and the
// id does not appear.
void TZCStreamingGetItemsPrinter::parserDidReceiveDeleteItemDictionary(Parser&, const fnd::Value& item) {
    TQLog("didReceiveDeleteItemDictionary of type %@", item["type"]);
}

// The weight is a plain 32-bit integer, hence %d, while the item is an fnd::Value and takes %@.
void TZCStreamingGetItemsPrinter::parserDidReceiveItemDictionaryWeight(Parser&, const fnd::Value& item,
                                                                       std::int32_t weight) {
    TQLog("didReceiveItemDictionary %@ with weight %d", item, weight);
}

void TZCStreamingGetItemsPrinter::parserDidReceiveBlockForFieldOnItem(Parser&, const fnd::Value& block,
                                                                      const fnd::Value&, const fnd::Value&) {
    TQLog("didReceiveBlock %@", block);
}

void TZCStreamingGetItemsPrinter::parserDidReceiveTruncateMessage(Parser&, const fnd::Value& payload) {
    TQLog("didReceiveTruncateMessage %@", payload);
}

void TZCStreamingGetItemsPrinter::parserDidReceivePrepareMessage(Parser&, const fnd::Value& payload) {
    TQLog("didReceivePrepareMessage %@", payload);
}

void TZCStreamingGetItemsPrinter::parserDidReceiveUnhandledElement(Parser&, const fnd::Value& element) {
    TQLog("didReceiveUnhandledElement %@", element);
}

}  // namespace tq
