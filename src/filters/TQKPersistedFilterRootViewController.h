#pragma once
// The filter root screen that keeps one query filter in the store under a
// key: with `loadSaved` set it restores its rows from that query filter when
// it first appears (coming back from one of its sub-screens restores
// nothing again), and `saveQueryFilter` stores a query filter under the same
// key for the host. Main thread only.
#include <memory>
#include <string>

#include "filters/TQKFilterRootViewController.h"
#include "statements/TQMQueryFilter.h"

namespace tq {

class TQKPersistedFilterRootViewController : public TQKFilterRootViewController {
  public:
    TQKPersistedFilterRootViewController() = default;

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    bool loadSaved() const { return loadSaved_; }
    void setLoadSaved(bool v) { loadSaved_ = v; }

    // The query filter stored under the key; none when never stored.
    std::shared_ptr<TQMQueryFilter> savedFilters() const;
    // The filters of every clause, in clause order, restored as rows.
    void loadQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter);
    bool saveQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter);

    void viewWillAppear(bool animated) override;

  private:
    std::string key_;
    bool loadSaved_ = false;
    bool restored_ = false;
};

}  // namespace tq
