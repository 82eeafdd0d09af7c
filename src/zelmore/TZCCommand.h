#pragma once
// The versioned command envelope posted to the command endpoint and read back
// from its reply: a verb, the sender's token and named payloads.
//
// JSON form: one compact object with "version" "2.0"; members without a value
// are left out, except "timestamp" (milliseconds since 1970, truncated; 0 when
// no timestamp is set). Reading sets every member's property, nil for an
// absent member, and never reads "registered" (that is the device's own
// first-sync state). "shortDesc", "requestGuid" and "requestTimeout" are not
// on the wire.
//
// The login token is a secret: description() and every log line show it as
// "<redacted>"; only the wire JSON carries it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "zelmore/TZCPayload.h"

namespace tq {

class TZCCommand : public fnd::Object {
  public:
    static constexpr const char* kVersion = "2.0";
    // The controller's connection time-out when "zelmoreConnectionTimeout" is not set.
    static constexpr std::int64_t kDefaultTimeoutSeconds = 360;
    // Payloads one reply may carry: far above the one or two of a command,
    // and each payload held costs a few hundred bytes however short its entry.
    static constexpr std::size_t kMaxReplyPayloads = 1000;

    // A new command: fresh guid, the connection time-out, client build,
    // application, community and first-sync state of this device.
    TZCCommand();
    static std::shared_ptr<TZCCommand> create() { return std::make_shared<TZCCommand>(); }
    // A command read from reply bytes. Unparsable bytes leave every wire
    // property nil (so it has no verb). Its zipped payloads together inflate
    // to at most maxInflatedPayloadBytes (replyInflateLimit when not given),
    // and it carries at most kMaxReplyPayloads payloads; a reply past either
    // keeps none (payloads nil) and answers payloadsTooLarge, its other
    // members read as usual. Payload entries are read one at a time as the
    // bytes are parsed, never all at once as parsed values, so reading
    // takes a few times the reply's size at most.
    static std::shared_ptr<TZCCommand> initWithJSONDataRepresentation(const fnd::Data& data);
    static std::shared_ptr<TZCCommand> initWithJSONDataRepresentation(const fnd::Data& data,
                                                                      std::size_t maxInflatedPayloadBytes);
    // TZCPayload::kMaxInflatedReplyBytes, unless a test set a smaller one so
    // that a reply past it stays cheap to build and read; 0 restores it.
    static std::size_t replyInflateLimit();
    static void setReplyInflateLimitForTesting(std::size_t maxBytes);

    // A new upper-case UUID text; also the get-items request id.
    static std::string generateId();
    // "<CFBundleShortVersionString> (<CFBundleVersion>)" of the main bundle.
    static std::string generateClientBuild();

    // The wire JSON, compact; nullopt when a value cannot be written.
    std::optional<fnd::Data> JSONDataRepresentation() const;
    // The JSON object itself, with the token redacted when asked.
    fnd::Value jsonObject(bool redactToken) const;

    // The first payload of that name.
    TZCPayloadPtr payloadWithName(const std::string& name) const;

    // Of a command read from reply bytes: whether its payloads are too many
    // or its zipped payloads inflate past the limit together, and how many
    // bytes the inflater produced reading them.
    bool payloadsTooLarge() const { return payloadsTooLarge_; }
    std::size_t inflatedPayloadBytes() const { return inflatedPayloadBytes_; }

    // "<base>: <JSON>" with the login token redacted.
    std::string description() const override;
    std::string className() const override { return "TZCCommand"; }

    // Properties.
    const std::optional<std::string>& guid() const { return guid_; }
    void setGuid(std::optional<std::string> v) { guid_ = std::move(v); }
    const std::optional<std::string>& loginToken() const { return loginToken_; }
    void setLoginToken(std::optional<std::string> v) { loginToken_ = std::move(v); }
    const std::optional<std::string>& verb() const { return verb_; }
    void setVerb(std::optional<std::string> v) { verb_ = std::move(v); }
    bool isResponse() const { return isResponse_; }
    void setIsResponse(bool v) { isResponse_ = v; }
    const std::optional<std::vector<TZCPayloadPtr>>& payloads() const { return payloads_; }
    void setPayloads(std::optional<std::vector<TZCPayloadPtr>> v) { payloads_ = std::move(v); }
    const std::optional<std::string>& application() const { return application_; }
    void setApplication(std::optional<std::string> v) { application_ = std::move(v); }
    const std::optional<std::string>& connectionType() const { return connectionType_; }
    void setConnectionType(std::optional<std::string> v) { connectionType_ = std::move(v); }
    // A number or nil; only copied between the wire and the property.
    const fnd::Value& itemCount() const { return itemCount_; }
    void setItemCount(fnd::Value v) { itemCount_ = std::move(v); }
    const std::optional<std::string>& commandGroupId() const { return commandGroupId_; }
    void setCommandGroupId(std::optional<std::string> v) { commandGroupId_ = std::move(v); }
    const std::optional<std::string>& clientBuild() const { return clientBuild_; }
    void setClientBuild(std::optional<std::string> v) { clientBuild_ = std::move(v); }
    const std::optional<fnd::Date>& timestamp() const { return timestamp_; }
    void setTimestamp(std::optional<fnd::Date> v) { timestamp_ = v; }
    const std::string& shortDesc() const { return shortDesc_; }
    void setShortDesc(std::string v) { shortDesc_ = std::move(v); }
    const std::optional<std::string>& requestGuid() const { return requestGuid_; }
    void setRequestGuid(std::optional<std::string> v) { requestGuid_ = std::move(v); }
    const std::optional<std::string>& community() const { return community_; }
    void setCommunity(std::optional<std::string> v) { community_ = std::move(v); }
    const std::optional<bool>& registered() const { return registered_; }
    void setRegistered(std::optional<bool> v) { registered_ = v; }
    std::int64_t requestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(std::int64_t v) { requestTimeout_ = v; }

  private:
    std::optional<std::string> guid_;
    std::optional<std::string> loginToken_;
    std::optional<std::string> verb_;
    bool isResponse_ = false;
    std::optional<std::vector<TZCPayloadPtr>> payloads_;
    std::optional<std::string> application_;
    std::optional<std::string> connectionType_;
    fnd::Value itemCount_;
    std::optional<std::string> commandGroupId_;
    std::optional<std::string> clientBuild_;
    std::optional<fnd::Date> timestamp_;
    std::string shortDesc_;
    std::optional<std::string> requestGuid_;
    std::optional<std::string> community_;
    std::optional<bool> registered_;
    std::int64_t requestTimeout_ = kDefaultTimeoutSeconds;
    bool payloadsTooLarge_ = false;
    std::size_t inflatedPayloadBytes_ = 0;
};

using TZCCommandPtr = std::shared_ptr<TZCCommand>;

}  // namespace tq
