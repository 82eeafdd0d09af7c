// Reading any bytes must answer a value or nil without crashing, and whatever
// was read must write back to valid UTF-8 text that reads as the same value.
// Reading with a streamed member must accept exactly the same texts: the
// member's last array value is handed over element by element, in order, and
// reads as an empty array; everything else reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/TQMJsonSerialization.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace {

void compareStreamed(std::string_view text, const fnd::Value& whole) {
    // The first member of the document when it has one, so the seeds' own
    // names are streamed.
    std::string member = "payloads";
    if (whole.isDictionary() && !whole.dictionary().empty()) member = whole.dictionary().begin()->first;
    fnd::Array heard;
    fnd::Json::ReadOptions options;
    options.streamedMember = member;
    options.streamedMemberBegins = [&] { heard.clear(); };
    options.streamedElement = [&](fnd::Value element) { heard.push_back(std::move(element)); };
    const fnd::Value streamed = text.empty() ? fnd::Value() : fnd::Json::parse(text, options);
    if (whole.isNil() != streamed.isNil()) std::abort();
    if (whole.isNil() || !whole.isDictionary() || !whole[member].isArray()) {
        if (!(streamed == whole)) std::abort();
        return;
    }
    if (!(fnd::Value(heard) == whole[member])) std::abort();
    fnd::Dictionary expected = whole.dictionary();
    expected[member] = fnd::Value(fnd::Array{});
    if (!(streamed == fnd::Value(std::move(expected)))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fnd::Data bytes(data, data + size);
    const fnd::Value v = tq::TQMJsonSerialization::parseJsonData(bytes);
    compareStreamed(std::string_view(reinterpret_cast<const char*>(data), size), v);
    if (v.isNil()) return 0;
    for (unsigned options : {0u, 1u}) {
        const auto text = tq::TQMJsonSerialization::serializeJsonObjectToString(v, options);
        if (!text || !fnd::text::isValidUtf8(*text)) std::abort();
        if (!(tq::TQMJsonSerialization::parseJsonString(fnd::Value(*text)) == v)) std::abort();
    }
    return 0;
}
