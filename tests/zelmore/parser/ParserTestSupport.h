#pragma once
// A delegate that records every call as one line of text, and helpers that
// feed a document to a fresh parser in chunks of any size.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LogDispatcher.h"
#include "foundation/Value.h"
#include "zelmore/TZCStreamingGetItemsDelegate.h"
#include "zelmore/TZCStreamingGetItemsParser.h"

namespace parsertest {

using tq::TZCStreamingGetItemsParser;

// Compact JSON text of a payload; scalars too.
std::string json(const fnd::Value& v);

class Recorder : public tq::TZCStreamingGetItemsDelegate {
  public:
    void parserDidBegin(TZCStreamingGetItemsParser&) override;
    void parserDidEnd(TZCStreamingGetItemsParser&) override;
    void parserDidReceiveSchema(TZCStreamingGetItemsParser&, const fnd::Value& schema) override;
    void parserDidReceiveRelationship(TZCStreamingGetItemsParser&, const fnd::Value& relationship) override;
    void parserDidReceiveDefinitions(TZCStreamingGetItemsParser&, const fnd::Value& definitions) override;
    void parserDidReceiveDeleteItemDictionary(TZCStreamingGetItemsParser&, const fnd::Value& item) override;
    void parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser&, const fnd::Value& item,
                                              std::int32_t weight) override;
    void parserDidReceiveBlockForFieldOnItem(TZCStreamingGetItemsParser&, const fnd::Value& block,
                                             const fnd::Value& field, const fnd::Value& item) override;
    void parserDidReceiveTruncateMessage(TZCStreamingGetItemsParser&, const fnd::Value& payload) override;
    void parserDidReceivePrepareMessage(TZCStreamingGetItemsParser&, const fnd::Value& payload) override;
    void parserDidReceiveUnhandledElement(TZCStreamingGetItemsParser&, const fnd::Value& element) override;

    std::vector<std::string> calls;
    std::vector<fnd::Value> items;  // item payloads as received
};

// Feeds `doc` cut before each offset in `cuts` (ascending) to a new parser.
std::vector<std::string> feed(std::string_view doc, const std::vector<std::size_t>& cuts);
std::vector<std::string> feedWhole(std::string_view doc);
std::vector<std::string> feedBytewise(std::string_view doc);

fnd::Data bytes(std::string_view text);

// Collects the text of every log statement.
class LogLines : public fnd::Logger {
  public:
    void logMessage(const fnd::LogMessage& message) override;
    std::vector<std::string> lines() const;  // flushes first
    std::size_t countStartingWith(std::string_view prefix) const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace parsertest
