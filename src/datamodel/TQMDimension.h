#pragma once
// A reference-data member addressed by its path, "/" family then per level
// "/" level "[" member "]" ("/Geography/Region[North]/Country[Spain]").
//
// Dimensions are equal (and hash) by path and are cached process-wide by path,
// so a lookup never fails: it answers the cached object, loads it from the
// store, or makes a placeholder that knows only its path and is loaded in
// place later. Nothing is read from the store before the first sync has
// completed (SyncServices::zelmoreHasSynced). A cached object is refreshed in
// place, so every holder sees new field values; field access is guarded by the
// object's own lock.
//
// A member is the child of the parent it names only when its path lies below
// that parent's path ("/Geo/Region[North]" under "/Geo"): the child counts,
// the child levels, hasChildren and the members under a parent all keep to
// this, so synced rows naming themselves or their own descendants as parent
// never make a member its own child and a drill-down always ends.
//
// Store reads go through StoreServices::executeQuery with bound parameters;
// table names come from the registered "Dimension" schema.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/JsonRepresentable.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItemSchema;

// A condition that renders itself as SQL for a schema under a table alias.
// Query filters implement it, so reference-data queries can take one without
// this layer knowing filters.
class TQMSqlCondition {
public:
    virtual ~TQMSqlCondition() = default;
    virtual void setTableName(const std::string& alias) = 0;
    virtual std::string toSql(const std::shared_ptr<TQMItemSchema>& schema) = 0;
};

class TQMDimension : public fnd::Object, public JsonRepresentable {
public:
    using Ptr = std::shared_ptr<TQMDimension>;

    explicit TQMDimension(std::string path) : path_(std::move(path)) {}
    // A dimension made in code: loaded, with path and display when given and
    // sortOrder only when not 0.
    static Ptr initManualDimensionWithPath(const std::optional<std::string>& path,
                                           const std::optional<std::string>& display, long long sortOrder);
    // A loaded dimension from a stored row (column name -> value).
    static Ptr fromRow(const fnd::Dictionary& row);

    // Cache and faulting.
    // None for an empty path; else the cached member, else faulted in (or a placeholder).
    static Ptr dimensionForPath(const std::string& path);
    static Ptr dimensionFromCacheForPath(const std::string& path);
    static Ptr faultDimensionForPath(const std::string& path);
    // Refreshes the cached member of the received one's path in place, or caches it.
    static void dimensionReceived(const Ptr& received);
    static void markDimensionsFaulted(const std::vector<Ptr>& dimensions);
    static void evictForTesting(const std::string& path);
    static void evictAllForTesting();
    void tryFault() const;
    void copyFrom(const TQMDimension& other);  // sortOrder, display, description, depth
    bool faulted() const;
    void setFaulted(bool faulted);

    // Store queries (results loaded, not cached).
    static std::vector<Ptr> dimensionsForLevel(const std::string& level, const Ptr& parent = nullptr,
                                               TQMSqlCondition* queryFilter = nullptr,
                                               const std::string& itemType = "Dimension");
    static std::vector<Ptr> decoratedDimensionsForLevel(const std::string& level, const Ptr& parent = nullptr,
                                                        TQMSqlCondition* queryFilter = nullptr);
    static std::vector<std::string> childLevelsForParentDimension(const Ptr& parent);
    // Members at any of the levels, in sort order.
    static std::vector<Ptr> dimensionsForLevels(const std::vector<std::string>& levels,
                                                const std::string& itemType = "Dimension");
    // Members of many paths (dimensions or path texts; other elements skipped),
    // sorted by sortOrderCompare. Without a query filter cached members cost no
    // read; read rows refresh the cache.
    static std::vector<Ptr> dimensionsForPaths(const fnd::Array& paths, TQMSqlCondition* queryFilter = nullptr);
    // Members whose path begins with `prefix`, grouped by the text of their
    // depth ("1", "2", ...; computed from the path when the row has none).
    static fnd::Dictionary dimensionByDepthForLevel(const std::string& prefix);
    std::vector<Ptr> dimensionsFromParentForLevel(const std::string& level) const;
    Ptr dimensionFromChildForLevel(const std::string& level) const;
    // The member at `level` on the way from the family to `child`; none when off that way.
    static Ptr dimensionForLevel(const std::string& level, const Ptr& child);
    // Recreates the decorated view (every member with its childCount) and
    // registers the "DecoratedDimension" schema that reads it. The dimension
    // table gets an index on parent, so reading a level costs one index
    // lookup per member, not one pass over the table.
    static void initializeDimensions();

    // Asynchronous forms: the synchronous operation runs on the store's
    // background queue, then the handler (may be empty) gets its result on the
    // queue that made the call.
    using Handler = std::function<void(Ptr)>;
    using ListHandler = std::function<void(std::vector<Ptr>)>;
    static void dimensionForPath(const std::string& path, Handler handler);
    static void dimensionsForLevel(const std::string& level, ListHandler handler);
    static void dimensionsForLevel(const std::string& level, std::shared_ptr<TQMSqlCondition> queryFilter,
                                   ListHandler handler);
    static void dimensionsForLevel(const std::string& level, const Ptr& parent, ListHandler handler);
    static void dimensionForLevel(const std::string& level, const Ptr& child, Handler handler);
    static void dimensionsForPaths(const fnd::Array& paths, ListHandler handler);
    static void childLevelsForParentDimension(const Ptr& parent,
                                              std::function<void(std::vector<std::string>)> handler);
    void dimensionsFromParentForLevel(const std::string& level, ListHandler handler) const;

    // Path.
    const std::string& path() const { return path_; }
    std::string lastMemberValue() const;
    bool hasLastMemberValue(const std::string& text) const;  // ignoring case
    static std::string levelForComponents(const std::vector<std::string>& components);
    static std::string parentPathForDimension(const TQMDimension& dimension);
    std::string parentPath() const { return parentPathForDimension(*this); }
    Ptr parentDimension() const;  // none for a family (no parent path)

    // Fields.
    fnd::Value valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, const fnd::Value& value) override;
    fnd::Value sortOrder() const { return valueForKey("sortOrder"); }
    std::string display() const { return valueForKey("display").stringValue(); }
    bool hasDataDict() const;
    // Display, else the last member value; a placeholder is loaded first once synced.
    std::string stringValue() const;
    bool hasChildren() const;

    // Comparison.
    bool isEqualToString(const std::string& text) const;  // path or display
    bool isEqualToDimension(const TQMDimension& other) const;
    int compare(const TQMDimension& other) const;           // greater sortOrder first
    int sortOrderCompare(const TQMDimension& other) const;  // ascending sortOrder
    int localizedCaseInsensitiveCompare(const TQMDimension& other) const;

    std::string description() const override { return path_; }
    bool isEqual(const fnd::Object& other) const override;
    std::size_t hash() const override { return std::hash<std::string>()(path_); }
    std::string className() const override { return "TQMDimension"; }
    fnd::Value jsonRepresentation() const override { return fnd::Value(path_); }

private:
    std::string path_;
    mutable std::mutex mutex_;
    mutable fnd::Dictionary data_;
    mutable bool faulted_ = false;
};

}  // namespace tq
