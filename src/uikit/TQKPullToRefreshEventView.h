#pragma once
// The content view handed to a pull-to-refresh control: passes each state
// change of the control on to its delegate. Main thread only.
#include <memory>

#include "ui/PullToRefresh.h"

namespace tq {

class TQKPullToRefreshEventViewDelegate {
  public:
    virtual ~TQKPullToRefreshEventViewDelegate() = default;
    // States: 0 idle (being pulled), 1 ready, 2 loading, 3 closing.
    virtual void refreshEventViewDidChangeState(ui::View& view, int state) = 0;
};

class TQKPullToRefreshEventView : public ui::PullToRefreshContentView {
  public:
    using ui::PullToRefreshContentView::PullToRefreshContentView;

    std::shared_ptr<TQKPullToRefreshEventViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKPullToRefreshEventViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    void setState(ui::RefreshState state) override;

  private:
    std::weak_ptr<TQKPullToRefreshEventViewDelegate> delegate_;
};

}  // namespace tq
