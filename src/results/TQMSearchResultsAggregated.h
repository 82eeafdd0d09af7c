#pragma once
// Several result sets shown as one list: member i is section i, titled by
// entry i of the section titles. Each member is read as a single list (row r
// of section s is row r of member s's section 0, so a dynamic member's rows
// in raw order), and its rows are counted over all its sections.
//
// The aggregate is the delegate of the members present when it was made and
// passes their reports of new rows and fetch errors on to its own delegate,
// as its own reports (so a delegate set late finds them as with any kind).
// A member's rows or failure reported before the aggregate listened count
// as reported by the aggregate when it starts listening. It is complete
// when every member is.
// Changing operations other than removal are accepted and ignored; their
// callbacks are never called.
//
// Runs on its caller's thread, like its members. Make it with create() so it
// can become its members' delegate.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/IndexSet.h"
#include "results/TQMSearchResults.h"

namespace tq::results {

class TQMSearchResultsAggregated : public TQMSearchResults, public TQMSearchResultsDelegate {
  public:
    using Members = std::vector<std::shared_ptr<TQMSearchResults>>;

    // Copies of both lists; the titles may be fewer than the members.
    static std::shared_ptr<TQMSearchResultsAggregated> create(Members members,
                                                              std::vector<std::string> sectionTitles = {});
    // One member, no titles (the field and the store are not used).
    static std::shared_ptr<TQMSearchResultsAggregated> initWithResults(
        std::shared_ptr<TQMSearchResults> results, TQMSchemaFieldPtr segmentedBy = nullptr,
        std::shared_ptr<TQMDataManager> dataManager = nullptr);

    TQMSearchResultsAggregated(Members members, std::vector<std::string> sectionTitles);
    // Becomes the delegate of every member present now.
    void setup();

    std::string className() const override { return "TQMSearchResultsAggregated"; }
    bool didReceiveLastPage() const override;
    // The member holding the row decides, once it is complete.
    bool missingRowLeftTheStore(const fnd::IndexPath& path) const override;
    // The first member's queue that names one: the aggregate is read where
    // such a member must be.
    std::shared_ptr<fnd::DispatchQueue> readQueue() const override;
    // The members' records, each member's rows placed after the rows the
    // members before it hold now (members that keep no record add nothing);
    // none when a member's record does not reach back to its mark.
    bool recordsRowChanges() const override;
    RowChangeMark rowChangeMark() const override;
    std::optional<std::vector<RowChange>> rowChangesSince(const RowChangeMark& mark) const override;

    // Members.
    const Members& searchResults() const { return searchResults_; }
    std::vector<std::string> sectionTitles() const;
    // Appends both; the new member keeps its own delegate.
    void addSearchResult(std::shared_ptr<TQMSearchResults> results, const std::string& sectionTitle);
    void removeSearchResultsAtIndexes(const fnd::IndexSet& indexes);
    // Appends the other result as a member with no title, keeping its delegate.
    void mergeWith(const TQMSearchResults& other, std::shared_ptr<TQMDataManager> dataManager) override;

    // Shape. count is the sum of the rows shown, so it agrees with them.
    std::int64_t numberOfSections() const override;
    std::int64_t count() const override;
    bool isEmpty() const override;
    std::int64_t numberOfRowsInSection(std::int64_t section) const override;
    std::optional<std::string> titleForHeaderInSection(std::int64_t section) const override;

    // Rows.
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override;
    std::optional<Items> itemsInSection(std::int64_t section) const override;
    Items items() const override;
    std::optional<fnd::IndexPath> indexForItem(const TQMItem& item) const override;
    std::optional<fnd::IndexPath> indexForItem(const TQMItem& item, const std::string& fromField,
                                               const std::string& toField) const override;
    // One array per member, in member order; none when any member's values
    // could not be read.
    std::optional<fnd::Array> distinctValuesForField(const std::string& key) const override;
    bool containsExactItem(const TQMItem& item) const override;
    // The store's item-change observer asks this kind itself.
    std::optional<bool> holdsExactItem(const TQMItem& item) const override { return containsExactItem(item); }
    void removeObjectAtIndexPath(const fnd::IndexPath& path) override;

    // Accepted and ignored.
    using TQMSearchResults::updateItems;
    void mergeResults(const Items&, TQMSchemaFieldPtr, std::shared_ptr<TQMDataManager>) override {}
    void mergeResultSegmentedByType(const Items&) override {}
    void updateItem(const ItemPtr&, std::uint64_t, const ItemUpdateBlock&) override {}
    void updateItems(const Items&, std::uint64_t, const IndexPathsBlock&) override {}
    void removeItemByClientId(const std::string&, const IndexPathBlock&) override {}
    bool updateResultsWithItems(const Items&) override { return false; }

    // Index bar: the section whose title equals the index title, else 0.
    std::int64_t sectionForSectionIndexTitle(const std::string& title, std::int64_t index) const override;

    // As the members' delegate.
    void searchResultsDidAddNewRows(TQMSearchResults& results) override;
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error& error) override;

  private:
    TQMSearchResults* member(std::int64_t section) const;

    Members searchResults_;
    mutable std::mutex titlesMutex_;
    std::vector<std::string> sectionTitles_;
};

}  // namespace tq::results
