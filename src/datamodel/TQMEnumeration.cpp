/*
 * Reads the values of named lists from the store and keeps single values in a process-wide cache.
 * A lookup by name and element tries the cache, then the store once the first sync is done, and
 * otherwise caches a placeholder that stringValue can load later. List queries hand back their
 * rows without caching them. Received or reloaded fields are copied into the object already in
 * use, so its holders see them. Each object's mutex guards its fields, cache key and loaded flag,
 * and is released before any store or cache call. The asynchronous forms run the synchronous ones
 * through runAsync.
 */
#include "datamodel/TQMEnumeration.h"

#include <chrono>

#include "core/PathHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/ReferenceDataSupport.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMItemSchema.h"

namespace tq {

namespace {

using Ptr = TQMEnumeration::Ptr;
using refdata::andCondition;
using refdata::hasSynced;
using refdata::runAsync;
using refdata::validSchema;

// Process-wide cache by "name.element".
using KeyCache = refdata::SharedCache<TQMEnumeration>;

std::vector<Ptr> query(const std::string& sql, const fnd::Array& bindings) {
    return refdata::queryRows<TQMEnumeration>(sql, bindings);
}

// Only logs. The dimension-style methods at the end call it first and then still answer with the
// enumeration counterpart.
void warn() { TQLog("WARNING: calling a Dimension method on an Enumeration object. Please fix the code!"); }

}  // namespace

TQMEnumeration::TQMEnumeration(std::string name, std::string element) {
    data_["name"] = std::move(name);
    data_["element"] = std::move(element);
}

// Name and element start empty and stay so when the row has no such columns.
Ptr TQMEnumeration::fromRow(const fnd::Dictionary& row) {
    auto e = std::make_shared<TQMEnumeration>("", "");
    refdata::copyNonNullFields(e->data_, row);
    return e;
}

// "Color" and "Red" give "Color.Red". Lookups, received values and marked rows must all build the
// key here, or the same value would be cached twice.
std::string TQMEnumeration::keyNamed(const std::string& name, const std::string& element) {
    return name + "." + element;
}

// Null only for an empty name or element, which is what ends a walk up the parents. A cached
// placeholder is answered as it is, without a new store read.
Ptr TQMEnumeration::enumerationNamed(const std::string& name, const std::string& element) {
    if (name.empty() || element.empty()) return nullptr;
    const std::string key = keyNamed(name, element);
    if (auto e = KeyCache::get(key)) return e;
    return faultEnumerationNamed(name, element, key);
}

// Goes to the store without asking the cache first and puts a new object under the key, so a
// caller that wants to keep an older object cached must put it back, as tryFault does.
Ptr TQMEnumeration::faultEnumerationNamed(const std::string& name, const std::string& element,
                                          const std::string& key) {
    Ptr result;
    if (hasSynced()) {
        if (const auto schema = validSchema("Enumeration")) {
            const auto rows = query("SELECT DISTINCT t.* FROM " + schema->tableName() +
                                        " t WHERE (t.name = ? AND t.element = ?) ORDER BY t.sortOrder, t.display",
                                    fnd::Array{fnd::Value(name), fnd::Value(element)});
            // When several rows match exactly, the last one in sort order becomes the result: of
            // two rows with sortOrder 1 and 2, the second.
            for (const auto& e : rows) {
                refdata::markLoaded(*e);
                // The store's comparison can be looser than this one, for instance with a column
                // that ignores case. A row whose text differs is cached under its own key and is
                // not taken for the value asked for.
                if (e->name() == name && e->element() == element) {
                    result = e;
                    e->setCacheKey(key);
                } else {
                    e->setCacheKey(keyNamed(e->name(), e->element()));
                }
                KeyCache::put(e->cacheKey(), e);
            }
        }
    }
    if (result) return result;
    // Reached before the first sync, without a valid schema, or when no row matched exactly. The
    // element doubles as display text, so there is something to show until a load succeeds. The
    // fields are set without the lock because no other thread can see the object before it is put
    // in the cache.
    auto placeholder = std::make_shared<TQMEnumeration>(name, element);
    placeholder->data_["display"] = element;
    placeholder->data_["sortOrder"] = 0;
    placeholder->cacheKey_ = key;
    KeyCache::put(key, placeholder);
    return placeholder;
}

// Here true means loaded: stringValue then skips its store read. The cache key is noted on the
// object, but nothing is put in the cache. Null entries are skipped.
void TQMEnumeration::markFaulted(const std::vector<Ptr>& values) {
    for (const auto& e : values) {
        if (!e) continue;
        e->setFaulted(true);
        e->setCacheKey(keyNamed(e->name(), e->element()));
    }
}

// Another object already cached under the key keeps its place and takes over the fields. Otherwise
// the received object itself is marked loaded and cached, also when it was the cached one already.
void TQMEnumeration::enumerationReceived(const Ptr& received) {
    if (!received) return;
    const std::string key = keyNamed(received->name(), received->element());
    Ptr target = KeyCache::get(key);
    if (target && target != received) {
        target->copyFrom(*received);
    } else {
        markFaulted({received});
        KeyCache::put(key, received);
        target = received;
    }
    // Runs after both branches, so a value that came without a sort order counts as 0.
    if (target->sortOrder().isNilOrNull()) target->setValueForKey("sortOrder", 0);
}

void TQMEnumeration::evictForTesting(const std::string& key) { KeyCache::evictForTesting(key); }

void TQMEnumeration::evictAllForTesting() { KeyCache::evictAllForTesting(); }

// Takes over these six fields only; cache key and loaded flag stay as they are. The two locks are
// held one after the other, never together, so two threads copying in opposite directions cannot
// deadlock.
void TQMEnumeration::copyFrom(const TQMEnumeration& other) {
    if (&other == this) return;
    fnd::Dictionary copied;
    {
        std::lock_guard<std::mutex> lock(other.mutex_);
        copied =
            refdata::pickFields(other.data_, {"name", "element", "parent", "parentElement", "display", "sortOrder"});
    }
    std::lock_guard<std::mutex> lock(mutex_);
    refdata::setFieldValues(data_, copied);
}

void TQMEnumeration::tryFault() const {
    std::string key = cacheKey();
    // A value that was neither cached nor marked has no key yet.
    if (key.empty()) key = keyNamed(name(), element());
    const auto loaded = faultEnumerationNamed(name(), element(), key);
    if (!loaded) return;
    if (loaded.get() != this) {
        const_cast<TQMEnumeration*>(this)->copyFrom(*loaded);
        // Keep this object as the cached one, so later refreshes reach every holder of it.
        if (auto self = refdata::sharedSelf(*this)) KeyCache::put(key, self);
    }
    // Locked only now, because copyFrom and the accessors above take the same non-recursive mutex.
    // The flag is set even when just a placeholder came back, so stringValue does not query the
    // store again each time for a value without a row.
    std::lock_guard<std::mutex> lock(mutex_);
    faulted_ = true;
}

bool TQMEnumeration::faulted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faulted_;
}

void TQMEnumeration::setFaulted(bool faulted) {
    std::lock_guard<std::mutex> lock(mutex_);
    faulted_ = faulted;
}

std::string TQMEnumeration::cacheKey() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cacheKey_;
}

void TQMEnumeration::setCacheKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    cacheKey_ = key;
}

// The name is the only bound value, so the filter's SQL must carry its own values and add no
// question marks. Without a valid schema the list is empty.
std::vector<Ptr> TQMEnumeration::enumerationsNamed(const std::string& name, TQMSqlCondition* queryFilter) {
    const auto schema = validSchema("Enumeration");
    if (!schema) return {};
    auto rows = query("SELECT DISTINCT t.* FROM " + schema->tableName() + " t WHERE t.name = ?" +
                          andCondition(queryFilter, schema) + " ORDER BY t.sortOrder, t.display",
                      fnd::Array{fnd::Value(name)});
    markFaulted(rows);
    return rows;
}

// Each non-empty part of the parent narrows the result. "City" under Country/Spain binds City,
// Country, Spain; a parent with only the name Country gives the cities of every country; a null
// parent gives the whole list.
std::vector<Ptr> TQMEnumeration::enumerationsNamedWithParent(const std::string& name, const Ptr& parent,
                                                             TQMSqlCondition* queryFilter) {
    const auto schema = validSchema("Enumeration");
    if (!schema) return {};
    std::string where = "t.name = ?";
    fnd::Array bindings{fnd::Value(name)};
    if (parent && !parent->name().empty()) {
        where += " AND t.parent = ?";
        // Bindings are positional, so each must be added together with its clause and in the same
        // order.
        bindings.emplace_back(parent->name());
    }
    if (parent && !parent->element().empty()) {
        where += " AND t.parentElement = ?";
        bindings.emplace_back(parent->element());
    }
    auto rows = query("SELECT DISTINCT t.* FROM " + schema->tableName() + " t WHERE (" + where + ")" +
                          andCondition(queryFilter, schema) + " ORDER BY t.sortOrder, t.display",
                      bindings);
    markFaulted(rows);
    return rows;
}

// Keeps the values that have at least one child in the list childrenName. For name "Country" and
// childrenName "City", Spain stays if some City row has parent Country and parentElement Spain.
// The rows come in no fixed order.
std::vector<Ptr> TQMEnumeration::enumerationsNamedWithParentWithChildrenNamed(const std::string& name,
                                                                              const Ptr& parent,
                                                                              const std::string& childrenName,
                                                                              TQMSqlCondition* queryFilter) {
    const auto schema = validSchema("Enumeration");
    if (!schema) return {};
    const std::string table = schema->tableName();
    std::string sql = "SELECT t.* FROM " + table + " t WHERE t.name = ?";
    fnd::Array bindings{fnd::Value(name)};
    if (parent) {
        sql += " AND t.parentElement = ?";
        bindings.emplace_back(parent->element());
    }
    // A membership test rather than a join, so a value with three children still appears once. Its
    // two marks take childrenName first and then name, after the optional parent element.
    sql += " AND t.element IN (SELECT e.parentElement FROM " + table + " e WHERE e.name = ? AND e.parent = ?)";
    bindings.emplace_back(childrenName);
    bindings.emplace_back(name);
    return query(sql + andCondition(queryFilter, schema), bindings);
}

// Only the parent's list name counts, not its element: any Country value gives the same child
// lists, each named once.
std::vector<std::string> TQMEnumeration::childNamesForParentEnumeration(const Ptr& parent) {
    const auto schema = validSchema("Enumeration");
    if (!parent || !schema) return {};
    // The child values hold their parent list's name in `parent`.
    return refdata::columnStrings("SELECT distinct name FROM " + schema->tableName() + " WHERE parent = ?",
                                  fnd::Array{fnd::Value(parent->name())}, "name");
}

std::vector<Ptr> TQMEnumeration::enumerationsNamedWithElements(const std::string& name,
                                                               const std::vector<std::string>& elements) {
    const auto schema = validSchema("Enumeration");
    // No elements would leave an empty IN list, so the answer is given without a query.
    if (!schema || elements.empty()) return {};
    // One mark for the name and one per element: three elements make four bindings. Unknown
    // elements are simply absent from the result, a repeated one gives no extra row, and the order
    // of the elements is not kept.
    fnd::Array bindings{fnd::Value(name)};
    for (const auto& e : elements) bindings.emplace_back(e);
    auto rows = query("SELECT DISTINCT t.* FROM " + schema->tableName() + " t WHERE t.name = ? AND t.element IN (" +
                          refdata::bindingMarks(elements.size()) + ")",
                      bindings);
    markFaulted(rows);
    return rows;
}

// Finds the values of a list that are really used: those whose element occurs in the given field
// of stored items of the type, for example the Status values found in an order's status field.
// Each filter is optional; queryFilter narrows the values, typeQueryFilter the items.
std::vector<Ptr> TQMEnumeration::enumerationsNamedFromTypeFromField(const std::string& name,
                                                                    TQMSqlCondition* queryFilter,
                                                                    const std::string& type, const std::string& field,
                                                                    TQMSqlCondition* typeQueryFilter) {
    const auto schema = validSchema("Enumeration");
    const auto typeSchema = validSchema(type);
    if (!schema || !typeSchema) return {};
    // The field name goes into the statement, so it must be one of the type's own fields.
    if (!typeSchema->fieldsByName()->contains(field)) {
        TQLog("No field %@ in type %@ for enumeration lookup", field, type);
        return {};
    }
    std::string where;
    if (typeQueryFilter) {
        // The alias must be set before rendering, since the inner query names its table v. This
        // changes the caller's filter object.
        typeQueryFilter->setTableName("v");
        const std::string sql = typeQueryFilter->toSql(typeSchema);
        // A filter may render to nothing; a bare WHERE would break the statement.
        if (!sql.empty()) where = " WHERE " + sql;
    }
    const std::string inner =
        "select distinct v." + sqlQuotedFieldName(field) + " from " + typeSchema->tableName() + " v" + where;
    const std::string statement = "SELECT t.* from " + schema->tableName() + " t WHERE t.name = ?" +
                                  andCondition(queryFilter, schema) + " AND t.element in (" + inner +
                                  ") ORDER BY t.sortOrder, t.display";
    // The statement carries the filter's values: the user's data stays out of the log.
    TQLog("Fetching matching enumerations");
    const auto start = std::chrono::steady_clock::now();
    auto rows = query(statement, fnd::Array{fnd::Value(name)});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TQLog("Enumeration Lookup took %f seconds", seconds);
    return rows;
}

// Direct children only. The object must be owned by a shared_ptr, or shared_from_this throws.
std::vector<Ptr> TQMEnumeration::enumerationsFromParentNamed(const std::string& name) const {
    return enumerationsNamedWithParent(name, std::const_pointer_cast<TQMEnumeration>(
                                                 std::static_pointer_cast<const TQMEnumeration>(shared_from_this())));
}

// Starts with the value itself, so asking for its own list name returns it. From City Madrid,
// "Country" is found one step up. At most 64 values are checked, and each step up can cost a store
// read.
Ptr TQMEnumeration::enumerationFromChildNamed(const std::string& name) const {
    auto current =
        std::const_pointer_cast<TQMEnumeration>(std::static_pointer_cast<const TQMEnumeration>(shared_from_this()));
    // A chain of parents ends at a value without parent; a loop in the data ends at the limit.
    for (int steps = 0; current && steps < 64; ++steps) {
        if (current->name() == name) return current;
        current = current->parentEnumeration();
    }
    return nullptr;
}

// A value at the top has no parent name, so the lookup answers null. A named parent without a row
// comes back as a placeholder.
Ptr TQMEnumeration::parentEnumeration() const {
    return enumerationNamed(valueForKey("parent").stringValue(), valueForKey("parentElement").stringValue());
}

// Arguments are captured by value, here and in the forms below, because the caller's references
// may be gone when the work runs.
void TQMEnumeration::enumerationNamed(const std::string& name, const std::string& element, Handler handler) {
    runAsync<Ptr>([name, element] { return enumerationNamed(name, element); }, std::move(handler));
}
// The filter is shared so that it lives until the background query has used its raw pointer.
void TQMEnumeration::enumerationsNamed(const std::string& name, std::shared_ptr<TQMSqlCondition> queryFilter,
                                       ListHandler handler) {
    runAsync<std::vector<Ptr>>([name, queryFilter] { return enumerationsNamed(name, queryFilter.get()); },
                               std::move(handler));
}
void TQMEnumeration::enumerationsNamedWithParent(const std::string& name, const Ptr& parent, ListHandler handler) {
    runAsync<std::vector<Ptr>>([name, parent] { return enumerationsNamedWithParent(name, parent); },
                               std::move(handler));
}
void TQMEnumeration::enumerationsNamedWithParentWithChildrenNamed(const std::string& name, const Ptr& parent,
                                                                  const std::string& childrenName,
                                                                  std::shared_ptr<TQMSqlCondition> queryFilter,
                                                                  ListHandler handler) {
    runAsync<std::vector<Ptr>>(
        [name, parent, childrenName, queryFilter] {
            return enumerationsNamedWithParentWithChildrenNamed(name, parent, childrenName, queryFilter.get());
        },
        std::move(handler));
}
void TQMEnumeration::childNamesForParentEnumeration(const Ptr& parent,
                                                    std::function<void(std::vector<std::string>)> handler) {
    runAsync<std::vector<std::string>>([parent] { return childNamesForParentEnumeration(parent); },
                                       std::move(handler));
}
void TQMEnumeration::enumerationsNamedWithElements(const std::string& name, const std::vector<std::string>& elements,
                                                   ListHandler handler) {
    runAsync<std::vector<Ptr>>([name, elements] { return enumerationsNamedWithElements(name, elements); },
                               std::move(handler));
}
void TQMEnumeration::enumerationsNamedFromTypeFromField(const std::string& name,
                                                        std::shared_ptr<TQMSqlCondition> queryFilter,
                                                        const std::string& type, const std::string& field,
                                                        std::shared_ptr<TQMSqlCondition> typeQueryFilter,
                                                        ListHandler handler) {
    runAsync<std::vector<Ptr>>(
        [name, queryFilter, type, field, typeQueryFilter] {
            return enumerationsNamedFromTypeFromField(name, queryFilter.get(), type, field, typeQueryFilter.get());
        },
        std::move(handler));
}
void TQMEnumeration::enumerationsFromParentNamed(const std::string& name, ListHandler handler) const {
    // The captured pointer keeps this value alive until the query has run.
    auto self =
        std::const_pointer_cast<TQMEnumeration>(std::static_pointer_cast<const TQMEnumeration>(shared_from_this()));
    runAsync<std::vector<Ptr>>([self, name] { return self->enumerationsFromParentNamed(name); }, std::move(handler));
}
void TQMEnumeration::enumerationFromChildNamed(const std::string& name, Handler handler) const {
    auto self =
        std::const_pointer_cast<TQMEnumeration>(std::static_pointer_cast<const TQMEnumeration>(shared_from_this()));
    runAsync<Ptr>([self, name] { return self->enumerationFromChildNamed(name); }, std::move(handler));
}

// Takes the object's lock through valueForKey, as element does, so neither may be called while
// mutex_ is held.
std::string TQMEnumeration::name() const { return valueForKey("name").stringValue(); }
std::string TQMEnumeration::element() const { return valueForKey("element").stringValue(); }

fnd::Value TQMEnumeration::valueForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refdata::fieldValue(data_, key);
}

// Changing name or element here does not move the object in the cache; it stays under its old key.
void TQMEnumeration::setValueForKey(const std::string& key, const fnd::Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    refdata::setFieldValue(data_, key, value);
}

std::string TQMEnumeration::stringValue() const {
    // Waits for the first sync: before it, tryFault would read nothing yet still mark the object
    // loaded, and the real display text would not be fetched here later.
    if (!faulted() && hasSynced() && !element().empty()) tryFault();
    const std::string shown = display();
    return shown.empty() ? element() : shown;
}

// Accepts an enumeration, a dimension or plain text. Anything else, such as a number, gives no
// value, which differs from the empty text an empty string gives.
std::optional<std::string> TQMEnumeration::elementFor(const fnd::Value& value) {
    if (const auto e = value.objectAs<TQMEnumeration>()) return e->element();
    if (const auto d = value.objectAs<TQMDimension>()) return d->lastMemberValue();
    if (value.isString()) return value.string();
    return std::nullopt;
}

fnd::Value TQMEnumeration::depth() const {
    warn();
    return fnd::Value(1);
}
std::string TQMEnumeration::level() const {
    warn();
    return name();
}
std::string TQMEnumeration::lastMemberValue() const {
    warn();
    return element();
}
// Answers the parent's element alone, not a slash-separated path.
std::string TQMEnumeration::parentPath() const {
    warn();
    return valueForKey("parentElement").stringValue();
}
// Fixed, without counting in the store.
fnd::Value TQMEnumeration::childCount() const {
    warn();
    return fnd::Value(0);
}
// Compares exact text, case included.
bool TQMEnumeration::hasLastMemberValue(const std::string& text) const {
    warn();
    return text == element();
}

std::vector<Ptr> TQMEnumeration::dimensionsFromParentForLevel(const std::string& name) const {
    warn();
    return enumerationsFromParentNamed(name);
}
Ptr TQMEnumeration::dimensionFromChildForLevel(const std::string& name) const {
    warn();
    return enumerationFromChildNamed(name);
}
Ptr TQMEnumeration::parentDimension() const {
    warn();
    return parentEnumeration();
}
bool TQMEnumeration::isEqualToDimension(const TQMEnumeration& other) const {
    warn();
    return isEqualToEnumeration(other);
}

// Both sides go through path::value, so they are compared in the same form. The list name plays no
// part.
bool TQMEnumeration::isEqualToString(const std::string& text) const {
    return path::value(element()) == path::value(text);
}

// The identity test spares the locking. Otherwise both parts must match: the same element in two
// lists is two different values.
bool TQMEnumeration::isEqualToEnumeration(const TQMEnumeration& other) const {
    return &other == this || (element() == other.element() && name() == other.name());
}

bool TQMEnumeration::isEqual(const fnd::Object& other) const {
    // An object of another class gives a null pointer here and so is unequal.
    const auto* e = dynamic_cast<const TQMEnumeration*>(&other);
    return e != nullptr && isEqualToEnumeration(*e);
}

}  // namespace tq
