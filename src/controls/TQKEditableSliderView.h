#pragma once
// A horizontal slider over a whole-number scale with a labelled tick under
// each step. Answering (not editable): the thumb snaps to the ticks and a
// release or a tick tap reports the value. Composing (editable, fixed at the
// first layout): the slider is disabled and kept at 0; a tap selects the
// view, a double tap shows "Min: %li", "Step: %li" and "Max: %li" buttons
// that open the key pad; a "TQKEditableTouchNotification" touch outside hides
// them again.
//
// Rules a caller keeps:
// - Values snap to the nearest tick: minimum + k x step up to the maximum,
//   or the maximum itself; a value halfway goes to the larger.
// - A step not above 0 becomes 1 and a maximum not above the minimum becomes
//   minimum + step, each reported as an options change.
// - At most kMaxStepTicks step ticks are made (a warning is logged when more
//   were asked for), plus the end tick.
// - Setting `value` neither snaps nor reports.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/TQKEditableSliderViewDelegate.h"
#include "foundation/ObserverToken.h"
#include "ui/Button.h"
#include "ui/Slider.h"
#include "ui/TapGesture.h"
#include "ui/View.h"

namespace tq {

class TQKEditableSliderView : public ui::View {
  public:
    static constexpr int kMaxStepTicks = 200;
    enum class Option { Min, Step, Max };

    TQKEditableSliderView();
    explicit TQKEditableSliderView(const fnd::Rect& frame);
    ~TQKEditableSliderView() override;

    void layoutSubviews() override;
    // Applies the scale to the slider, the titles and the tick marks.
    void update();
    std::shared_ptr<ui::Button> tickMarkButtonWithTitle(const std::string& title);
    void setBorder();
    // `selected` := the frame contains the point (superview coordinates).
    void touchTest(fnd::Point point);
    void tap(ui::GestureRecognizer& recognizer);
    void doubleTap();
    // The nearest tick value (see the class comment).
    float snapped(float value) const;
    void sliderValueChanged();
    void sliderTouchUp();
    void tickButtonPressed(ui::Button& tick);
    // Opens the key pad for the option.
    void buttonPressed(Option option);

    bool selected() const { return selected_; }
    bool editable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool hasDoneFirstLayout() const { return hasDoneFirstLayout_; }
    std::int64_t minimumValue() const { return minimumValue_; }
    void setMinimumValue(std::int64_t value);
    std::int64_t maximumValue() const { return maximumValue_; }
    void setMaximumValue(std::int64_t value);
    std::int64_t stepValue() const { return stepValue_; }
    void setStepValue(std::int64_t value) { stepValue_ = value; }
    std::shared_ptr<TQKEditableSliderViewDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKEditableSliderViewDelegate> delegate) { tqkDelegate_ = std::move(delegate); }
    const std::shared_ptr<ui::TapGesture>& tapRecognizer() const { return tapRecognizer_; }
    const std::shared_ptr<ui::TapGesture>& doubleTapRecognizer() const { return doubleTapRecognizer_; }
    const std::shared_ptr<ui::Slider>& slider() const { return slider_; }
    const std::shared_ptr<ui::Button>& minButton() const { return minButton_; }
    const std::shared_ptr<ui::Button>& maxButton() const { return maxButton_; }
    const std::shared_ptr<ui::Button>& stepButton() const { return stepButton_; }
    const std::vector<std::shared_ptr<ui::Button>>& tickmarkButtons() const { return tickmarkButtons_; }
    const fnd::EdgeInsets& inset() const { return inset_; }
    void setInset(const fnd::EdgeInsets& inset) { inset_ = inset; }
    float value() const { return slider_->value(); }
    void setValue(float value) { slider_->setValue(value); }

  private:
    void setup();
    void initialLayout();
    void layoutOptionButtons();
    void setOptionTitles();
    void reportValue();
    void reportOptionsChanged();
    std::shared_ptr<ui::Button> makeOptionButton(Option option);

    bool selected_ = false;
    bool editable_ = false;
    bool hasDoneFirstLayout_ = false;
    std::int64_t minimumValue_ = 0;
    std::int64_t maximumValue_ = 5;
    std::int64_t stepValue_ = 1;
    std::weak_ptr<TQKEditableSliderViewDelegate> tqkDelegate_;
    std::shared_ptr<ui::TapGesture> tapRecognizer_;
    std::shared_ptr<ui::TapGesture> doubleTapRecognizer_;
    std::optional<fnd::ObserverToken> deselectObserver_;
    std::shared_ptr<ui::Slider> slider_;
    std::shared_ptr<ui::Button> minButton_, maxButton_, stepButton_;
    std::vector<std::shared_ptr<ui::Button>> tickmarkButtons_;
    // The scale and track the ticks were made for.
    struct TickScale {
        std::int64_t minimum, maximum, step;
        fnd::Rect track;
        friend bool operator==(const TickScale&, const TickScale&) = default;
    };
    std::optional<TickScale> tickScale_;
    fnd::EdgeInsets inset_{20, 20, 20, 20};
};

}  // namespace tq
