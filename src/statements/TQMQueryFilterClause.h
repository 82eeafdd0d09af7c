#pragma once
// An OR of filters under one table alias: the clause holds when any of its
// filters holds. Clauses are ANDed by a query filter.
//
// Rendering stores the default alias "t" when none is set; with noTable the
// filters get no alias. A clause without filters renders "(1=0)" (selects
// nothing, valid SQL); filters that render nothing are left out, and a clause
// whose filters all render nothing renders "".
#include <memory>
#include <string>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "statements/TQMFilter.h"

namespace tq {

class TQMQueryFilterClause : public fnd::Object, public fnd::Coding {
public:
    using Ptr = std::shared_ptr<TQMQueryFilterClause>;

    static Ptr clauseWithFilter(const TQMFilter::Ptr& filter);
    static Ptr initWithFilterArray(const std::vector<TQMFilter::Ptr>& filters);
    // From the JSON form (an array of filter dictionaries); anything else gives
    // an empty clause, and elements that are not dictionaries are skipped.
    static Ptr initWithArray(const fnd::Value& array);

    void addFilter(const TQMFilter::Ptr& filter);
    std::vector<TQMFilter::Ptr>& filterArray() { return filters_; }
    const std::vector<TQMFilter::Ptr>& filterArray() const { return filters_; }
    const std::string& table() const { return table_; }
    void setTable(std::string alias) { table_ = std::move(alias); }
    bool noTable() const { return noTable_; }
    void setNoTable(bool v) { noTable_ = v; }

    std::string toSql(const std::shared_ptr<TQMItemSchema>& schema);
    fnd::Array filterDicts() const;
    // The dictionary forms with dimension and enumeration values written as
    // {"path"} and {"name", "element"}; the clause keeps its objects.
    fnd::Array jsonFilterDicts() const;
    // A clause of copies of the filters under the same alias and noTable: the
    // copy renders as the clause does.
    Ptr copy() const;

    // Coded form: the JSON form of the filters under "filterArray".
    void encodeWithCoder(fnd::ArchiveEncoder& coder) const override;
    bool initWithCoder(const fnd::ArchiveDecoder& coder) override;

    std::string description() const override;
    std::string className() const override { return "TQMQueryFilterClause"; }

private:
    std::vector<TQMFilter::Ptr> filters_;
    std::string table_;
    bool noTable_ = false;
};

}  // namespace tq
