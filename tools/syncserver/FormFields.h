#pragma once
// Form-style decoding of query strings and application/x-www-form-urlencoded
// bodies: fields split at "&", name and value at the first "=", "+" read as a
// blank and "%XX" decoded. This reads both RFC 3986 percent-encoding and the
// client's own form encoding. A field whose escapes are malformed is kept
// with its raw text, so the request log still shows what came.
#include <optional>
#include <string>
#include <string_view>
#include "syncserver/HttpMessage.h"

namespace syncserver {

std::string formDecode(std::string_view text);
NameValues parseFormFields(std::string_view text);

// The first field of that name (exact match), or nullopt.
std::optional<std::string> fieldValue(const NameValues& fields, std::string_view name);

// The token request's scope text: "key=value " pairs split at blanks, each at
// its first "=", values decoded form-style. Parts without "=" are ignored.
NameValues parseScope(std::string_view scope);

}  // namespace syncserver
