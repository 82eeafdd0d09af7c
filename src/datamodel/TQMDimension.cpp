/*
 * Serves the members of dimension hierarchies, known by their paths, from the local store. Single
 * lookups go through a process-wide path cache, then to SQL, and end in a placeholder when the
 * store has no row; the level queries build objects from rows. tryFault and dimensionReceived
 * refresh existing objects through copyFrom, so their holders see new values. The object's mutex_
 * guards data_ and faulted_. initializeDimensions makes the view and registers the schema that the
 * DecoratedDimension queries read. The overloads with a handler run the same work through
 * runAsync.
 */
#include "datamodel/TQMDimension.h"

#include <algorithm>

#include "core/PathHelpers.h"
#include "core/StringHelpers.h"
#include "datamodel/ReferenceDataSupport.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Text.h"

namespace tq {

namespace {

using DimensionPtr = TQMDimension::Ptr;
using refdata::hasSynced;
using refdata::runAsync;
using refdata::validSchema;

// Process-wide cache by path.
using PathCache = refdata::SharedCache<TQMDimension>;

// Rows of a statement over the given type's table, as loaded dimensions. A
// row read straight from SQL holds a JSON-valued column (such as
// "attributes", {"timeZone": ...}) as its JSON text; it is decoded as the
// store's item reads decode it, so a dimension from the store and one
// received whole hold the same values.
std::vector<DimensionPtr> queryDimensions(const std::string& sql, const fnd::Array& bindings) {
    // The field list comes from the "Dimension" schema, also for rows of another item type. It is
    // gathered once before the query, so the row callback walks only the JSON fields. Only text is
    // decoded; a value of another kind is left as it is.
    std::vector<TQMSchemaFieldPtr> jsonFields;
    if (const auto schema = validSchema("Dimension")) {
        for (const auto& field : schema->fields())
            if (field->fieldType() == kFieldJsonElement) jsonFields.push_back(field);
    }
    return refdata::queryRows<TQMDimension>(sql, bindings, [&jsonFields](TQMDimension& d) {
        for (const auto& field : jsonFields) {
            const fnd::Value text = d.valueForKey(field->name());
            if (text.isString()) d.setValueForKey(field->name(), field->fieldValueFromValue(text));
        }
        refdata::markLoaded(d);
    });
}

// A numeric text counts as no number. The result refers to the argument or to the shared nil, so a
// caller that passes a temporary has to copy it within the same expression, as both comparisons
// do.
const fnd::Value& numberOrNil(const fnd::Value& v) { return v.isNumber() ? v : fnd::Value::nilValue(); }

// The condition that the row under `alias` lies below the parent it names:
// its path begins with the parent's path and "/", as every path nests. A
// row naming itself, or a member of its own subtree, as parent (a loop in
// synced data) is nobody's child through that, so a drill-down always ends.
std::string belowItsParent(const std::string& alias) {
    // For the parent "/P/A[1]" the first 8 characters of the path must be "/P/A[1]/". The path
    // "/P/A[1]/B[2]" passes; "/P/A[12]" fails, and so does "/P/A[1]" naming itself.
    return "substr(" + alias + ".path, 1, length(" + alias + ".parent) + 1) = " + alias + ".parent || '/'";
}

}  // namespace

DimensionPtr TQMDimension::initManualDimensionWithPath(const std::optional<std::string>& path,
                                              const std::optional<std::string>& display, long long sortOrder) {
    auto d = std::make_shared<TQMDimension>(path.value_or(""));
    // Marked as faulted from the start, so stringValue shows the given texts without asking the
    // store. The object is not put in the path cache, and a sortOrder of 0 leaves the field out.
    d->faulted_ = true;
    if (path) d->data_["path"] = *path;
    if (display) d->data_["display"] = *display;
    if (sortOrder != 0) d->data_["sortOrder"] = sortOrder;
    return d;
}

DimensionPtr TQMDimension::fromRow(const fnd::Dictionary& row) {
    const auto it = row.find("path");
    auto d = std::make_shared<TQMDimension>(it == row.end() ? std::string() : it->second.stringValue());
    refdata::copyNonNullFields(d->data_, row);
    return d;
}

// Gives null only for an empty path. A path unknown to the store gives a placeholder, which stays
// in the cache and is returned without a new query until something refreshes it.
DimensionPtr TQMDimension::dimensionForPath(const std::string& path) {
    if (path.empty()) return nullptr;
    if (auto d = PathCache::get(path)) return d;
    return faultDimensionForPath(path);
}

DimensionPtr TQMDimension::dimensionFromCacheForPath(const std::string& path) { return PathCache::get(path); }

// Asks the store even when the path is cached, and replaces the cache entry with what it finds;
// objects handed out earlier are not changed by this. Before the first sync, or without a valid
// schema, it goes straight to the placeholder.
DimensionPtr TQMDimension::faultDimensionForPath(const std::string& path) {
    DimensionPtr result;
    if (hasSynced()) {
        if (const auto schema = validSchema("Dimension")) {
            const auto rows = queryDimensions("SELECT DISTINCT t.* FROM " + schema->tableName() +
                                        " t WHERE t.path = ? ORDER BY t.sortOrder, t.display",
                                    fnd::Array{fnd::Value(path)});
            for (const auto& d : rows) {
                if (d->path() == path) result = d;
                PathCache::put(d->path(), d);
            }
        }
    }
    if (result) return result;
    auto placeholder = std::make_shared<TQMDimension>(path);
    placeholder->data_["path"] = path;
    // Without a registered schema a placeholder holds only its path.
    if (lookUpItemSchema("Dimension")) {
        const auto components = path::pathComponents(path);
        placeholder->data_["sortOrder"] = 0;
        // Components "P" and "A[1]" give depth 1 and level "/P/A", so a placeholder has its place
        // in the hierarchy without a row.
        placeholder->data_["depth"] = static_cast<long long>(components.size()) - 1;
        placeholder->data_["level"] = levelForComponents(components);
    }
    PathCache::put(path, placeholder);
    return placeholder;
}

void TQMDimension::dimensionReceived(const DimensionPtr& received) {
    if (!received) return;
    DimensionPtr target = PathCache::get(received->path());
    if (target && target != received) {
        // The cached object is updated in place so that those who hold it see the new values; the
        // received one is then not cached. Without a cached object the received one itself enters
        // the cache.
        target->copyFrom(*received);
    } else {
        target = received;
        PathCache::put(received->path(), received);
    }
    refdata::markLoaded(*target);
}

void TQMDimension::markDimensionsFaulted(const std::vector<DimensionPtr>& dimensions) {
    for (const auto& d : dimensions)
        if (d) d->setFaulted(true);
}

void TQMDimension::evictForTesting(const std::string& path) { PathCache::evictForTesting(path); }

void TQMDimension::evictAllForTesting() { PathCache::evictAllForTesting(); }

// The fault puts another object in the cache. Its values are copied here and this object takes the
// cache entry back, otherwise later refreshes would miss it. The lock comes last because copyFrom
// locks the same mutex_, and one thread cannot lock a std::mutex twice.
void TQMDimension::tryFault() const {
    const auto loaded = faultDimensionForPath(path_);
    if (!loaded) return;
    if (loaded.get() != this) {
        const_cast<TQMDimension*>(this)->copyFrom(*loaded);
        // Keep this object as the cached one, so later refreshes reach every holder of it.
        if (auto self = refdata::sharedSelf(*this)) PathCache::put(path_, self);
    }
    // A placeholder made by the fault is marked too: the store had no row for it.
    std::lock_guard<std::mutex> lock(mutex_);
    faulted_ = true;
}

// Only these four fields are taken over; others, such as childCount or level, keep their old
// value. The two locks are held one after the other and not together, so two objects that copy
// from each other cannot deadlock.
void TQMDimension::copyFrom(const TQMDimension& other) {
    if (&other == this) return;
    fnd::Dictionary copied;
    {
        std::lock_guard<std::mutex> lock(other.mutex_);
        copied = refdata::pickFields(other.data_, {"sortOrder", "display", "description", "depth"});
    }
    std::lock_guard<std::mutex> lock(mutex_);
    refdata::setFieldValues(data_, copied);
}

bool TQMDimension::faulted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faulted_;
}

void TQMDimension::setFaulted(bool faulted) {
    std::lock_guard<std::mutex> lock(mutex_);
    faulted_ = faulted;
}

// Without a parent the whole level is returned. Bindings must follow the order of the question
// marks, the level and then the parent's path. Nothing is bound for the queryFilter condition
// between them, so its text must hold no marks of its own.
std::vector<DimensionPtr> TQMDimension::dimensionsForLevel(const std::string& level, const DimensionPtr& parent,
                                                  TQMSqlCondition* queryFilter, const std::string& itemType) {
    const auto schema = validSchema(itemType);
    if (!schema) return {};
    std::string sql = "SELECT DISTINCT t.* FROM " + schema->tableName() + " t WHERE t.level = ?";
    fnd::Array bindings{fnd::Value(level)};
    sql += refdata::andCondition(queryFilter, schema);
    if (parent) {
        sql += " AND t.parent = ? AND " + belowItsParent("t");
        bindings.emplace_back(parent->path());
    }
    return queryDimensions(sql + " ORDER BY t.sortOrder, t.display", bindings);
}

std::vector<DimensionPtr> TQMDimension::decoratedDimensionsForLevel(const std::string& level, const DimensionPtr& parent,
                                                           TQMSqlCondition* queryFilter) {
    return dimensionsForLevel(level, parent, queryFilter, "DecoratedDimension");
}

std::vector<std::string> TQMDimension::childLevelsForParentDimension(const DimensionPtr& parent) {
    const auto schema = validSchema("Dimension");
    if (!parent || !schema) return {};
    return refdata::columnStrings("SELECT distinct t.level AS level FROM " + schema->tableName() +
                                      " t WHERE t.parent = ? AND " + belowItsParent("t"),
                                  fnd::Array{fnd::Value(parent->path())}, "level");
}

std::vector<DimensionPtr> TQMDimension::dimensionsForLevels(const std::vector<std::string>& levels,
                                                   const std::string& itemType) {
    const auto schema = validSchema(itemType);
    if (!schema || levels.empty()) return {};
    fnd::Array bindings;
    for (const auto& level : levels) bindings.emplace_back(level);
    return queryDimensions("SELECT DISTINCT t.* FROM " + schema->tableName() + " t WHERE t.level IN (" +
                     refdata::bindingMarks(levels.size()) +
                     ") ORDER BY t.sortOrder, t.display",
                 bindings);
}

// Elements may be dimensions or path strings; others are skipped. Cached members are used only
// without a filter, since the filter is applied in SQL. A path with no row is left out and gets no
// placeholder, unlike in dimensionForPath. A cached path given twice comes back twice.
std::vector<DimensionPtr> TQMDimension::dimensionsForPaths(const fnd::Array& paths, TQMSqlCondition* queryFilter) {
    std::vector<DimensionPtr> result;
    fnd::Array wanted;
    for (const auto& element : paths) {
        std::string path;
        if (const auto d = element.objectAs<TQMDimension>())
            path = d->path();
        else if (element.isString())
            path = element.string();
        if (path.empty()) continue;
        if (!queryFilter) {
            if (auto d = PathCache::get(path)) {
                result.push_back(std::move(d));
                continue;
            }
        }
        wanted.emplace_back(path);
    }
    const auto schema = validSchema("Dimension");
    if (!wanted.empty() && schema) {
        const std::string sql = "SELECT DISTINCT t.* FROM " + schema->tableName() + " t WHERE t.path IN (" +
                                refdata::bindingMarks(wanted.size()) + ")" + refdata::andCondition(queryFilter, schema);
        for (const auto& d : queryDimensions(sql + " ORDER BY t.sortOrder", wanted)) {
            dimensionReceived(d);
            result.push_back(d);
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const DimensionPtr& a, const DimensionPtr& b) { return a->sortOrderCompare(*b) < 0; });
    return result;
}

fnd::Dictionary TQMDimension::dimensionByDepthForLevel(const std::string& prefix) {
    fnd::Dictionary groups;
    const auto schema = validSchema("Dimension");
    if (!schema) return groups;
    // The prefix is data: its wildcards are escaped so it only matches itself.
    std::string pattern;
    // With the prefix "/P/A_1" the pattern is "/P/A!_1%", so the underscore matches only itself.
    // The match is on plain text, not on components: "/P/A" also finds "/P/AB". An empty prefix
    // gives "%" and finds every row that has a path.
    for (const char ch : prefix) {
        if (ch == '%' || ch == '_' || ch == '!') pattern += '!';
        pattern += ch;
    }
    for (const auto& d : queryDimensions("SELECT t.* FROM " + schema->tableName() + " t WHERE t.path LIKE ? ESCAPE '!'",
                               fnd::Array{fnd::Value(pattern + "%")})) {
        const fnd::Value depth = d->valueForKey("depth");
        const std::string key = depth.isNilOrNull()
                                    ? std::to_string(static_cast<long long>(path::pathComponents(d->path()).size()) - 1)
                                    : depth.stringValue();
        fnd::Value& group = groups[key];
        bool seen = false;
        // The statement has no DISTINCT, so a path that comes twice is dropped here.
        for (const auto& other : group.array())
            if (other.objectAs<TQMDimension>()->path() == d->path()) seen = true;
        if (!seen) group.append(fnd::Value(d));
    }
    return groups;
}

std::vector<DimensionPtr> TQMDimension::dimensionsFromParentForLevel(const std::string& level) const {
    return dimensionsForLevel(level, dimensionForPath(path_));
}

DimensionPtr TQMDimension::dimensionFromChildForLevel(const std::string& level) const {
    return dimensionForLevel(level, dimensionForPath(path_));
}

// Cuts the child's path to the depth of the level and checks the names on the way. Level "/P/A"
// and child "/P/A[1]/B[2]" give "/P/A[1]"; level "/P/C" gives null because "A" is not "C". The
// first component is compared whole, the later ones by the name before the bracket.
DimensionPtr TQMDimension::dimensionForLevel(const std::string& level, const DimensionPtr& child) {
    if (!child) return nullptr;
    const auto levelParts = path::pathComponents(level);
    const auto childParts = path::pathComponents(child->path());
    if (levelParts[0] != childParts[0] || levelParts.size() > childParts.size()) return nullptr;
    std::string result = "/" + childParts[0];
    for (std::size_t i = 1; i < levelParts.size(); ++i) {
        const std::string& part = childParts[i];
        const std::string name = part.substr(0, part.find('['));
        if (name != levelParts[i]) return nullptr;
        result += "/" + part;
    }
    return dimensionForPath(result);
}

void TQMDimension::initializeDimensions() {
    const auto schema = validSchema("Dimension");
    const auto services = StoreServices::shared();
    if (!schema || !services) return;
    const std::string view = schema->community() + "_" + schema->category() + "_DecoratedDimension";
    // The name is joined into the statements as plain text and cannot be bound, so one that is no
    // valid table name stops the set-up.
    if (!isValidTableName(view)) return;
    std::string columns = schema->headerSelectSqlWithTableAlias("dimension");
    const std::string fields = schema->fieldSelectSqlWithTableAlias("dimension");
    if (!fields.empty()) columns += (columns.empty() ? "" : ", ") + fields;
    if (!columns.empty()) columns += ", ";
    // The view counts each row's children: without an index on parent that
    // is a scan of the whole table per row, hours for a level of 100,000.
    services->executeUpdateQuery("CREATE INDEX IF NOT EXISTS " + schema->tableName() + "_parent ON " +
                                 schema->tableName() + " (parent)");
    // Dropped first because IF NOT EXISTS would keep an old view, whose columns may no longer
    // match the schema.
    services->executeUpdateQuery("DROP VIEW IF EXISTS " + view);
    services->executeUpdateQuery("CREATE VIEW IF NOT EXISTS " + view + " as SELECT " + columns +
                                 "(select count(*) from " + schema->tableName() +
                                 " child where child.parent = dimension.path and " + belowItsParent("child") +
                                 ") as childCount from " + schema->tableName() + " dimension");
    // The extra fields go on a copy, so they are not added to the "Dimension" schema itself. A
    // field the schema already has is not added again.
    auto decorated = schema->copy();
    const auto byName = decorated->fieldsByName();
    for (const auto& [name, type] : {std::pair<const char*, const char*>{"childCount", "int"}, {"parent", "string"}}) {
        if (byName->contains(name)) continue;
        auto field = std::make_shared<TQMSchemaField>();
        field->setName(name);
        field->setDataType(type);
        decorated->addField(field);
    }
    decorated->setViewOverrideType("DecoratedDimension");
    services->addItemSchema(decorated, "DecoratedDimension");
}

void TQMDimension::dimensionForPath(const std::string& path, Handler handler) {
    runAsync<DimensionPtr>([path] { return dimensionForPath(path); }, std::move(handler));
}
void TQMDimension::dimensionsForLevel(const std::string& level, ListHandler handler) {
    runAsync<std::vector<DimensionPtr>>([level] { return dimensionsForLevel(level); }, std::move(handler));
}
// The lambda holds the shared pointer, which keeps the filter alive for the raw pointer passed on
// to dimensionsForLevel.
void TQMDimension::dimensionsForLevel(const std::string& level, std::shared_ptr<TQMSqlCondition> queryFilter,
                                      ListHandler handler) {
    runAsync<std::vector<DimensionPtr>>([level, queryFilter] { return dimensionsForLevel(level, nullptr, queryFilter.get()); },
                               std::move(handler));
}
void TQMDimension::dimensionsForLevel(const std::string& level, const DimensionPtr& parent, ListHandler handler) {
    runAsync<std::vector<DimensionPtr>>([level, parent] { return dimensionsForLevel(level, parent); }, std::move(handler));
}
void TQMDimension::dimensionForLevel(const std::string& level, const DimensionPtr& child, Handler handler) {
    runAsync<DimensionPtr>([level, child] { return dimensionForLevel(level, child); }, std::move(handler));
}
void TQMDimension::dimensionsForPaths(const fnd::Array& paths, ListHandler handler) {
    runAsync<std::vector<DimensionPtr>>([paths] { return dimensionsForPaths(paths); }, std::move(handler));
}
void TQMDimension::childLevelsForParentDimension(const DimensionPtr& parent,
                                                 std::function<void(std::vector<std::string>)> handler) {
    runAsync<std::vector<std::string>>([parent] { return childLevelsForParentDimension(parent); },
                                       std::move(handler));
}
// The parent is looked up on the calling thread, which can mean a store read; only the level query
// goes through runAsync.
void TQMDimension::dimensionsFromParentForLevel(const std::string& level, ListHandler handler) const {
    dimensionsForLevel(level, dimensionForPath(path_), std::move(handler));
}

std::string TQMDimension::lastMemberValue() const { return path_.empty() ? std::string() : path::value(path_); }

bool TQMDimension::hasLastMemberValue(const std::string& text) const {
    return fnd::text::equalsIgnoringCase(lastMemberValue(), text);
}

std::string TQMDimension::levelForComponents(const std::vector<std::string>& components) {
    if (components.empty()) return "";
    std::string level;
    for (const auto& c : components) level += "/" + c.substr(0, c.find('['));
    return level;
}

std::string TQMDimension::parentPathForDimension(const TQMDimension& dimension) {
    const auto slash = dimension.path_.rfind('/');
    return slash == std::string::npos ? std::string() : dimension.path_.substr(0, slash);
}

// For "/P/A[1]" this is "/P", and for "/P" it is "/", where parentPathForDimension gives an empty
// text. The parent of "/" is "/" again, so a walk upwards has to stop there itself.
DimensionPtr TQMDimension::parentDimension() const {
    const auto slash = path_.rfind('/');
    if (slash == std::string::npos) return nullptr;
    // The platform's rule for dropping the last component keeps a lone "/".
    return dimensionForPath(slash == 0 ? std::string("/") : path_.substr(0, slash));
}

fnd::Value TQMDimension::valueForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refdata::fieldValue(data_, key);
}

// Setting "path" changes the field in data_ but not path_, which the cache, the queries and the
// comparisons use.
void TQMDimension::setValueForKey(const std::string& key, const fnd::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    refdata::setFieldValue(data_, key, value);
}

bool TQMDimension::hasDataDict() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !data_.empty();
}

// Loads on first use. tryFault sets faulted_, so later calls do not go to the store again; before
// the first sync nothing is tried or marked, and a later call can still load. With no display the
// last member value of the path is shown.
std::string TQMDimension::stringValue() const {
    if (!faulted() && hasSynced() && !path_.empty()) tryFault();
    const std::string shown = display();
    return shown.empty() ? lastMemberValue() : shown;
}

// A count on the row decides alone, as number or text. The query uses the same rule as the view's
// childCount, so both agree on rows caught in a parent loop, and LIMIT 1 ends it at the first
// child.
bool TQMDimension::hasChildren() const {
    const fnd::Value count = valueForKey("childCount");
    if (count.isNumber() || count.isString()) return count.integerValue() >= 1;
    // No count on this row: ask the store whether any member names this one as parent.
    const auto schema = validSchema("Dimension");
    const auto services = StoreServices::shared();
    if (!schema || !services) return false;
    bool any = false;
    services->executeQuery("SELECT 1 AS found FROM " + schema->tableName() + " t WHERE t.parent = ? AND " +
                               belowItsParent("t") + " LIMIT 1",
                           fnd::Array{fnd::Value(path_)}, [&](const fnd::Dictionary&) { any = true; });
    return any;
}

bool TQMDimension::isEqualToString(const std::string& text) const { return path_ == text || display() == text; }

bool TQMDimension::isEqualToDimension(const TQMDimension& other) const {
    return &other == this || (!path_.empty() && path_ == other.path_);
}

bool TQMDimension::isEqual(const fnd::Object& other) const {
    const auto* d = dynamic_cast<const TQMDimension*>(&other);
    return d != nullptr && isEqualToDimension(*d);
}

// The larger sortOrder comes first: 5 against 3 gives -1, the reverse of sortOrderCompare. One
// without a number comes after one with a number.
int TQMDimension::compare(const TQMDimension& other) const {
    const fnd::Value a = numberOrNil(sortOrder()), b = numberOrNil(other.sortOrder());
    if (a.isNil() && b.isNil()) return 0;
    if (a.isNil()) return 1;
    if (b.isNil()) return -1;
    const double x = a.doubleValue(), y = b.doubleValue();
    return x > y ? -1 : (x < y ? 1 : 0);
}

int TQMDimension::sortOrderCompare(const TQMDimension& other) const {
    const fnd::Value a = numberOrNil(sortOrder()), b = numberOrNil(other.sortOrder());
    if (b.isNil()) return -1;
    if (a.isNil()) return 1;
    const double x = a.doubleValue(), y = b.doubleValue();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares the lowercased texts byte by byte, not by a language's rules. stringValue may load
// either side from the store, so the first sort of a list can cost queries.
int TQMDimension::localizedCaseInsensitiveCompare(const TQMDimension& other) const {
    const std::string a = fnd::text::lowercase(stringValue()), b = fnd::text::lowercase(other.stringValue());
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace tq
