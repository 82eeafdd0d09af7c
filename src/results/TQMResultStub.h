#pragma once
// One row of a lazily read result set, standing in for its item until the
// item is read from the store: the item's client id and the row's section
// values (one per section field, never missing: "" stands for no value).
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Value.h"

namespace tq::results {

class TQMResultStub {
public:
    // Reads one row of a segment query: "h_clientId" and "section0",
    // "section1", … for the section fields in order.
    TQMResultStub(const fnd::Dictionary& row, const std::vector<TQMSchemaFieldPtr>& sectionFields);

    // A "date" value becomes the start of its day in the current calendar;
    // anything else is returned unchanged.
    static fnd::Value sectionForSectionValue(const fnd::Value& value, const std::string& dataType);

    bool isStubForItem(const TQMItem& item) const;

    std::string clientId() const;
    std::vector<fnd::Value> sections() const;
    // Set once the row's item has been asked for in a background batch.
    bool backgroundFetched() const { return backgroundFetched_.load(); }
    void setBackgroundFetched(bool fetched) { backgroundFetched_.store(fetched); }
    // Whether the last read of the row's item failed (the statement could
    // not run or was cut): the row is not known to have left the store.
    bool readFailed() const { return readFailed_.load(); }
    void setReadFailed(bool failed) const { readFailed_.store(failed); }

private:
    mutable std::mutex mutex_;
    std::string clientId_;
    std::vector<fnd::Value> sections_;
    std::atomic<bool> backgroundFetched_{false};
    mutable std::atomic<bool> readFailed_{false};
};

}  // namespace tq::results
