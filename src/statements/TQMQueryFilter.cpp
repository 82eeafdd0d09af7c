/*
 * Builds, joins and renders the list of clauses that makes up a query's condition. Filters arrive
 * as objects, JSON or archived clauses and end as clause objects in one list; rendering, listing
 * and JSON output walk that list in order. Clause objects can be shared between query filters
 * after a merge, so an alias set through one shows in the other, and a copy is needed to separate
 * them.
 */
#include "statements/TQMQueryFilter.h"

#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/ClassRegistry.h"

#include <mutex>

namespace tq {

TQMQueryFilter::Ptr TQMQueryFilter::queryFilterAndFilters(const std::vector<TQMFilter::Ptr>& filters) {
    auto q = queryFilter();
    q->addClausesForFilters(filters, "t");
    return q;
}

TQMQueryFilter::Ptr TQMQueryFilter::queryFilterOrFilters(const std::vector<TQMFilter::Ptr>& filters) {
    auto q = queryFilter();
    q->addClauseWithFilters(filters, "t");
    return q;
}

TQMQueryFilter::Ptr TQMQueryFilter::withFilter(const TQMFilter::Ptr& filter) {
    auto q = queryFilter();
    q->addClause(TQMQueryFilterClause::clauseWithFilter(filter));
    return q;
}

TQMQueryFilter::Ptr TQMQueryFilter::queryFilterFromQueryFilters(const std::vector<Ptr>& filters) {
    auto q = queryFilter();
    for (const auto& f : filters) q->mergeWith(f);
    return q;
}

TQMQueryFilter::Ptr TQMQueryFilter::initWithQueryFilterClauses(const std::vector<TQMQueryFilterClause::Ptr>& clauses) {
    auto q = queryFilter();
    for (const auto& c : clauses) q->addClause(c);
    return q;
}

// An element that is no array still adds an empty clause, which renders "(1=0)" and makes the
// whole condition false. An input that is no array gives a filter without clauses, and so no
// condition.
TQMQueryFilter::Ptr TQMQueryFilter::initWithArray(const fnd::Value& array) {
    auto q = queryFilter();
    if (!array.isArray()) return q;
    for (const auto& element : array.array()) q->addClause(TQMQueryFilterClause::initWithArray(element));
    return q;
}

TQMQueryFilter::Ptr TQMQueryFilter::initWithJSONString(const std::string& json) {
    return initWithArray(TQMJsonSerialization::parseJsonString(fnd::Value(json)));
}

void TQMQueryFilter::setTableName(const std::string& alias) {
    for (const auto& c : clauses_) c->setTable(alias);
}

void TQMQueryFilter::addClause(const TQMQueryFilterClause::Ptr& clause) {
    if (clause) clauses_.push_back(clause);
}

void TQMQueryFilter::addClauseWithFilters(const std::vector<TQMFilter::Ptr>& filters, const std::string& alias) {
    // An empty clause would render "(1=0)" and make the query select nothing; an empty list here
    // means no restriction.
    if (filters.empty()) return;
    auto c = TQMQueryFilterClause::initWithFilterArray(filters);
    c->setTable(alias);
    addClause(c);
}

void TQMQueryFilter::addClausesForFilters(const std::vector<TQMFilter::Ptr>& filters, const std::string& alias) {
    for (const auto& f : filters) {
        auto c = TQMQueryFilterClause::clauseWithFilter(f);
        c->setTable(alias);
        addClause(c);
    }
}

void TQMQueryFilter::mergeWith(const Ptr& other) {
    if (!other) return;
    // Inserting a vector's own range into itself is undefined, since growth invalidates the
    // iterators. With the local list, q->mergeWith(q) turns two clauses into four.
    const std::vector<TQMQueryFilterClause::Ptr> theirs = other->clauses_;  // may be our own list
    clauses_.insert(clauses_.end(), theirs.begin(), theirs.end());
}

std::string TQMQueryFilter::toSql(const std::shared_ptr<TQMItemSchema>& schema) {
    std::string out;
    for (const auto& c : clauses_) {
        const std::string piece = c->toSql(schema);
        // Clause texts "a", "" and "(b or c)" give "a and (b or c)"; the parentheses come from the
        // clause and keep its "or" together under the "and".
        if (!piece.empty()) out += (out.empty() ? "" : " and ") + piece;
    }
    return out;
}

std::vector<TQMFilter::Ptr> TQMQueryFilter::allFilters() const {
    std::vector<TQMFilter::Ptr> out;
    for (const auto& c : clauses_) out.insert(out.end(), c->filterArray().begin(), c->filterArray().end());
    return out;
}

bool TQMQueryFilter::containsFilter(const TQMFilter& filter) const {
    for (const auto& f : allFilters())
        if (f->isEqualToFilter(filter)) return true;
    return false;
}

// Only the filter dictionaries are written. A clause's alias and noTable are lost, so a clause
// read back renders with "t" until an alias is set.
fnd::Array TQMQueryFilter::JSONArray() const {
    fnd::Array out;
    for (const auto& c : clauses_) out.emplace_back(c->jsonFilterDicts());
    return out;
}

void TQMQueryFilter::encodeWithCoder(fnd::ArchiveEncoder& coder) const {
    fnd::Array clauses;
    for (const auto& c : clauses_) clauses.emplace_back(std::static_pointer_cast<fnd::Object>(c));
    coder.encode("queryFilterClauses", fnd::Value(clauses));
}

bool TQMQueryFilter::initWithCoder(const fnd::ArchiveDecoder& coder) {
    clauses_.clear();
    const fnd::Value& array = coder.decode("queryFilterClauses");
    // Elements of another type are skipped without failing the decode.
    for (const auto& element : array.array())
        if (auto clause = element.objectAs<TQMQueryFilterClause>()) clauses_.push_back(clause);
    return true;
}

void TQMQueryFilter::registerArchivableClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
        registry.add<TQMQueryFilter>("TQMQueryFilter");
        registry.add<TQMQueryFilterClause>("TQMQueryFilterClause");
    });
}

namespace {
// Static initialisation runs the registration at load; the once flag makes a later explicit call
// do nothing.
const bool kQueryFilterRegistered = (TQMQueryFilter::registerArchivableClasses(), true);
}  // namespace

std::string TQMQueryFilter::JSONString() const {
    return TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(JSONArray())).value_or("");
}

TQMQueryFilter::Ptr TQMQueryFilter::copy() const {
    auto q = queryFilter();
    // Clauses are copied too, so an alias set or stored on the copy leaves this filter as it is.
    for (const auto& c : clauses_) q->addClause(c->copy());
    return q;
}

std::string TQMQueryFilter::description() const {
    std::string out = "(";
    for (const auto& c : clauses_) out += (out.size() > 1 ? ", " : "") + c->description();
    return out + ")";
}

}  // namespace tq
