#pragma once
// One page of a paged result: its place (section and page within the
// section), its rows once they have arrived, and whether its query has been
// sent and answered. A page's name "<section>-<page>" is its key in the
// result's page map.
//
// A failed fetch leaves the page askable again after a back-off: 1 s after
// the first failure, doubling per further failure up to 30 s, read on
// fnd::Clock; a success resets it.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq::results {

class TQMPageData : public fnd::Object {
  public:
    using Ptr = std::shared_ptr<TQMPageData>;

    TQMPageData(int section, int pageInSection) : section_(section), pageInSection_(pageInSection) {}

    // An empty page (no rows, neither requested nor responded).
    static Ptr stubForSection(int section, int pageInSection);
    // An empty page at the same place as the given one; rows and flags are not copied.
    static Ptr pageWithPage(const TQMPageData& page);
    static std::string pageNameFor(int section, int pageInSection);

    // The rows (items as object values, or reply rows); none until filled.
    std::optional<fnd::Array> data() const;
    void setData(std::optional<fnd::Array> data);
    std::size_t rowCount() const;  // 0 without rows
    // One row without copying the page's rows (a list asks for every row); nil past the end.
    fnd::Value rowAt(std::size_t index) const;

    bool requested() const { return requested_.load(); }
    void setRequested(bool v) { requested_.store(v); }
    bool responded() const { return responded_.load(); }
    void setResponded(bool v) { responded_.store(v); }
    int section() const { return section_; }
    int pageInSection() const { return pageInSection_; }
    std::string pageName() const { return pageNameFor(section_, pageInSection_); }

    // The direction of the page's last fetch, to send it again the same way.
    bool lastForward() const { return lastForward_.load(); }
    void setLastForward(bool v) { lastForward_.store(v); }

    // Whether the page's last query was bounded to the rows of its own
    // first-letter section (see TQMSearchResultsPaginated): then every row it
    // brought is its section's.
    bool withinSection() const { return withinSection_.load(); }
    void setWithinSection(bool v) { withinSection_.store(v); }

    // Back-off after failed fetches (monotonic seconds of fnd::Clock).
    // Records one failure and answers the delay until the page may be asked for again.
    double recordFailure();
    void recordSuccess();
    int failures() const;
    // Whether the back-off of the last failure has passed (true without failures).
    bool backoffElapsed() const;

    // "Page 1-0 req:1 resp:0, rows:0"
    std::string description() const override;
    std::string className() const override { return "TQMPageData"; }

  private:
    mutable std::mutex mutex_;
    std::optional<fnd::Array> data_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> responded_{false};
    std::atomic<bool> lastForward_{true};
    std::atomic<bool> withinSection_{false};
    const int section_;
    const int pageInSection_;
    int failures_ = 0;
    double retryAt_ = 0;
};

}  // namespace tq::results
