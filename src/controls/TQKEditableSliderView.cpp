/*
 * Drives a whole-number slider with tick marks, either to pick a value or to set up the scale
 * itself. The first layout wires the controls, and each layout then ends in update(), which
 * repairs the scale, pushes it to the slider and remakes the ticks if needed. While answering,
 * thumb moves and tick taps pass through snapped() before the delegate is told the value. While
 * composing, a double tap reveals the option buttons, whose key pad writes raw numbers into the
 * scale fields; the next layout checks them and redraws.
 */
#include "controls/TQKEditableSliderView.h"

#include <cmath>
#include <cstdlib>

#include "controls/EditableBorder.h"
#include "controls/TQKEditableTouch.h"
#include "controls/TQKKeyPadPopoverViewController.h"
#include "core/TQCLog.h"
#include "foundation/NotificationCenter.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// Size and top edge of the option buttons; their x positions are worked out in
// layoutOptionButtons().
constexpr double kSliderOptionWidth = 150;
constexpr double kSliderOptionHeight = 50;
constexpr double kSliderOptionY = 90;

// The whole number at the start of the text (after white space, with an
// optional sign); 0 without one. Out-of-range numbers saturate.
std::int64_t sliderLeadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

TQKEditableSliderView::TQKEditableSliderView() { setup(); }

TQKEditableSliderView::TQKEditableSliderView(const fnd::Rect& frame) : ui::View(frame) { setup(); }

TQKEditableSliderView::~TQKEditableSliderView() {
    // The observer's handler captures a bare pointer to this view, so it must be gone before the
    // view is.
    if (deselectObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(*deselectObserver_);
}

void TQKEditableSliderView::setup() {
    // The slider comes first because the scale setters and value() use it without a null check.
    slider_ = std::make_shared<ui::Slider>(fnd::Rect{0, 0, 0, 0});
    setMaximumValue(5);
    stepValue_ = 1;
    inset_ = {20, 20, 20, 20};
}

// Changes the slider's range at once, but the titles and ticks keep the old scale until update()
// next runs.
void TQKEditableSliderView::setMinimumValue(std::int64_t value) {
    minimumValue_ = value;
    slider_->setMinimumValue(float(value));
}

void TQKEditableSliderView::setMaximumValue(std::int64_t value) {
    maximumValue_ = value;
    slider_->setMaximumValue(float(value));
}

void TQKEditableSliderView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (!hasDoneFirstLayout_) {
        // Set before the call, so a layout started from inside initialLayout() cannot add the
        // handlers a second time.
        hasDoneFirstLayout_ = true;
        initialLayout();
    }
    if (editable_) layoutOptionButtons();
    update();
}

void TQKEditableSliderView::initialLayout() {
    // The inset is read here and nowhere else in the layout, so it has to be set before the first
    // layout to have an effect.
    slider_->setFrame({inset_.left, inset_.top, bounds().size.width - inset_.right - inset_.left, 23});
    if (!slider_->superview()) addSubview(slider_);
    // The slider lives inside this view, so its actions may hold the view.
    slider_->addHandler(ui::ControlEventValueChanged, [this](ui::Control&) { sliderValueChanged(); });
    slider_->addHandler(ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside,
                        [this](ui::Control&) { sliderTouchUp(); });
    // Everything below exists only if the view was editable at this moment. Since setEditable()
    // can change the flag later, other methods test these pointers before using them.
    if (!editable_) return;
    slider_->setEnabled(false);
    tapRecognizer_ = std::make_shared<ui::TapGesture>();
    tapRecognizer_->addHandler([this](ui::GestureRecognizer& recognizer) { tap(recognizer); });
    doubleTapRecognizer_ = std::make_shared<ui::TapGesture>();
    doubleTapRecognizer_->setNumberOfTapsRequired(2);
    doubleTapRecognizer_->addHandler([this](ui::GestureRecognizer&) { doubleTap(); });
    // A single tap waits until a double tap is ruled out; otherwise the first half of a double tap
    // would also run tap().
    tapRecognizer_->requireToFail(doubleTapRecognizer_);
    addGestureRecognizer(tapRecognizer_);
    addGestureRecognizer(doubleTapRecognizer_);
    setBorder();
    // The point is asked for in superview coordinates because touchTest() compares it with
    // frame(). A notification that yields no point leaves the selection as it was.
    deselectObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kTQKEditableTouchNotification, fnd::Value(), nullptr, [this](const fnd::Notification& notification) {
            TQKEditableTouch::assertMainThread();
            if (auto point = TQKEditableTouch::location(notification, superview())) touchTest(*point);
        });
    minButton_ = makeOptionButton(Option::Min);
    maxButton_ = makeOptionButton(Option::Max);
    stepButton_ = makeOptionButton(Option::Step);
}

// Buttons start hidden and are shown by doubleTap(). The option is captured by value, so one
// handler body serves all three.
std::shared_ptr<ui::Button> TQKEditableSliderView::makeOptionButton(Option option) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
    button->titleLabel().setTextAlignment(gfx::TextAlignment::Center);
    button->addHandler(ui::ControlEventTouchUpInside, [this, option](ui::Control&) { buttonPressed(option); });
    button->setHidden(true);
    return button;
}

// Spreads the three buttons evenly across the slider, with half a gap at either end. For a slider
// at x 20 and 600 wide, the gap is (600 - 450) / 3 = 50 and the buttons start at 45, 245 and 445.
void TQKEditableSliderView::layoutOptionButtons() {
    // Made only when the view was editable at its first layout.
    if (!minButton_ || !stepButton_ || !maxButton_) return;
    const float width = float(slider_->bounds().size.width);
    const float sliderX = float(slider_->frame().origin.x);
    const float count = 3;
    const float gap = (width - count * float(kSliderOptionWidth)) / count;
    float x = sliderX + width / 2 - (count * float(kSliderOptionWidth) + gap * (count - 1)) / 2;
    for (const auto& button : {minButton_, stepButton_, maxButton_}) {
        if (!button->superview()) addSubview(button);
        button->setFrame({x, kSliderOptionY, kSliderOptionWidth, kSliderOptionHeight});
        x = x + gap + float(kSliderOptionWidth);
    }
}

void TQKEditableSliderView::setOptionTitles() {
    if (minButton_) minButton_->setTitle("Min: " + std::to_string(minimumValue_));
    if (maxButton_) maxButton_->setTitle("Max: " + std::to_string(maximumValue_));
    if (stepButton_) stepButton_->setTitle("Step: " + std::to_string(stepValue_));
}

void TQKEditableSliderView::update() {
    if (editable_) slider_->setValue(0);
    bool corrected = false;
    // A step not above 0 would never reach the maximum.
    if (stepValue_ <= 0) stepValue_ = 1, corrected = true;
    // Relies on the step having been made positive just above. With minimum 5, maximum 5 and step
    // 2 the maximum becomes 7. The sum is taken in 128 bits because it can pass the 64-bit limit;
    // if the minimum already sits at that limit, it is lowered by one so the range is never empty.
    if (maximumValue_ <= minimumValue_) {
        const __int128 raised = __int128(minimumValue_) + stepValue_;
        maximumValue_ = raised > INT64_MAX ? INT64_MAX : std::int64_t(raised);
        if (maximumValue_ <= minimumValue_) minimumValue_ = maximumValue_ - 1;
        corrected = true;
    }
    // Both corrections share one report. The delegate is called before the slider, titles and
    // ticks have taken on the new scale.
    if (corrected) reportOptionsChanged();
    slider_->setMaximumValue(float(maximumValue_));
    slider_->setMinimumValue(float(minimumValue_));
    setOptionTitles();

    // Adding the ticks asks for another layout: they are made again only
    // when the scale or the track has changed, so layout settles.
    const fnd::Rect track = slider_->frame();
    const TickScale scale{minimumValue_, maximumValue_, stepValue_, track};
    if (tickScale_ && *tickScale_ == scale) return;
    tickScale_ = scale;
    for (const auto& tick : tickmarkButtons_) tick->removeFromSuperview();
    tickmarkButtons_.clear();
    // The difference of two 64-bit values can need 65 bits, for example with a very negative
    // minimum and a very large maximum.
    const __int128 range = __int128(maximumValue_) - minimumValue_;
    const double y = track.origin.y + track.size.height + 20;
    const __int128 steps = range / stepValue_;  // the last step tick's index
    if (steps >= kMaxStepTicks)
        TQLogWithFlag(kTQCLogFlagWarning, "Slider scale asks for %@ ticks; showing %@",
                      fnd::Value(static_cast<long long>(steps > INT64_MAX ? INT64_MAX : std::int64_t(steps)) + 1),
                      fnd::Value(kMaxStepTicks));
    // The cap is tested before the narrowing to int, so a huge step count is never cast. For 0 to
    // 200 by 1, steps is 200 and the loop makes 200 ticks, 0 to 199.
    const int made = steps >= kMaxStepTicks ? kMaxStepTicks : int(steps) + 1;
    for (int i = 0; i < made; ++i) {
        const __int128 offset = __int128(i) * stepValue_;
        auto tick = tickMarkButtonWithTitle(std::to_string(std::int64_t(minimumValue_ + offset)));
        // Ticks run from 12 inside the left end of the track to 12 inside the right. For a track
        // at x 20 and 224 wide with a scale of 0 to 5, they are centred at 32, 72, 112, 152, 192
        // and 232.
        tick->setCenter({track.origin.x + 12 + double(offset) * (track.size.width - 24) / double(range), y});
        addSubview(tick);
        tickmarkButtons_.push_back(tick);
    }
    // Adds the maximum when the loop did not reach it, either because the step does not divide the
    // range (0 to 10 by 4 gives 0, 4, 8, then 10) or because the cap cut the loop short.
    if (range % stepValue_ != 0 || made <= steps) {
        auto tick = tickMarkButtonWithTitle(std::to_string(maximumValue_));
        tick->setCenter({track.origin.x + track.size.width - 12, y});
        addSubview(tick);
        tickmarkButtons_.push_back(tick);
    }
}

// The title is also the tick's value: tickButtonPressed() parses it back, so it must stay a plain
// number.
std::shared_ptr<ui::Button> TQKEditableSliderView::tickMarkButtonWithTitle(const std::string& title) {
    auto tick = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect{0, 0, 44, 44});
    tick->setTitle(title);
    if (auto font = TQKStyleManager::fontForKey("surveyDefaultFont")) tick->titleLabel().setFont(*font);
    tick->setTitleColor(gfx::Color::white(0));
    tick->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control& sender) {
        if (auto* button = dynamic_cast<ui::Button*>(&sender)) tickButtonPressed(*button);
    });
    auto line = std::make_shared<ui::View>(fnd::Rect{21, 4, 1, 9});
    line->setBackgroundColor(gfx::Color::white(0));
    tick->addSubview(line);
    return tick;
}

void TQKEditableSliderView::setBorder() {
    applyEditableBorder(layer(), editable_, selected_);
}

// A point outside undoes doubleTap(): the option buttons are hidden and both recognizers work
// again. A point inside changes only the selection and border.
void TQKEditableSliderView::touchTest(fnd::Point point) {
    selected_ = frame().contains(point);
    setBorder();
    if (selected_) return;
    for (const auto& button : {minButton_, stepButton_, maxButton_})
        if (button) button->setHidden(true);
    if (tapRecognizer_) tapRecognizer_->setEnabled(true);
    if (doubleTapRecognizer_) doubleTapRecognizer_->setEnabled(true);
}

void TQKEditableSliderView::tap(ui::GestureRecognizer& recognizer) {
    touchTest(recognizer.location(superview()));
    setBorder();
}

// Both recognizers stay off while the option buttons show, until touchTest() gets a point outside
// the frame.
void TQKEditableSliderView::doubleTap() {
    selected_ = true;
    setBorder();
    for (const auto& button : {minButton_, stepButton_, maxButton_})
        if (button) button->setHidden(false);
    if (tapRecognizer_) tapRecognizer_->setEnabled(false);
    if (doubleTapRecognizer_) doubleTapRecognizer_->setEnabled(false);
}

// Finds the ticks on either side and takes the nearer one. On 0 to 10 by 4, 9.2 lies between 8 and
// 12; the upper tick is cut to 10, and 0.8 beats 1.2, so the result is 10. A value of 6 is halfway
// and goes up to 8.
float TQKEditableSliderView::snapped(float value) const {
    const float minimum = float(minimumValue_);
    const float maximum = float(maximumValue_);
    // The stored step can be 0 or negative until update() corrects it, and the division below
    // needs a positive one.
    const float step = float(stepValue_ > 0 ? stepValue_ : 1);
    // Written as a negated comparison so that NaN also ends here and gives the minimum.
    if (!(value > minimum)) return minimum;
    if (!(value < maximum)) return maximum;
    const float below = minimum + std::floor((value - minimum) / step) * step;
    float above = below + step;
    if (above > maximum) above = maximum;
    return (value - below) < (above - value) ? below : above;
}

// Moves the thumb onto a tick during the drag without reporting; the report waits for the release.
void TQKEditableSliderView::sliderValueChanged() { slider_->setValue(snapped(slider_->value())); }

void TQKEditableSliderView::sliderTouchUp() { reportValue(); }

void TQKEditableSliderView::tickButtonPressed(ui::Button& tick) {
    slider_->setValue(snapped(static_cast<float>(fnd::strtodC(tick.title().value_or("0").c_str()))));
    reportValue();
}

// The delegate is held weakly and called only if it still exists and its flags say it handles this
// call.
void TQKEditableSliderView::reportValue() {
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableSliderViewDelegate::DidSelectValue))
        delegate->editableSliderViewDidSelectValue(*this, slider_->value());
}

void TQKEditableSliderView::reportOptionsChanged() {
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableSliderViewDelegate::DidChangeOptions))
        delegate->editableSliderViewDidChangeOptions(*this);
}

void TQKEditableSliderView::buttonPressed(Option option) {
    const std::shared_ptr<ui::Button>& button =
        option == Option::Min ? minButton_ : option == Option::Max ? maxButton_ : stepButton_;
    if (!button) return;
    // Calling shared_from_this() requires the view to be owned by a shared_ptr.
    auto keypad = TQKKeyPadPopoverViewController::presentKeypadFromRect(button->frame(), shared_from_this(), false);
    if (!keypad) return;
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    // The slider and its ticks follow the typed scale once the key pad has
    // gone, whether it closed by Done, by a tap outside or as a sheet.
    keypad->setDidDisappearBlock([weakSelf](TQKKeyPadViewController&, const std::string&) {
        if (auto view = weakSelf.lock()) view->setNeedsLayout();
    });
    // Stores the number unchecked and bypasses the setters, so the slider keeps its old range
    // until the next layout. With minimum 5 and step 1, a typed maximum of 1 is shown and reported
    // as 1, and update() later raises it to 6. Text without a leading number counts as 0. The weak
    // pointer lets the key pad outlive the view.
    keypad->setValueChangedblock([weakSelf, option](TQKKeyPadViewController&, const std::string& text) {
        auto view = std::static_pointer_cast<TQKEditableSliderView>(weakSelf.lock());
        if (!view) return;
        const std::int64_t number = sliderLeadingInteger(text);
        if (option == Option::Min) view->minimumValue_ = number;
        else if (option == Option::Max) view->maximumValue_ = number;
        else view->stepValue_ = number;
        view->setOptionTitles();
        view->reportOptionsChanged();
    });
    keypad->setDoneblock([weakSelf](TQKKeyPadViewController&, const std::string&) {
        LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
        if (auto view = weakSelf.lock()) view->setNeedsLayout();
    });
}

}  // namespace tq
