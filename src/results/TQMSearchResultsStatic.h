#pragma once
// A result set whose rows are items held in memory, split into sections by
// the value of one schema field (sorted by the field's comparator), kept in
// one section, or split by item type. It never reads the store on its own and
// never follows item changes: its holder does.
//
// Not guarded: use it from one thread (normally the main thread).
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/DateFormatter.h"
#include "results/TQMSearchResults.h"

namespace tq::results {

class TQMSearchResultsStatic : public TQMSearchResults {
  public:
    TQMSearchResultsStatic();
    // Items sectioned by the field's values (one null-keyed section without it).
    TQMSearchResultsStatic(const Items& items, TQMSchemaFieldPtr segmentedBy,
                           std::shared_ptr<TQMDataManager> dataManager);
    // One section keyed "" holding the items; none gives that section with
    // no rows (and isEmpty true), an empty list a section that counts.
    static std::shared_ptr<TQMSearchResultsStatic> singleSection(const std::optional<Items>& items);
    // The answer of a read that failed (a statement that could not run): no
    // rows, and the failure reported to its delegate (kept for a delegate set
    // later), so a screen says the list could not be read, not that it is empty.
    static std::shared_ptr<TQMSearchResultsStatic> readFailed();
    // Marks this result as the answer of a read that failed after its rows
    // (those read before the failure): reported as readFailed's is.
    void setReadFailed();
    // Whether the read this result answers failed (readFailed, setReadFailed).
    bool failedToRead() const { return failedToRead_; }
    // A screen's result set of the store's holder: sectioned by the held
    // field (with the field's comparator), by item type, or in one section.
    static std::shared_ptr<TQMSearchResultsStatic> fromStoreResults(const tq::TQMSearchResultsStatic& holder,
                                                                    std::shared_ptr<TQMDataManager> dataManager);

    std::string className() const override { return "TQMSearchResultsStatic"; }
    // Every row is in memory from the start: there is no later page.
    bool didReceiveLastPage() const override { return true; }
    std::string description() const;

    // Shape.
    std::int64_t numberOfSections() const override;
    std::int64_t count() const override;
    bool isEmpty() const override;
    TQMSchemaFieldPtr firstSegmentKey() const override { return segmentKey_; }
    fnd::Array sectionKeys() const override { return sectionKeys_; }
    std::int64_t numberOfRowsInSection(std::int64_t section) const override;
    std::optional<std::string> titleForHeaderInSection(std::int64_t section) const override;

    // Rows. Out-of-range paths are clamped to section 0 and row 0.
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override;
    std::optional<Items> itemsInSection(std::int64_t section) const override;
    Items items() const override;
    std::optional<fnd::IndexPath> indexForItem(const TQMItem& item) const override;
    std::optional<fnd::IndexPath> indexForItem(const TQMItem& item, const std::string& fromField,
                                               const std::string& toField) const override;
    // None for the answer of a failed read: its rows are not all there.
    std::optional<fnd::Array> distinctValuesForField(const std::string& key) const override;
    bool containsExactItem(const TQMItem& item) const override;
    // The store's item-change observer asks this kind itself.
    std::optional<bool> holdsExactItem(const TQMItem& item) const override { return containsExactItem(item); }

    // Adding rows. Items whose primary string was merged before are skipped.
    void mergeResults(const Items& items, TQMSchemaFieldPtr segmentedBy,
                      std::shared_ptr<TQMDataManager> dataManager) override;
    void mergeWith(const TQMSearchResults& other, std::shared_ptr<TQMDataManager> dataManager) override;
    // One section per item type, in the order first met.
    void mergeResultSegmentedByType(const Items& items) override;

    using TQMSearchResults::updateItem;
    using TQMSearchResults::updateItems;

    // Changing rows. A removed row's identity may be merged again.
    void removeObjectAtIndexPath(const fnd::IndexPath& path) override;
    // Refreshes the row of the item (same client id or id) in place; the row
    // never moves. Answers its path.
    std::optional<fnd::IndexPath> updateItem(const TQMItem& item);
    std::vector<fnd::IndexPath> updateItems(const Items& items);
    // Replaces rows whose section is unchanged and merges new items; false
    // (and nothing merged) as soon as one item would change section.
    bool updateResultsWithItems(const Items& items) override;

  private:
    bool failedToRead_ = false;
    struct ValueHash {
        std::size_t operator()(const fnd::Value& v) const { return v.hash(); }
    };
    using Map = std::unordered_map<fnd::Value, Items, ValueHash>;

    const Items* rowsOfSection(std::int64_t section) const;
    fnd::Value keyForItem(const TQMItem& item) const;
    void insertKey(const fnd::Value& key);
    std::string formatDate(fnd::Date date) const;

    std::set<std::string> uniqueIds_;
    std::unique_ptr<fnd::DateFormatter> sectionDateFormatter_;
    std::shared_ptr<TQMDataManager> dataManager_;
    Map resultMap_;
    fnd::Array sectionKeys_;
    TQMSchemaFieldPtr segmentKey_;
};

}  // namespace tq::results
