// The download endpoint: getItems streams the device's share, then the
// community's changes, as elements.
#include <algorithm>
#include <cctype>

#include "foundation/Text.h"
#include "syncserver/DeliveryPlan.h"
#include "syncserver/ElementStream.h"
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
        if (!fnd::text::isAsciiDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return std::nullopt;
    return value;
}

}  // namespace

HttpResponse SyncService::getItems(const HttpRequest& request, const SessionRecord& session,
                                   const FaultRule* shaping) {
    if (session.community.empty()) return errorResponse(403, "no_community", "The session has no community");
    const DeliveryRecord delivery =
        data_.delivery(session.deviceId, session.community, session.effectiveUser);
    if (!delivery.manifestSetUp)
        return errorResponse(409, "manifest_not_ready", "No manifest set up for this device");
    const NameValues form = parseFormFields(request.body);
    const auto count = positiveField(form, "count", 5000);
    const auto weight = positiveField(form, "weight", 250000);
    if (!count || !weight)
        return errorResponse(400, "invalid_request", "count and weight must be positive integers");
    const std::int64_t maxCount = std::min(*count, settings_.maxElementsPerResponse);
    const std::int64_t maxWeight = std::min(*weight, settings_.maxWeightPerResponse);

    // Cut where the next element would pass either limit, counting as the
    // client counts; an element heavier than the limit alone still goes,
    // or the delivery could never move past it.
    DeliverySource source(data_, settings_, delivery);
    ElementStream stream(request, shaping, settings_.sendEom);
    std::int64_t sentCount = 0;
    std::int64_t sentWeight = 0;
    while (const StreamElement* element = source.peek()) {
        const bool first = stream.elements() == 0;
        if (!first && (sentCount + element->count > maxCount || sentWeight + element->weight > maxWeight))
            break;
        if (!stream.add(*element)) break;
        sentCount += element->count;
        sentWeight += element->weight;
        source.take();
    }
    bool whole = false;
    HttpResponse response = stream.finish(&whole);
    // A delivery the client cannot read whole is sent again next time.
    if (!whole) return response;
    const DeliveryRecord after = source.state();
    response.onWritten = [this, delivery, after] { deliveryWritten(delivery, after); };
    return response;
}

void SyncService::deliveryWritten(const DeliveryRecord& sent, const DeliveryRecord& after) {
    std::lock_guard lock(mutex_);
    DeliveryRecord current = data_.delivery(sent.deviceId, sent.community, sent.effectiveUser);
    // A set-up or switch since the response was built starts over: keep it.
    if (current.cursor != sent.cursor || current.changeCursor != sent.changeCursor ||
        current.initialDone != sent.initialDone || current.truncateAll != sent.truncateAll ||
        current.baseChangeSeq != sent.baseChangeSeq || !current.manifestSetUp)
        return;
    current.cursor = after.cursor;
    current.initialDone = after.initialDone;
    current.truncateAll = after.truncateAll;
    current.changeCursor = after.changeCursor;
    data_.putDelivery(current);
}

}  // namespace syncserver
