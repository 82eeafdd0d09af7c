#pragma once
// The filter root screen that keeps one query filter in the store under a
// key: with `loadSaved` set it restores its rows from that query filter when
// it first appears (coming back from one of its sub-screens restores
// nothing again), and `saveQueryFilter` stores a query filter under the same
// key for the host. A restore whose read failed is no "none": the screen
// says the filter could not be read (TQKListNotReadNotice over its view),
// tries again when it next appears, and refuses every save meanwhile, with
// the alert "The search could not be saved.", so rows built from "none"
// never take the place of the kept filter. Main thread only.
#include <memory>
#include <string>

#include "filters/TQKFilterRootViewController.h"
#include "statements/TQMQueryFilter.h"
#include "uikit/TQKListNotReadNotice.h"

namespace tq {

class TQKPersistedFilterRootViewController : public TQKFilterRootViewController {
  public:
    TQKPersistedFilterRootViewController() = default;

    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    bool loadSaved() const { return loadSaved_; }
    void setLoadSaved(bool v) { loadSaved_ = v; }

    // The query filter stored under the key; none when never stored (or
    // when it could not be read).
    std::shared_ptr<TQMQueryFilter> savedFilters() const;
    // The filters of every clause, in clause order, restored as rows.
    void loadQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter);
    // False (nothing written) when the store refuses it, or while a restore
    // of the kept filter has failed (see above).
    bool saveQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter);
    // TQKListNotReadNotice::kText while the kept filter could not be read, else empty.
    std::string readFailureNotice() const { return notReadNotice_.shownText(); }

    void viewWillAppear(bool animated) override;

  private:
    std::string key_;
    bool loadSaved_ = false;
    bool restored_ = false;
    bool restoreFailed_ = false;
    TQKListNotReadNotice notReadNotice_;
};

}  // namespace tq
