// Dates and numbers as text, as servers and files write them. Dates are read
// (and what was read written) in zones of whole, half and odd offsets; a
// number read from JSON is finite, and writes back to text that reads as the
// same number. Nothing may crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/TimeZone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"UTC", "America/New_York", "Asia/Kolkata", "Pacific/Chatham"}) {
        const auto zone = fnd::TimeZone::withIdentifier(name);
        if (!zone) continue;
        if (const auto date = fnd::Iso8601::parse(text, *zone)) (void)fnd::Iso8601::format(*date, *zone);
        if (const auto day = fnd::Iso8601::parseDate(text, *zone)) (void)fnd::Iso8601::formatDate(*day, *zone);
    }
    const fnd::Value number = fnd::Json::parse("[" + std::string(text) + "]");
    if (number.isArray() && number.count() == 1 && number[std::size_t{0}].isNumber()) {
        const fnd::Value& read = number[std::size_t{0}];
        if (read.isDouble() && !std::isfinite(read.doubleValue())) std::abort();
        const auto written = fnd::Json::write(number);
        if (!written) std::abort();
        const fnd::Value again = fnd::Json::parse(*written);
        if (!again.isArray() || !(again[std::size_t{0}].doubleValue() == read.doubleValue())) std::abort();
    }
    return 0;
}
