#include "core/TQMJsonSerialization.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/JsonRepresentable.h"
#include "foundation/Json.h"
#include "foundation/TimeZone.h"

namespace tq {
namespace {

// Four-digit years only: 0001-01-01T00:00:00 to 9999-12-31T23:59:59 local time.
constexpr long long kFirstLocalSecond = -62135596800LL;
constexpr long long kLastLocalSecond = 253402300799LL;

// "yyyy-MM-ddTHH:mm:ss" on the Gregorian calendar in the device's zone, then
// "Z" when the zone's offset is under a minute, else the offset as +hhmm.
// Dates outside four-digit years (or not a number) have no text.
std::optional<std::string> isoText(fnd::Date date) {
    using namespace std::chrono;
    const double seconds1970 = date.timeIntervalSince1970();
    // Checked before converting, so the conversion cannot overflow.
    if (!std::isfinite(seconds1970) || std::abs(seconds1970) > 1e12) return std::nullopt;
    const int offset = fnd::TimeZone::defaultZone().secondsFromGMT(date);
    const auto local = static_cast<long long>(std::floor(seconds1970)) + offset;
    if (local < kFirstLocalSecond || local > kLastLocalSecond) return std::nullopt;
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
