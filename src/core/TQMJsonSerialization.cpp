#include "core/TQMJsonSerialization.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/JsonRepresentable.h"
#include "foundation/Json.h"
#include "foundation/TimeZone.h"

namespace tq {
namespace {

// "yyyy-MM-ddTHH:mm:ss" on the Gregorian calendar in the device's zone, then
// "Z" when the zone's offset is under a minute, else the offset as +hhmm.
std::string isoText(fnd::Date date) {
    using namespace std::chrono;
    const int offset = fnd::TimeZone::defaultZone().secondsFromGMT(date);
    const auto local = static_cast<long long>(std::floor(date.timeIntervalSince1970())) + offset;
    const sys_seconds t{seconds(local)};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                          static_cast<int>(hms.seconds().count()));
    std::string text(buf, static_cast<std::size_t>(n));
    if (std::abs(offset) < 60) return text + "Z";
    const int minutes = std::abs(offset) / 60;
    n = std::snprintf(buf, sizeof buf, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text + std::string(buf, static_cast<std::size_t>(n));
}

// Values JSON has no kind for, written as the library reads them back.
fnd::Value jsonReady(const fnd::Value& v) {
    if (v.isDate()) return fnd::Value(isoText(v.date()));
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
