#pragma once
// The result set whose rows are the rows of a filtered item model: one
// section, the function's items in the model's order, kept current by the
// model. A Function of type "FilteredItemModelSQLiteQuery" or
// "FilteredItemModelRDSQuery" runs its model as the plain paged kind of
// "SQLiteQuery" or "RDSQuery"; the caller's function item is not changed.
//
// Every report of the model (a row removed, inserted or changed, a load
// finished) becomes one searchResultsDidAddNewRows on the main queue; the
// reader then asks the counts and rows again. Read it on the main thread
// (its readQueue(), where a collector walks it).
// The result is complete (didReceiveLastPage) once the model's first load
// has ended; a load that failed ends it too, without rows, so a reader that
// waits for the rows is not left waiting, and its reader hears the failure
// (handleFetchError) after that report: no rows then is no answer.
// The result set owns its model and ends it when it goes, so the model's
// observers never outlive the readers.
//
// The per-item operations, merges and whole-list reads are not supported:
// the model follows item changes itself.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "results/TQKFilteredItemModel.h"
#include "results/TQMSearchResults.h"

namespace tq::results {

class TQMSearchResultsFilteredItemModel : public TQMSearchResults, public TQKFilteredItemModelDelegate {
  public:
    static constexpr const char* kInitResultsUnavailable =
        "init(results:segmentedBy:dataManager:) has not been implemented";
    static constexpr const char* kInitStaticUnavailable =
        "init(singleSectionStaticResults:) has not been implemented";

    // Without a sort field the model falls back to the function's
    // "orderedBy", then "h_processedAt"; the direction is always the one given.
    // With a row limit above 0 the model loads only the first rowLimit rows.
    static std::shared_ptr<TQMSearchResultsFilteredItemModel> initWithFunction(
        const std::shared_ptr<TQMItem>& function, const std::optional<std::string>& sortField,
        bool sortAscending, long rowLimit = 0);
    // The initializers this kind does not offer: each reports its text as a
    // programming error and answers none.
    static std::shared_ptr<TQMSearchResultsFilteredItemModel> initWithResults();
    static std::shared_ptr<TQMSearchResultsFilteredItemModel> initWithSingleSectionStaticResults();
    // Makes the names "TQMSearchResultsFilteredItemModel" and
    // "SearchResultsFilteredItemModel" known to the result-kind registry.
    static void registerClasses();

    ~TQMSearchResultsFilteredItemModel() override;
    std::string className() const override { return "TQMSearchResultsFilteredItemModel"; }

    const std::shared_ptr<TQKFilteredItemModel>& model() const { return model_; }

    bool didReceiveLastPage() const override { return loaded_.load() || !model_; }
    // The model changes its rows on the main queue only.
    std::shared_ptr<fnd::DispatchQueue> readQueue() const override;
    // Each row the model inserts or removes is recorded where it happens; a
    // load's list replaces the record (see rowChangesSince).
    bool recordsRowChanges() const override { return true; }
    std::int64_t numberOfSections() const override { return model_ ? 1 : 0; }
    std::int64_t count() const override { return model_ ? model_->count() : 0; }
    std::int64_t numberOfRowsInSection(std::int64_t) const override { return count(); }
    std::optional<std::string> titleForHeaderInSection(std::int64_t) const override { return std::nullopt; }
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override;
    ItemPtr itemForRowAtIndexPath(const fnd::IndexPath& path) { return objectForRowAtIndexPath(path); }

    // The model's reports.
    void didInsertItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) override;
    void didRemoveItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) override;
    void didUpdateItem(const std::shared_ptr<TQMItem>& item, std::int64_t index) override;
    void didUpdateData(const std::vector<std::shared_ptr<TQMItem>>& items) override;
    void didFailToLoad() override;

    TQMSearchResultsFilteredItemModel() = default;  // use initWithFunction

  private:
    void tellDelegate();

    std::shared_ptr<TQKFilteredItemModel> model_;
    std::atomic<bool> loaded_{false};
};

using SearchResultsFilteredItemModel = TQMSearchResultsFilteredItemModel;

}  // namespace tq::results
