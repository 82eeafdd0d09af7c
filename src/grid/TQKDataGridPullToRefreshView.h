#pragma once
// The grid's one refresh message view: shows the pull state of whichever
// table is pulled ("Pull To Refresh ↓", "Release To Refresh") or a spinning
// indicator while the host refreshes. Main thread only.
#include <memory>
#include <string>

#include "ui/ActivityIndicator.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace tq {

class TQKDataGridPullToRefreshView : public ui::View {
  public:
    explicit TQKDataGridPullToRefreshView(const fnd::Rect& frame = {});

    ui::Label& messageLabel() const { return *messageLabel_; }
    ui::ActivityIndicator& activityIndicator() const { return *activityIndicator_; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }

    void layoutSubviews() override;
    // Hides the message and spins the indicator.
    void startProgress();
    // Shows the message and stops the indicator.
    void stopProgress();
    // Sets the message, then stops the indicator.
    void setMessage(std::string message);

  private:
    void setup();
    void initialLayout();

    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    bool hasDoneInitialLayout_ = false;
};

}  // namespace tq
