/*
 * Keeps header fields in a vector and finds names by a linear scan that ignores ASCII case, so
 * order and repeated names survive.
 */
#include "net/HttpHeaders.h"

#include <algorithm>

#include "foundation/Text.h"

namespace net {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return fnd::text::equalsIgnoringAsciiCase(a, b);
}

void HttpHeaders::set(const std::string& name, std::string value) {
    auto first = std::find_if(fields_.begin(), fields_.end(),
                              [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(name, std::move(value));
        return;
    }
    // The caller's spelling replaces the old one: with A: 1, B: 2, a: 3, setting "a" to 9 leaves
    // a: 9, B: 2.
    first->first = name;
    first->second = std::move(value);
    // Starts one past first, which now matches the name itself and would be erased along with the
    // later duplicates.
    fields_.erase(std::remove_if(first + 1, fields_.end(),
                                 [&](const Field& f) { return equalsIgnoringCase(f.first, name); }),
                  fields_.end());
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(const std::string& name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                                 [&](const Field& f) { return equalsIgnoringCase(f.first, name); }),
                  fields_.end());
}

std::optional<std::string> HttpHeaders::get(const std::string& name) const {
    for (const auto& f : fields_)
        if (equalsIgnoringCase(f.first, name)) return f.second;
    // Means no such field; one with an empty value returns an empty string, so has() is true for
    // it.
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::all(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
        if (equalsIgnoringCase(f.first, name)) out.push_back(f.second);
    return out;
}

}  // namespace net
