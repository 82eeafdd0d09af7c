#pragma once
// One value of a named list, addressed by its name and element and cached
// under the two joined by ".". This is the placeholder form that knows only
// its key.
#include <memory>
#include <string>

#include "core/JsonRepresentable.h"
#include "foundation/Object.h"

namespace tq {

class TQMEnumeration : public fnd::Object, public JsonRepresentable {
public:
    TQMEnumeration(std::string name, std::string element) : name_(std::move(name)), element_(std::move(element)) {}

    static std::shared_ptr<TQMEnumeration> enumerationNamed(const std::string& name, const std::string& element);

    const std::string& name() const { return name_; }
    const std::string& element() const { return element_; }

    std::string description() const override { return name_ + "." + element_; }
    bool isEqual(const fnd::Object& other) const override;
    std::size_t hash() const override { return std::hash<std::string>()(description()); }
    std::string className() const override { return "TQMEnumeration"; }
    fnd::Value jsonRepresentation() const override { return fnd::Value(element_); }

private:
    std::string name_, element_;
};

}  // namespace tq
