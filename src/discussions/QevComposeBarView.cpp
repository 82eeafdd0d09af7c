#include "discussions/QevComposeBarView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "discussions/QevComposeBarDelegateChain.h"
#include "foundation/Bundle.h"
#include "foundation/Geometry.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Text.h"
#include "ui/Animator.h"
#include "ui/Layer.h"

namespace tq {

namespace {

constexpr double kUtilityShift = 33;
constexpr double kSendButtonPadding = 12;
constexpr double kAnimatedResizeSeconds = 0.25;

struct SharedComposeBarMetrics {
    std::mutex mutex;
    bool measured = false;
    QevComposeBarView::Metrics metrics;
};
SharedComposeBarMetrics& sharedComposeBarMetrics() {
    static SharedComposeBarMetrics shared;
    return shared;
}

double roundedUpInFloat(double value) { return std::ceil(static_cast<float>(value)); }

gfx::Color counterColour() { return gfx::Color::hsb(240.0 / 360.0, 0.02, 0.8); }

}  // namespace

const QevComposeBarView::Metrics& QevComposeBarView::metrics() { return sharedComposeBarMetrics().metrics; }

void QevComposeBarView::resetForTesting() {
    auto& shared = sharedComposeBarMetrics();
    std::lock_guard lock(shared.mutex);
    shared.measured = false;
    shared.metrics = {};
}

QevComposeBarView::QevComposeBarView(const fnd::Rect& frame) : ui::View(frame) {}

std::shared_ptr<QevComposeBarView> QevComposeBarView::make(const fnd::Rect& frame) {
    auto bar = std::make_shared<QevComposeBarView>(frame);
    bar->setup();
    return bar;
}

void QevComposeBarView::setup() {
    const double w = frame().size.width;
    const double h = frame().size.height;
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);

    topLineView_ = std::make_shared<ui::View>(fnd::Rect{0, 0, w, 0.5});
    topLineView_->setAutoresizingMask(ui::FlexibleWidth);
    topLineView_->setBackgroundColor(gfx::Color::white(0.98));
    topLineView_->setOpaque(true);

    backgroundView_ = std::make_shared<ui::Toolbar>(fnd::Rect{0, 0.5, w, h});
    backgroundView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    backgroundView_->setTranslucent(true);
    backgroundView_->setTintColor(gfx::Color::white(1));

    charCountLabel_ = std::make_shared<ui::Label>(fnd::Rect{0, 15, w - 8, 20});
    charCountLabel_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    charCountLabel_->setHidden(true);
    charCountLabel_->setTextAlignment(gfx::TextAlignment::Right);
    charCountLabel_->setFont(gfx::Font::system(11));
    charCountLabel_->setTextColor(counterColour());

    std::weak_ptr<QevComposeBarView> weak = std::static_pointer_cast<QevComposeBarView>(shared_from_this());
    button_ = std::make_shared<QevComposeBarView_Button>();
    button_->setFrame({w - kSendButtonPadding, h - 34, kSendButtonPadding, 26});
    button_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    buttonTitle_ = fnd::Bundle::framework() ? fnd::Bundle::framework()->localizedString("Button Title", "Send")
                                            : std::string("Send");
    if (buttonTitle_.empty() || buttonTitle_ == "Button Title") buttonTitle_ = "Send";
    button_->setTitle(buttonTitle_);
    button_->setTitleEdgeInsets({0.5, 0, 0, 0});
    button_->titleLabel().setFont(gfx::Font::boldSystem(17));
    button_->setTitleColor(gfx::Color::hsb(211.0 / 360.0, 1, 1), ui::ControlStateNormal);
    button_->setTitleColor(gfx::Color::hsb(240.0 / 360.0, 0.03, 0.58), ui::ControlStateDisabled);
    button_->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto bar = weak.lock()) bar->didPressButton();
    });

    textContainer_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    textContainer_->setFrame({8, 8, w - 22, h - 16});
    textContainer_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    textContainer_->setClipsToBounds(true);
    textContainer_->setBackgroundColor(gfx::Color::white(0.98));
    textContainer_->layer().setBorderWidth(0.5);
    textContainer_->layer().setBorderColor(counterColour());
    textContainer_->layer().setCornerRadius(5.25);
    textContainer_->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto bar = weak.lock()) bar->textView_->becomeFirstResponder();
    });

    textView_ = std::make_shared<QevComposeBarView_TextView>(fnd::Rect{3, -4, textContainer_->frame().size.width - 5, 0});
    textView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    textView_->setBackgroundColor(gfx::Color::white(0, 0));
    textView_->setFont(gfx::Font::system(17));
    textView_->setScrollIndicatorInsets({8, 0, 8, 0.5});

    placeholderLabel_ = std::make_shared<ui::Label>(fnd::Rect{8, 2, textContainer_->frame().size.width - 16, 25});
    placeholderLabel_->setAutoresizingMask(ui::FlexibleWidth);
    placeholderLabel_->setBackgroundColor(gfx::Color::white(0, 0));
    placeholderLabel_->setUserInteractionEnabled(false);
    placeholderLabel_->setFont(gfx::Font::system(17));
    placeholderLabel_->setTextColor(counterColour());
    placeholderLabel_->setAdjustsFontSizeToFitWidth(true);
    placeholderLabel_->setMinimumScaleFactor(gfx::Font::smallSystemFontSize / 17.0);

    utilityButton_ = std::make_shared<QevComposeBarView_Button>();
    utilityButton_->setFrame({0, h - 34, 25, 25});
    utilityButton_->setAutoresizingMask(ui::FlexibleRightMargin | ui::FlexibleTopMargin);
    utilityButton_->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto bar = weak.lock()) bar->didPressUtilityButton();
    });

    // The metrics are measured once per process, by the first bar.
    {
        auto& shared = sharedComposeBarMetrics();
        std::lock_guard lock(shared.mutex);
        if (!shared.measured) {
            shared.metrics.firstLineHeight = textHeight();
            textView_->setText("\n");
            shared.metrics.lineHeight = textHeight() - shared.metrics.firstLineHeight;
            textView_->setText("");
            shared.metrics.toSuperviewHeightDelta =
                roundedUpInFloat(QevComposeBarViewInitialHeight - shared.metrics.firstLineHeight);
            shared.measured = true;
        }
    }
    fnd::Rect textFrame = textView_->frame();
    textFrame.size.height = textHeight();
    textView_->setFrame(textFrame);

    addSubview(topLineView_);
    addSubview(backgroundView_);
    addSubview(charCountLabel_);
    addSubview(button_);
    addSubview(textContainer_);
    textContainer_->addSubview(textView_);
    textContainer_->addSubview(placeholderLabel_);
    setDelegate(nullptr);
    resizeButton();
    updateButtonEnabled();
}

void QevComposeBarView::setDelegate(const std::shared_ptr<QevComposeBarViewDelegate>& delegate) {
    delegate_ = delegate;
    delegateChain_ = std::make_shared<QevComposeBarDelegateChain>(
        std::static_pointer_cast<QevComposeBarView>(shared_from_this()), delegate);
    textView_->setDelegate(delegateChain_);
}

double QevComposeBarView::textHeight() const {
    const fnd::Size bounds{textView_->frame().size.width, std::numeric_limits<double>::max()};
    const std::string text = textView_->text();
    if (!text.empty() && text.back() != '\n') return roundedUpInFloat(textView_->sizeThatFits(bounds).height);
    // The caret's line counts too: an empty text, or one ending in a line
    // break, is measured with one character on that line.
    auto scratch = std::make_shared<ui::TextView>(textView_->frame());
    scratch->setFont(textView_->font());
    scratch->setTextContainerInset(textView_->textContainerInset());
    scratch->textContainer().lineFragmentPadding = textView_->textContainer().lineFragmentPadding;
    scratch->setText(text + "X");
    return roundedUpInFloat(scratch->sizeThatFits(bounds).height);
}

double QevComposeBarView::previousTextHeight() {
    if (previousTextHeight_ == 0) previousTextHeight_ = frame().size.height;
    return previousTextHeight_;
}

void QevComposeBarView::setText(const std::string& text, bool animated) {
    textView_->setText(text);
    handleTextViewChangeAnimated(animated);
}

void QevComposeBarView::setButtonTitle(const std::string& title) {
    if (title == buttonTitle_) return;
    buttonTitle_ = title;
    button_->setTitle(title);
    resizeButton();
}

void QevComposeBarView::setUtilityButtonImage(std::optional<gfx::Image> image) {
    utilityButtonImage_ = std::move(image);
    utilityButton_->setImage(utilityButtonImage_);
    updateUtilityButtonVisibility();
}

void QevComposeBarView::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    textView_->setEditable(enabled);
    updateButtonEnabled();
    utilityButton_->setEnabled(enabled);
}

void QevComposeBarView::setMaxCharCount(unsigned long count) {
    if (count == maxCharCount_) return;
    maxCharCount_ = count;
    updateCharCountLabel();
}

void QevComposeBarView::setMaxHeight(double height) {
    maxHeight_ = height;
    resizeTextViewIfNeededAnimated(true);
    scrollToCaretIfNeeded();
}

double QevComposeBarView::maxLinesCount() const {
    const double line = metrics().lineHeight;
    return (maxHeight_ - QevComposeBarViewInitialHeight + line) / line;
}

void QevComposeBarView::setMaxLinesCount(double lines) {
    const double line = metrics().lineHeight;
    setMaxHeight(line * lines - line + QevComposeBarViewInitialHeight);
}

void QevComposeBarView::setAutoAdjustTopOffset(bool adjust) {
    if (adjust == autoAdjustTopOffset_) return;
    autoAdjustTopOffset_ = adjust;
    // Turning the option off flips the flag that turning it on set.
    const unsigned mask = autoresizingMask();
    setAutoresizingMask(adjust ? (mask | ui::FlexibleTopMargin) : (mask ^ ui::FlexibleTopMargin));
}

void QevComposeBarView::shifTextFieldInDirection(long direction) {
    fnd::Rect frame = textContainer_->frame();
    frame.origin.x += kUtilityShift * static_cast<double>(direction);
    frame.size.width -= kUtilityShift * static_cast<double>(direction);
    textContainer_->setFrame(frame);
}

void QevComposeBarView::layoutSubviews() {
    fnd::Rect line = topLineView_->frame();
    line.size.height = 0.5;
    topLineView_->setFrame(line);
    fnd::Rect background = backgroundView_->frame();
    background.origin.y = 0.5;
    background.size.height = frame().size.height;
    backgroundView_->setFrame(background);
    updateCharCountLabel();
    resizeTextViewIfNeededAnimated(false);
}

void QevComposeBarView::didMoveToSuperview() {
    updateButtonEnabled();
    resizeTextViewIfNeededAnimated(false);
}

bool QevComposeBarView::textViewShouldChangeText(ui::TextView&, fnd::Range range, const std::string& replacement) {
    if (replacement == "\n") {
        didPressButton();
        return false;
    }
    if (replacement == ". ") return false;
    auto delegate = delegate_.lock();
    if (delegate && delegate->implementsWillChangeText()) delegate->willChangeText(replacement, range, text());
    return true;
}

void QevComposeBarView::textViewDidChange(ui::TextView&) {
    handleTextViewChangeAnimated(false);
    auto delegate = delegate_.lock();
    if (delegate && delegate->implementsDidChangeText()) delegate->didChangeText(text());
}

void QevComposeBarView::handleTextViewChangeAnimated(bool animated) {
    placeholderLabel_->setHidden(!text().empty());
    resizeTextViewIfNeededAnimated(animated);
    scrollToCaretIfNeeded();
    updateCharCountLabel();
    updateButtonEnabled();
}

void QevComposeBarView::resizeTextViewIfNeededAnimated(bool animated) {
    if (!superview()) return;
    const double h = textHeight();
    if (h == previousTextHeight() && frame().size.height == maxHeight_) return;
    previousTextHeight_ = h;
    const double newHeight =
        std::max(QevComposeBarViewInitialHeight, std::min(h + metrics().toSuperviewHeightDelta, maxHeight_));
    const double delta = newHeight - frame().size.height;
    if (delta == 0) return;
    const fnd::Rect from = frame();
    fnd::Rect to = from;
    to.size.height += delta;
    if (autoAdjustTopOffset_) to.origin.y -= delta;
    const double duration = animated ? kAnimatedResizeSeconds : 0;
    postFrameChange(QevComposeBarViewWillChangeFrameNotification, from, to, duration);
    if (auto delegate = delegate_.lock(); delegate && delegate->implementsWillChangeFrame())
        delegate->composeBarViewWillChangeFromFrame(*this, from, to, duration, 0);
    std::weak_ptr<QevComposeBarView> weak = std::static_pointer_cast<QevComposeBarView>(shared_from_this());
    auto didChange = [weak, from, to](bool) {
        auto bar = weak.lock();
        if (!bar) return;
        bar->postFrameChange(QevComposeBarViewDidChangeFrameNotification, from, to, std::nullopt);
        if (auto delegate = bar->delegate_.lock(); delegate && delegate->implementsDidChangeFrame())
            delegate->composeBarViewDidChangeFromFrame(*bar, from, to);
    };
    if (animated) {
        ui::Animator::animate(duration, 0, 0, [weak, to] {
            if (auto bar = weak.lock()) bar->setFrame(to);
        }, didChange);
    } else {
        setFrame(to);
        didChange(true);
    }
}

void QevComposeBarView::scrollToCaretIfNeeded() {
    if (!superview()) return;
    const fnd::Range selection = textView_->selectedRange();
    if (selection.length > 0) return;
    const fnd::Rect caret = textView_->caretRect(selection.location);
    const fnd::Point offset = textView_->contentOffset();
    const double d = caret.origin.y - offset.y - 7;
    const double room = frame().size.height - QevComposeBarViewInitialHeight;
    if (d < 0) {
        textView_->setContentOffsetDirectly({offset.x, offset.y + d});
    } else if (d > 0 && d > room) {
        textView_->setContentOffsetDirectly({offset.x, offset.y + (d - room)});
    }
}

void QevComposeBarView::updateCharCountLabel() {
    const bool hidden = maxCharCount_ == 0 || textHeight() == metrics().firstLineHeight;
    charCountLabel_->setHidden(hidden);
    if (hidden) return;
    const auto length = fnd::text::length(fnd::text::trim(text()));
    charCountLabel_->setText(std::to_string(length) + "/" + std::to_string(maxCharCount_));
}

void QevComposeBarView::updateButtonEnabled() { button_->setEnabled(enabled_ && !text().empty()); }

void QevComposeBarView::resizeButton() {
    const fnd::Rect old = button_->frame();
    button_->sizeToFit();
    const double delta = button_->frame().size.width + kSendButtonPadding - old.size.width;
    button_->setFrame({old.origin.x - delta, old.origin.y, old.size.width + delta, old.size.height});
    fnd::Rect container = textContainer_->frame();
    container.size.width -= delta;
    textContainer_->setFrame(container);
    fnd::Rect counter = charCountLabel_->frame();
    counter.origin.x = container.origin.x + container.size.width;
    counter.size.width = frame().size.width - 8 - counter.origin.x;
    charCountLabel_->setFrame(counter);
}

void QevComposeBarView::updateUtilityButtonVisibility() {
    const bool shown = utilityButton_->superview() != nullptr;
    if (utilityButtonImage_ && !shown) {
        shifTextFieldInDirection(1);
        fnd::Rect frame = utilityButton_->frame();
        frame.origin = {8, this->frame().size.height - 34};
        utilityButton_->setFrame(frame);
        addSubview(utilityButton_);
    } else if (!utilityButtonImage_ && shown) {
        shifTextFieldInDirection(-1);
        utilityButton_->removeFromSuperview();
    }
}

void QevComposeBarView::didPressButton() {
    if (auto delegate = delegate_.lock(); delegate && delegate->implementsDidPressButton())
        delegate->composeBarViewDidPressButton(*this);
}

void QevComposeBarView::didPressUtilityButton() {
    if (auto delegate = delegate_.lock(); delegate && delegate->implementsDidPressUtilityButton())
        delegate->composeBarViewDidPressUtilityButton(*this);
}

void QevComposeBarView::postFrameChange(const char* name, const fnd::Rect& from, const fnd::Rect& to,
                                        std::optional<double> duration) {
    fnd::Dictionary info{{QevComposeBarViewFrameBeginUserInfoKey, fnd::boxRect(from)},
                         {QevComposeBarViewFrameEndUserInfoKey, fnd::boxRect(to)}};
    if (duration) {
        info[QevComposeBarViewAnimationDurationUserInfoKey] = fnd::Value(*duration);
        info[QevComposeBarViewAnimationCurveUserInfoKey] = fnd::Value(0);
    }
    auto reference = std::make_shared<QevComposeBarViewReference>(
        std::static_pointer_cast<QevComposeBarView>(shared_from_this()));
    fnd::NotificationCenter::defaultCenter().post(name, fnd::Value(reference), fnd::Value(info));
}

}  // namespace tq
