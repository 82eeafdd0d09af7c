#include "zelmore/TZCCommand.h"

#include <atomic>
#include <cmath>
#include <string_view>

#include "core/RedactSecret.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/Bundle.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

std::atomic<std::size_t> replyInflateLimitForTesting{0};

std::optional<std::string> stringMember(const fnd::Value& dict, const char* key) {
    const fnd::Value& v = dict[key];
    if (!v.isString()) return std::nullopt;
    return v.string();
}

void setIf(fnd::Value& dict, const char* key, const std::optional<std::string>& value) {
    if (value) dict.set(key, *value);
}

// Milliseconds since 1970, truncated toward zero; 0 for no date or one that
// does not fit.
long long millisecondsSince1970(const std::optional<fnd::Date>& date) {
    if (!date) return 0;
    const double ms = std::trunc(date->timeIntervalSince1970() * 1000.0);
    if (!std::isfinite(ms) || ms >= 9.2e18 || ms <= -9.2e18) return 0;
    return static_cast<long long>(ms);
}

}  // namespace

TZCCommand::TZCCommand() : guid_(generateId()), clientBuild_(generateClientBuild()), shortDesc_("") {
    auto& controller = TZCSyncController::sharedInstance();
    requestTimeout_ = static_cast<std::int64_t>(controller.timeout());
    community_ = controller.communityName();
    registered_ = controller.zelmoreHasSynced();
    const auto bundle = fnd::Bundle::main();
    const fnd::Value identifier = bundle ? bundle->infoValue("CFBundleIdentifier") : fnd::Value();
    if (identifier.isString()) application_ = identifier.string();
}

std::string TZCCommand::generateId() {
    return fnd::Uuid::make();
}

std::string TZCCommand::generateClientBuild() {
    const auto bundle = fnd::Bundle::main();
    if (!bundle) return " ()";
    return bundle->infoValue("CFBundleShortVersionString").stringValue() + " (" +
           bundle->infoValue("CFBundleVersion").stringValue() + ")";
}

std::size_t TZCCommand::replyInflateLimit() {
    const std::size_t limit = replyInflateLimitForTesting.load();
    return limit == 0 ? TZCPayload::kMaxInflatedReplyBytes : limit;
}

void TZCCommand::setReplyInflateLimitForTesting(std::size_t maxBytes) {
    replyInflateLimitForTesting.store(maxBytes);
}

std::shared_ptr<TZCCommand> TZCCommand::initWithJSONDataRepresentation(const fnd::Data& data) {
    return initWithJSONDataRepresentation(data, replyInflateLimit());
}

std::shared_ptr<TZCCommand> TZCCommand::initWithJSONDataRepresentation(const fnd::Data& data,
                                                                       std::size_t maxInflatedPayloadBytes) {
    auto command = create();
    // Payload entries are made into payloads one at a time while the text is
    // parsed: a whole tree of values beside the payloads made from it costs
    // many times the reply when it holds many small entries. One budget for
    // every entry: each may be small on the wire and large inflated, and all
    // of them are kept at once.
    TZCPayload::InflateBudget budget;
    budget.limit = maxInflatedPayloadBytes;
    std::vector<TZCPayloadPtr> payloads;
    std::size_t entries = 0;
    fnd::Json::ReadOptions options;
    options.streamedMember = "payloads";
    // A repeated "payloads" keeps only its last value, so the count of
    // payloads kept starts over with it. The inflate budget does not: what
    // an earlier value inflated was work done all the same.
    options.streamedMemberBegins = [&] {
        payloads.clear();
        entries = 0;
    };
    options.streamedElement = [&](fnd::Value entry) {
        if (budget.exceeded || ++entries > kMaxReplyPayloads) return;
        payloads.push_back(TZCPayload::initWithDict(entry["payload"], budget));
    };
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const fnd::Value object = text.empty() ? fnd::Value() : fnd::Json::parse(text, options);
    // An absent member replaces the value init gave; so does a body that is
    // no command at all. "registered" is this device's own state and stays.
    const fnd::Value& dict = object.isDictionary() ? object : fnd::Value::nilValue();
    command->guid_ = stringMember(dict, "guid");
    command->loginToken_ = stringMember(dict, "loginToken");
    command->verb_ = stringMember(dict, "verb");
    command->isResponse_ = dict["isResponse"].boolValue();
    command->application_ = stringMember(dict, "application");
    command->community_ = stringMember(dict, "community");
    command->connectionType_ = stringMember(dict, "connectionType");
    command->itemCount_ = dict["itemCount"].isNumber() ? dict["itemCount"] : fnd::Value();
    command->commandGroupId_ = stringMember(dict, "commandGroupId");
    command->clientBuild_ = stringMember(dict, "clientBuild");
    command->payloads_.reset();
    if (dict["payloads"].isArray()) {
        if (entries > kMaxReplyPayloads)
            TQLog("Reply of %lu payloads is past the %lu a reply may carry",
                  static_cast<unsigned long>(entries), static_cast<unsigned long>(kMaxReplyPayloads));
        command->inflatedPayloadBytes_ = budget.producedBytes;
        command->payloadsTooLarge_ = budget.exceeded || entries > kMaxReplyPayloads;
        if (!command->payloadsTooLarge_) command->payloads_ = std::move(payloads);
    }
    if (dict.isDictionary())
        command->timestamp_ = fnd::Date::fromTimeIntervalSince1970(dict["timestamp"].doubleValue() / 1000.0);
    else
        command->timestamp_.reset();
    return command;
}

fnd::Value TZCCommand::jsonObject(bool redactToken) const {
    fnd::Value json = fnd::Dictionary{};
    json.set("version", kVersion);
    setIf(json, "guid", guid_);
    if (loginToken_) json.set("loginToken", redactToken ? redactSecret(*loginToken_) : *loginToken_);
    setIf(json, "verb", verb_);
    json.set("isResponse", isResponse_);
    setIf(json, "application", application_);
    setIf(json, "community", community_);
    if (registered_) json.set("registered", *registered_);
    if (payloads_) {
        fnd::Value entries = fnd::Array{};
        for (const auto& payload : *payloads_) {
            if (payload) entries.append(payload->dictRepresentation());
        }
        json.set("payloads", std::move(entries));
    }
    setIf(json, "connectionType", connectionType_);
    if (!itemCount_.isNil()) json.set("itemCount", itemCount_);
    setIf(json, "commandGroupId", commandGroupId_);
    setIf(json, "clientBuild", clientBuild_);
    json.set("timestamp", millisecondsSince1970(timestamp_));
    return json;
}

std::optional<fnd::Data> TZCCommand::JSONDataRepresentation() const {
    return TQMJsonSerialization::serializeJsonObjectToData(jsonObject(false));
}

TZCPayloadPtr TZCCommand::payloadWithName(const std::string& name) const {
    if (!payloads_) return nullptr;
    for (const auto& payload : *payloads_) {
        if (payload && payload->name() == name) return payload;
    }
    return nullptr;
}

std::string TZCCommand::description() const {
    const auto text = TQMJsonSerialization::serializeJsonObjectToString(jsonObject(true));
    return fnd::Object::description() + ": " + (text ? *text : std::string("(null)"));
}

}  // namespace tq
