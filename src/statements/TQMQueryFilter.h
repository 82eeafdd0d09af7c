#pragma once
// The condition of a whole query: an AND of clauses, each an OR of filters.
// It travels as a JSON array of clause arrays of filter dictionaries, with
// dimension and enumeration values written as {"path"} and {"name","element"}
// dictionaries and read back into those objects.
//
// Empty clause texts are left out when joining; a query filter without
// clauses renders "". Rendering may store a clause's default alias, so a
// query filter is rendered on one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "statements/TQMQueryFilterClause.h"

namespace tq {

class TQMQueryFilter : public fnd::Object, public fnd::Coding, public TQMSqlCondition {
public:
    using Ptr = std::shared_ptr<TQMQueryFilter>;

    static Ptr queryFilter() { return std::make_shared<TQMQueryFilter>(); }
    // One clause per filter, alias "t": all must hold.
    static Ptr queryFilterAndFilters(const std::vector<TQMFilter::Ptr>& filters);
    // One clause of all filters, alias "t": any may hold.
    static Ptr queryFilterOrFilters(const std::vector<TQMFilter::Ptr>& filters);
    static Ptr queryFilterWithClausesForFilters(const std::vector<TQMFilter::Ptr>& filters) {
        return queryFilterAndFilters(filters);
    }
    static Ptr queryFilterWithClauseWithFilters(const std::vector<TQMFilter::Ptr>& filters) {
        return queryFilterOrFilters(filters);
    }
    static Ptr withFilter(const TQMFilter::Ptr& filter);  // no alias set
    static Ptr queryFilterFromQueryFilters(const std::vector<Ptr>& filters);
    static Ptr initWithQueryFilterClauses(const std::vector<TQMQueryFilterClause::Ptr>& clauses);
    static Ptr initWithArray(const fnd::Value& array);
    static Ptr initWithJSONString(const std::string& json);  // unparsable text: empty

    void setTableName(const std::string& alias) override;  // of every clause held now
    void addClause(const TQMQueryFilterClause::Ptr& clause);
    void addClauseWithFilters(const std::vector<TQMFilter::Ptr>& filters, const std::string& alias = "t");
    void addClausesForFilters(const std::vector<TQMFilter::Ptr>& filters, const std::string& alias = "t");
    // Appends the other's clause objects themselves (then shared).
    void mergeWith(const Ptr& other);

    std::string toSql(const std::shared_ptr<TQMItemSchema>& schema) override;
    std::vector<TQMFilter::Ptr> allFilters() const;
    bool containsFilter(const TQMFilter& filter) const;
    bool isEmpty() const { return clauses_.empty(); }
    std::vector<TQMQueryFilterClause::Ptr>& queryFilterClauses() { return clauses_; }

    fnd::Array JSONArray() const;
    std::string JSONString() const;
    Ptr copy() const;

    // Coded form: the clauses under "queryFilterClauses". Both classes are
    // registered for archiving when this library is loaded.
    void encodeWithCoder(fnd::ArchiveEncoder& coder) const override;
    bool initWithCoder(const fnd::ArchiveDecoder& coder) override;
    static void registerArchivableClasses();

    std::string description() const override;
    std::string className() const override { return "TQMQueryFilter"; }

private:
    std::vector<TQMQueryFilterClause::Ptr> clauses_;
};

}  // namespace tq
