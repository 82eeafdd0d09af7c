#pragma once
// Writes report items. Reporting definitions (items of type "ItemReporting")
// say, for an item type and an action, which report type to create, how each
// of its fields is computed from the reported item, which criteria the item
// must meet and whether duplicates are sent. Reports run on the store's
// background queue and end silently when anything is missing. A report's
// failed write is logged by the store and not shown: it is the library's
// own record, not a user's change, and no screen waits for it.
//
// A report's client id is "report-" followed by its primary values joined by
// "~" ("\" written "\\", "~" written "\~"), so different value lists never
// give the same id. When duplicates are not sent, a failed look-up for a
// report of the same values writes none.
//
// Definitions are cached for the life of the process under one lock; a
// definition that is missing is asked for again on each report.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQMDataManager;

class TQKItemReporter : public std::enable_shared_from_this<TQKItemReporter> {
  public:
    static std::shared_ptr<TQKItemReporter> sharedInstance();
    // A reporter of its own on the given store (tests; make it with
    // std::make_shared); sharedInstance() uses the installed store.
    explicit TQKItemReporter(std::shared_ptr<TQMDataManager> store = nullptr);

    void reportItem(const TQMItemPtr& item) { reportItem(item, std::string()); }
    void reportItem(const TQMItemPtr& item, const std::string& action);
    void reportItems(const fnd::Array& items) { reportItems(items, std::string()); }
    void reportItems(const fnd::Array& items, const std::string& action);
    // Usage-metric records as dictionaries, reported in one background block.
    void reportUXMetrics(const fnd::Array& records);
    // On the calling thread.
    void reportItemForUXMetric(const fnd::Dictionary& record);

    // The report client id of primary values (see above).
    static std::string reportClientId(const std::vector<std::string>& primaryValues);
    // Store queries for definitions made so far (for tests and diagnostics).
    std::size_t definitionQueries() const;

  private:
    std::shared_ptr<TQMDataManager> store() const;
    void reportNow(const TQMItemPtr& item, const std::string& action);
    TQMItemPtr definitionFor(const std::string& key, const std::string& type, const std::string& action);

    std::shared_ptr<TQMDataManager> store_;
    mutable std::mutex mutex_;  // cachedConfigItems_, uxMetricConfig_, definitionQueries_
    std::map<std::string, TQMItemPtr> cachedConfigItems_;
    TQMItemPtr uxMetricConfig_;
    std::size_t definitionQueries_ = 0;
};

}  // namespace tq
