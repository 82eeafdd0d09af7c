// The get-items stream parser must take any bytes without crashing, and must
// make the same delegate calls with the same weights however the bytes are
// cut into chunks. An item's weight counts at least the scalars of its
// payload (an element with a second key counts that member's too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "zelmore/TZCStreamingGetItemsParser.h"

namespace {

using tq::TZCStreamingGetItemsParser;

std::int64_t scalars(const fnd::Value& v) {
    if (v.isArray()) {
        std::int64_t n = 0;
        for (const auto& m : v.array()) n += scalars(m);
        return n;
    }
    if (v.isDictionary()) {
        std::int64_t n = 0;
        for (const auto& [k, m] : v.dictionary()) n += scalars(m);
        return n;
    }
    return 1;
}

std::string text(const fnd::Value& v) {
    fnd::Json::WriteOptions options;
    options.allowFragments = true;
    const auto written = fnd::Json::write(v, options);
    if (!written) std::abort();  // every payload read from JSON writes back
    return *written;
}

class Recorder : public tq::TZCStreamingGetItemsDelegate {
  public:
    std::vector<std::string> calls;

    void parserDidBegin(TZCStreamingGetItemsParser&) override { calls.push_back("begin"); }
    void parserDidEnd(TZCStreamingGetItemsParser&) override { calls.push_back("end"); }
    void parserDidReceiveSchema(TZCStreamingGetItemsParser&, const fnd::Value& v) override {
        add("schema", v);
    }
    void parserDidReceiveRelationship(TZCStreamingGetItemsParser&, const fnd::Value& v) override {
        add("relationship", v);
    }
    void parserDidReceiveDefinitions(TZCStreamingGetItemsParser&, const fnd::Value& v) override {
        add("definitions", v);
    }
    void parserDidReceiveDeleteItemDictionary(TZCStreamingGetItemsParser&, const fnd::Value& v) override {
        add("deleteItem", v);
    }
    void parserDidReceiveItemDictionaryWeight(TZCStreamingGetItemsParser&, const fnd::Value& v,
                                              std::int32_t weight) override {
        if (weight < scalars(v)) std::abort();
        add("item " + std::to_string(weight), v);
    }
    void parserDidReceiveBlockForFieldOnItem(TZCStreamingGetItemsParser&, const fnd::Value&,
                                             const fnd::Value&, const fnd::Value&) override {
        std::abort();  // the stream never produces blocks
    }
    void parserDidReceiveTruncateMessage(TZCStreamingGetItemsParser&, const fnd::Value& v) override {
        add("truncate", v);
    }
    void parserDidReceivePrepareMessage(TZCStreamingGetItemsParser&, const fnd::Value& v) override {
        add("prepare", v);
    }
    void parserDidReceiveUnhandledElement(TZCStreamingGetItemsParser&, const fnd::Value& v) override {
        add("unhandled", v);
    }

  private:
    void add(const std::string& kind, const fnd::Value& v) { calls.push_back(kind + " " + text(v)); }
};

// Feeds the bytes in chunks of the given sizes, repeated; none means whole.
std::vector<std::string> run(const std::uint8_t* data, std::size_t size,
                             const std::vector<std::size_t>& sizes) {
    auto parser = std::make_shared<TZCStreamingGetItemsParser>();
    auto recorder = std::make_shared<Recorder>();
    parser->setDelegate(recorder);
    std::size_t at = 0;
    std::size_t i = 0;
    while (at < size) {
        std::size_t n = sizes.empty() ? size : sizes[i++ % sizes.size()];
        if (n > size - at) n = size - at;
        parser->parse(fnd::Data(data + at, data + at + n));
        at += n;
    }
    return recorder->calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto whole = run(data, size, {});
    if (run(data, size, {1}) != whole) std::abort();
    return 0;
}
