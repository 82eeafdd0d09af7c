// Message text as outside input: the display parse, the typed-word classifier
// and the older scanner must end without a crash for any text, and every
// position they report must lie inside the text it addresses. No store holds
// data here, so every user and item lookup finds nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "datamodel/StoreServices.h"
#include "discussions/MessageParser.h"
#include "discussions/TQKDicussionMessageTokenizer.h"
#include "foundation/Text.h"
#include "store/TQMDataManager.h"

namespace {

struct EmptyStore {
    EmptyStore() { tq::StoreServices::setShared(std::make_shared<tq::TQMDataManager>()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static EmptyStore store;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto parsed = tq::MessageParser::parse(text);
    if (parsed.display.empty() || parsed.display[0] != ' ') std::abort();
    for (const auto& token : parsed.annotatedTokens) {
        if (!token.displayText || !token.range || token.range->end() > parsed.displayCharacters) std::abort();
    }

    if (auto last = tq::MessageParser::lastToken(text)) {
        if (!last->range || last->range->end() > fnd::text::characterCount(text)) std::abort();
    }

    const std::uint64_t units = fnd::text::length(text);
    for (const auto& token : tq::TQKDicussionMessageTokenizer::tokensForString(text)) {
        const auto range = token->range();
        if (range.length == 0 || range.end() > units || token->type() > 2) std::abort();
    }
    return 0;
}
