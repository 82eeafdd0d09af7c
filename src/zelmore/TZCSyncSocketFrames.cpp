/*
 * Turns text and binary frames into element arrays without keeping state; inflated binary goes
 * through elementsOfText, so both kinds meet the same JSON checks.
 */
#include "zelmore/TZCSyncSocketFrames.h"

#include "core/Compression.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/Text.h"

namespace tq {

std::optional<fnd::Array> TZCSyncSocketFrames::elementsOfText(const std::string& text) {
    const fnd::Value json = TQMJsonSerialization::parseJsonString(fnd::Value(text));
    if (json.isDictionary()) return fnd::Array{json};
    if (!json.isArray()) return std::nullopt;
    // One member that is not an object drops the whole frame: [{}, 3] gives nullopt. An empty
    // array passes and gives no elements.
    for (const auto& member : json.array())
        if (!member.isDictionary()) return std::nullopt;
    return json.array();
}

std::optional<fnd::Array> TZCSyncSocketFrames::elementsOfBinary(const fnd::Data& data, fnd::InflateReport* report) {
    fnd::InflateReport inflating;
    const auto inflated = gzipInflate(fnd::ByteSpan(data.data(), data.size()), kMaxInflatedFrameBytes, &inflating);
    // Filled in before any return, so the caller learns how inflating went for a dropped frame
    // too.
    if (report) *report = inflating;
    if (inflating.failure == fnd::InflateFailure::TooLarge)
        TQLog("Sync Socket: a binary frame of %lu bytes inflates past %lu bytes; dropped",
              static_cast<unsigned long>(data.size()), static_cast<unsigned long>(kMaxInflatedFrameBytes));
    if (!inflated || !fnd::text::isValidUtf8(std::string_view(reinterpret_cast<const char*>(inflated->data()), inflated->size()))) return std::nullopt;
    return elementsOfText(std::string(inflated->begin(), inflated->end()));
}

}  // namespace tq
