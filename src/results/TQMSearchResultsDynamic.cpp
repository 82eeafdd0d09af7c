/*
 * Presents the rows of one SELECT in two stages. A first statement, run while the object is being
 * constructed, reads just client ids and section values into stubs, which fix the order, the
 * sections and the row counts. Full items are read by client id later, singly when a row is asked
 * for and in batches around the last requested row, and are kept in a cache keyed by client id.
 * Both item reads report through one place, which marks the stubs and tells the delegate of a
 * failure or a recovery. The SELECT core, its filter and the sort terms must be settled before the
 * stub query runs.
 */
#include "results/TQMSearchResultsDynamic.h"

#include <algorithm>

#include "core/TQCLog.h"
#include "core/TQCThreadLocal.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/DateFormatter.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Text.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlIdent.h"

namespace tq::results {

namespace {

// Rows a request looks at in its direction of travel: index 300 moving up covers 300 to 399,
// moving down it covers 300 back to 200.
constexpr std::int64_t kBatchWindow = 100;
// Batches this small wait for a fuller one, except near the end of the rows.
constexpr std::size_t kSmallBatch = 50;
// A read of this many stubs is logged but still runs; items() can ask for far more than a batch
// does.
constexpr std::size_t kLargeFault = 101;

// One "EEEE, MMMM d, yyyy" formatter per thread: formatters are not
// thread-safe and titles are asked for on any thread.
struct FormatterBox : fnd::Object {
    // Wrapped in an Object so that a fnd::Value can hold it in the thread-local slot and objectAs
    // can get it back.
    fnd::DateFormatter formatter;
};

// Gives the calling thread's own formatter. The reference must not be handed to another thread,
// and its locale may change at the next call on this one.
fnd::DateFormatter& sectionDateFormatter() {
    static const auto holder = TQCThreadLocal::threadLocalWithInitialValueBlock([] {
        auto box = std::make_shared<FormatterBox>();
        box->formatter.setPattern("EEEE, MMMM d, yyyy");
        return fnd::Value(box);
    });
    // In the device locale in force, not the one of the thread's first title.
    auto& formatter = holder->get().objectAs<FormatterBox>()->formatter;
    formatter.setLocale(fnd::Locale::current());
    return formatter;
}

// Gives an empty string for an item without a header, so two such items compare as the same
// revision.
std::string revisionOf(const TQMItem& item) {
    return item.header() ? item.header()->valueForKey("revisionId").stringValue() : std::string();
}

// Just the text is uppercased, so the suffix must be passed in capitals already.
bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return fnd::text::uppercase(text.substr(text.size() - suffix.size())) == suffix;
}

// Checked sort terms with each column named by its table: the core's alias
// for a bare name, the term's own for "c.name" (a joined table's column).
std::string termsOfTables(const std::string& terms, const std::string& alias) {
    // With alias "t.", the terms "name DESC, c.age" become "t.name DESC, c.age": the first word of
    // the first term has no dot and gets the alias, the second names its table and stays.
    // Splitting at each comma relies on the terms having passed isCheckedSortTerms, which the
    // constructor checks first. An empty alias leaves bare names bare.
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const auto comma = terms.find(',', from);
        std::string term = terms.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        term.erase(0, term.find_first_not_of(' '));
        const bool named = term.substr(0, term.find(' ')).find('.') != std::string::npos;
        out += (out.empty() ? "" : ", ") + (named ? std::string() : alias) + term;
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

// A count of 3 gives "?, ?, ?". The count must equal the number of bound ids, and zero would give
// an empty list, which faultItems avoids by returning early when it has no stubs.
std::string placeholders(std::size_t count) {
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

}  // namespace

TQMSearchResultsDynamic::TQMSearchResultsDynamic(
    std::string selectCore, std::optional<std::string> tableAlias, bool containsWhere,
    std::vector<TQMSchemaFieldPtr> segmentedBy, std::string orderedBy, const std::string& type,
    bool faultBlocks, std::shared_ptr<TQMDataManager> dataManager, std::string itemWhere,
    const std::shared_ptr<TQMQueryFilter>& queryFilter)
    : selectCore_(std::move(selectCore)),
      alias_(tableAlias ? *tableAlias + "." : std::string()),
      segmentKeys_(std::move(segmentedBy)),
      orderCol_(std::move(orderedBy)),
      faultBlocks_(faultBlocks),
      manager_(std::move(dataManager)),
      itemWhere_(std::move(itemWhere)),
      items_(std::make_shared<fnd::Cache<std::string, ItemPtr>>()) {
    // Without a manager there is no schema either, which is why later uses of schema_ test it for
    // null.
    if (manager_) schema_ = manager_->itemSchemaByNameForItemType(type);
    // The sort terms are written into the statement: only column names with
    // an optional direction are.
    if (!orderCol_.empty() && !isCheckedSortTerms(orderCol_)) {
        // A refused sort does not stop the result: the terms are dropped and the rows come without
        // an order clause.
        TQLog("Refused to sort %@ by %@: not column names", type, orderCol_);
        orderCol_.clear();
    }
    if (!orderCol_.empty()) orderCol_ = termsOfTables(orderCol_, alias_);
    // Letter sections are the sort field's first letters: without a sort
    // field the rows are one section (not a statement that cannot run).
    if (orderCol_.empty() && !segmentKeys_.empty() && segmentKeys_.front() &&
        segmentKeys_.front()->name() == kSpecialLetterSegment)
        segmentKeys_.clear();
    // The cache lives and dies with this result.
    items_->onWillEvict(
        [this](const std::string& clientId, const ItemPtr&) { cacheWillEvictObject(clientId); });
    // This settles the core and tells whether it now has a WHERE. The item reads append their
    // client id condition to the same core, so where_ must be the word that continues it. Both
    // have to be set before initResults, which reads the stubs and then the first batch of items
    // on the constructing thread.
    bool hasWhere = updateSelectCoreWithQueryFilter(queryFilter, containsWhere, tableAlias);
    where_ = hasWhere ? "AND" : "WHERE";
    initResults();
}

std::shared_ptr<TQMSearchResultsDynamic> TQMSearchResultsDynamic::initWithResults(
    const Items&, TQMSchemaFieldPtr, std::shared_ptr<TQMDataManager>) {
    TQLog("For static search results use TQMSearchResultsStatic");
    return nullptr;
}

// Nothing needs undoing on eviction: the stub stays in the list, and the row is read again when it
// is next asked for.
void TQMSearchResultsDynamic::cacheWillEvictObject(const std::string&) const {}

// ---- SQL

bool TQMSearchResultsDynamic::updateSelectCoreWithQueryFilter(
    const std::shared_ptr<TQMQueryFilter>& queryFilter, bool containsWhere,
    const std::optional<std::string>& tableAlias) {
    // The core's own condition, as it stands: a declaration may be wrong.
    auto own = selectCoreWithItsWhereChecked(selectCore_, containsWhere, "dynamic results");
    // From here the checked core and its own finding about a WHERE replace what the caller
    // declared, since a wrong joining word would break the statements built on it.
    selectCore_ = std::move(own.core);
    containsWhere = own.hasWhere;
    takesConditions_ = own.takesConditions;
    if (!queryFilter || queryFilter->isEmpty()) return containsWhere;
    // This sets the alias on the caller's filter itself, as callers expect.
    queryFilter->setTableName(tableAlias.value_or(std::string()));
    std::string condition = queryFilter->toSql(schema_);
    if (!takesConditions_) {
        // The filtered rows cannot be selected: no read runs (initResults).
        filterRefused_ = true;
        // The condition is not added, so the WHERE state is that of the core alone. The flag makes
        // initResults report a failure instead of listing rows the filter should have excluded.
        return containsWhere;
    }
    selectCore_ += " " + std::string(containsWhere ? "AND" : "WHERE") + " " + condition;
    return true;
}

// Logs the reason each time it says no. The item reads then leave their statement empty, which
// they count as a failed read rather than as a missing row.
bool TQMSearchResultsDynamic::coreTakesConditions() const {
    if (takesConditions_) return true;
    TQLogWithFlag(kTQCLogFlagError, "dynamic results: %@", std::string(kCoreTakesNoConditionReason));
    return false;
}

// Cuts one trailing direction in either case, so "t.name desc" gives "t.name"; a column without a
// direction comes back as it is.
std::string TQMSearchResultsDynamic::extractColumnNameWithoutSortFlag(const std::string& column) {
    for (const char* flag : {" DESC", " ASC"}) {
        std::string suffix(flag);
        if (endsWithNoCase(column, suffix)) return column.substr(0, column.size() - suffix.size());
    }
    return column;
}

// Names the section columns section0, section1 and so on, in the order of the segment keys. For
// letter sections, "t.name DESC" gives "substr(t.name, 1, 1) as section0", while "t.letter,
// t.name" takes the first column whole and gives "t.letter as section0". Letter sections need a
// sort field; the constructor drops them when there is none.
std::string TQMSearchResultsDynamic::buildSectionClause() const {
    if (segmentKeys_.empty()) return {};
    if (segmentKeys_.front() && segmentKeys_.front()->name() == kSpecialLetterSegment) {
        auto comma = orderCol_.find(',');
        if (comma != std::string::npos) {
            return extractColumnNameWithoutSortFlag(orderCol_.substr(0, comma)) + " as section0";
        }
        return "substr(" + extractColumnNameWithoutSortFlag(orderCol_) + ", 1, 1) as section0";
    }
    std::string clause;
    for (std::size_t i = 0; i < segmentKeys_.size(); ++i) {
        if (i > 0) clause += ", ";
        clause += alias_ + sqlIdent(segmentKeys_[i]->name()) + " as section" + std::to_string(i);
    }
    return clause;
}

std::string TQMSearchResultsDynamic::buildOrderByClause() const {
    if (orderCol_.empty()) return {};
    bool letter = !segmentKeys_.empty() && segmentKeys_.front() &&
                  segmentKeys_.front()->name() == kSpecialLetterSegment;
    // Date columns order by the number they hold.
    const auto local = [this](const std::string& terms) { return schema_ ? schema_->localOrderBy(terms) : terms; };
    // Letter sections need no term of their own: sorting by the field already brings its first
    // letters together.
    if (segmentKeys_.empty() || letter) return "order by " + local(orderCol_);
    std::string clause = " order by";
    for (const auto& field : segmentKeys_) {
        std::string column = alias_ + sqlIdent(field->name());
        if (field->isDimension()) {
            // Sorts by the dimension's own sortOrder instead of the text of its path, so sections
            // follow the order the dimension defines.
            clause += " (select d.sortOrder from _dimension_Dimension d where d.path = " + column + "),";
        } else {
            clause += " " + local(column) + ",";
        }
    }
    // Each segment term above ends in a comma, so sort terms must follow; the case without them
    // has returned at the top.
    clause += " " + local(orderCol_);
    return manager_ ? manager_->populateCommunityNameForSQLStatement(clause) : clause;
}

// ---- the stub query

void TQMSearchResultsDynamic::initResults() {
    stubs_.clear();
    sections_.clear();
    sectionCounts_.clear();
    const std::string limit = std::to_string(getDynamicLimit());
    std::string sql;
    if (!segmentKeys_.empty()) {
        // Reads no more than the client id and the section values, so a long list costs little
        // until its rows are asked for.
        sql = "select " + alias_ + "h_clientId as h_clientId, " + buildSectionClause() + " " + selectCore_ +
              " " + buildOrderByClause() + " limit " + limit;
    } else {
        sql = "select " + alias_ + "h_clientId as h_clientId " + selectCore_ + " " + buildOrderByClause() +
              " limit " + limit;
    }
    // No statement runs for a refused filter; coreTakesConditions is called here for its log line.
    if (filterRefused_) {
        coreTakesConditions();
        readFailed_ = true;
    } else if (manager_) {
        stubQuery_ = manager_->populateCommunityNameForSQLStatement(sql);
        // The rows arrive during this call, in statement order, so the stub list and the section
        // counts are complete when it returns. A false result means the rows seen so far may be
        // only part of the list.
        readFailed_ = !manager_->executeSearchSynchronous(stubQuery_, [this](const fnd::Dictionary& row) {
            auto stub = std::make_shared<TQMResultStub>(row, segmentKeys_);
            if (!segmentKeys_.empty()) {
                auto values = stub->sections();
                // A section is a run of neighbouring rows with equal values, compared with the
                // last section alone. Rows valued A, A, B, A would make three sections of 2, 1 and
                // 1, so the statement's order must keep equal values together.
                if (sections_.empty() || sections_.back() != values) {
                    sections_.push_back(std::move(values));
                    sectionCounts_.push_back(0);
                }
                ++sectionCounts_.back();
            }
            stubs_.push_back(std::move(stub));
        });
    }
    if (readFailed_) {
        // A list cut short or empty is no answer.
        stubs_.clear();
        sections_.clear();
        sectionCounts_.clear();
        sectionIndex_.clear();
        // When the constructor calls this, no delegate can have been set yet. readFailed_ stays
        // true, and distinctValuesForField then answers none as well.
        deliverFetchError(readFailure("rows"));
        return;
    }
    // Without segment keys there is one section even when no row was found; with segment keys an
    // empty result has no sections.
    if (segmentKeys_.empty()) {
        sections_.emplace_back();
        sectionCounts_.push_back(static_cast<std::int64_t>(stubs_.size()));
    }
    if (stubs_.size() == static_cast<std::size_t>(getDynamicLimit())) {
        TQLog("dynamic results stop at %d rows", getDynamicLimit());
    }
    // Holds the flat index at which each section starts: counts 3, 2 and 4 give 0, 3 and 5. The
    // row lookups and indexForItem depend on these starts staying in step with sectionCounts_.
    sectionIndex_.assign(sectionCounts_.size(), 0);
    for (std::size_t i = 1; i < sectionCounts_.size(); ++i)
        sectionIndex_[i] = sectionIndex_[i - 1] + sectionCounts_[i - 1];
    // Rows 1 to 100 are read now; row 0 when it is first asked for.
    asyncItemRequestedForIndex(1, 0);
}

// ---- shape

std::int64_t TQMSearchResultsDynamic::numberOfSections() const {
    return static_cast<std::int64_t>(sections_.size());
}

std::int64_t TQMSearchResultsDynamic::count() const {
    return static_cast<std::int64_t>(stubs_.size());
}

bool TQMSearchResultsDynamic::isEmpty() const {
    return stubs_.empty();
}

TQMSchemaFieldPtr TQMSearchResultsDynamic::firstSegmentKey() const {
    return segmentKeys_.empty() ? nullptr : segmentKeys_.front();
}

std::int64_t TQMSearchResultsDynamic::numberOfRowsInSection(std::int64_t section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return sectionCounts_[static_cast<std::size_t>(section)];
}

// A string with a slash is tried as a dimension path and shown by the dimension's text when one is
// found, else as it stands. Nil and null give an empty string; a kind of value not handled here
// gives none.
std::optional<std::string> TQMSearchResultsDynamic::sectionValToString(const fnd::Value& value) {
    if (value.isNilOrNull()) return std::string();
    if (value.isString()) {
        const std::string& text = value.string();
        if (text.find('/') != std::string::npos) {
            if (auto dimension = TQMDimension::dimensionForPath(text)) return dimension->stringValue();
        }
        return text;
    }
    if (auto dimension = value.objectAs<TQMDimension>()) return dimension->stringValue();
    if (value.isNumber()) return value.stringValue();
    if (value.isDate()) return sectionDateFormatter().format(value.date());
    return std::nullopt;
}

// Joins the section's values with spaces and adds its row count: "Open" and "High" over 12 rows
// give "Open High (12)". Without segment keys, or for a section out of range, there is no title.
std::optional<std::string> TQMSearchResultsDynamic::titleForHeaderInSection(std::int64_t section) const {
    if (segmentKeys_.empty()) return std::nullopt;
    if (section < 0 || section >= numberOfSections()) return std::nullopt;
    const auto& values = sections_[static_cast<std::size_t>(section)];
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i >= 1) text += " ";
        const fnd::Value& value = values[i];
        // Numbers and the null marker add nothing to a title.
        if (value.isString() || value.isDate() || value.objectAs<TQMDimension>()) {
            text += sectionValToString(value).value_or(std::string());
        }
    }
    return text + " (" + std::to_string(numberOfRowsInSection(section)) + ")";
}

// ---- rows

std::int64_t TQMSearchResultsDynamic::rawIndexForIndexPath(const fnd::IndexPath& path) const {
    if (path.section() >= sectionIndex_.size()) return -1;
    return sectionIndex_[static_cast<std::size_t>(path.section())] + static_cast<std::int64_t>(path.row());
}

TQMSearchResultsDynamic::StubPtr TQMSearchResultsDynamic::stubForRowAtIndexPath(
    const fnd::IndexPath& path) const {
    if (path.section() >= sectionIndex_.size()) return nullptr;
    std::int64_t raw = rawIndexForIndexPath(path);
    if (raw < 0 || static_cast<std::size_t>(raw) >= stubs_.size()) return nullptr;
    return stubs_[static_cast<std::size_t>(raw)];
}

bool TQMSearchResultsDynamic::isCachedRow(std::size_t rawIndex) const {
    return rawIndex < stubs_.size() && items_->get(stubs_[rawIndex]->clientId()).has_value();
}

ItemPtr TQMSearchResultsDynamic::objectForRowAtIndexPath(const fnd::IndexPath& path) {
    return itemForRowAtIndexPath(path);
}

ItemPtr TQMSearchResultsDynamic::itemForRowAtIndexPath(const fnd::IndexPath& path) {
    StubPtr stub = stubForRowAtIndexPath(path);
    if (!stub) return nullptr;
    std::string clientId = stub->clientId();
    ItemPtr item = items_->get(clientId).value_or(nullptr);
    // A row not in the cache is read on the caller's thread, so this can block. None comes back
    // when the read failed or the store no longer has the row; missingRowLeftTheStore tells the
    // two apart.
    if (!item) {
        item = faultItem(*stub);
        TQLog("sync fetch for index %@", path.description());
        if (item) items_->set(clientId, item);
    }
    std::int64_t raw = rawIndexForIndexPath(path);
    // Asked for after the item is cached, so the batch passes over this row. The previous index
    // serves just to tell which way the reader is moving.
    itemRequestedForIndex(raw, prevRequestedIndex_.load());
    prevRequestedIndex_.store(raw);
    return item;
}

void TQMSearchResultsDynamic::itemRequestedForIndex(std::int64_t index, std::int64_t prevIndex) {
    // The same row asked for twice shows no direction, so nothing is read ahead.
    if (index == prevIndex) return;
    // Held weakly so that a queued read does not keep a dropped result alive; once it starts, the
    // locked pointer holds the result until the read ends.
    std::weak_ptr<TQMSearchResults> weak = weak_from_this();
    fnd::DispatchQueue::global()->async([weak, index, prevIndex] {
        auto self = std::static_pointer_cast<TQMSearchResultsDynamic>(weak.lock());
        if (self) self->asyncItemRequestedForIndex(index, prevIndex);
    });
}

void TQMSearchResultsDynamic::asyncItemRequestedForIndex(std::int64_t index, std::int64_t prevIndex) {
    std::vector<StubPtr> batch;
    const auto total = static_cast<std::int64_t>(stubs_.size());
    auto consider = [&](std::int64_t k) {
        const StubPtr& stub = stubs_[static_cast<std::size_t>(k)];
        // Passes over rows already in the cache and rows another batch is reading now.
        if (!stub->backgroundFetched() && !items_->get(stub->clientId())) batch.push_back(stub);
    };
    if (index > prevIndex) {
        for (std::int64_t k = std::max<std::int64_t>(index, 0); k < total && k < index + kBatchWindow; ++k)
            consider(k);
    } else if (index < prevIndex && index >= 0) {
        for (std::int64_t k = std::min(index, total - 1); k >= 0 && k >= index - kBatchWindow; --k)
            consider(k);
    }
    if (batch.empty()) return;
    // A small batch waits for a later request to gather a fuller one, unless
    // the rows are near their end.
    if (batch.size() <= kSmallBatch && index + kBatchWindow < total) return;
    // Marked before the read so that an overlapping request leaves these rows out. faultItems
    // clears the marks when it is done, whether the read succeeded or not.
    for (const auto& stub : batch) stub->setBackgroundFetched(true);
    faultItems(batch);
}

void TQMSearchResultsDynamic::noteRowRead(const std::vector<const TQMResultStub*>& stubs, bool ok) const {
    // The stubs of one read share its outcome. A row that a successful read did not return is
    // therefore not marked as failed, which is how missingRowLeftTheStore knows it is gone.
    for (const auto* stub : stubs) stub->setReadFailed(!ok);
    // Exchanging the flag in one step lets a single reader see the change from failed to good, so
    // a recovery is reported once even when several threads read.
    const bool failedBefore = lastReadFailed_.exchange(!ok);
    if (ok) {
        if (failedBefore) const_cast<TQMSearchResultsDynamic*>(this)->reportReadRecovered();
        return;
    }
    TQLogWithFlag(kTQCLogFlagError, "dynamic results: %d rows of %@ could not be read",
                  static_cast<int>(stubs.size()), schema_ ? schema_->type() : std::string());
    // The failure belongs to the set, whichever reader's read met it.
    const_cast<TQMSearchResultsDynamic*>(this)->deliverFetchError(readFailure("rows"));
}

// Answers from the outcome of the row's last read, so it is meant to be asked after reading the
// row gave none. True lets a walk go on past the row; false makes it stop there, since the row may
// still exist. A path outside the list counts as gone.
bool TQMSearchResultsDynamic::missingRowLeftTheStore(const fnd::IndexPath& path) const {
    const StubPtr stub = stubForRowAtIndexPath(path);
    return !stub || !stub->readFailed();
}

bool TQMSearchResultsDynamic::faultItems(const std::vector<StubPtr>& stubs) const {
    // Nothing to read, or no store to read from, counts as success, so items() does not take it
    // for a failure.
    if (stubs.empty() || !manager_) return true;
    if (stubs.size() >= kLargeFault) {
        TQLog("why would you ever ask me to fault %d items at once?", static_cast<int>(stubs.size()));
    }
    // Client ids come from server data: they are bound, never written into the SQL.
    fnd::Array ids;
    ids.reserve(stubs.size());
    for (const auto& stub : stubs) ids.emplace_back(stub->clientId());
    std::string sql;
    if (!itemWhere_.empty()) {
        // With an item condition the rows come straight from the schema's table; otherwise the id
        // condition is appended to the core, joined by where_.
        sql = "select * from " + (schema_ ? schema_->tableName() : std::string()) + " where " + itemWhere_ +
              " and h_clientId in (" + placeholders(stubs.size()) + ")";
    } else if (coreTakesConditions()) {
        sql = "select " + alias_ + "* " + selectCore_ + " " + where_ + " " + alias_ + "h_clientId in (" +
              placeholders(stubs.size()) + ")";
    }
    Items read;
    const bool ok = !sql.empty() && manager_->executeItemSearchSynchronous(sql, ids, schema_, [&read](const ItemPtr& item) {
        // An item without a header has no client id to be cached under, so it is dropped.
        if (item && item->header()) read.push_back(item);
    });
    // Block fields are filled before the items are published in the cache,
    // so a reader never sees an item that is still being filled.
    if (faultBlocks_ && schema_ && !read.empty()) {
        fnd::Array values;
        for (const auto& item : read) values.emplace_back(item);
        manager_->faultBlocksForItems(
            values, schema_->extendsType().empty() ? schema_->type() : schema_->extendsType(), nullptr);
    }
    for (const auto& item : read) items_->set(item->header()->clientId(), item);
    // A stub whose item did not come back can be asked for again.
    std::vector<const TQMResultStub*> asked;
    asked.reserve(stubs.size());
    for (const auto& stub : stubs) {
        stub->setBackgroundFetched(false);
        asked.push_back(stub.get());
    }
    noteRowRead(asked, ok);
    return ok;
}

// Reads one row and leaves caching to the caller. An empty statement counts as a failed read; a
// read that succeeds without finding the row gives none but no failure.
ItemPtr TQMSearchResultsDynamic::faultItem(const TQMResultStub& stub) const {
    if (!manager_) return nullptr;
    std::string sql;
    if (!itemWhere_.empty()) {
        sql = "select * from " + (schema_ ? schema_->tableName() : std::string()) +
              " where h_clientId = ? and " + itemWhere_;
    } else if (coreTakesConditions()) {
        sql = "select " + alias_ + "* " + selectCore_ + " " + where_ + " " + alias_ + "h_clientId = ?";
    }
    std::string clientId = stub.clientId();
    ItemPtr found;
    const bool ok = !sql.empty() && manager_->executeItemSearchSynchronous(
        sql, fnd::Array{fnd::Value(clientId)}, schema_, [&](const ItemPtr& item) {
            // Takes the first item whose client id matches exactly and ignores further rows.
            if (!found && item && item->header() && item->header()->clientId() == clientId) found = item;
        });
    noteRowRead({&stub}, ok);
    return found;
}

// Reads the rows not yet cached in one blocking statement. Rows that have left the store are
// skipped, so the list can be shorter than count().
Items TQMSearchResultsDynamic::items() const {
    Items out;
    std::vector<StubPtr> missing;
    for (const auto& stub : stubs_) {
        if (auto item = items_->get(stub->clientId()); item && *item)
            out.push_back(*item);
        else
            missing.push_back(stub);
    }
    // A list missing the rows a failed read did not bring is no answer.
    if (!faultItems(missing)) return {};
    for (const auto& stub : missing) {
        if (auto item = items_->get(stub->clientId()); item && *item) out.push_back(*item);
    }
    return out;
}

std::optional<fnd::IndexPath> TQMSearchResultsDynamic::indexForItem(const TQMItem& item) const {
    auto stub =
        std::find_if(stubs_.begin(), stubs_.end(), [&](const StubPtr& s) { return s->isStubForItem(item); });
    if (stub == stubs_.end()) return std::nullopt;
    // The section is the last one starting at or before the flat index: with starts 0, 3 and 5,
    // index 4 falls in section 1 as row 1. A stub was found, so there is at least one section.
    auto raw = static_cast<std::int64_t>(stub - stubs_.begin());
    std::size_t section = 0;
    for (std::size_t s = 0; s < sectionIndex_.size(); ++s) {
        if (sectionIndex_[s] <= raw) section = s;
    }
    return fnd::IndexPath{section, static_cast<std::uint64_t>(raw - sectionIndex_[section])};
}

std::optional<fnd::IndexPath> TQMSearchResultsDynamic::indexForItem(const TQMItem& item, const std::string&,
                                                                    const std::string&) const {
    TQLog("only supported for standard item equality");
    return indexForItem(item);
}

// Asks the store afresh with the filtered core and without the row limit, so it can list values of
// rows past the end of the stub list. None means the values could not be read, an empty array that
// there are none.
std::optional<fnd::Array> TQMSearchResultsDynamic::distinctValuesForField(const std::string& key) const {
    if (!manager_ || readFailed_) return std::nullopt;
    fnd::Array out;
    TQMSchemaFieldPtr field = schema_ ? schema_->schemaFieldForField(key) : nullptr;
    bool dimension = field && field->isDimension();
    const std::string column = sqlIdent(key);
    std::string sql =
        "select distinct " + column + " " + selectCore_ + " " + (dimension ? "" : "order by " + column);
    const bool ok = manager_->executeSearchSynchronous(
        manager_->populateCommunityNameForSQLStatement(sql), [&](const fnd::Dictionary& row) {
            auto value = row.find(key);
            if (value == row.end()) return;
            if (dimension) {
                // Paths without a known dimension are left out, so the sort below can use each
                // entry as a dimension without a null check.
                if (auto member = TQMDimension::dimensionForPath(value->second.string()))
                    out.emplace_back(member);
            } else if (!value->second.isNil()) {
                out.push_back(value->second);
            }
        });
    if (!ok) {
        TQLogWithFlag(kTQCLogFlagError, "dynamic results: the values of %@ could not be read", key);
        return std::nullopt;
    }
    if (dimension) {
        // Dimensions are ordered here by their own sort order, which is why their statement has no
        // order clause.
        std::stable_sort(out.begin(), out.end(), [](const fnd::Value& a, const fnd::Value& b) {
            return a.objectAs<TQMDimension>()->sortOrderCompare(*b.objectAs<TQMDimension>()) < 0;
        });
    }
    return out;
}

// Compares revisions when the cache holds the row. Otherwise a matching client id is enough, as no
// read is made to find the listed revision.
bool TQMSearchResultsDynamic::containsExactItem(const TQMItem& item) const {
    if (!item.header()) return false;
    const std::string clientId = item.header()->clientId();
    auto stub = std::find_if(stubs_.begin(), stubs_.end(),
                             [&](const StubPtr& s) { return s->clientId() == clientId; });
    if (stub == stubs_.end()) return false;
    auto cached = items_->get(clientId);
    if (cached && *cached) return revisionOf(**cached) == revisionOf(item);
    return true;
}

// ---- unsupported

void TQMSearchResultsDynamic::mergeWith(const TQMSearchResults& other, std::shared_ptr<TQMDataManager>) {
    // The check affects just what is logged; this result stays as it was whether or not the other
    // one matches.
    auto dynamic = dynamic_cast<const TQMSearchResultsDynamic*>(&other);
    if (!dynamic || (!orderCol_.empty() && !dynamic->orderCol_.empty() && orderCol_ != dynamic->orderCol_)) {
        TQLog("can only merge with another dynamic search results with same segmentation and ordering");
    }
    TQLog("unsupported operation");
}

void TQMSearchResultsDynamic::mergeResultSegmentedByType(const Items&) {
    TQLog("For static search results use TQMSearchResultsStatic");
}

void TQMSearchResultsDynamic::mergeResults(const Items&, TQMSchemaFieldPtr, std::shared_ptr<TQMDataManager>) {
    TQLog("unsupported operation");
}

std::optional<Items> TQMSearchResultsDynamic::itemsInSection(std::int64_t) const {
    TQLog("unsupported operation");
    return std::nullopt;
}

void TQMSearchResultsDynamic::removeObjectAtIndexPath(const fnd::IndexPath&) {
    TQLog("unsupported operation");
}

bool TQMSearchResultsDynamic::updateResultsWithItems(const Items&) {
    TQLog("unsupported operation");
    return true;
}

}  // namespace tq::results
