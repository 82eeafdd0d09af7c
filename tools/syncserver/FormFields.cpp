/*
 * Splits form bodies, query strings and scope texts into name and value pairs, in order and with
 * duplicates kept. The splitting comes before the decoding, so an escaped "&" or "=" stays part of
 * its value.
 */
#include "syncserver/FormFields.h"

#include "foundation/PercentEncoding.h"

namespace syncserver {

std::string formDecode(std::string_view text) {
    std::string plus(text);
    // Blanks replace "+" before the escapes are decoded; the other way round, "%2B" would end up
    // as a blank too.
    for (char& c : plus) {
        if (c == '+') c = ' ';
    }
    auto decoded = fnd::percentDecode(plus);
    return decoded ? *decoded : plus;
}

NameValues parseFormFields(std::string_view text) {
    NameValues fields;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view part = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (part.empty()) continue;
        const auto eq = part.find('=');
        // A field without "=" is kept with an empty value.
        if (eq == std::string_view::npos) {
            fields.emplace_back(formDecode(part), "");
        } else {
            fields.emplace_back(formDecode(part.substr(0, eq)), formDecode(part.substr(eq + 1)));
        }
    }
    return fields;
}

std::optional<std::string> fieldValue(const NameValues& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return std::nullopt;
}

NameValues parseScope(std::string_view scope) {
    NameValues parts;
    while (!scope.empty()) {
        const auto blank = scope.find(' ');
        const std::string_view part = scope.substr(0, blank);
        scope = blank == std::string_view::npos ? std::string_view{} : scope.substr(blank + 1);
        const auto eq = part.find('=');
        // Drops empty parts, as two blanks in a row produce, and parts with an empty key such as
        // "=x".
        if (part.empty() || eq == std::string_view::npos || eq == 0) continue;
        parts.emplace_back(std::string(part.substr(0, eq)), formDecode(part.substr(eq + 1)));
    }
    return parts;
}

}  // namespace syncserver
