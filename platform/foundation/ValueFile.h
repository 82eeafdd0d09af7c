#pragma once
// The file format of user defaults and the secret store: a compact tagged
// binary encoding that gives back exactly the Value it was given, kinds
// included (32-bit apart from 64-bit integers, null, decimal, date, data).
//
// Layout: the magic "TQV1", then one value. A value is a tag byte followed by
//   0x01 null | 0x02 false | 0x03 true
//   0x04 int32 (4 bytes) | 0x05 int64 (8 bytes) | 0x06 double (8 bytes, IEEE)
//   0x07 decimal text | 0x08 string | 0x09 date (seconds since 1970, double)
//   0x0A data | 0x0B array: count, values | 0x0C dictionary: count, (key, value)...
// where numbers are little-endian and texts, data and counts carry a 4-byte
// length first. Nil and objects have no encoding: they cannot be persisted.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

class ValueFile {
  public:
    // nullopt when the value holds nil or an object anywhere inside.
    static std::optional<std::string> encode(const Value& value);
    // nullopt when the bytes are not exactly one well-formed value.
    static std::optional<Value> decode(std::string_view bytes);
};

}  // namespace fnd
