/*
 * Shows the rows of a live filtered item model as a search result. initWithFunction builds the
 * model from a copy of a function and makes the result its delegate, and row reads go straight to
 * the model by index. The model's callbacks come back here, where inserts, removals and full
 * reloads are recorded before the delegate is told. The result holds the model and shuts it down
 * when it is destroyed.
 */
#include "results/TQMSearchResultsFilteredItemModel.h"

#include <cassert>
#include <mutex>

#include "core/TQCLog.h"
#include "datamodel/TQMDimension.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "statements/TQMFunction.h"

namespace tq::results {

namespace {

// The plain paged type a filtered-model function runs its query as; "" for
// any other type.
std::string filteredResultsQueryType(const fnd::Value& functionType) {
    // The type may arrive as a dimension or as plain text; a value of any other kind leaves the
    // path empty, so it matches neither case below and "" is returned.
    std::string path;
    if (const auto dimension = functionType.objectAs<TQMDimension>())
        path = dimension->path();
    else if (functionType.isString())
        path = functionType.string();
    if (path == "/Function/functionType[FilteredItemModelSQLiteQuery]")
        return "/Function/functionType[SQLiteQuery]";
    if (path == "/Function/functionType[FilteredItemModelRDSQuery]")
        return "/Function/functionType[RDSQuery]";
    return std::string();
}

// With asserts compiled out this returns after logging, so the callers still need their own return
// of nullptr.
void filteredResultsUnavailable(const char* text) {
    TQLogWithFlag(kTQCLogFlagError, "%@", std::string(text));
    assert(false && "initializer not available");
}

}  // namespace

void TQMSearchResultsFilteredItemModel::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Made only by initWithFunction; the names are known so that lookups
        // by name resolve.
        auto& registry = fnd::ClassRegistry<TQMSearchResults>::shared();
        for (const char* name : {"TQMSearchResultsFilteredItemModel", "SearchResultsFilteredItemModel"})
            registry.add(
                name, [] { return std::shared_ptr<TQMSearchResults>(); }, "TQMSearchResults");
    });
}

// Hands back a result object even when there is no function or it can't be copied; model_ is then
// unset and each row reads as nullptr.
std::shared_ptr<TQMSearchResultsFilteredItemModel> TQMSearchResultsFilteredItemModel::initWithFunction(
    const std::shared_ptr<TQMItem>& function, const std::optional<std::string>& sortField, bool sortAscending,
    long rowLimit) {
    auto results = std::make_shared<TQMSearchResultsFilteredItemModel>();
    if (!function) return results;
    // Work on a copy, because functionType is rewritten below and the caller's function must keep
    // its own.
    auto copy = std::dynamic_pointer_cast<TQMFunction>(function->copy());
    if (!copy) copy = TQMFunction::functionCopy(function);
    if (!copy) return results;
    const std::string queryType = filteredResultsQueryType(copy->valueForKey("functionType"));
    if (!queryType.empty()) copy->setValueForKey("functionType", fnd::Value(queryType));

    TQMFilter::Ptr filter;
    const fnd::Value filterValue = copy->valueForKey("filter");
    if (filterValue.isDictionary()) filter = TQMFilter::initWithDict(filterValue.dictionary());
    const fnd::Value applyValue = copy->valueForKey("applyFilterToFunction");
    // A value that isn't a boolean, such as a missing one, counts as false.
    const bool applyFilter = applyValue.isBoolean() && applyValue.boolValue();

    // Weak because the result already owns the model: a strong pointer back would be a cycle, and
    // the destructor that stops the model would never run.
    std::weak_ptr<TQKFilteredItemModelDelegate> owner =
        std::static_pointer_cast<TQKFilteredItemModelDelegate>(results);
    // A limit of zero or less is passed as 0; casting -1 directly would give a huge unsigned
    // number.
    results->model_ = TQKFilteredItemModel::create(copy, filter, applyFilter, owner, sortField, sortAscending,
                                                   rowLimit > 0 ? static_cast<std::size_t>(rowLimit) : 0);
    // Enabled only once model_ is set, so a callback that leads to a row read finds the model.
    if (results->model_) results->model_->setEnabled(true);
    return results;
}

std::shared_ptr<TQMSearchResultsFilteredItemModel> TQMSearchResultsFilteredItemModel::initWithResults() {
    filteredResultsUnavailable(kInitResultsUnavailable);
    return nullptr;
}

std::shared_ptr<TQMSearchResultsFilteredItemModel>
TQMSearchResultsFilteredItemModel::initWithSingleSectionStaticResults() {
    filteredResultsUnavailable(kInitStaticUnavailable);
    return nullptr;
}

TQMSearchResultsFilteredItemModel::~TQMSearchResultsFilteredItemModel() {
    // The model's registrations hold it; without this it would follow
    // changes for ever.
    if (model_) model_->destroy();
}

std::shared_ptr<fnd::DispatchQueue> TQMSearchResultsFilteredItemModel::readQueue() const {
    return fnd::DispatchQueue::main();
}

// Only the row counts: section 2, row 5 reads the model's item 5.
ItemPtr TQMSearchResultsFilteredItemModel::objectForRowAtIndexPath(const fnd::IndexPath& path) {
    if (!model_) return nullptr;
    return model_->itemAtIndex(static_cast<std::int64_t>(path.row()));
}

void TQMSearchResultsFilteredItemModel::tellDelegate() {
    reportNewRows();
}

// The change is recorded first, so whoever hears the report can already find it.
void TQMSearchResultsFilteredItemModel::didInsertItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) {
    recordRowChange(index, true, item);
    tellDelegate();
}
void TQMSearchResultsFilteredItemModel::didRemoveItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) {
    recordRowChange(index, false, item);
    tellDelegate();
}
// An update moves no rows, so no row change is recorded and only the report goes out.
void TQMSearchResultsFilteredItemModel::didUpdateItem(const std::shared_ptr<TQMItem>&, std::int64_t) {
    tellDelegate();
}
void TQMSearchResultsFilteredItemModel::didUpdateData(const std::vector<std::shared_ptr<TQMItem>>&) {
    // Complete before the report, so the reader that hears it may finish.
    loaded_.store(true);
    // Recorded as one replacement of the whole list, not row by row; the vector passed in is
    // unused since rows are read through the model.
    recordRowsReplaced();
    tellDelegate();
}

// Leaves loaded_ and the recorded rows as they were; only the error is delivered.
void TQMSearchResultsFilteredItemModel::didFailToLoad() { deliverFetchError(readFailure("rows of the list")); }

}  // namespace tq::results
