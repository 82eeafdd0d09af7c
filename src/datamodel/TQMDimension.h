#pragma once
// A reference-data member addressed by its path ("/Data/geoLocationStatus[Pending]").
// This is the placeholder form: it knows its path only. Dimensions are equal by
// path and cached process-wide, so a lookup never fails.
#include <memory>
#include <string>

#include "core/JsonRepresentable.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMDimension : public fnd::Object, public JsonRepresentable {
public:
    explicit TQMDimension(std::string path) : path_(std::move(path)) {}

    // The cached member of that path, made as a placeholder on first use.
    static std::shared_ptr<TQMDimension> dimensionForPath(const std::string& path);

    const std::string& path() const { return path_; }
    std::string stringValue() const;  // the member value of the path
    // A placeholder has no data dictionary.
    bool hasDataDict() const { return false; }
    fnd::Value sortOrder() const { return {}; }

    std::string description() const override { return path_; }
    bool isEqual(const fnd::Object& other) const override;
    std::size_t hash() const override { return std::hash<std::string>()(path_); }
    std::string className() const override { return "TQMDimension"; }
    fnd::Value jsonRepresentation() const override { return fnd::Value(path_); }

private:
    std::string path_;
};

}  // namespace tq
