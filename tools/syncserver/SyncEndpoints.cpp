// The download endpoint: getItems streams the device's share as elements.
#include <algorithm>
#include <cctype>

#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "syncserver/ChunkedBody.h"
#include "syncserver/DeliveryPlan.h"
#include "syncserver/FormFields.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// A positive decimal integer; fallback when the field is absent, nullopt
// when it is present but not one.
std::optional<std::int64_t> positiveField(const NameValues& form, const char* name, std::int64_t fallback) {
    const auto text = fieldValue(form, name);
    if (!text) return fallback;
    if (text->empty() || text->size() > 12) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : *text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return std::nullopt;
    return value;
}

bool acceptsGzip(const HttpRequest& request) {
    std::string accept = request.header("Accept-Encoding");
    for (char& c : accept) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return accept.find("gzip") != std::string::npos;
}

}  // namespace

HttpResponse SyncService::getItems(const HttpRequest& request, const SessionRecord& session,
                                   const FaultRule* shaping) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const DeliveryRecord delivery = data_.delivery(session.deviceId, session.community, session.effectiveUser);
    if (!delivery.manifestSetUp) return errorResponse(409, "manifest_not_ready", "No manifest set up for this device");
    const NameValues form = parseFormFields(request.body);
    const auto count = positiveField(form, "count", 5000);
    const auto weight = positiveField(form, "weight", 250000);
    if (!count || !weight) return errorResponse(400, "invalid_request", "count and weight must be positive integers");
    const std::int64_t maxCount = std::min(*count, settings_.maxElementsPerResponse);
    const std::int64_t maxWeight = std::min(*weight, settings_.maxWeightPerResponse);

    const auto plan =
        initialDelivery(data_, settings_, session.community, session.effectiveUser, delivery.truncateAll);
    std::int64_t truncates = 0;
    for (const auto& element : plan) truncates += element.kind == "truncate" ? 1 : 0;
    std::size_t at = static_cast<std::size_t>(std::clamp<std::int64_t>(delivery.cursor, 0, std::int64_t(plan.size())));

    const FaultRule noShaping;
    const FaultRule& shape = shaping ? *shaping : noShaping;
    const bool gzip = shape.encoding == StreamEncoding::Auto ? acceptsGzip(request)
                                                             : shape.encoding != StreamEncoding::Identity;
    ChunkedBody body(gzip);
    body.append("[");

    // Cut where the next element would pass either limit, counting as the
    // client counts; an element heavier than the limit alone still goes,
    // or the delivery could never move past it.
    constexpr std::int64_t kFlushEvery = 50;
    std::int64_t sentCount = 0;
    std::int64_t sentWeight = 0;
    std::size_t index = 0;  // of the element within this response
    std::int64_t items = 0;
    bool truncated = false;
    bool malformed = false;
    for (; at < plan.size(); ++at, ++index) {
        const StreamElement& element = plan[at];
        const bool first = index == 0;
        if (!first && (sentCount + element.count > maxCount || sentWeight + element.weight > maxWeight)) break;
        if (shape.stream == StreamFault::TruncateAfter && index == shape.element) {
            truncated = true;
            break;
        }
        if (shape.stream == StreamFault::UnknownKindAt && index == shape.element)
            body.append(first ? "{\"surprise\":{\"kind\":\"unknown\"}}," : ",{\"surprise\":{\"kind\":\"unknown\"}}");
        fnd::Value wrapped = fnd::Dictionary{};
        wrapped.set(element.kind, element.payload);
        if (shape.stream == StreamFault::TwoKeysAt && index == shape.element) wrapped.set("second", true);
        std::string text = fnd::Json::write(wrapped).value_or("{}");
        if (shape.stream == StreamFault::MalformedAt && index == shape.element) {
            text = "{\"" + element.kind + "\":{\"headers\":}";
            malformed = true;
        }
        body.append(first ? text : "," + text);
        sentCount += element.count;
        sentWeight += element.weight;
        items += element.kind == "item" ? 1 : 0;
        if ((index + 1) % kFlushEvery == 0) body.flush();
    }
    if (!truncated) {
        if (settings_.sendEom && shape.stream != StreamFault::OmitEom)
            body.append(index == 0 ? "{\"eom\":true}" : ",{\"eom\":true}");
        body.append("]");
    }

    HttpResponse response = HttpResponse::json(200, {});
    if (gzip) response.headers.emplace_back("Content-Encoding", "gzip");
    response.chunks = body.finish();
    if (shape.encoding == StreamEncoding::CorruptGzip && !response.chunks.empty() && response.chunks[0].size() > 10)
        response.chunks[0][10] = static_cast<char>(response.chunks[0][10] ^ 0xff);
    if (shape.chunkBytes > 0) {
        std::string all;
        for (const auto& chunk : response.chunks) all += chunk;
        response.chunks.clear();
        for (std::size_t from = 0; from < all.size(); from += shape.chunkBytes)
            response.chunks.push_back(all.substr(from, shape.chunkBytes));
    }
    response.chunkDelayMs = shape.chunkDelayMs;
    response.elementsStreamed = static_cast<std::int64_t>(index);
    response.itemsStreamed = items;
    response.dropAtEnd = truncated && shape.dropConnection;
    // A delivery the client cannot read whole is sent again next time.
    if (truncated || malformed || shape.encoding == StreamEncoding::CorruptGzip) return response;

    const auto newCursor = static_cast<std::int64_t>(at);
    const bool complete = at == plan.size();
    response.onWritten = [this, delivery, newCursor, complete, truncates] {
        deliveryWritten(delivery, newCursor, complete, truncates);
    };
    return response;
}

void SyncService::deliveryWritten(const DeliveryRecord& sent, std::int64_t newCursor, bool complete,
                                  std::int64_t truncates) {
    std::lock_guard lock(mutex_);
    DeliveryRecord current = data_.delivery(sent.deviceId, sent.community, sent.effectiveUser);
    // A set-up or switch since the response was built starts over: keep it.
    if (current.cursor != sent.cursor || current.truncateAll != sent.truncateAll || !current.manifestSetUp) return;
    current.cursor = newCursor;
    if (complete && current.truncateAll) {
        // The truncations are done; positions now count the share alone.
        current.truncateAll = false;
        current.cursor = newCursor - truncates;
    }
    data_.putDelivery(current);
}

}  // namespace syncserver
