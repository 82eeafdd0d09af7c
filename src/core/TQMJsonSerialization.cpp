#include "core/TQMJsonSerialization.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/JsonRepresentable.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/TimeZone.h"

namespace tq {
namespace {

// The item JSON's date text ("yyyy-MM-ddTHH:mm:ss", then "Z" or +hhmm, in the
// device's zone, or in GMT where the zone's has no such text). Dates outside
// four-digit years, or not a number, have none.
std::optional<std::string> isoText(fnd::Date date) {
    std::string text = fnd::Iso8601::format(date);
    if (text.empty()) return std::nullopt;
    return text;
}

// Values JSON has no kind for, written as the library reads them back.
fnd::Value jsonReady(const fnd::Value& v) {
    if (v.isDate()) {
        auto text = isoText(v.date());
        return text ? fnd::Value(std::move(*text)) : fnd::Value();
    }
    if (v.isData()) {
        // Invalid UTF-8 is refused by the writer, which fails the write.
        const fnd::Data& bytes = v.data();
        return fnd::Value(std::string(bytes.begin(), bytes.end()));
    }
    if (v.isObject()) {
        if (const auto* r = dynamic_cast<const JsonRepresentable*>(v.object().get())) return r->jsonRepresentation();
    }
    return fnd::Value();
}

fnd::Value parseText(std::string_view text) {
    if (text.empty()) return fnd::Value();
    return fnd::Json::parse(text);
}

}  // namespace

fnd::Value TQMJsonSerialization::parseJsonData(const fnd::Data& data) {
    return parseText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

fnd::Value TQMJsonSerialization::parseJsonData(const fnd::Value& data) {
    if (!data.isData()) return fnd::Value();
    return parseJsonData(data.data());
}

fnd::Value TQMJsonSerialization::parseJsonString(const fnd::Value& string) {
    if (!string.isString()) return fnd::Value();
    return parseText(string.string());
}

std::optional<std::string> TQMJsonSerialization::serializeJsonObjectToString(const fnd::Value& object,
                                                                             unsigned options) {
    fnd::Json::WriteOptions o;
    o.pretty = (options & PrettyPrinted) != 0;
    o.convert = jsonReady;
    return fnd::Json::write(object, o);
}

std::optional<fnd::Data> TQMJsonSerialization::serializeJsonObjectToData(const fnd::Value& object,
                                                                         unsigned options) {
    auto text = serializeJsonObjectToString(object, options);
    if (!text) return std::nullopt;
    return fnd::Data(text->begin(), text->end());
}

std::optional<std::string> TQMJsonSerialization::serializeJsonObjectToPrettyString(const fnd::Value& object) {
    return serializeJsonObjectToString(object, PrettyPrinted);
}

}  // namespace tq
