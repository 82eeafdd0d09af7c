#pragma once
// An in-memory result set over a fixed array of items.
#include <optional>
#include <string>

#include "datamodel/TQMSearchResultsProtocol.h"

namespace tq {

class TQMSearchResultsStatic : public TQMSearchResultsProtocol {
public:
    explicit TQMSearchResultsStatic(fnd::Array results, std::optional<std::string> segmentedBy = std::nullopt)
        : results_(std::move(results)), segmentedBy_(std::move(segmentedBy)) {}

    fnd::Array allItems() const override { return results_; }
    const std::optional<std::string>& segmentedBy() const { return segmentedBy_; }

private:
    fnd::Array results_;
    std::optional<std::string> segmentedBy_;
};

}  // namespace tq
