#pragma once
// The command endpoint's pieces that stand on their own: reading a
// multipart/form-data body, decoding a command payload entry, and the reply
// shapes a test can switch the endpoint to.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace syncserver {

struct MultipartPart {
    std::string name;         // of Content-Disposition
    std::string fileName;     // "" for a text field
    std::string contentType;  // "" when the part names none
    std::string body;
};

// The parts of a multipart/form-data body, given the request's Content-Type
// (which carries the boundary); nullopt when it is not such a body or the
// body does not follow its boundary.
std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view contentType, std::string_view body);

// The bytes of a payload entry's inner object: "payloadText" Base64-decoded
// (skipping characters outside the alphabet) and inflated as its flags say;
// nullopt when there is no text or it does not decode.
std::optional<std::string> decodePayloadText(const fnd::Value& payload);

// For the request log: the parts of a multipart body and the command its
// "payloads" file part carries, inflated and parsed (nil when it is none).
struct DecodedMultipart {
    std::vector<MultipartPart> parts;
    fnd::Value command;
};
std::optional<DecodedMultipart> decodeMultipartBody(std::string_view contentType, std::string_view body);

// What the GetItemsByFieldValue reply looks like.
enum class CommandReplyShape {
    Normal,       // "result" gzip-compressed and Base64 in 64-character lines
    PlainResult,  // "result" as plain JSON text
    NoResult,     // no "result" payload
    BrokenZip,    // "result" flagged zipped, but its bytes do not inflate
    NotAList,     // "result" as Normal, but holding a JSON object with the items under "items"
    NoVerb,       // the reply has no "verb"
    ZipBomb,      // "result" as Normal, then 32 zipped payloads of 4.5 MiB inflated each (144 MiB together)
};

}  // namespace syncserver
