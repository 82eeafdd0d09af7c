#pragma once
// One named payload of a command envelope. The bytes are always held
// uncompressed and decoded; compression and Base64 apply only on the wire.
//
// Wire form (the value of "payload" in a payload entry): "name", "mimetype"
// (lower-case t), "isZipped", "isBase64Encoded" and "payloadText". With
// Base64, the text is the Base64 of the bytes (gzip-compressed first when
// zipped) in lines of 64 characters joined by CR LF; the reader skips every
// character outside the alphabet. Without Base64 the text is the bytes as
// UTF-8 and "isZipped" is ignored both ways.
//
// The zipped payloads read from one reply share one budget: together they
// inflate to at most kMaxInflatedReplyBytes (a reply may carry any number of
// payloads, each a few hundred bytes that stand for megabytes). The payload
// that goes past it is read without bytes and the budget is marked exceeded;
// the command reading the reply then keeps no payload and the reply fails, so
// a small reply cannot ask for gigabytes.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TZCPayload : public fnd::Object {
  public:
    static constexpr std::size_t kBase64LineLength = 64;
    // All zipped payloads of one reply together. Far above the items of one
    // category that a command's "result" carries.
    static constexpr std::size_t kMaxInflatedReplyBytes = 128 * 1024 * 1024;

    // What the zipped payloads of one reply may still inflate to, and what
    // the inflater produced for them.
    struct InflateBudget {
        std::size_t limit = kMaxInflatedReplyBytes;
        // The inflater's own count over every payload read with this budget,
        // at most one byte past the limit.
        std::size_t producedBytes = 0;
        bool exceeded = false;
    };

    TZCPayload() = default;
    // From the inner object of a payload entry. A zipped text that does not
    // inflate (within what is left of the budget), or Base64 that does not
    // decode, gives a payload without bytes. Without a budget the payload
    // has one of its own.
    static std::shared_ptr<TZCPayload> initWithDict(const fnd::Value& dict);
    static std::shared_ptr<TZCPayload> initWithDict(const fnd::Value& dict, InflateBudget& budget);
    // JSON of the inner object.
    static std::shared_ptr<TZCPayload> initWithJSONDataRepresentation(const fnd::Data& data);

    // {"payload": {...}}.
    fnd::Value dictRepresentation() const;
    std::optional<fnd::Data> JSONDataRepresentation() const;

    // The bytes parsed as JSON; nil without bytes or when they do not parse.
    fnd::Value payloadArray() const;
    fnd::Value payloadDict() const;

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> v) { name_ = std::move(v); }
    const std::optional<std::string>& mimeType() const { return mimeType_; }
    void setMimeType(std::optional<std::string> v) { mimeType_ = std::move(v); }
    bool isZipped() const { return zipped_; }
    void setZipped(bool v) { zipped_ = v; }
    bool isBase64Encoded() const { return base64Encoded_; }
    void setBase64Encoded(bool v) { base64Encoded_ = v; }
    const std::optional<fnd::Data>& payload() const { return payload_; }
    void setPayload(std::optional<fnd::Data> v) { payload_ = std::move(v); }

    // "<base> name: N mimeType: M payloadSize: S isZipped: Z base64Encoded: B".
    std::string description() const override;
    std::string className() const override { return "TZCPayload"; }

  private:
    std::optional<std::string> name_;
    std::optional<std::string> mimeType_;
    bool zipped_ = false;
    bool base64Encoded_ = false;
    std::optional<fnd::Data> payload_;
};

using TZCPayloadPtr = std::shared_ptr<TZCPayload>;

}  // namespace tq
