// The download endpoint: getItems streams the device's share as elements.
#include <algorithm>
#include <cctype>

#include "foundation/Gzip.h"
#include "foundation/Json.h"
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

HttpResponse SyncService::getItems(const HttpRequest& request, const SessionRecord& session) {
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

    // Cut where the next element would pass either limit, counting as the
    // client counts; an element heavier than the limit alone still goes,
    // or the delivery could never move past it.
    std::string body = "[";
    std::int64_t sentCount = 0;
    std::int64_t sentWeight = 0;
    for (; at < plan.size(); ++at) {
        const StreamElement& element = plan[at];
        const bool first = sentCount == 0;
        if (!first && (sentCount + element.count > maxCount || sentWeight + element.weight > maxWeight)) break;
        fnd::Value wrapped = fnd::Dictionary{};
        wrapped.set(element.kind, element.payload);
        if (!first) body += ",";
        body += fnd::Json::write(wrapped, fnd::Json::WriteOptions{false, true, {}}).value_or("{}");
        sentCount += element.count;
        sentWeight += element.weight;
    }
    if (settings_.sendEom) body += sentCount == 0 ? "{\"eom\":true}" : ",{\"eom\":true}";
    body += "]";

    HttpResponse response = HttpResponse::json(200, std::move(body));
    if (acceptsGzip(request)) {
        const auto packed = fnd::gzip(
            fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(response.body.data()), response.body.size()));
        if (packed) {
            response.body.assign(packed->begin(), packed->end());
            response.headers.emplace_back("Content-Encoding", "gzip");
        }
    }
    const std::int64_t newCursor = static_cast<std::int64_t>(at);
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
