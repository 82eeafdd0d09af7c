#pragma once
// One value of a named list (a status, a reason code), addressed by its name
// and element and cached process-wide under "name.element".
//
// Like dimensions, a lookup never fails: it answers the cached value, loads it
// from the store, or makes a placeholder that shows its element and is loaded
// in place later. Nothing is read from the store before the first sync. Store
// reads bind every value as a parameter; table names come from schemas.
//
// The dimension-shaped operations (depth, level, ...) exist so that code
// written for dimensions also handles enumerations; each logs a warning.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/JsonRepresentable.h"
#include "datamodel/TQMDimension.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMEnumeration : public fnd::Object, public JsonRepresentable {
public:
    using Ptr = std::shared_ptr<TQMEnumeration>;

    TQMEnumeration(std::string name, std::string element);
    static Ptr fromRow(const fnd::Dictionary& row);

    // Cache and faulting.
    static std::string keyNamed(const std::string& name, const std::string& element);  // "name.element"
    // None for an empty name or element.
    static Ptr enumerationNamed(const std::string& name, const std::string& element);
    static Ptr faultEnumerationNamed(const std::string& name, const std::string& element, const std::string& key);
    static void markFaulted(const std::vector<Ptr>& values);
    static void enumerationReceived(const Ptr& received);
    static void evictForTesting(const std::string& key);
    static void evictAllForTesting();
    void copyFrom(const TQMEnumeration& other);  // parent, parentElement, display, sortOrder
    void tryFault() const;
    bool faulted() const;
    void setFaulted(bool faulted);
    std::string cacheKey() const;
    void setCacheKey(const std::string& key);

    // Store queries (loaded, not cached).
    static std::vector<Ptr> enumerationsNamed(const std::string& name, TQMSqlCondition* queryFilter = nullptr);
    static std::vector<Ptr> enumerationsNamedWithParent(const std::string& name, const Ptr& parent,
                                                        TQMSqlCondition* queryFilter = nullptr);
    // Values of `name` (under `parent` when given) that have children in the list `childrenName`.
    static std::vector<Ptr> enumerationsNamedWithParentWithChildrenNamed(const std::string& name, const Ptr& parent,
                                                                         const std::string& childrenName,
                                                                         TQMSqlCondition* queryFilter = nullptr);
    // Names of the lists whose values name the parent's list as their `parent`.
    static std::vector<std::string> childNamesForParentEnumeration(const Ptr& parent);
    static std::vector<Ptr> enumerationsNamedWithElements(const std::string& name,
                                                          const std::vector<std::string>& elements);
    // Values of `name` that items of `type` hold in `field` (among those matching typeFilter).
    static std::vector<Ptr> enumerationsNamedFromTypeFromField(const std::string& name, TQMSqlCondition* queryFilter,
                                                               const std::string& type, const std::string& field,
                                                               TQMSqlCondition* typeQueryFilter);
    std::vector<Ptr> enumerationsFromParentNamed(const std::string& name) const;
    // The first value named `name` from this one up through its parents.
    Ptr enumerationFromChildNamed(const std::string& name) const;
    Ptr parentEnumeration() const;

    // Asynchronous forms: the synchronous operation runs on the store's
    // background queue, then the handler (may be empty) gets its result on the
    // queue that made the call.
    using Handler = std::function<void(Ptr)>;
    using ListHandler = std::function<void(std::vector<Ptr>)>;
    static void enumerationNamed(const std::string& name, const std::string& element, Handler handler);
    static void enumerationsNamed(const std::string& name, std::shared_ptr<TQMSqlCondition> queryFilter,
                                  ListHandler handler);
    static void enumerationsNamedWithParent(const std::string& name, const Ptr& parent, ListHandler handler);
    static void enumerationsNamedWithParentWithChildrenNamed(const std::string& name, const Ptr& parent,
                                                             const std::string& childrenName,
                                                             std::shared_ptr<TQMSqlCondition> queryFilter,
                                                             ListHandler handler);
    static void childNamesForParentEnumeration(const Ptr& parent,
                                               std::function<void(std::vector<std::string>)> handler);
    static void enumerationsNamedWithElements(const std::string& name, const std::vector<std::string>& elements,
                                              ListHandler handler);
    static void enumerationsNamedFromTypeFromField(const std::string& name,
                                                   std::shared_ptr<TQMSqlCondition> queryFilter,
                                                   const std::string& type, const std::string& field,
                                                   std::shared_ptr<TQMSqlCondition> typeQueryFilter,
                                                   ListHandler handler);
    void enumerationsFromParentNamed(const std::string& name, ListHandler handler) const;
    void enumerationFromChildNamed(const std::string& name, Handler handler) const;

    // Fields.
    std::string name() const;
    std::string element() const;
    fnd::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, const fnd::Value& value) override;
    std::string display() const { return valueForKey("display").stringValue(); }
    fnd::Value sortOrder() const { return valueForKey("sortOrder"); }
    std::string path() const { return element(); }
    std::string stringValue() const;  // display, else element; a placeholder is loaded first once synced
    bool hasChildren() const { return false; }
    static std::optional<std::string> elementFor(const fnd::Value& value);

    // Dimension-shaped operations (each warns).
    fnd::Value depth() const;
    std::string level() const;
    std::string lastMemberValue() const;
    std::string parentPath() const;
    fnd::Value childCount() const;
    bool hasLastMemberValue(const std::string& text) const;  // case counts
    std::vector<Ptr> dimensionsFromParentForLevel(const std::string& name) const;
    Ptr dimensionFromChildForLevel(const std::string& name) const;
    Ptr parentDimension() const;
    bool isEqualToDimension(const TQMEnumeration& other) const;

    // Comparison.
    bool isEqualToString(const std::string& text) const;  // member values of element and text
    bool isEqualToEnumeration(const TQMEnumeration& other) const;

    std::string description() const override { return display(); }
    bool isEqual(const fnd::Object& other) const override;
    std::size_t hash() const override { return std::hash<std::string>()(keyNamed(name(), element())); }
    std::string className() const override { return "TQMEnumeration"; }
    fnd::Value jsonRepresentation() const override { return fnd::Value(element()); }

private:
    mutable std::mutex mutex_;
    mutable fnd::Dictionary data_;
    mutable bool faulted_ = false;
    std::string cacheKey_;
};

}  // namespace tq
