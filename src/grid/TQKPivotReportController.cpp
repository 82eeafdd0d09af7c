/*
 * Turns a pivot report item into a grouped SQL statement, runs it in the local store or on the
 * server, and files the rows as clusters of stacks for a chart. The constructor reads the
 * definition and notes problems; fetchData then refuses the report or builds a statement for the
 * level that path_ has reached. subGraph and superGraph push and pop a condition on path_ and
 * fetch again. Answers are handled on the queue the fetch started from, and a generation counter
 * drops those of a superseded fetch. Results and failures both reach the delegate, which reads
 * lastError_ to tell them apart.
 */
#include "grid/TQKPivotReportController.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "results/TQMDataManagerRDS.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

constexpr unsigned kPivotEqualsComparison = 8;

std::string pivotElementOf(const std::shared_ptr<TQMEnumeration>& enumeration) {
    // A null enumeration gives empty text, so one empty() test covers both a missing enumeration
    // and one without an element.
    return enumeration ? enumeration->element() : std::string();
}

// A result column as a number: numbers as they are, texts that read fully as
// a number, everything else (absent, NULL, other text) 0.
double pivotNumberOf(const fnd::Value& value) {
    if (value.isNumber()) return value.doubleValue();
    if (!value.isString()) return 0;
    const std::string& text = value.string();
    if (text.empty()) return 0;
    char* end = nullptr;
    const double number = fnd::strtodC(text.c_str(), &end);
    // The parse must stop exactly at the end of the text: "12.5" gives 12.5, while "12 kg" stops
    // after "12" and gives 0.
    return end == text.c_str() + text.size() ? number : 0;
}

// The group label of a result row: the "idx" column as text; none when it is
// absent or NULL.
std::optional<std::string> pivotLabelOf(const fnd::Dictionary& row) {
    const auto found = row.find("idx");
    if (found == row.end()) return std::nullopt;
    const fnd::Value& idx = found->second;
    if (idx.isString()) return idx.string();
    if (idx.isNumber()) return idx.stringValue();
    return std::nullopt;
}

// A refused field name as the refusal names it: a name past the length limit
// shows only its start, so one bad definition cannot flood the log.
std::string pivotShownFieldName(const std::string& field) {
    if (field.size() <= TQKPivotReportController::kMaxFieldNameLength) return field;
    return fnd::text::firstCharacters(field, 64) + "…";
}

}  // namespace

// buildStatement puts field names into the SQL unquoted, so refusalReason runs this check on the
// fields of all levels and values first. One byte of 0x80 or above fails the name, whatever the
// column check says.
bool TQKPivotReportController::isSafeFieldName(const std::string& field) {
    if (field.size() > kMaxFieldNameLength) return false;
    // The store's column-name check, held to the ASCII names reports have
    // always been limited to.
    const bool ascii = std::none_of(field.begin(), field.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return ascii && isCheckedColumnName(field);
}

// Letter case is ignored, so "Sum" passes as "SUM". buildStatement writes the element in its own
// spelling, which works because SQL function names ignore case.
bool TQKPivotReportController::isAllowedAggregate(const std::string& element) {
    std::string upper = element;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(fnd::text::asciiUpper(c)); });
    return upper == "SUM" || upper == "AVG" || upper == "MIN" || upper == "MAX" || upper == "COUNT" ||
           upper == "TOTAL";
}

std::shared_ptr<TQKPivotReportController> TQKPivotReportController::create(const TQMItemPtr& pivotReport,
                                                                          Delegate delegate) {
    std::shared_ptr<TQKPivotReportController> controller(
        new TQKPivotReportController(pivotReport, std::move(delegate)));
    // The first fetch waits until a shared_ptr owns the controller, because the run methods call
    // shared_from_this, which cannot work inside the constructor. A refusal calls the delegate
    // during this call, before create has returned the controller.
    controller->fetchData();
    return controller;
}

// A bad definition does not throw here. The problem is kept in readProblem_, a later one replacing
// an earlier one, and refusalReason reports it at each fetch.
TQKPivotReportController::TQKPivotReportController(const TQMItemPtr& pivotReport, Delegate delegate)
    : delegate_(std::move(delegate)), reportDef_(pivotReport) {
    if (!reportDef_) {
        readProblem_ = "a missing pivot report item";
        return;
    }
    // A "rows" value that is not an array leaves rows_ empty, which refusalReason names as its own
    // problem.
    const fnd::Value rowList = reportDef_->valueForKey("rows");
    if (rowList.isArray()) {
        for (const auto& entry : rowList.array()) {
            const auto item = entry.objectAs<TQMItem>();
            if (!item) {
                readProblem_ = "a row level that is not an item";
                continue;
            }
            TQKPivotReportRow row;
            const fnd::Value field = item->valueForKey("field");
            const fnd::Value title = item->valueForKey("title");
            row.field = field.isString() ? field.string() : std::string();
            if (title.isString()) row.title = title.string();
            row.sortBy = item->valueForKey("sortBy").objectAs<TQMEnumeration>();
            row.sortOrdering = item->valueForKey("sortOrdering").objectAs<TQMEnumeration>();
            if (!field.isString() || !row.sortBy || !row.sortOrdering || pivotElementOf(row.sortOrdering).empty())
                readProblem_ = "a row level without its field, sortBy or sortOrdering";
            // An incomplete level is still stored; readProblem_ is already set by then, so no
            // statement is built from it.
            rows_.push_back(std::move(row));
        }
    }
    const fnd::Value valueList = reportDef_->valueForKey("values");
    if (valueList.isArray()) {
        for (const auto& entry : valueList.array()) {
            const auto item = entry.objectAs<TQMItem>();
            if (!item) {
                readProblem_ = "a value that is not an item";
                continue;
            }
            TQKPivotReportValue value;
            const fnd::Value field = item->valueForKey("field");
            value.field = field.isString() ? field.string() : std::string();
            value.summation = item->valueForKey("summation").objectAs<TQMEnumeration>();
            if (!field.isString() || pivotElementOf(value.summation).empty())
                readProblem_ = "a value without its field or summation";
            values_.push_back(std::move(value));
        }
    }
    const fnd::Value functionId = reportDef_->valueForKey("functionId");
    if (!functionId.isString()) return;
    // Set before the item is looked up, so that a refusal can tell a report without a functionId
    // from one whose Function item was not found.
    functionNamed_ = true;
    const auto manager = TQMDataManager::installedOrSharedInstance();
    const auto function = manager ? manager->itemOfType(TQMFunction::kType, functionId.string()) : nullptr;
    if (!function) return;
    dataFunction_ = TQMFunction::functionCopy(function);
    const fnd::Value itemType = dataFunction_->valueForKey("itemType");
    if (itemType.isString()) itemSchema_ = manager->itemSchemaByNameForItemType(itemType.string());
    const fnd::Value parsed = TQMJsonSerialization::parseJsonString(dataFunction_->valueForKey("function"));
    if (parsed.isDictionary()) {
        const auto core = parsed.dictionary().find("selectCore");
        if (core != parsed.dictionary().end() && core->second.isString()) selectCore_ = core->second.string();
    }
    // The item's own flag, else the one the function text carries beside its select core.
    const fnd::Value containsWhere = dataFunction_->valueForKey("containsWhere");
    const bool joinsWithAnd = (containsWhere.isNumber() || (containsWhere.isString() && !containsWhere.string().empty()))
                                  ? containsWhere.boolValue()
                                  : dataFunction_->containsWhere();
    // The core's own WHERE is read from the core, whatever was declared, and
    // its condition held whole, so a drill-down's condition narrows all of it.
    auto own = selectCoreWithItsWhereChecked(selectCore_, joinsWithAnd, "Pivot report");
    selectCore_ = std::move(own.core);
    // The drill-down condition is appended after the core. A core with its own WHERE must be
    // continued with AND, since a second WHERE in the same SELECT would not parse.
    whereString_ = own.hasWhere ? "AND" : "WHERE";
    takesConditions_ = own.takesConditions;
}

std::string TQKPivotReportController::title() const {
    // path_ holds one condition per level already drilled into, so its size is the index of the
    // level on show. With subGraph's limit, this test holds only for a report without rows.
    if (path_.size() >= rows_.size()) return std::string();
    const auto& row = rows_[path_.size()];
    return row.title && !row.title->empty() ? *row.title : row.field;
}

bool TQKPivotReportController::runsLocally() const {
    if (!dataFunction_) return false;
    const fnd::Value type = dataFunction_->valueForKey("functionType");
    // The function type may be a dimension object or the text of a dimension path. A type that
    // gives no dimension, or one ending in another member, sends the statement to the server.
    auto dimension = type.objectAs<TQMDimension>();
    if (!dimension && type.isString() && !type.string().empty()) dimension = TQMDimension::dimensionForPath(type.string());
    return dimension && dimension->lastMemberValue() == "SQLiteQuery";
}

// Gives the first reason not to run the report, or none. All levels are checked, not just the one
// on show, so a bad deeper level refuses the report at its first fetch instead of during a
// drill-down.
std::optional<std::string> TQKPivotReportController::refusalReason() const {
    if (readProblem_) return readProblem_;
    if (rows_.empty()) return std::string("a report without row levels");
    if (!functionNamed_) return std::string("a report without a functionId");
    if (!dataFunction_) return std::string("a report whose Function item does not exist");
    if (!dataFunction_->valueForKey("function").isString()) return std::string("a Function item without a function text");
    for (const auto& row : rows_) {
        if (!isSafeFieldName(row.field)) return "the row field \"" + pivotShownFieldName(row.field) + "\"";
        // Sorting by value orders by the column value0, which exists only when there is at least
        // one value.
        if (pivotElementOf(row.sortBy) == "value" && values_.empty())
            return std::string("sorting by value without a value");
    }
    for (const auto& value : values_) {
        if (!isSafeFieldName(value.field)) return "the value field \"" + pivotShownFieldName(value.field) + "\"";
        if (!isAllowedAggregate(pivotElementOf(value.summation)))
            return "the summation \"" + pivotElementOf(value.summation) + "\"";
    }
    return std::nullopt;
}

// Needs a report that refusalReason has passed, so that rows_[path_.size()] exists. For example,
// the field region sorted by value, Descending, with one value amount summed by SUM gives "SELECT
// region AS idx, SUM(amount) as value0", the core, then "GROUP BY region ORDER BY value0 DESC".
// The names idx and value0, value1 and so on are what pivotLabelOf and fileRow look up in the
// answer.
std::optional<std::string> TQKPivotReportController::buildStatement(bool local) const {
    const auto& row = rows_[path_.size()];
    std::string sql = "SELECT " + row.field + " AS idx";
    for (std::size_t i = 0; i < values_.size(); ++i)
        sql += ", " + pivotElementOf(values_[i].summation) + "(" + values_[i].field + ") as value" + std::to_string(i);
    sql += " " + selectCore_;
    // The condition is rendered in the dialect of the store that runs it, on a
    // copy so that the path's filters and the answered query filters keep theirs.
    if (const auto pathFilter = queryFilterForPath()) {
        const auto rendered = pathFilter->copy();
        TQMFunction::setDialect(local ? 0U : 1U, rendered);
        const std::string condition = rendered->toSql(itemSchema_);
        // A core that cannot take a condition yields no statement, because running it without the
        // condition would show the whole report as if it were the drilled-down part. The top level
        // has no path filter and is not affected.
        if (!condition.empty() && !takesConditions_) return std::nullopt;
        if (!condition.empty()) sql += " " + whereString_ + " " + condition;
    }
    sql += " GROUP BY " + row.field;
    // Any element other than "Descending" sorts ascending.
    const std::string direction = pivotElementOf(row.sortOrdering) == "Descending" ? "DESC" : "ASC";
    if (pivotElementOf(row.sortBy) == "value") {
        // The first value leads and the later ones break ties, all in the same direction. With
        // three values this reads "ORDER BY value0 DESC, value1 DESC, value2 DESC".
        sql += " ORDER BY value0 " + direction;
        for (std::size_t j = 1; j < values_.size(); ++j) sql += ", value" + std::to_string(j) + " " + direction;
    } else {
        sql += " ORDER BY " + row.field + " " + direction;
    }
    // The manager's substitution comes last, so it sees the finished text, including the
    // condition. Without a manager the text is returned unchanged.
    const auto manager = TQMDataManager::installedOrSharedInstance();
    return manager ? manager->populateCommunityNameForSQLStatement(sql) : sql;
}

// Makes one empty cluster per value, in the order of values_, before any row arrives. fileRow
// relies on that order to match column value1 with data_[1].
void TQKPivotReportController::resetClusters() {
    data_.clear();
    for (const auto& value : values_) {
        TQKPivotReportCluster cluster;
        cluster.name = value.field;
        data_.push_back(std::move(cluster));
    }
}

void TQKPivotReportController::fetchData() {
    // Raising the counter first makes callbacks of earlier fetches stale, so they cannot add rows
    // to the clusters emptied below.
    ++generation_;
    lastError_.reset();
    lastStatement_.clear();
    resetClusters();
    if (const auto reason = refusalReason()) {
        refuse(*reason);
        return;
    }
    const bool local = runsLocally();
    const auto statement = buildStatement(local);
    if (!statement) {
        TQLogWithFlag(16, "Pivot report: %@", std::string(kCoreTakesNoConditionReason));
        // The error code follows the place where the statement would have run, though nothing was
        // sent.
        failWith(local ? kLocalStatementFailed : kServerRequestFailed,
                 std::string("Pivot report: ") + kCoreTakesNoConditionReason);
        return;
    }
    lastStatement_ = *statement;
    if (local) {
        runLocal(lastStatement_);
    } else {
        runOnServer(lastStatement_);
    }
}

void TQKPivotReportController::refuse(const std::string& reason) {
    TQLogWithFlag(16, "Pivot report: refusing %@", reason);
    failWith(kRefusedConfiguration, "Pivot report: refusing " + reason);
}

// Rows filed so far are dropped and lastError_ is set before the delegate is called, so it never
// sees partial data beside a failure.
void TQKPivotReportController::failWith(ErrorCode code, const std::string& message) {
    resetClusters();
    lastError_ = fnd::Error(kErrorDomain, code, fnd::Dictionary{{fnd::Error::kLocalizedDescriptionKey, fnd::Value(message)}});
    notifyDelegate();
}

void TQKPivotReportController::notifyDelegate() {
    if (delegate_) delegate_->pivotReportDidUpdate(*this);
}

void TQKPivotReportController::fileRow(const fnd::Dictionary& row) {
    const auto label = pivotLabelOf(row);
    // A row without a label is left out of all clusters, which keeps their positions aligned.
    if (!label) return;
    const auto stack = row.find("stack");
    // Rows whose "stack" column is absent, or neither text nor number, share a single stack.
    const std::string stackName =
        stack != row.end() && (stack->second.isString() || stack->second.isNumber()) ? stack->second.stringValue()
                                                                                      : std::string();
    // Each cluster gets an entry for the row, with 0 for a missing column, so an index means the
    // same label in all of them. A row with idx "North", value0 10 and value1 "2.5" files 10 in
    // cluster 0 and 2.5 in cluster 1.
    for (std::size_t i = 0; i < data_.size(); ++i) {
        const auto column = row.find("value" + std::to_string(i));
        data_[i].appendStackValue(stackName, *label, column == row.end() ? 0 : pivotNumberOf(column->second));
    }
}

void TQKPivotReportController::runLocal(const std::string& sql) {
    const auto manager = TQMDataManager::installedOrSharedInstance();
    if (!manager) {
        failWith(kLocalStatementFailed, "The local statement failed: " + sql);
        return;
    }
    // The statement is built from synced text: it runs on the store's
    // background queue, never on the screen's thread, where the store's
    // reader bounds its time; the rows are filed where the fetch started.
    const auto owner = fnd::DispatchQueue::current();
    // The callbacks keep this number to compare with generation_ later. They also hold a shared
    // pointer, which keeps the controller alive until the answer is handled, and their own copy of
    // the SQL, since the parameter refers to lastStatement_, which the next fetch overwrites.
    const std::uint64_t generation = generation_;
    auto self = shared_from_this();
    manager->executeAsynch([manager, owner, generation, self, sql] {
        // The rows are gathered in a shared vector, so handing them to the owner queue passes a
        // pointer and not the data.
        auto rows = std::make_shared<std::vector<fnd::Dictionary>>();
        const bool ok = manager->executeQuery(sql, {}, [&rows](const fnd::Dictionary& row) { rows->push_back(row); });
        // The background part touches no member of the controller; data_, lastError_ and
        // generation_ are used back on the queue that started the fetch, so they need no lock.
        owner->post([self, generation, rows, ok, sql] {
            if (generation != self->generation_) return;
            if (!ok) {
                TQLogWithFlag(16, "Pivot report: the local statement failed");
                self->failWith(kLocalStatementFailed, "The local statement failed: " + sql);
                return;
            }
            for (const auto& row : *rows) {
                // A delegate that starts another fetch ends this one's filing.
                if (generation != self->generation_) return;
                self->fileRow(row);
                // The delegate is called after each row and sees the clusters grow, so it must
                // accept partial data. The server path calls it once, after all rows.
                self->notifyDelegate();
            }
            // The loop above never ran, so this is the one call that tells the delegate the fetch
            // ended without rows.
            if (rows->empty()) self->notifyDelegate();
        });
    });
}

void TQKPivotReportController::runOnServer(const std::string& sql) {
    const auto owner = fnd::DispatchQueue::current();
    const std::uint64_t generation = generation_;
    auto self = shared_from_this();
    results::TQMDataManagerRDS::executeRDSQuery(
        TQMDataManager::installedOrSharedInstance(), sql,
        [owner, generation, self, sql](const std::optional<fnd::Array>& rows, bool ok,
                                       const std::optional<fnd::Error>& error) {
            owner->post([self, generation, rows, ok, error, sql] {
                // Checked on the owner queue, when the answer is handled, so a fetch started while
                // the request was under way is noticed.
                if (generation != self->generation_) {
                    TQLog("Pivot report: dropping the answer of an older fetch");
                    return;
                }
                // Success without a row list also counts as a failure. An empty list does not: it
                // leaves the clusters empty and sets no error.
                if (!ok || !rows) {
                    TQLogWithFlag(16, "Pivot report: the server statement failed");
                    self->resetClusters();
                    // The server's own error is kept when there is one; otherwise a general one
                    // carrying the statement is made.
                    self->lastError_ = error.value_or(fnd::Error(
                        kErrorDomain, kServerRequestFailed,
                        fnd::Dictionary{{fnd::Error::kLocalizedDescriptionKey, fnd::Value("The server statement failed: " + sql)}}));
                    self->notifyDelegate();
                    return;
                }
                // A number or Boolean label is filed as its text, as the local path files it.
                for (const auto& element : *rows)
                    if (element.isDictionary()) self->fileRow(element.dictionary());
                self->notifyDelegate();
            });
        });
}

std::size_t TQKPivotReportController::numberOfClusers() const { return data_.size(); }

// The at() calls here and in the other accessors throw std::out_of_range for a bad index.
std::size_t TQKPivotReportController::numberOfStacks(std::size_t cluster) const {
    return data_.at(cluster).stacks.size();
}

std::size_t TQKPivotReportController::numberOfIndexes(std::size_t cluster, std::size_t stack) const {
    return data_.at(cluster).stacks.at(stack).values.size();
}

// Stacks can differ in length when rows name different stacks, so the longest one counts. The
// result is 0 while nothing has been filed.
std::size_t TQKPivotReportController::maxNumberOfIndexes() const {
    std::size_t most = 0;
    for (const auto& cluster : data_)
        for (const auto& stack : cluster.stacks) most = std::max(most, stack.values.size());
    return most;
}

double TQKPivotReportController::value(std::size_t cluster, std::size_t stack, std::size_t index) const {
    return data_.at(cluster).stacks.at(stack).values.at(index);
}

// Labels are read from the first stack of the first cluster; fileRow gives the other clusters the
// same labels in that stack. Before the first row there is no stack, and at() throws.
std::string TQKPivotReportController::labelFor(std::size_t index) const {
    return data_.at(0).stacks.at(0).labels.at(index);
}

std::string TQKPivotReportController::scaleName(std::size_t) const { return "Just1scale"; }

std::shared_ptr<TQMQueryFilter> TQKPivotReportController::subGraph(std::size_t cluster, std::size_t stack,
                                                                   std::size_t index) {
    // The last level cannot be drilled into. With three levels the path may grow to two
    // conditions; at that size 2 + 1 >= 3 returns null and no fetch is made.
    if (path_.size() + 1 >= rows_.size()) return nullptr;
    // The label is looked up before path_ changes, so an index out of range throws and leaves the
    // path and the data as they were.
    const std::string label = data_.at(cluster).stacks.at(stack).labels.at(index);
    // The condition names the column the level grouped by; a level's table
    // alias ("t.region") becomes the condition's table (queryFilterForPath).
    const std::string& field = rows_[path_.size()].field;
    const auto dot = field.find('.');
    // The field "t.region" gives the condition the column "region"; a field without a dot is used
    // whole.
    path_.push_back(TQMFilter::initWithField(dot == std::string::npos ? field : field.substr(dot + 1),
                                             fnd::Value(label), kPivotEqualsComparison));
    // Clears the clusters, so indexes the caller took from the old level no longer apply. The
    // filter returned next describes the new path, whether or not the fetch succeeds.
    fetchData();
    return queryFilterForPath();
}

// Goes up one level and fetches again. Null comes back both at the top, where nothing is fetched,
// and after returning to the top, where the path is empty but the fetch was made.
std::shared_ptr<TQMQueryFilter> TQKPivotReportController::superGraph() {
    if (path_.empty()) return nullptr;
    path_.pop_back();
    fetchData();
    return queryFilterForPath();
}

std::shared_ptr<TQMQueryFilter> TQKPivotReportController::queryFilterForPath() const {
    if (path_.empty()) return nullptr;
    // Levels without an alias share one clause on the default table; each
    // aliased level is a clause on its own table (clauses are and-ed).
    auto container = TQMFilter::andFilter();
    std::vector<std::pair<TQMFilter::Ptr, std::string>> aliased;
    // path_[level] was made from rows_[level], so the alias is read again from the row field. With
    // the levels "region" and "t.city", the first condition joins the shared clause and the second
    // becomes a clause on table "t".
    for (std::size_t level = 0; level < path_.size(); ++level) {
        const std::string& field = rows_[level].field;
        const auto dot = field.find('.');
        if (dot == std::string::npos)
            container->add(path_[level]);
        else
            aliased.emplace_back(path_[level], field.substr(0, dot));
    }
    // When all levels have an alias the shared clause would have no conditions, so the filter
    // starts without it.
    auto queryFilter = container->subFilters().empty() ? TQMQueryFilter::queryFilter()
                                                        : TQMQueryFilter::withFilter(container);
    for (const auto& [filter, alias] : aliased) queryFilter->addClauseWithFilters({filter}, alias);
    // Callers get the filter in dialect 1, the one buildStatement uses for the server; for a local
    // statement buildStatement sets dialect 0 on its copy.
    TQMFunction::setDialect(1, queryFilter);
    return queryFilter;
}

}  // namespace tq
