#pragma once
// Reads property lists (XML or binary, through libplist) into Values: the
// host's Info.plist and its settings file.
//
// Kinds map as: dictionary -> Dictionary (file order kept), array -> Array,
// string -> String, integer -> Int32 when it fits, else Int64, real ->
// Double, true/false -> Boolean, date -> Date, data -> Data.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

class PropertyList {
  public:
    // nullopt when the bytes are no property list (a dictionary key that is
    // no text among them).
    static std::optional<Value> parse(std::string_view bytes);
    // nullopt when the file is missing, unreadable or no property list.
    static std::optional<Value> read(const std::string& path);
};

}  // namespace fnd
