#pragma once
// Pull-to-refresh on a scroll view: a content view above the content is told
// every state; pulling past the threshold and letting go starts loading when
// the delegate agrees; finishLoading closes and returns to idle.
#include <memory>

#include "ui/ScrollView.h"

namespace ui {

class PullToRefresh;

enum class RefreshState { Idle = 0, Ready = 1, Loading = 2, Closing = 3 };

class PullToRefreshContentView : public View {
  public:
    using View::View;
    virtual void setState(RefreshState state) { state_ = state; }
    RefreshState state() const { return state_; }

  private:
    RefreshState state_ = RefreshState::Idle;
};

class PullToRefreshDelegate {
  public:
    virtual ~PullToRefreshDelegate() = default;
    virtual bool shouldStartLoading(PullToRefresh&) { return true; }
    virtual void didStartLoading(PullToRefresh&) {}
};

class PullToRefresh {
  public:
    static constexpr double kThreshold = 60;

    // The content view goes above the scroll view's content (at y = -height).
    PullToRefresh(std::shared_ptr<PullToRefreshContentView> contentView = nullptr);
    void attach(ScrollView& scrollView, std::weak_ptr<PullToRefreshDelegate> delegate);
    RefreshState state() const { return state_; }
    PullToRefreshContentView& contentView() const { return *content_; }
    // Closing, then idle; the content inset made for loading goes.
    void finishLoading();

    // --- test hook: a pull of `distance` points, then the finger lets go.
    void pull(double distance);

  private:
    void setState(RefreshState state);
    std::shared_ptr<PullToRefreshContentView> content_;
    ScrollView* scrollView() const;
    std::weak_ptr<View> scrollView_;  // a ScrollView
    std::weak_ptr<PullToRefreshDelegate> delegate_;
    RefreshState state_ = RefreshState::Idle;
};

}  // namespace ui
