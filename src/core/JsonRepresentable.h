#pragma once
// What an object stored in a value offers when it is written as JSON: the
// dimension member writes its path, the enumeration member its element, the
// item its JSON-ready dictionary. Classes derive from it beside fnd::Object.
#include "foundation/Value.h"

namespace tq {

class JsonRepresentable {
public:
    virtual ~JsonRepresentable() = default;
    // A value of JSON kinds (or one the JSON writer converts further); nil
    // makes the write fail.
    virtual fnd::Value jsonRepresentation() const = 0;
};

}  // namespace tq
