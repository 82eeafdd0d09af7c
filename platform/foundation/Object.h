#pragma once
// Base of every reference-counted object the system hands out. Library classes
// override what they answer by key; the default hash is the object's identity.
#include <cstddef>
#include <memory>
#include <string>

namespace fnd {

class Value;

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    virtual std::string description() const;
    virtual bool isEqual(const Object& other) const { return this == &other; }
    virtual std::size_t hash() const { return reinterpret_cast<std::size_t>(this); }

    // Key-value access for classes that are read by key name. The defaults
    // answer nil and ignore writes.
    virtual Value valueForKey(const std::string& key) const;
    virtual void setValueForKey(const std::string& key, const Value& value);

    // The class name shown in descriptions and used by class registries.
    virtual std::string className() const { return "Object"; }
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace fnd
