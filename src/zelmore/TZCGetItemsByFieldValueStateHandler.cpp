/*
 * Turns parameters set by key into one JSON command and reports its outcome to a single callback.
 * createCommand writes the stored values into the payload through requestObject. After that a
 * reply, a failure or a change of login each lead to call(), which lets only the first outcome
 * through.
 */
#include "zelmore/TZCGetItemsByFieldValueStateHandler.h"

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {

// Values are kept as given, and a key not known here goes to the base class.
bool TZCGetItemsByFieldValueStateHandler::setParameter(const std::string& key, const fnd::Value& value) {
    if (key == "category") {
        category_ = value;
    } else if (key == "type") {
        type_ = value;
    } else if (key == "fieldValues") {
        fieldValues_ = value;
    } else if (key == "timeRanges") {
        timeRanges_ = value;
    } else if (key == "admin") {
        admin_ = value;
    } else if (key == "resultRequired") {
        // Never sent to the server; only processResponse reads it.
        resultRequired_ = value.boolValue();
    } else if (key == "callback") {
        callback_ = value.objectAs<TZCGetItemsByFieldValueCallback>();
        // Nil counts as no callback and is not logged. In both cases the key is accepted and the
        // request can still run, with nobody to hear its result.
        if (!callback_ && !value.isNil()) TQLog("%@: callback is not callable", className());
    } else {
        return TZCRestStateHandler::setParameter(key, value);
    }
    return true;
}

// A nil member leaves its field out, and the field values travel as "filters". A request made by
// requestEveryItemOfType for category "A" and type "B" gives category "A", type "B" and admin
// false, with no filters or time ranges.
fnd::Value TZCGetItemsByFieldValueStateHandler::requestObject() const {
    fnd::Value request = fnd::Dictionary{};
    if (!category_.isNil()) request.set("category", category_);
    if (!type_.isNil()) request.set("type", type_);
    if (!fieldValues_.isNil()) request.set("filters", fieldValues_);
    // The server reads a Boolean, whatever number or text the caller gave.
    if (!admin_.isNil()) request.set("admin", admin_.boolValue());
    if (!timeRanges_.isNil()) request.set("timeRanges", timeRanges_);
    return request;
}

TZCCommandPtr TZCGetItemsByFieldValueStateHandler::createCommand() {
    auto command = TZCCommand::create();
    command->setVerb(std::string(kVerb));
    command->setLoginToken(loginToken());
    // Without a host the command keeps the connection type it was created with.
    if (auto h = host()) command->setConnectionType(h->connectionType());
    auto payload = std::make_shared<TZCPayload>();
    payload->setName(std::string("request"));
    payload->setMimeType(std::string("application/json"));
    payload->setZipped(false);
    payload->setBase64Encoded(false);
    const auto json = TQMJsonSerialization::serializeJsonObjectToData(requestObject());
    if (!json) TQLog("%@: the request cannot be written as JSON", className());
    payload->setPayload(json);
    command->setPayloads(std::vector<TZCPayloadPtr>{payload});
    command->setShortDesc("Get Item By Field Value {REQUEST}: " + type_.stringValue());
    TZCSyncEventLogger::sharedInstance().logMessage(command->shortDesc());
    return command;
}

void TZCGetItemsByFieldValueStateHandler::processResponse(const TZCCommand& command) {
    const TZCPayloadPtr result = command.payloadWithName("result");
    // A missing payload and one that holds no list both end up as something other than an array;
    // only the second is logged as such below.
    const fnd::Value dictionaries = result ? result->payloadArray() : fnd::Value();
    fnd::Array items;
    if (dictionaries.isArray()) {
        // Built with the schemas of the store the sync handlers write.
        if (auto store = TZCSyncThreads::sharedDataManager())
            items = store->itemInstancesForItemDictionaries(dictionaries.array());
    } else if (result) {
        TQLog("%@: the result payload is no list of items", className());
    }
    // Tests for a list, not for items: a reply of [] passes and is reported as success with 0
    // items. The return keeps a failure from also being logged as a response.
    if (!dictionaries.isArray() && resultRequired_) {
        TQLog("%@: no list of items for %@", className(), type_);
        call(makeZelmoreError(kTZCNoResultListErrorMessage, kTZCErrorContent), fnd::Value());
        return;
    }
    // Logged before the caller hears of it, so the line is queued for the
    // log's listener ahead of anything the caller does with the result.
    TZCSyncEventLogger::sharedInstance().logMessage("Get Item By Field Value {RESPONSE}: " +
                                                    std::to_string(items.size()));
    // Moves the items out, so their number has to be read before this line.
    call(std::nullopt, fnd::Value(std::move(items)));
}

void TZCGetItemsByFieldValueStateHandler::droppedAsStale() {
    // The caller is told before the base class does its part, so this error is the one heard even
    // if another report follows. If the items were already delivered, this does nothing.
    call(makeZelmoreError(kTZCLoginChangedMessage, kTZCErrorLoginChanged), fnd::Value());
    TZCRestStateHandler::droppedAsStale();
}

void TZCGetItemsByFieldValueStateHandler::requestFailedWithError(const std::optional<fnd::Error>& error) {
    // The nil value, unlike an empty array, lets a callback recognise a failure without reading
    // the error, as the storing callbacks do.
    call(error, fnd::Value());
}

void TZCGetItemsByFieldValueStateHandler::call(const std::optional<fnd::Error>& error,
                                               const fnd::Value& items) {
    // A failure can be reported twice (the framework's error, then the
    // transport's); the caller hears the first only.
    if (called_) return;
    // Set before the callback runs, so a report made from inside it is ignored. The flag has no
    // lock and relies on the outcomes arriving on one thread.
    called_ = true;
    if (callback_) (*callback_)(error, items);
}

}  // namespace tq
