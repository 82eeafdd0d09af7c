/*
 * Holds the filters of one OR group and converts them between objects, dictionaries and SQL. The
 * alias lives on the clause and is handed to each filter at rendering. JSON and archive output
 * starts from a copy in which dimension and enumeration values are replaced by plain dictionaries,
 * so writing leaves the held filters unchanged.
 */
#include "statements/TQMQueryFilterClause.h"

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"

namespace tq {

// A null filter is dropped by addFilter, which leaves a clause that renders "(1=0)".
TQMQueryFilterClause::Ptr TQMQueryFilterClause::clauseWithFilter(const TQMFilter::Ptr& filter) {
    auto c = std::make_shared<TQMQueryFilterClause>();
    c->addFilter(filter);
    return c;
}

TQMQueryFilterClause::Ptr TQMQueryFilterClause::initWithFilterArray(const std::vector<TQMFilter::Ptr>& filters) {
    auto c = std::make_shared<TQMQueryFilterClause>();
    for (const auto& f : filters) c->addFilter(f);
    return c;
}

TQMQueryFilterClause::Ptr TQMQueryFilterClause::initWithArray(const fnd::Value& array) {
    auto c = std::make_shared<TQMQueryFilterClause>();
    if (!array.isArray()) return c;
    for (const auto& element : array.array())
        if (element.isDictionary()) c->addFilter(TQMFilter::initWithDict(element.dictionary()));
    return c;
}

void TQMQueryFilterClause::addFilter(const TQMFilter::Ptr& filter) {
    if (filter) filters_.push_back(filter);
}

std::string TQMQueryFilterClause::toSql(const std::shared_ptr<TQMItemSchema>& schema) {
    // The default is stored, not just used, so table() reports "t" after the first rendering, even
    // with noTable or without filters.
    if (table_.empty()) table_ = "t";
    if (filters_.empty()) return "(1=0)";
    const std::string alias = noTable_ ? std::string() : table_;
    std::string out;
    for (const auto& f : filters_) {
        const std::string piece = f->toSql(schema, alias);
        if (!piece.empty()) out += (out.empty() ? "" : " or ") + piece;
    }
    // The filter count decides, not the number of texts: one filter giving "a" returns "a", two
    // giving "a" and "b" return "(a or b)", and two giving "a" and "" return "(a)".
    if (out.empty() || filters_.size() == 1) return out;
    return "(" + out + ")";
}

fnd::Array TQMQueryFilterClause::filterDicts() const {
    fnd::Array out;
    for (const auto& f : filters_) out.emplace_back(f->dictionaryFromFilter());
    return out;
}

fnd::Array TQMQueryFilterClause::jsonFilterDicts() const {
    // Values are swapped on copies, because setValue on the held filters would take the dimension
    // or enumeration objects out of the clause.
    const auto written = copy();
    for (const auto& f : written->filters_) {
        if (const auto d = f->value().objectAs<TQMDimension>())
            f->setValue(fnd::Dictionary{{"path", d->path()}});
        else if (const auto e = f->value().objectAs<TQMEnumeration>())
            f->setValue(fnd::Dictionary{{"name", e->name()}, {"element", e->element()}});
    }
    return written->filterDicts();
}

void TQMQueryFilterClause::encodeWithCoder(fnd::ArchiveEncoder& coder) const {
    coder.encode("filterArray", fnd::Value(jsonFilterDicts()));
}

bool TQMQueryFilterClause::initWithCoder(const fnd::ArchiveDecoder& coder) {
    // The alias is not coded, so decoding replaces the filters and leaves table and noTable as
    // they were.
    filters_.clear();
    const fnd::Value& array = coder.decode("filterArray");
    if (!array.isArray()) return true;
    for (const auto& element : array.array())
        if (element.isDictionary()) addFilter(TQMFilter::initWithDict(element.dictionary()));
    return true;
}

TQMQueryFilterClause::Ptr TQMQueryFilterClause::copy() const {
    auto c = std::make_shared<TQMQueryFilterClause>();
    for (const auto& f : filters_) c->addFilter(f->copy());
    // A drill-down copies its level's clause: a joined table's alias is part
    // of what the clause means.
    c->table_ = table_;
    c->noTable_ = noTable_;
    return c;
}

std::string TQMQueryFilterClause::description() const {
    std::string out = "(";
    for (const auto& f : filters_) out += (out.size() > 1 ? ", " : "") + f->description();
    return out + ")";
}

}  // namespace tq
