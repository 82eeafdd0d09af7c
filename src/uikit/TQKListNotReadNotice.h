#pragma once
// The notice a list screen shows when its rows could not be read (a
// statement that cannot run, a failed page): a failed read is never shown
// as a list without rows. One label across the view it is shown over; the
// rows read before the failure stay under it. Main thread only.
#include <memory>
#include <string>

#include "results/TQMSearchResults.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace tq {

class TQKListNotReadNotice {
  public:
    static constexpr const char* kText = "The list could not be read.";

    // Shows the notice over `over`, `top` points from its top edge; `text`
    // in place of kText says why a list was not read at all (a search text
    // refused before any read).
    void show(const std::shared_ptr<ui::View>& over, double top, const std::string& text = kText);
    void hide();
    // Shown while `shown` answers a read that failed (a static result marked
    // failed: TQMSearchResultsStatic::failedToRead), hidden otherwise.
    void showFor(const std::shared_ptr<results::TQMSearchResults>& shown, const std::shared_ptr<ui::View>& over,
                 double top);
    // The text shown, else empty.
    std::string shownText() const;

  private:
    std::shared_ptr<ui::Label> label_;
};

}  // namespace tq
