#pragma once
// A transparent overlay that reports touches to blocks and keeps them from
// going further: a screen lays it over its content to notice a tap anywhere
// (for instance to close a menu). With a background colour it fades in when
// it enters a superview and fades out when removed (0.5 s on the clock); a
// clear overlay never fades. Main thread only.
#include <functional>
#include <memory>

#include "ui/View.h"

namespace tq {

class TQKTouchView : public ui::View {
  public:
    using Block = std::function<void(TQKTouchView& view)>;

    TQKTouchView() = default;
    explicit TQKTouchView(const fnd::Rect& frame);

    bool animationDisabled() const { return animationDisabled_; }
    void setAnimationDisabled(bool disabled) { animationDisabled_ = disabled; }
    const Block& touchBeganBlock() const { return touchBeganBlock_; }
    void setTouchBeganBlock(Block block) { touchBeganBlock_ = std::move(block); }
    const Block& touchEndedBlock() const { return touchEndedBlock_; }
    void setTouchEndedBlock(Block block) { touchEndedBlock_ = std::move(block); }

    // Fades out (when the overlay fades at all), then leaves its superview.
    void remove();

    void didMoveToSuperview() override;
    void touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;
    void touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;

    static constexpr double kFadeSeconds = 0.5;

  private:
    // No fades for a clear overlay (nothing to see) or when disabled.
    bool fades() const;

    bool animationDisabled_ = false;
    Block touchBeganBlock_;
    Block touchEndedBlock_;
};

}  // namespace tq
