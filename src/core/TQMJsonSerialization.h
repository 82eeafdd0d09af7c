#pragma once
// The library's JSON reader and writer: UTF-8 text or data to a dictionary or
// an array and back. Stateless; safe on any thread.
//
// Reading refuses top-level fragments (a bare string, number or null gives
// nil). Writing needs an array or a dictionary at the top level, and converts
// values JSON has no kind for: a date becomes its ISO 8601 text in the device's
// time zone ("yyyy-MM-ddTHH:mm:ss" then "Z" or +hhmm), a JsonRepresentable
// object its representation, data its bytes as text when they are valid UTF-8.
// Any other object, invalid data, a date outside the years 1 to 9999, NaN or
// an infinity fails the whole write.
// Failures are not reported to the caller: nil (std::nullopt) is the only sign.
// Input that is not valid UTF-8 is also refused with a warning in the log
// (the platform reader's); the writer never produces invalid UTF-8.
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQMJsonSerialization {
public:
    enum WritingOptions : unsigned { None = 0, PrettyPrinted = 1 };

    // Reading: a dictionary or an array, or nil.
    static fnd::Value parseJsonData(const fnd::Data& data);
    static fnd::Value parseJsonData(const fnd::Value& data);      // nil unless data
    static fnd::Value parseJsonString(const fnd::Value& string);  // nil unless a non-empty string

    // Writing.
    static std::optional<fnd::Data> serializeJsonObjectToData(const fnd::Value& object, unsigned options = None);
    static std::optional<std::string> serializeJsonObjectToString(const fnd::Value& object, unsigned options = None);
    static std::optional<std::string> serializeJsonObjectToPrettyString(const fnd::Value& object);
};

}  // namespace tq
