/*
 * Turns what the stream parser does into plain strings that tests can compare. The feed functions
 * build a fresh parser and a recorder, hand over the document in chunks and return the recorded
 * calls, so two ways of cutting the same text can be compared directly. Log statements are
 * gathered separately, under a lock, and read only after the dispatcher has been flushed.
 */
#include "zelmore/parser/ParserTestSupport.h"

#include "foundation/Json.h"

namespace parsertest {

std::string json(const fnd::Value& v) {
    fnd::Json::WriteOptions options;
    // Without this option a bare string or number, such as the payload of a truncate element,
    // would not be written; a value that still fails shows its kind in angle brackets.
    options.allowFragments = true;
    const auto text = fnd::Json::write(v, options);
    return text ? *text : "<" + std::string(v.kindName()) + ">";
}

void Recorder::parserDidBegin(TZCStreamingGetItemsParser&) {
    calls.push_back("begin");
}
void Recorder::parserDidEnd(TZCStreamingGetItemsParser&) {
    calls.push_back("end");
}
void Recorder::parserDidReceiveSchema(TZCStreamingGetItemsParser&, const fnd::Value& schema) {
    calls.push_back("schema " + json(schema));
}
void Recorder::parserDidReceiveRelationship(TZCStreamingGetItemsParser&, const fnd::Value& relationship) {
    calls.push_back("relationship " + json(relationship));
}
void Recorder::parserDidReceiveDefinitions(TZCStreamingGetItemsParser&, const fnd::Value& definitions) {
    calls.push_back("definitions " + json(definitions));
}
void Recorder::parserDidReceiveDeleteItemDictionary(TZCStreamingGetItemsParser&, const fnd::Value& item) {
    calls.push_back("deleteItem " + json(item));
}
void Recorder::parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser&, const fnd::Value& item,
                                                    std::int32_t weight) {
    calls.push_back("item " + json(item) + " weight " + std::to_string(weight));
    // The text loses the difference between an integer and a double, so the value itself is kept
    // too for tests that check kinds.
    items.push_back(item);
}
void Recorder::parserDidReceiveBlockForFieldOnItem(TZCStreamingGetItemsParser&, const fnd::Value& block,
                                                   const fnd::Value&, const fnd::Value&) {
    calls.push_back("block " + json(block));
}
void Recorder::parserDidReceiveTruncateMessage(TZCStreamingGetItemsParser&, const fnd::Value& payload) {
    calls.push_back("truncate " + json(payload));
}
void Recorder::parserDidReceivePrepareMessage(TZCStreamingGetItemsParser&, const fnd::Value& payload) {
    calls.push_back("prepare " + json(payload));
}
void Recorder::parserDidReceiveUnhandledElement(TZCStreamingGetItemsParser&, const fnd::Value& element) {
    calls.push_back("unhandled " + json(element));
}

fnd::Data bytes(std::string_view text) {
    return fnd::Data(text.begin(), text.end());
}

// For "[{}]" and cuts 1 and 3 the chunks are "[", "{}" and "]". The local recorder pointer must
// live until the end, as the parser does not keep its delegate alive.
std::vector<std::string> feed(std::string_view doc, const std::vector<std::size_t>& cuts) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        parser->parse(bytes(doc.substr(from, cut - from)));
        from = cut;
    }
    parser->parse(bytes(doc.substr(from)));
    return recorder->calls;
}

std::vector<std::string> feedWhole(std::string_view doc) {
    return feed(doc, {});
}

std::vector<std::string> feedBytewise(std::string_view doc) {
    std::vector<std::size_t> cuts;
    // Offset 0 is left out because it would only add an empty first chunk.
    for (std::size_t i = 1; i < doc.size(); ++i) cuts.push_back(i);
    return feed(doc, cuts);
}

void LogLines::logMessage(const fnd::LogMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(message.message);
}

std::vector<std::string> LogLines::lines() const {
    // The flush must come before the lock: logMessage takes the same mutex, so flushing while
    // holding it could block forever.
    fnd::LogDispatcher::shared().flush();
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::size_t LogLines::countStartingWith(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

}  // namespace parsertest
