#pragma once
// The store's in-memory result holder: items in the order they were merged,
// each identity once, with how a screen should section them (not at all, by
// one field's values, or by item type). The results subsystem turns it into
// a sectioned result set for a screen.
//
// Two kinds of identity are kept apart, as their callers expect:
// - making a holder and mergeWith skip an item whose primary string is
//   already present;
// - mergeResultSegmentedByType skips an item whose client id (or id, for an
//   item without one) is already among the holder's unique ids.
//
// Not guarded: fill it on one thread, then hand it on.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "datamodel/TQMSearchResultsProtocol.h"

namespace tq {

class TQMSearchResultsStatic : public TQMSearchResultsProtocol {
public:
    enum class Sectioning { None, ByField, ByType };

    // Empty, sectioned by item type once items are merged by type.
    TQMSearchResultsStatic() = default;
    // The items in order, sectioned by the field name when one is given.
    explicit TQMSearchResultsStatic(const fnd::Array& results, std::optional<std::string> segmentedBy = std::nullopt);

    fnd::Array allItems() const override { return results_; }
    const std::optional<std::string>& segmentedBy() const { return segmentedBy_; }
    Sectioning sectioning() const;
    // Item types in the order first met by mergeResultSegmentedByType.
    const std::vector<std::string>& typeSectionKeys() const { return typeKeys_; }

    // Appends the other holder's items not present by primary string; this
    // holder keeps its own sectioning.
    void mergeWith(const TQMSearchResultsProtocol& other);
    // Appends each item not present by client id or id, sectioned by type.
    void mergeResultSegmentedByType(const fnd::Array& items);
    // Whether an item with the same client id and revision id is held.
    bool containsExactItem(const TQMItem& item) const;
    std::optional<bool> holdsExactItem(const TQMItem& item) const override { return containsExactItem(item); }

private:
    void appendByPrimaryString(const fnd::Array& items);

    fnd::Array results_;
    std::optional<std::string> segmentedBy_;
    bool byType_ = false;
    std::vector<std::string> typeKeys_;
    std::set<std::string> primaryStrings_;
    std::set<std::string> uniqueIds_;
};

}  // namespace tq
