#include "zelmore/TZCPayload.h"

#include <algorithm>

#include "core/Compression.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/Base64.h"
#include "foundation/Format.h"

namespace tq {
namespace {

fnd::ByteSpan span(const fnd::Data& data) {
    return fnd::ByteSpan(data.data(), data.size());
}

std::optional<std::string> payloadStringMember(const fnd::Value& dict, const char* key) {
    const fnd::Value& v = dict[key];
    if (!v.isString()) return std::nullopt;
    return v.string();
}

}  // namespace

std::shared_ptr<TZCPayload> TZCPayload::initWithDict(const fnd::Value& dict) {
    InflateBudget budget;
    return initWithDict(dict, budget);
}

std::shared_ptr<TZCPayload> TZCPayload::initWithDict(const fnd::Value& dict, InflateBudget& budget) {
    auto payload = std::make_shared<TZCPayload>();
    payload->name_ = payloadStringMember(dict, "name");
    payload->mimeType_ = payloadStringMember(dict, "mimetype");
    payload->zipped_ = dict["isZipped"].boolValue();
    payload->base64Encoded_ = dict["isBase64Encoded"].boolValue();
    const fnd::Value& text = dict["payloadText"];
    if (!text.isString()) return payload;
    if (!payload->base64Encoded_) {
        payload->payload_ = fnd::Data(text.string().begin(), text.string().end());
        return payload;
    }
    auto bytes = fnd::base64Decode(text.string());
    if (!bytes) {
        TQLog("Payload %@ is not Base64", payload->name_ ? fnd::Value(*payload->name_) : fnd::Value());
        return payload;
    }
    if (payload->zipped_) {
        // A zipped text that does not inflate leaves the payload without bytes.
        fnd::InflateReport report;
        const std::size_t left = budget.limit - std::min(budget.producedBytes, budget.limit);
        payload->payload_ = budget.exceeded ? std::nullopt : gzipInflate(span(*bytes), left, &report);
        budget.producedBytes += report.producedBytes;
        if (budget.exceeded || report.failure == fnd::InflateFailure::TooLarge) {
            budget.exceeded = true;
            TQLog("Payload %@ inflates past the %lu bytes left of its reply's",
                  payload->name_ ? fnd::Value(*payload->name_) : fnd::Value(),
                  static_cast<unsigned long>(left));
        } else if (!payload->payload_)
            TQLog("Payload %@ does not inflate", payload->name_ ? fnd::Value(*payload->name_) : fnd::Value());
        return payload;
    }
    payload->payload_ = std::move(*bytes);
    return payload;
}

std::shared_ptr<TZCPayload> TZCPayload::initWithJSONDataRepresentation(const fnd::Data& data) {
    return initWithDict(TQMJsonSerialization::parseJsonData(data));
}

fnd::Value TZCPayload::dictRepresentation() const {
    fnd::Value inner = fnd::Dictionary{};
    if (name_) inner.set("name", *name_);
    if (mimeType_) inner.set("mimetype", *mimeType_);
    inner.set("isZipped", zipped_);
    inner.set("isBase64Encoded", base64Encoded_);
    if (payload_) {
        if (base64Encoded_) {
            // The held bytes stay uncompressed; only the wire text is zipped.
            std::optional<fnd::Data> wire = zipped_ ? gzipDeflate(span(*payload_)) : payload_;
            if (wire) inner.set("payloadText", fnd::base64Encode(*wire, kBase64LineLength));
        } else {
            inner.set("payloadText", std::string(payload_->begin(), payload_->end()));
        }
    }
    fnd::Value entry = fnd::Dictionary{};
    entry.set("payload", std::move(inner));
    return entry;
}

std::optional<fnd::Data> TZCPayload::JSONDataRepresentation() const {
    return TQMJsonSerialization::serializeJsonObjectToData(dictRepresentation());
}

fnd::Value TZCPayload::payloadArray() const {
    if (!payload_) return {};
    return TQMJsonSerialization::parseJsonData(*payload_);
}

fnd::Value TZCPayload::payloadDict() const {
    return payloadArray();
}

std::string TZCPayload::description() const {
    return fnd::formatPrintf(
        "%@ name: %@ mimeType: %@ payloadSize: %lu isZipped: %d base64Encoded: %d",
        {fnd::Value(fnd::Object::description()), name_ ? fnd::Value(*name_) : fnd::Value(),
         mimeType_ ? fnd::Value(*mimeType_) : fnd::Value(),
         fnd::Value(static_cast<unsigned long>(payload_ ? payload_->size() : 0)), fnd::Value(zipped_ ? 1 : 0),
         fnd::Value(base64Encoded_ ? 1 : 0)});
}

}  // namespace tq
