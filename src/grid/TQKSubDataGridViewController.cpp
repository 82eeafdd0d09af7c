/*
 * Fills a sub-grid with rows: it reads the grid's definition from the store, sets up the grid
 * view, then fetches through either a Function item or a query. Control runs from load to
 * setupDataGrid to fetchData, and the fetched result then passes through collectResults, which
 * turns it into one static section of at most kRowLimit rows. Early rows may be shown while the
 * rest is still being read. Work on the store's queue returns to the main queue before it touches
 * the controller, and two counters keep late answers from replacing newer ones. Taps on headers
 * and cells come back in at the end: a header tap changes the sort and fetches again, a cell tap
 * runs the configured action.
 */
#include "grid/TQKSubDataGridViewController.h"

#include <atomic>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "grid/TQKColumnSort.h"
#include "grid/TQKDataGridDefinition.h"
#include "grid/TQKNewDataGridView.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMDataManagerSearchAsync.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "ui/View.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/TQKSimpleTextViewController.h"
#include "uikit/TQKStyleManager.h"
#include "zelmore/TQKEndpoint.h"

namespace tq {

namespace {

constexpr unsigned kSubGridEquals = 8;
// The server's SQL dialect, which the query fetch marks its filters with.
constexpr unsigned kSubGridServerDialect = 1;
constexpr double kSubGridPopUpWidth = 475;
constexpr double kSubGridPopUpHeight = 375;

// A value that is not a string, such as nil or a number, reads as empty, which the callers treat
// as "not configured".
std::string subGridText(const fnd::Value& value) { return value.isString() ? value.string() : std::string(); }

}  // namespace

TQKSubDataGridViewController::TQKSubDataGridViewController() = default;

TQKSubDataGridViewController::~TQKSubDataGridViewController() = default;

// Pending blocks hold this weak pointer, so a slow fetch does not keep the controller alive. It
// relies on shared_from_this, so the controller must already be owned by a shared_ptr when this is
// called; a constructor is too early.
std::weak_ptr<TQKSubDataGridViewController> TQKSubDataGridViewController::weakSelf() {
    return std::dynamic_pointer_cast<TQKSubDataGridViewController>(shared_from_this());
}

// The shared store service is preferred when it is a TQMDataManager, otherwise the manager's own
// shared instance is used. Callers still test the result for null.
std::shared_ptr<TQMDataManager> TQKSubDataGridViewController::store() const {
    if (auto store = std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared())) return store;
    return TQMDataManager::sharedInstance();
}

// The endpoint may be configured as a plain string or as a dictionary with a string under "url";
// any other shape gives none.
std::optional<std::string> TQKSubDataGridViewController::rdsUrl() const {
    const fnd::Value endpoint = TQKEndpoint::endPointForName("salesHistoryReport");
    if (endpoint.isString()) return endpoint.string();
    if (endpoint.isDictionary() && endpoint["url"].isString()) return endpoint["url"].string();
    return std::nullopt;
}

// Returns a copy made under the lock, so the caller holds no reference into a string that a setter
// on another thread may replace.
std::string TQKSubDataGridViewController::parentGridRelation() const {
    std::lock_guard<std::mutex> lock(parentGridMutex_);
    return parentGridRelation_;
}

void TQKSubDataGridViewController::setParentGridRelation(std::string relation) {
    std::lock_guard<std::mutex> lock(parentGridMutex_);
    parentGridRelation_ = std::move(relation);
}

std::string TQKSubDataGridViewController::parentGridFunctionId() const {
    std::lock_guard<std::mutex> lock(parentGridMutex_);
    return parentGridFunctionId_;
}

void TQKSubDataGridViewController::setParentGridFunctionId(std::string id) {
    std::lock_guard<std::mutex> lock(parentGridMutex_);
    parentGridFunctionId_ = std::move(id);
}

// ---- Loading ------------------------------------------------------------------------------

void TQKSubDataGridViewController::sizeToFit() {
    if (!dataGridView_) return;
    dataGridView_->sizeToFit();
    const fnd::Rect grid = dataGridView_->frame();
    // The view's height includes the space above the grid: a grid at y 40 with height 200 gives a
    // view 240 high. The grid must be sized first, since its new frame is what is read here.
    view()->setFrame(fnd::Rect(0, 0, grid.size.width, grid.origin.y + grid.size.height));
}

// Looks up the definition on the store's queue and continues on the main queue. The completion
// hears false when there is no store or no definition; otherwise it is passed on through
// setupDataGrid to the fetch. If the controller is destroyed in the meantime, the completion is
// not called.
void TQKSubDataGridViewController::load(Completion completion) {
    if (dataGridView_) dataGridView_->setShowLastRowSpinner(true);
    auto dataManager = store();
    if (!dataManager) {
        if (completion) completion(false);
        return;
    }
    auto weak = weakSelf();
    // The id and the wanted type are copied before the hop, so the background block does not read
    // members that may change on the main queue.
    const std::string defId = dataGridDefId_;
    const std::shared_ptr<TQMDimension> wanted = functionType_;
    auto main = fnd::DispatchQueue::main();
    dataManager->executeAsynch([weak, dataManager, defId, wanted, main, completion] {
        const fnd::Array found = dataManager->allItemsOfType(
            TQKDataGridDefinition::kType,
            TQMQueryFilter::queryFilterAndFilters(
                {TQMFilter::filterWithField("dataGridDefId", fnd::Value(defId), kSubGridEquals)}),
            {}, nullptr, true);
        // When several definitions share the id, the first one found is used.
        const TQMItemPtr definition = found.empty() ? nullptr : found.front().objectAs<TQMItem>();
        TQMItemPtr chosen;
        // A function is chosen by type only when the host has set one. Otherwise functionId_ keeps
        // its value and applyFunctionIdRules may fill it later.
        if (definition && wanted)
            chosen = TQKDataGridDefinition::chooseFunction(
                TQKDataGridDefinition::functionItems(*dataManager, TQKDataGridDefinition::functionIds(*definition)),
                *wanted);
        // The definition and the function id change on the main queue only.
        main->async([weak, definition, chosen, completion] {
            auto self = weak.lock();
            if (!self) return;
            // Assigned before the null test, so a failed lookup also drops the definition held
            // from an earlier load.
            self->dataGridDef_ = definition;
            if (!definition) {
                TQLogWithFlag(16, "Sub-grid: no DataGridDef with dataGridDefId %@", self->dataGridDefId_);
                if (completion) completion(false);
                return;
            }
            // Must come before setupDataGrid, whose fetch reads functionId_. An id set here takes
            // precedence over the definition's own "functionId", which is used only when the
            // member is empty.
            if (chosen) self->functionId_ = TQKDataGridDefinition::functionIdOf(*chosen);
            self->setupDataGrid(completion);
        });
    });
}

// Styles and places the grid when there is one, then starts the fetch. Without a grid view the
// rows are still fetched and held.
void TQKSubDataGridViewController::setupDataGrid(Completion completion) {
    if (!dataGridDef_) {
        if (completion) completion(false);
        return;
    }
    auto& container = *view();
    if (auto grid = dataGridView_) {
        grid->setDelegate(weakSelf());
        const std::int32_t locked = dataGridDef_->valueForKey("lockedColumns").intValue();
        // A negative count is raised to zero before the unsigned cast: -1 locks no columns, while
        // 2 locks the range starting at 0 with length 2.
        grid->setLockedColumns(fnd::Range{0, static_cast<std::uint64_t>(locked > 0 ? locked : 0)});
        grid->setCellEdgeInsets(fnd::EdgeInsets{0, 10, 0, 10});
        grid->setHeaderBackgroundColor(TQKStyleManager::colorForKey("defaultModalHeaderColor", gfx::Color::white(0)));
        grid->setHeaderTextColor(gfx::Color::white(1));
        grid->setCellBorderColor(gfx::Color::white(2.0 / 3.0));
        grid->setLockedSeparatorColor(gfx::Color::white(1));
        grid->setIsMultiSelectEnabled(false);
        grid->setHighlightBackgroundColor(gfx::Color::rgba(0, 0, 150.0 / 255.0, 1));
        const fnd::Value createOptions = dataGridDef_->valueForKey("createOptions");
        const fnd::Value createAction = dataGridDef_->valueForKey("createAction");
        // Creation is offered when createOptions has a value, or when createAction has one other
        // than the string "none". With no options and "none" as the action this is false, and the
        // grid fills the whole container.
        const bool offersCreate = !createOptions.isNilOrNull() ||
                                  (!createAction.isNilOrNull() && !(createAction.isString() && createAction.string() == "none"));
        auto placeholder = gridPlaceholderView();
        // The placeholder's frame is taken only when creation is offered, which leaves the rest of
        // the container free. In either case the placeholder is hidden once the grid has been
        // added.
        if (offersCreate && placeholder) grid->setFrame(placeholder->frame());
        else grid->setFrame(container.bounds());
        container.addSubview(grid);
        if (placeholder) placeholder->setHidden(true);
        grid->setDelegate(weakSelf());
        container.setBackgroundColor(grid->headerBackgroundColor());
    }
    fetchData(std::move(completion));
}

// Settles which function feeds the grid, weakest source first: the definition's "functionId" fills
// an empty member, then the parent grid's id, if any, replaces whatever is there. With an empty
// member, "f1" in the definition and "f2" from the parent, the result is "f2"; without a parent id
// it is "f1".
void TQKSubDataGridViewController::applyFunctionIdRules() {
    if (functionId_.empty() && dataGridDef_) functionId_ = subGridText(dataGridDef_->valueForKey("functionId"));
    if (std::string parent = parentGridFunctionId(); !parent.empty()) functionId_ = std::move(parent);
}

// Gathers the sort and the filters, picks the function or the query route, and wires the answer
// through collectResults to the display. Without a definition it returns and the completion is not
// called.
void TQKSubDataGridViewController::fetchData(Completion completion) {
    if (!dataGridDef_) return;
    const auto& definition = *dataGridDef_;
    const fnd::Array columnList = columns();
    const std::string relation = subGridText(definition.valueForKey("relation"));
    // Must run before the tests of functionId_ below, which decide both whether parent clauses are
    // added and which route is taken.
    applyFunctionIdRules();
    const std::shared_ptr<TQMQueryFilter> base = TQKDataGridDefinition::baseFilter(definition, item_);

    // The sort: the grid's state, else the first column ascending; an empty
    // column list sorts by nothing.
    std::string sortField;
    bool ascending = true;
    if (dataGridView_ && !columnList.empty()) {
        auto sort = dataGridView_->columnSort();
        // A missing or empty label counts as no sort. The default is written back to the grid, so
        // that a later header tap compares with the order actually in use.
        if (!sort || !sort->label() || sort->label()->empty()) {
            sort = TQKColumnSort::sortWithLabel(TQKDataGridDefinition::defaultSortLabel(columnList), true);
            dataGridView_->setColumnSort(sort);
        }
        // The sort state holds the label the user sees; the fetch needs the field behind it, which
        // is looked up in the column entries.
        sortField = TQKDataGridDefinition::sortFieldForLabel(columnList, sort->label().value_or(""), false);
        ascending = sort->ascending();
    }

    // A new filter object collects the parts, so the parent clauses added below are not appended
    // to filter_ or search_ and do not pile up from one fetch to the next.
    auto fetchFilter = TQMQueryFilter::queryFilter();
    if (base) fetchFilter->mergeWith(base);
    if (filter_) fetchFilter->mergeWith(filter_);
    if (search_) fetchFilter->mergeWith(search_);

    if (relation.empty() && functionId_.empty()) {
        // The block items of the host item's block field.
        const std::string field = section_ ? subGridText(section_->valueForKey("field")) : std::string();
        // Without a field name or a host item there is no parent to match. That counts as success
        // with nothing to fetch, and the rows already held stay.
        if (field.empty() || !item_) {
            if (completion) completion(true);
            return;
        }
        // The base item's ids, read without copying the host and its blocks.
        const auto hostBase = item_->baseItemHeader();
        // The parent is identified by its client id for local queries and by its id for the
        // server, so this choice must agree with the store that fetchDataQuery goes to.
        const std::string parentId = performLocalQueries_ ? hostBase->clientId() : hostBase->id();
        // The schema's inherited type is preferred to the item's own type, which is used only when
        // the item has no schema.
        const std::string parentType = item_->itemSchema() ? item_->itemSchema()->inhereitedType()
                                                           : item_->header()->type();
        fetchFilter->addClauseWithFilters(
            {TQMFilter::filterWithField("parent_id", fnd::Value(parentId), kSubGridEquals)});
        fetchFilter->addClauseWithFilters(
            {TQMFilter::filterWithField("parent_type", fnd::Value(parentType), kSubGridEquals)});
        fetchFilter->addClauseWithFilters(
            {TQMFilter::filterWithField("parent_fieldName", fnd::Value(field), kSubGridEquals)});
        if (performLocalQueries_) askForBlockRowsIndex(columnList);
    }

    auto weak = weakSelf();
    // A function id wins over a relation: when both are configured, the function runs.
    const FetchKind kind = functionId_.empty() ? FetchKind::Query : FetchKind::Function;
    // Overlapping fetches (a re-sort while the last one still runs) may
    // answer in any order: only the newest one's rows are shown.
    const std::uint64_t generation = ++fetchGeneration_;
    // True only while the controller lives and no later fetch has begun. If fetch 4 is running and
    // a re-sort starts fetch 5, the answer of 4 finds the counter at 5 and is dropped, and its
    // completion is not called.
    auto current = [generation](const std::shared_ptr<TQKSubDataGridViewController>& self) {
        return self && self->fetchGeneration_ == generation;
    };
    auto show = [weak, kind, completion, current](const ResultsPtr& fetched) {
        auto self = weak.lock();
        if (!current(self)) return;
        // Collecting takes time, so the check is made again in both callbacks below: a fetch that
        // was the newest when its result arrived may be outdated by the time its rows are
        // complete.
        self->collectResults(
            fetched,
            [weak, kind, completion, current](const ResultsPtr& collected) {
                if (auto self = weak.lock(); current(self)) self->showFetched(kind, collected, completion);
            },
            [weak, current](const ResultsPtr& firstRows) {
                if (auto self = weak.lock(); current(self)) self->showFirstRows(firstRows);
            });
    };
    if (kind == FetchKind::Function)
        fetchDataFunction(fetchFilter, sortField, ascending, show);
    else
        fetchDataQuery(fetchFilter, sortField, ascending, show);
}

// Asks the store for an index that suits the block rows query in its default order. It does
// nothing when the item type has no schema or when blockRowsIndex returns none.
void TQKSubDataGridViewController::askForBlockRowsIndex(const fnd::Array& columnList) {
    auto dataManager = store();
    if (!dataManager || !dataGridDef_) return;
    // Only the default order: an index for every column a user once sorted
    // by would slow every write of the block rows.
    const std::string sortField = TQKDataGridDefinition::sortFieldForLabel(
        columnList, TQKDataGridDefinition::defaultSortLabel(columnList).value_or(""), false);
    const std::string itemType = subGridText(dataGridDef_->valueForKey("itemType"));
    const auto schema = dataManager->itemSchemaByNameForItemType(itemType);
    auto index = schema ? TQKDataGridDefinition::blockRowsIndex(*schema, sortField) : nullptr;
    if (!index) return;
    // The store makes it at once after the first download (once: it
    // remembers what it was asked), else with its other indexes after it.
    dataManager->executeAsynch([dataManager, index] { dataManager->addIndexToBeCreatedLater(index); });
}

// Runs the Function item on the store's queue and hands its result to the completion on the main
// queue. The runner also gets the row limit, the sort and the filter.
void TQKSubDataGridViewController::fetchDataFunction(const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                     const std::string& orderBy, bool ascending,
                                                     ResultsCompletion completion) {
    applyFunctionIdRules();
    auto dataManager = store();
    if (!dataManager) return;
    // The host item is set on a context made for this run, based on the gadget's context when
    // there is one, so the gadget's own context is not given this item.
    auto gadgetContext = TQCGadgetController::sharedInstance()->context();
    auto context = gadgetContext ? TQMContext::initWithContext(*gadgetContext) : TQMContext::context();
    context->setItem(item_);
    // Copied because functionId_ may change on the main queue while the block below is waiting or
    // running.
    const std::string id = functionId_;
    auto main = fnd::DispatchQueue::main();
    dataManager->executeAsynch([dataManager, id, orderBy, ascending, queryFilter, context, main, completion] {
        const auto found = TQKDataGridDefinition::functionItems(*dataManager, {id});
        if (found.empty()) {
            // No such function: nothing changes and the caller is not called back.
            TQLogWithFlag(16, "Sub-grid: no Function item %@", id);
            return;
        }
        TQKDataGridDefinition::functionRunner()->runFunctionItem(
            found.front(), kRowLimit, orderBy, ascending, queryFilter, false,
            [main, completion](const TQMFunction::Results& answer) {
                // An answer that is not a TQMSearchResults becomes null here, which collectResults
                // turns into an empty grid.
                auto fetched = std::dynamic_pointer_cast<results::TQMSearchResults>(answer);
                main->async([completion, fetched] {
                    if (completion) completion(fetched);
                });
            },
            context);
    });
}

// Chooses among four searches: local or server, and by relation or by item type. The completion is
// called before this method returns, unlike in fetchDataFunction; the rows themselves are then
// gathered by collectResults.
void TQKSubDataGridViewController::fetchDataQuery(const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                  const std::string& orderBy, bool ascending,
                                                  ResultsCompletion completion) {
    auto dataManager = store();
    if (!dataManager || !dataGridDef_) return;
    const std::string itemType = subGridText(dataGridDef_->valueForKey("itemType"));
    // The relation handed down by the parent grid takes precedence over the definition's own.
    std::string relation = parentGridRelation();
    if (relation.empty()) relation = subGridText(dataGridDef_->valueForKey("relation"));
    // Marked with the server's dialect whichever store runs it: each result
    // set renders the filter in the dialect of its own store.
    if (queryFilter)
        for (const auto& one : queryFilter->allFilters()) one->setDialect(kSubGridServerDialect);
    ResultsPtr fetched;
    if (performLocalQueries_) {
        // The rows are collected into one section: no section query.
        if (!relation.empty())
            fetched = results::TQMDataManagerSearchAsync::itemsFromSQLiteWithRelationNamed(
                dataManager, relation, item_, queryFilter, orderBy, !ascending, true, false);
        else
            fetched = results::TQMDataManagerSearchAsync::searchItemsFromSQLiteOfType(dataManager, itemType,
                                                                                     queryFilter, orderBy, true, false);
    } else {
        // The server calls take an optional order, so an empty sort field is passed as none rather
        // than as an empty name.
        const std::optional<std::string> order = orderBy.empty() ? std::nullopt : std::optional<std::string>(orderBy);
        if (!relation.empty())
            fetched = results::TQMDataManagerRDS::itemsFromRDSWithRelationNamed(dataManager, relation, item_,
                                                                               queryFilter, order, !ascending, true);
        else
            fetched = results::TQMDataManagerRDS::searchItemsFromRDSOfType(dataManager, itemType, queryFilter,
                                                                          order, true);
    }
    if (completion) completion(fetched);
}

// Turns any kind of result into a static one. Null gives an empty section, a static result is
// taken over with its failure flag, and other results are walked page by page by a collector. The
// completion hears the final rows, while firstRows, if given, hears the partial ones on the way.
void TQKSubDataGridViewController::collectResults(const ResultsPtr& fetched, ResultsCompletion completion,
                                                  ResultsCompletion firstRows) {
    auto dataManager = store();
    auto main = fnd::DispatchQueue::main();
    // Rows that a newer fetch has replaced are not shown.
    const std::uint64_t generation = ++collectGeneration_;
    auto weak = weakSelf();
    // Applies the row limit in one place for partial and final rows alike, and turns missing rows
    // into an empty section, so the display code gets a result object in every case.
    auto keptOf = [](const std::optional<results::Items>& rows) {
        results::Items kept = rows.value_or(results::Items());
        if (kept.size() > static_cast<std::size_t>(kRowLimit)) kept.resize(kRowLimit);
        return results::TQMSearchResultsStatic::singleSection(kept);
    };
    // A read that failed keeps the rows read before it and says so.
    auto deliver = [main, dataManager, completion, keptOf](const std::optional<results::Items>& rows,
                                                           bool readFailed) {
        // Even results that are ready at once are delivered through the main queue, so callers see
        // the same order of events on every path.
        main->async([dataManager, completion, rows, readFailed, keptOf] {
            auto kept = keptOf(rows);
            if (readFailed) kept->setReadFailed();
            if (completion) completion(kept);
        });
    };
    // No fetch shows no rows; a static result is complete as it is.
    if (!fetched) {
        deliver(std::nullopt, false);
        return;
    }
    if (auto kept = std::dynamic_pointer_cast<results::TQMSearchResultsStatic>(fetched)) {
        deliver(kept->items(), kept->failedToRead());
        return;
    }
    // Shared by the progress and the final callbacks. It is set as soon as the final answer
    // arrives, so a progress block still waiting on the main queue skips itself instead of putting
    // partial rows over the full list.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    results::TQMSearchResultsCollector::Progress progress;
    // Without a firstRows callback the progress function stays empty and no partial rows are
    // copied or queued here.
    if (firstRows)
        progress = [main, weak, generation, delivered, firstRows, keptOf](results::TQMSearchResultsCollector&,
                                                                           const results::Items& soFar) {
            main->async([weak, generation, delivered, firstRows, keptOf, soFar] {
                auto self = weak.lock();
                if (!self || delivered->load() || self->collectGeneration_ != generation) return;
                firstRows(keptOf(soFar));
            });
        };
    // The grid keeps the first kRowLimit rows: the walk stops there and asks
    // for no page beyond them (the result's own read-ahead may still have
    // asked for the next one).
    // A page that fails ends the grid with the rows read before it.
    collector_ = results::TQMSearchResultsCollector::collect(
        fetched,
        [deliver, delivered](results::TQMSearchResultsCollector& collector,
                             const std::optional<results::Items>& rows) {
            // exchange returns the earlier value, so only the first final answer is delivered and
            // a repeated one is ignored.
            if (delivered->exchange(true)) return;
            // Missing rows mean that the read failed. The rows the collector has so far are
            // delivered instead, with the failure flag set.
            deliver(rows ? *rows : collector.allValues(), !rows);
        },
        static_cast<std::size_t>(kRowLimit), std::move(progress));
}

void TQKSubDataGridViewController::showFirstRows(const ResultsPtr& firstRows) {
    // Set once and left alone by later partial updates. If 12 rows were shown and partial lists of
    // 50 and then 100 arrive, the count stays 12 for the comparison in showFetched. It also
    // survives a fetch that is replaced midway, so the next one still compares with the rows shown
    // before either.
    if (!rowsBeforeFetch_) rowsBeforeFetch_ = results_ ? static_cast<std::int64_t>(results_->items().size()) : 0;
    results_ = firstRows;
    // The rest is still being read: the loading row stays at the end.
    if (dataGridView_) {
        dataGridView_->setShowLastRowSpinner(true);
        dataGridView_->reloadData();
    }
}

// Installs the final rows, reloads the grid and reports success, even when the read failed; a
// failure is shown by the notice instead.
void TQKSubDataGridViewController::showFetched(FetchKind kind, const ResultsPtr& fetched, Completion completion) {
    // The rows shown before this fetch, whether or not its first rows are already up.
    const std::int64_t before = rowsBeforeFetch_.value_or(results_ ? static_cast<std::int64_t>(results_->items().size()) : 0);
    rowsBeforeFetch_.reset();
    results_ = fetched;
    // Every row has been collected: no loading row stays at the end.
    if (dataGridView_) {
        dataGridView_->setShowLastRowSpinner(false);
        dataGridView_->reloadData();
        notReadNotice_.showFor(fetched, dataGridView_, 0);
    }
    const std::int64_t after = results_ ? static_cast<std::int64_t>(results_->items().size()) : 0;
    // Only a function fetch may change the section's height for its host.
    if (kind == FetchKind::Function && before != after && didChangeHeightNeeded_) didChangeHeightNeeded_();
    if (completion) completion(true);
}

void TQKSubDataGridViewController::searchResultsDidAddNewRows(results::TQMSearchResults& changed) {
    // Read before the hop to the main queue, so the block needs no reference to a result that may
    // be gone by then.
    const bool last = changed.didReceiveLastPage();
    auto weak = weakSelf();
    fnd::DispatchQueue::main()->async([weak, last] {
        auto self = weak.lock();
        if (!self || !self->dataGridView_) return;
        self->dataGridView_->setShowLastRowSpinner(!last);
        self->dataGridView_->reloadData();
    });
}

// ---- The grid's host ----------------------------------------------------------------------

std::uint64_t TQKSubDataGridViewController::implements() const {
    // The spinner, highlight and section answers come from TQKResultsDataGridHost, while the cell
    // selection and header tap are handled below.
    return NumberOfSections | ShowSpinnerForRow | ShouldHighlightRow | WillSelectColumn | DidSelectColumn |
           HeaderWasTapped;
}

// Finds the touch action for the tapped cell from the definition and the column's entry, then
// follows its route. A row that is not loaded, or is out of range, has no item to act on and is
// ignored.
void TQKSubDataGridViewController::dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(
    TQKNewDataGridView& grid, long column, const fnd::IndexPath& path, fnd::Point, ui::TableViewCell*) {
    auto row = rowObject(static_cast<long>(path.row()));
    if (!row || !dataGridDef_) return;
    const fnd::Value touchAction = TQKDataGridDefinition::touchActionForColumn(*dataGridDef_, columnEntry(column));
    switch (TQKDataGridDefinition::touchRoute(touchAction)) {
        case TQKDataGridDefinition::TouchRoute::None:
            return;
        case TQKDataGridDefinition::TouchRoute::PopUpDetail: {
            TQKSimpleTextViewController::registerInterface();
            auto text = std::make_shared<TQKSimpleTextViewController>();
            // The text is built from all column entries, so the popover covers the whole row and
            // not just the tapped cell.
            text->setText(TQKDataGridDefinition::popUpDetailText(row, columns()));
            text->setPreferredContentSize(fnd::Size{kSubGridPopUpWidth, kSubGridPopUpHeight});
            auto popover = std::make_shared<ui::PopoverController>(text);
            LRPopoverManager::sharedManager()->presentPopoverController(
                popover, grid.frame(), std::static_pointer_cast<ui::View>(grid.shared_from_this()),
                ui::PopoverArrowAny, true);
            return;
        }
        case TQKDataGridDefinition::TouchRoute::NamedAction:
            // The action is looked up by the row's item type and its name. The sender passed along
            // is this controller, whereas the route below passes the grid.
            TQCGadgetController::sharedInstance()->executeActionForType(
                row->header()->type(), touchAction["action"], fnd::Value(row),
                fnd::Value(TQKObjectHolder::with(shared_from_this())));
            return;
        case TQKDataGridDefinition::TouchRoute::TouchAction: {
            // Works on its own dictionary, so the row and function type added for this tap do not
            // end up in the definition's action.
            fnd::Dictionary action = touchAction.dictionary();
            if (functionType_) action["functionType"] = fnd::Value(functionType_);
            action["item"] = fnd::Value(row);
            TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(
                action, row, fnd::Value(TQKObjectHolder::with(grid.shared_from_this())));
            return;
        }
    }
}

// Sorts by the tapped column. Tapping the current sort column reverses its direction and tapping
// another starts it ascending: with "Name" ascending, a tap on "Name" makes it descending, and a
// tap on "Date" then gives "Date" ascending.
bool TQKSubDataGridViewController::dataGridViewHeaderWasTapped(
    TQKNewDataGridView& grid, const std::shared_ptr<TQKDataGridColumnConfig>& config) {
    const std::string columnLabel = config ? config->label().value_or("") : std::string();
    // A column without a visible label cannot be sorted by, since the sort state identifies its
    // column by label.
    if (stringByTrimmingWhiteSpace(columnLabel).empty()) return false;
    auto sort = grid.columnSort();
    if (sort && sort->label() && *sort->label() == columnLabel)
        sort->setAscending(!sort->ascending());
    else
        grid.setColumnSort(TQKColumnSort::sortWithLabel(columnLabel, true));
    // The sort must be updated first, because fetchData reads it back from the grid.
    fetchData(nullptr);
    return false;
}

}  // namespace tq
