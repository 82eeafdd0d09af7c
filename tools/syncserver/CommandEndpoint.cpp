// The command endpoint: a gzip-compressed command envelope posted as the
// multipart file "payloads", answered by an envelope of the same form. The
// token travels inside the command ("loginToken"), not in a header.
#include "syncserver/CommandEndpoint.h"

#include <algorithm>
#include <cmath>

#include "foundation/Base64.h"
#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// Used both to pick the handler in command() and as the verb of the reply, so the two stay the
// same.
constexpr const char* kGetItemsByFieldValue = "GetItemsByFieldValue";

fnd::ByteSpan bytesOf(std::string_view text) {
    return fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // "\r" is stripped at the end only, where a line ending would leave it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           fnd::text::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The value of `name=` among the ";"-separated parameters of a header value,
// unquoted; nullopt when absent.
std::optional<std::string> headerParameter(std::string_view value, std::string_view name) {
    // Starting at the first ";" skips the leading value itself, such as "form-data" or
    // "multipart/form-data".
    std::size_t at = value.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = value.substr(at + 1);
        const std::size_t end = rest.find(';');
        std::string_view param = trim(rest.substr(0, end));
        // The "=" must follow the name directly, so looking for "name" does not stop at "names=x".
        // Since the match is made at the front of the parameter, "filename=" is not taken for
        // "name=" either.
        if (startsWithNoCase(param, name) && param.size() > name.size() && param[name.size()] == '=') {
            std::string_view v = param.substr(name.size() + 1);
            // The length test keeps a single quote character from counting as both the opening and
            // the closing one.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
        // end counts from at + 1, so this turns it back into an index of value. In "a; b=1; c=2"
        // the first ";" is at 1 and end is 4, which gives 6, the second ";".
        at = end == std::string_view::npos ? end : at + 1 + end;
    }
    return std::nullopt;
}

long long milliseconds(double seconds) {
    // Fractions of a millisecond are cut off, not rounded: 0.0029 s gives 2.
    return static_cast<long long>(std::trunc(seconds * 1000));
}

// Equal as the filter means it: numbers by value, everything else by text
// (so a dimension value matches its path text).
bool fieldMatches(const fnd::Value& actual, const fnd::Value& wanted) {
    if (actual.isNumber() && wanted.isNumber()) return actual == wanted;
    // Settled before the text comparison, so that a null matches only another null and never
    // depends on what text a null converts to.
    if (actual.isNilOrNull() || wanted.isNilOrNull()) return actual.isNilOrNull() && wanted.isNilOrNull();
    return actual.stringValue() == wanted.stringValue();
}

// "*" in a list stands for every type. Entries that are not strings are passed over.
bool commandListHas(const fnd::Value& list, const std::string& type) {
    for (const auto& entry : list.array()) {
        if (entry.isString() && (entry.string() == type || entry.string() == "*")) return true;
    }
    return false;
}

// The two flags only describe the text and encode nothing; the caller passes text already in the
// form they claim, or deliberately not, as the BrokenZip reply does.
fnd::Value payloadEntry(const std::string& name, const std::string& text, bool zipped, bool base64) {
    fnd::Value inner = fnd::Dictionary{};
    inner.set("name", name);
    inner.set("mimetype", "application/json");
    inner.set("isZipped", zipped);
    inner.set("isBase64Encoded", base64);
    inner.set("payloadText", text);
    fnd::Value entry = fnd::Dictionary{};
    entry.set("payload", std::move(inner));
    return entry;
}

}  // namespace

// Walks the body from delimiter to delimiter and copies each part out, so the result does not
// depend on the views passed in. One malformed part, or a body that ends without the closing
// delimiter, makes the whole result nullopt; parts read up to then are dropped.
std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view contentType,
                                                         std::string_view body) {
    if (!startsWithNoCase(trim(contentType), "multipart/form-data")) return std::nullopt;
    const auto boundary = headerParameter(contentType, "boundary");
    if (!boundary || boundary->empty()) return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    // Text before the first delimiter is ignored.
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    std::vector<MultipartPart> parts;
    while (true) {
        // At the top of each round, at is the index where a delimiter begins. What follows it
        // decides: "--" ends the body, a line break opens another part, and anything else is
        // malformed.
        at += delimiter.size();
        if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
        if (body.substr(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        MultipartPart part;
        std::string_view headers = body.substr(at, headersEnd - at);
        while (!headers.empty()) {
            const std::size_t lineEnd = headers.find("\r\n");
            const std::string_view line = headers.substr(0, lineEnd);
            // The last header line has no line break after it within this view, so npos empties
            // the view and ends the loop.
            headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
            const std::size_t colon = line.find(':');
            // A line without a colon is skipped and does not fail the part.
            if (colon == std::string_view::npos) continue;
            const std::string_view name = trim(line.substr(0, colon));
            const std::string_view value = trim(line.substr(colon + 1));
            if (fnd::text::equalsIgnoringAsciiCase(name, "Content-Disposition")) {
                part.name = headerParameter(value, "name").value_or("");
                part.fileName = headerParameter(value, "filename").value_or("");
            } else if (fnd::text::equalsIgnoringAsciiCase(name, "Content-Type")) {
                part.contentType = std::string(value);
            }
        }
        const std::size_t contentStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so it is searched for along
        // with it and left out of the content. A part's own trailing line breaks are kept.
        const std::size_t next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string_view::npos) return std::nullopt;
        part.body = std::string(body.substr(contentStart, next - contentStart));
        parts.push_back(std::move(part));
        // Steps over the line break so that at is on the "--" again, as the next round expects.
        at = next + 2;
    }
}

std::optional<DecodedMultipart> decodeMultipartBody(std::string_view contentType, std::string_view body) {
    auto parts = parseMultipart(contentType, body);
    if (!parts) return std::nullopt;
    DecodedMultipart decoded;
    for (const auto& part : *parts) {
        // The first "payloads" part that yields a value becomes the command. One that does not
        // inflate leaves the command nil, so a later part of that name is tried; the decoding as a
        // whole still succeeds and returns the parts.
        if (part.name != "payloads" || !decoded.command.isNil()) continue;
        if (const auto json = inflateRequestBytes(part.body))
            decoded.command =
                fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    }
    // Moved last, because the loop above still reads the parts.
    decoded.parts = std::move(*parts);
    return decoded;
}

// Undoes the sender's steps in reverse: base64 first, then compression. Text not marked as base64
// is returned as it stands, and isZipped is not looked at in that case. Text that is not a string,
// or a step that fails, gives nullopt.
std::optional<std::string> decodePayloadText(const fnd::Value& payload) {
    const fnd::Value& text = payload["payloadText"];
    if (!text.isString()) return std::nullopt;
    if (!payload["isBase64Encoded"].boolValue()) return text.string();
    auto bytes = fnd::base64Decode(text.string());
    if (!bytes) return std::nullopt;
    if (payload["isZipped"].boolValue()) {
        bytes = inflateRequestBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!bytes) return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

void SyncService::setCommandReplyShape(CommandReplyShape shape) {
    std::lock_guard lock(mutex_);
    commandReplyShape_ = shape;
}

// Checks run from the outside in: multipart form, compression, JSON, verb and version, then token,
// community and finally the verb's handler. The session id is written to sessionOut as soon as the
// token is accepted, so it is set even when a later check refuses the command. sessionOut must not
// be null.
HttpResponse SyncService::command(const HttpRequest& request, std::optional<std::int64_t>* sessionOut) {
    if (request.method != "POST") return errorResponse(405, "method_not_allowed", "Method not allowed");
    const auto parts = parseMultipart(request.header("Content-Type"), request.body);
    if (!parts) return errorResponse(400, "invalid_request", "Not a multipart/form-data body");
    const auto file =
        std::find_if(parts->begin(), parts->end(), [](const auto& p) { return p.name == "payloads"; });
    if (file == parts->end()) return errorResponse(400, "invalid_request", "No \"payloads\" part");
    const auto json = inflateRequestBytes(file->body);
    if (!json) return errorResponse(400, "invalid_request", "The \"payloads\" part does not inflate");
    const fnd::Value command =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
    if (!command.isDictionary())
        return errorResponse(400, "invalid_request", "The command is not a JSON object");
    if (!command["verb"].isString() || command["verb"].string().empty())
        return errorResponse(400, "invalid_request", "The command has no verb");
    if (command["version"].stringValue() != "2.0")
        return errorResponse(400, "unsupported_version", "Only command version 2.0 is understood");

    const fnd::Value& token = command["loginToken"];
    // The token is put into the form of an Authorization header so that it goes through the same
    // session lookup as header tokens.
    const auto session = token.isString() ? sessionForHeader("Bearer " + token.string()) : std::nullopt;
    if (!session) return errorResponse(401, "invalid_token", "Unknown or expired token");
    *sessionOut = session->id;
    // A command without a community, or with one that is not a string, is accepted; the handler
    // works with the session's community in either case.
    if (command["community"].isString() && command["community"].string() != session->community)
        return errorResponse(403, "wrong_community", "The command names another community");

    if (command["verb"].string() == kGetItemsByFieldValue) return getItemsByFieldValue(command, *session);
    return errorResponse(400, "unknown_verb", "Unknown verb");
}

bool SyncService::mayRead(const SessionRecord& session, const std::string& type) {
    // The Role items of the user's roles decide; a user without any reads all.
    bool anyRole = false;
    bool readable = false;
    for (const auto& role : data_.rolesOf(session.effectiveUser, session.community)) {
        const auto item = data_.item(session.community, "Role", "Role-" + session.community + "-" + role);
        // A role without an item neither grants nor restricts, so a user whose roles all lack
        // items reads everything.
        if (!item) continue;
        anyRole = true;
        const fnd::Value& data = (*item)["data"];
        for (const auto& excluded : data["excludeItemTypes"].array()) {
            // An exclusion in one role outweighs permission from the others: if one role allows
            // "*" and another excludes the type, the answer is false in whichever order they come.
            // Exclusions compare exact names, so "*" has no special meaning here.
            if (excluded.isString() && excluded.string() == type) return false;
        }
        readable =
            readable || commandListHas(data["readOnlyItemTypes"], type) || commandListHas(data["writeableItemTypes"], type);
    }
    return !anyRole || readable;
}

// Finds the items of one type whose fields equal the filters and wraps them in a reply envelope.
// The reply shape set for the server then changes single steps of that wrapping, while the search
// is the same for each shape.
HttpResponse SyncService::getItemsByFieldValue(const fnd::Value& command, const SessionRecord& session) {
    fnd::Value request;
    for (const auto& entry : command["payloads"].array()) {
        const fnd::Value& payload = entry["payload"];
        if (payload["name"].stringValue() != "request") continue;
        const auto text = decodePayloadText(payload);
        if (text) request = fnd::Json::parse(*text);
        // The first payload named "request" decides. If it does not decode, request stays nil and
        // the check below answers 400, without trying later ones.
        break;
    }
    if (!request.isDictionary() || !request["type"].isString())
        return errorResponse(400, "invalid_request", "No \"request\" payload naming a type");
    const std::string type = request["type"].string();
    // Asked before items are read, so a forbidden type gets a 403 and not an empty list.
    if (!mayRead(session, type)) return errorResponse(403, "forbidden", "The user may not read " + type);

    // A category, when given, must be the type's own.
    bool categoryMatches = true;
    if (request["category"].isString() && !request["category"].string().empty()) {
        for (const auto& schema : data_.schemas(session.community)) {
            if (schema["type"].stringValue() == type && schema["category"].isString())
                categoryMatches = schema["category"].string() == request["category"].string();
        }
    }
    fnd::Value result = fnd::Array{};
    // A wrong category is no error: the reply is a 200 with an empty list. A type without a schema
    // that names a category is not restricted.
    if (categoryMatches) {
        for (auto& item : data_.items(session.community)) {
            if (item["headers"]["type"].stringValue() != type) continue;
            bool matches = true;
            for (const auto& [field, wanted] : request["filters"].dictionary()) {
                // A field in "data" hides one of the same name in "headers". Filters combine as
                // "and", so a single mismatch drops the item, and an empty filter set keeps every
                // item of the type.
                const fnd::Value& actual =
                    item["data"].contains(field) ? item["data"][field] : item["headers"][field];
                if (!fieldMatches(actual, wanted)) {
                    matches = false;
                    break;
                }
            }
            if (matches) result.append(std::move(item));
        }
    }

    fnd::Value reply = fnd::Dictionary{};
    reply.set("version", "2.0");
    reply.set("guid", fnd::Uuid::make());
    if (commandReplyShape_ != CommandReplyShape::NoVerb) reply.set("verb", kGetItemsByFieldValue);
    reply.set("isResponse", true);
    reply.set("community", session.community);
    reply.set("timestamp", milliseconds(now()));
    fnd::Value payloads = fnd::Array{};
    // Has to come before the result is written to text: the list becomes {"items": [...]}, so the
    // payload still decodes but holds an object.
    if (commandReplyShape_ == CommandReplyShape::NotAList) result = fnd::Dictionary{{"items", std::move(result)}};
    const std::string resultText = fnd::Json::write(result).value_or("[]");
    switch (commandReplyShape_) {
        case CommandReplyShape::PlainResult:
            payloads.append(payloadEntry("result", resultText, false, false));
            break;
        case CommandReplyShape::NoResult:
            break;
        case CommandReplyShape::BrokenZip:
            // The text is base64 of plain JSON yet marked as zipped, so a client gets through the
            // base64 step and fails when inflating.
            payloads.append(payloadEntry("result", fnd::base64Encode(resultText, 64), true, true));
            break;
        // These four share a properly encoded result. What sets the other three apart from Normal
        // is done elsewhere: the wrapping and the verb above, the padding below.
        case CommandReplyShape::Normal:
        case CommandReplyShape::NotAList:
        case CommandReplyShape::NoVerb:
        case CommandReplyShape::ZipBomb: {
            const auto zipped = fnd::gzip(bytesOf(resultText));
            payloads.append(
                payloadEntry("result", fnd::base64Encode(zipped.value_or(fnd::Data{}), 64), true, true));
            break;
        }
    }
    if (commandReplyShape_ == CommandReplyShape::ZipBomb) {
        // A few kilobytes each on the wire.
        const std::string padding =
            fnd::base64Encode(fnd::gzip(fnd::Data(9 * 512 * 1024, ' ')).value_or(fnd::Data{}), 64);
        // Each copy inflates to 9 * 512 * 1024 = 4,718,592 bytes (4.5 MiB), so the 32 copies come
        // to 144 MiB. The padding is compressed once and reused, and it follows the intact
        // "result" payload.
        for (int i = 0; i < 32; ++i) payloads.append(payloadEntry("padding", padding, true, true));
    }
    reply.set("payloads", std::move(payloads));
    return HttpResponse::json(200, fnd::Json::write(reply).value_or("{}"));
}

}  // namespace syncserver
