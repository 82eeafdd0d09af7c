/*
 * Keeps request records in arrival order under one mutex and turns a record into a JSON-ready
 * value for display. add() appends a record and hands back its number, with which setOutcome()
 * later fills in how the request ended. Readers get copies, so they can go through them while
 * requests keep arriving. toRedactedValue() works on a single record without the lock and asks
 * isSecretName() which query fields, form fields, JSON members and parts to mask.
 */
#include "syncserver/RequestLog.h"

#include <array>

#include "foundation/Text.h"

namespace syncserver {

namespace {

const char* bodyKindName(BodyKind kind) {
    switch (kind) {
        case BodyKind::None: return "none";
        case BodyKind::Form: return "form";
        case BodyKind::Json: return "json";
        case BodyKind::GzipJson: return "gzip json";
        case BodyKind::Multipart: return "multipart";
        case BodyKind::Other: return "other";
    }
    // Reached only by a value outside the enumerators, as the switch has no default.
    return "other";
}

fnd::Value redactedJson(const fnd::Value& value) {
    if (value.isDictionary()) {
        fnd::Value copy = fnd::Dictionary{};
        for (const auto& [key, member] : value.dictionary()) {
            // A secret member is replaced whole, so an object or array under such a name is not
            // descended into. A null stays null, which shows that nothing was held.
            copy.set(key, isSecretName(key) && !member.isNilOrNull() ? fnd::Value("<redacted>") : redactedJson(member));
        }
        return copy;
    }
    if (value.isArray()) {
        fnd::Value copy = fnd::Array{};
        for (const auto& element : value.array()) copy.append(redactedJson(element));
        return copy;
    }
    return value;
}

// Pairs become two-element arrays rather than a dictionary, so repeated names and their order
// survive. An empty value is left as it is, even under a secret name.
fnd::Value pairsValue(const NameValues& pairs, bool redact) {
    fnd::Value out = fnd::Array{};
    for (const auto& [name, value] : pairs) {
        fnd::Value pair = fnd::Array{};
        pair.append(name);
        pair.append(redact && isSecretName(name) && !value.empty() ? std::string("<redacted>") : value);
        out.append(std::move(pair));
    }
    return out;
}

}  // namespace

bool isSecretName(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kSecrets = {
        "password", "client_secret", "code", "loginToken", "token", "access_token", "authorization_code"};
    for (const auto secret : kSecrets) {
        // Only whole names match, in either case: "Token" is secret, "tokenId" is not.
        if (fnd::text::equalsIgnoringAsciiCase(name, secret)) return true;
    }
    return false;
}

std::string RequestRecord::header(std::string_view name) const {
    return headerValue(headers, name);
}

std::optional<std::string> RequestRecord::formField(std::string_view name) const {
    for (const auto& [key, value] : form) {
        // The first field of that name wins, and the match is case-sensitive. nullopt tells an
        // absent field from an empty one.
        if (key == name) return value;
    }
    return std::nullopt;
}

fnd::Value RequestRecord::toRedactedValue() const {
    fnd::Value out = fnd::Dictionary{};
    out.set("seq", static_cast<long long>(seq));
    out.set("time", time);
    out.set("listener", listener);
    out.set("method", method);
    out.set("path", path);
    out.set("query", query);
    out.set("queryFields", pairsValue(queryFields, true));
    out.set("headers", pairsValue(headers, false));
    out.set("bodyKind", bodyKindName(bodyKind));
    if (bodyKind == BodyKind::Form) out.set("form", pairsValue(form, true));
    if (bodyKind == BodyKind::Multipart) {
        fnd::Value list = fnd::Array{};
        for (const auto& part : parts) {
            fnd::Value entry = fnd::Dictionary{};
            entry.set("name", part.name);
            entry.set("fileName", part.fileName);
            entry.set("contentType", part.contentType);
            // Only the size of a part's body is given, so a large file does not swell the output.
            entry.set("size", static_cast<long long>(part.body.size()));
            // A secret field shows that it was sent, never what it held.
            if (part.fileName.empty() && isSecretName(part.name) && !part.body.empty())
                entry.set("value", "<redacted>");
            list.append(std::move(entry));
        }
        out.set("parts", std::move(list));
    }
    if (!json.isNil()) out.set("json", redactedJson(json));
    out.set("session", session ? fnd::Value(static_cast<long long>(*session)) : fnd::Value::null());
    out.set("status", status);
    out.set("bytesSent", static_cast<long long>(bytesSent));
    out.set("fault", fault);
    // Both counters start at -1, so a stream that sent nothing still shows 0, while other requests
    // lack the two members.
    if (elementsStreamed >= 0) {
        out.set("elementsStreamed", static_cast<long long>(elementsStreamed));
        out.set("itemsStreamed", static_cast<long long>(itemsStreamed));
    }
    out.set("closedEarly", closedEarly);
    return out;
}

std::uint64_t RequestLog::add(RequestRecord record) {
    std::lock_guard lock(mutex_);
    // Numbered under the same lock as the append, so the numbers rise in the order of the vector.
    record.seq = nextSeq_++;
    records_.push_back(std::move(record));
    return records_.back().seq;
}

void RequestLog::setOutcome(std::uint64_t seq, int status, std::size_t bytesSent, bool closedEarly) {
    std::lock_guard lock(mutex_);
    // Searched from the newest back, where a request still being answered is likely to be. A
    // number that is no longer there changes nothing.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if (it->seq != seq) continue;
        it->status = status;
        it->bytesSent = bytesSent;
        it->closedEarly = closedEarly;
        return;
    }
}

std::vector<RequestRecord> RequestLog::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    // nextSeq_ goes on counting, so a late setOutcome() for a removed record cannot hit a newer
    // one.
    records_.clear();
}

}  // namespace syncserver
