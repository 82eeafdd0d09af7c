#pragma once
// The pivot report engine: turns a pivot report item into grouped, aggregated
// numbers for a chart. For the current row level it builds one GROUP BY
// statement over the FROM part of the item's data function, runs it on the
// local store (function type "SQLiteQuery") or on the server's relational
// store, and files one number per group and value. Drilling down adds an
// equality filter on a group and moves to the next level; drilling up removes
// the last one. It draws nothing; the host reads the numbers through the
// accessors when the delegate hears of an update.
//
// Configured field names and aggregate names are written into SQL, so they
// are checked first: fields must be plain (optionally alias-qualified) names
// and aggregates one of SUM, AVG, MIN, MAX, COUNT or TOTAL. A configuration
// that fails the checks runs no statement: `data` holds one empty cluster per
// value, `lastError` is set and the delegate hears once. The function's
// select core is run as configured (read-only locally; the server confines
// its own statements).
//
// Local statements run on the store's background queue, never on the
// calling thread, bounded in time by the store's reader (a select core that
// never ends fails with kLocalStatementFailed and the controller stays
// usable); their rows are filed on the queue that started the fetch, notifying
// the delegate once per result row (once when there is none). Server answers
// are filed there too; a label the server sends as a number or a Boolean is
// filed as its text, as a local one. Only the newest fetch is filed; a failed
// statement or request notifies once with `lastError` set. A statement or
// request in progress keeps the controller alive.
//
// A drill-down's condition names the column its level grouped by: a level
// "t.region" filters column "region" of table "t". A select core with a
// clause after its own condition (takesConditions) runs only as written: a
// drill-down into it runs no statement and fails (kLocalStatementFailed, or
// kServerRequestFailed for a server function) with the reason logged.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Error.h"
#include "foundation/Value.h"
#include "grid/TQKPivotReportCluster.h"
#include "grid/TQKPivotReportControllerDelegate.h"
#include "grid/TQKPivotReportRow.h"
#include "grid/TQKPivotReportValue.h"
#include "statements/TQMFilter.h"

namespace tq {

class TQMFunction;
class TQMItemSchema;
class TQMQueryFilter;

class TQKPivotReportController : public std::enable_shared_from_this<TQKPivotReportController> {
  public:
    using Delegate = std::shared_ptr<TQKPivotReportControllerDelegate>;

    static constexpr const char* kErrorDomain = "TQKPivotReportController";
    enum ErrorCode : long long { kRefusedConfiguration = 1, kLocalStatementFailed = 2, kServerRequestFailed = 3 };

    // Reads the item and its data function, then fetches the top level.
    static std::shared_ptr<TQKPivotReportController> create(const TQMItemPtr& pivotReport, Delegate delegate);
    virtual ~TQKPivotReportController() = default;

    virtual std::string title() const;
    // Empties `data`, builds the statement for the current depth and runs it.
    virtual void fetchData();
    virtual std::size_t numberOfClusers() const;
    virtual std::size_t numberOfIndexes(std::size_t cluster, std::size_t stack) const;
    virtual std::size_t maxNumberOfIndexes() const;
    virtual std::size_t numberOfStacks(std::size_t cluster) const;
    virtual double value(std::size_t cluster, std::size_t stack, std::size_t index) const;
    // Drills into the group of that value; none at the deepest level.
    virtual std::shared_ptr<TQMQueryFilter> subGraph(std::size_t cluster, std::size_t stack, std::size_t index);
    virtual std::string labelFor(std::size_t index) const;
    virtual std::string scaleName(std::size_t index) const;
    // Drills up one level; none at the top level.
    virtual std::shared_ptr<TQMQueryFilter> superGraph();
    // The drill-down path as one AND clause in the server dialect; none at the top.
    virtual std::shared_ptr<TQMQueryFilter> queryFilterForPath() const;

    const Delegate& delegate() const { return delegate_; }
    const TQMItemPtr& reportDef() const { return reportDef_; }
    const std::shared_ptr<TQMFunction>& dataFunction() const { return dataFunction_; }
    const std::shared_ptr<TQMItemSchema>& itemSchema() const { return itemSchema_; }
    // The function's select core with its own top-level condition held whole
    // (selectCoreWithItsWhereEnclosed), and the word a drill-down's condition
    // joins it with: "AND" when the core has a WHERE of its own, whatever the
    // function declares, so the condition narrows all of the core's.
    const std::string& selectCore() const { return selectCore_; }
    const std::string& whereString() const { return whereString_; }
    const std::vector<TQKPivotReportRow>& rows() const { return rows_; }
    const std::vector<TQKPivotReportValue>& values() const { return values_; }
    const std::vector<TQMFilter::Ptr>& path() const { return path_; }
    const std::vector<TQKPivotReportCluster>& data() const { return data_; }
    // Cleared when a fetch starts; set by a refused configuration or a
    // failed local or server statement.
    const std::optional<fnd::Error>& lastError() const { return lastError_; }
    // The statement of the last fetch, community names put in; empty when refused.
    const std::string& lastStatement() const { return lastStatement_; }

    // The checks the configured names must pass before they go into SQL. A
    // field name is a checked column name (isCheckedColumnName: one or two
    // identifiers joined by ".") of ASCII characters only, at most
    // kMaxFieldNameLength bytes; a longer one is refused like any other
    // unsafe name. The length is checked first, so any length of name is safe
    // to check.
    static constexpr std::size_t kMaxFieldNameLength = 256;
    static bool isSafeFieldName(const std::string& field);
    static bool isAllowedAggregate(const std::string& element);

  protected:
    TQKPivotReportController(const TQMItemPtr& pivotReport, Delegate delegate);

  private:
    bool runsLocally() const;
    // Why the configuration cannot be run, or none.
    std::optional<std::string> refusalReason() const;
    // None when a drill-down's condition cannot be joined to the select core.
    std::optional<std::string> buildStatement(bool local) const;
    void refuse(const std::string& reason);
    void runLocal(const std::string& sql);
    void runOnServer(const std::string& sql);
    void fileRow(const fnd::Dictionary& row);
    void resetClusters();
    void failWith(ErrorCode code, const std::string& message);
    void notifyDelegate();

    Delegate delegate_;
    TQMItemPtr reportDef_;
    std::shared_ptr<TQMFunction> dataFunction_;
    std::shared_ptr<TQMItemSchema> itemSchema_;
    std::string selectCore_;
    std::string whereString_ = "WHERE";
    bool takesConditions_ = true;
    std::vector<TQKPivotReportRow> rows_;
    std::vector<TQKPivotReportValue> values_;
    std::vector<TQMFilter::Ptr> path_;
    std::vector<TQKPivotReportCluster> data_;
    std::optional<fnd::Error> lastError_;
    std::string lastStatement_;
    // What the configuration lacked when it was read (an entry without its keys).
    std::optional<std::string> readProblem_;
    bool functionNamed_ = false;
    // Each fetch takes the next number; server answers of older fetches are dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace tq
