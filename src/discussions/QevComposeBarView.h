#pragma once
// The message input bar of the discussion screens: a text field that grows
// with its text up to maxHeight, a placeholder, a Send button on the right,
// an optional utility button on the left and an optional character counter.
// Return presses Send instead of breaking the line, and ". " (the keyboard's
// two-blank replacement, or pasted) is refused. Every change of its own frame
// is announced by notification (object: a QevComposeBarViewReference) and to
// the delegate. Build it with make(); main thread only.
#include <memory>
#include <optional>
#include <string>

#include "discussions/QevComposeBarView_Button.h"
#include "discussions/QevComposeBarView_TextView.h"
#include "discussions/QevComposeBarViewDelegate.h"
#include "foundation/Object.h"
#include "graphics/Image.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "ui/controllers/Toolbar.h"

namespace tq {

class QevComposeBarDelegateChain;

inline constexpr double QevComposeBarViewInitialHeight = 44;
inline constexpr const char* QevComposeBarViewWillChangeFrameNotification = "QevComposeBarViewWillChangeFrame";
inline constexpr const char* QevComposeBarViewDidChangeFrameNotification = "QevComposeBarViewDidChangeFrame";
inline constexpr const char* QevComposeBarViewFrameBeginUserInfoKey = "QevComposeBarViewFrameBegin";
inline constexpr const char* QevComposeBarViewFrameEndUserInfoKey = "QevComposeBarViewFrameEnd";
inline constexpr const char* QevComposeBarViewAnimationDurationUserInfoKey = "QevComposeBarViewAnimationDuration";
inline constexpr const char* QevComposeBarViewAnimationCurveUserInfoKey = "QevComposeBarViewAnimationCurve";

// The object of the bar's notifications: the bar, not owned.
class QevComposeBarViewReference : public fnd::Object {
  public:
    explicit QevComposeBarViewReference(std::weak_ptr<QevComposeBarView> bar) : bar(std::move(bar)) {}
    std::weak_ptr<QevComposeBarView> bar;
};

class QevComposeBarView : public ui::View {
  public:
    // Text metrics shared by every bar, measured by the first one made.
    struct Metrics {
        double firstLineHeight = 0;
        double lineHeight = 0;
        double toSuperviewHeightDelta = 0;
    };
    static const Metrics& metrics();
    // Forgets the metrics, so the next bar measures again (tests only).
    static void resetForTesting();

    explicit QevComposeBarView(const fnd::Rect& frame);
    static std::shared_ptr<QevComposeBarView> make(const fnd::Rect& frame);

    std::shared_ptr<QevComposeBarViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QevComposeBarViewDelegate>& delegate);

    std::string text() const { return textView_->text(); }
    void setText(const std::string& text) { setText(text, true); }
    // Sets the text and runs the change handling; the delegate hears no
    // didChangeText.
    void setText(const std::string& text, bool animated);
    std::string placeholder() const { return placeholderLabel_->text(); }
    void setPlaceholder(const std::string& placeholder) { placeholderLabel_->setText(placeholder); }
    const std::string& buttonTitle() const { return buttonTitle_; }
    void setButtonTitle(const std::string& title);
    void setButtonTintColor(const gfx::Color& color) { button_->setTitleColor(color, ui::ControlStateNormal); }
    const std::optional<gfx::Image>& utilityButtonImage() const { return utilityButtonImage_; }
    void setUtilityButtonImage(std::optional<gfx::Image> image);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    unsigned long maxCharCount() const { return maxCharCount_; }
    void setMaxCharCount(unsigned long count);
    double maxHeight() const { return maxHeight_; }
    void setMaxHeight(double height);
    double maxLinesCount() const;
    void setMaxLinesCount(double lines);
    bool autoAdjustTopOffset() const { return autoAdjustTopOffset_; }
    void setAutoAdjustTopOffset(bool adjust);

    const std::shared_ptr<ui::View>& topLineView() const { return topLineView_; }
    const std::shared_ptr<ui::Toolbar>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<QevComposeBarView_Button>& button() const { return button_; }
    const std::shared_ptr<QevComposeBarView_Button>& utilityButton() const { return utilityButton_; }
    const std::shared_ptr<ui::Label>& charCountLabel() const { return charCountLabel_; }
    const std::shared_ptr<ui::Button>& textContainer() const { return textContainer_; }
    const std::shared_ptr<QevComposeBarView_TextView>& textView() const { return textView_; }
    const std::shared_ptr<ui::Label>& placeholderLabel() const { return placeholderLabel_; }

    bool becomeFirstResponder() override { return textView_->becomeFirstResponder(); }
    bool canBecomeFirstResponder() const override { return textView_->canBecomeFirstResponder(); }
    bool resignFirstResponder() override { return textView_->resignFirstResponder(); }
    bool isFirstResponder() const override { return textView_->isFirstResponder(); }

    // Moves the text container right by 33 points per unit and narrows it by
    // as much (a negative direction moves it back).
    void shifTextFieldInDirection(long direction);

    void layoutSubviews() override;
    void didMoveToSuperview() override;

    // The text view's delegate calls as the bar answers them (through its
    // delegate chain).
    bool textViewShouldChangeText(ui::TextView& textView, fnd::Range range, const std::string& replacement);
    void textViewDidChange(ui::TextView& textView);

  private:
    void setup();
    double textHeight() const;
    double previousTextHeight();
    void handleTextViewChangeAnimated(bool animated);
    void resizeTextViewIfNeededAnimated(bool animated);
    void scrollToCaretIfNeeded();
    void updateCharCountLabel();
    void updateButtonEnabled();
    void resizeButton();
    void updateUtilityButtonVisibility();
    void didPressButton();
    void didPressUtilityButton();
    void postFrameChange(const char* name, const fnd::Rect& from, const fnd::Rect& to,
                         std::optional<double> duration);

    std::weak_ptr<QevComposeBarViewDelegate> delegate_;
    std::shared_ptr<QevComposeBarDelegateChain> delegateChain_;
    std::string buttonTitle_;
    std::optional<gfx::Image> utilityButtonImage_;
    bool enabled_ = true;
    unsigned long maxCharCount_ = 0;
    double maxHeight_ = 200;
    bool autoAdjustTopOffset_ = true;
    double previousTextHeight_ = 0;

    std::shared_ptr<ui::View> topLineView_;
    std::shared_ptr<ui::Toolbar> backgroundView_;
    std::shared_ptr<QevComposeBarView_Button> button_;
    std::shared_ptr<QevComposeBarView_Button> utilityButton_;
    std::shared_ptr<ui::Label> charCountLabel_;
    std::shared_ptr<ui::Button> textContainer_;
    std::shared_ptr<QevComposeBarView_TextView> textView_;
    std::shared_ptr<ui::Label> placeholderLabel_;
};

}  // namespace tq
