#pragma once
// A text in a box that is edited in place. When editable, a tap selects it
// (blue border), a double tap opens it for typing, and while the user types
// the font shrinks so the text stays inside the box, down to minFontSize:
// a change that would need a font of that size or smaller is refused. A
// "TQKEditableTouchNotification" touch outside the label deselects it and
// ends editing.
//
// Rules a caller keeps:
// - Set the font: without one nothing is fitted and every change is refused.
// - Set `editable` before the first layout: the recognizers and the
//   notification observer are made only then.
// - The delegate is not owned and not cleared: it must outlive the label or
//   be cleared by its owner.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/TQKEditableLabelDelegate.h"
#include "controls/TQKTextView.h"
#include "foundation/ObserverToken.h"
#include "graphics/Font.h"
#include "ui/Label.h"
#include "ui/TapGesture.h"
#include "ui/View.h"

namespace tq {

class TQKEditableLabel : public ui::View {
  public:
    static constexpr const char* kDefaultEmptyText = "Double-tap to edit";

    TQKEditableLabel();
    explicit TQKEditableLabel(const fnd::Rect& frame);
    ~TQKEditableLabel() override;

    void layoutSubviews() override;
    void setFrame(const fnd::Rect& frame) override;
    void setBounds(const fnd::Rect& bounds) override;
    // Hides the touch view and makes the text view first responder.
    bool becomeFirstResponder() override;

    // `selected` := the frame contains the point (superview coordinates).
    void touchTest(fnd::Point point);
    void tap(ui::GestureRecognizer& recognizer);
    void doubleTap(ui::GestureRecognizer& recognizer);
    void setBorder();
    void checkEmpty();
    // Fits the text into the box (see the class comment) and places it.
    void updateTextView();
    void updateTextViewWithFont(const gfx::Font& font, fnd::Size sizeNeeded);
    // The text's first rectangle in the text view.
    fnd::Rect rectForText();

    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool editable() const { return editable_; }
    void setEditable(bool editable);
    bool autoPositioningDisabled() const { return autoPositioningDisabled_; }
    void setAutoPositioningDisabled(bool disabled) { autoPositioningDisabled_ = disabled; }
    bool hasDoneFirstLayout() const { return hasDoneFirstLayout_; }
    float minFontSize() const { return minFontSize_; }
    void setMinFontSize(float size) { minFontSize_ = size; }
    TQKEditableLabelDelegate* tqkDelegate() const { return tqkDelegate_; }
    void setTqkDelegate(TQKEditableLabelDelegate* delegate) { tqkDelegate_ = delegate; }
    const std::optional<gfx::Font>& font() const { return font_; }
    void setFont(const gfx::Font& font);
    const std::optional<std::string>& emptyText() const { return emptyText_; }
    void setEmptyText(std::optional<std::string> text) { emptyText_ = std::move(text); }
    const std::shared_ptr<ui::TapGesture>& tapRecognizer() const { return tapRecognizer_; }
    const std::shared_ptr<ui::TapGesture>& doubleTapRecognizer() const { return doubleTapRecognizer_; }
    const std::shared_ptr<TQKTextView>& textView() const { return textView_; }
    const std::shared_ptr<ui::View>& touchView() const { return touchView_; }
    const std::shared_ptr<ui::Label>& emptyLabel() const { return emptyLabel_; }

    std::string text() const { return textView_->text(); }
    void setText(const std::string& text) { textView_->setText(text); }
    gfx::TextAlignment textAlignment() const { return textView_->textAlignment(); }
    void setTextAlignment(gfx::TextAlignment alignment);
    const fnd::EdgeInsets& textContainerInset() const { return textView_->textContainerInset(); }
    void setTextContainerInset(const fnd::EdgeInsets& inset) { textView_->setTextContainerInset(inset); }
    fnd::Rect textFrame() const { return textView_->frame(); }
    void setTextFrame(const fnd::Rect& frame) { textView_->setFrame(frame); }

  private:
    class TextDelegate;
    void setup();
    void initialLayout();
    bool shouldChangeText(fnd::Range range, const std::string& replacement);
    void textViewDidChange();
    void textViewDidEndEditing();

    bool selected_ = false;
    bool editable_ = false;
    bool autoPositioningDisabled_ = false;
    bool hasDoneFirstLayout_ = false;
    float minFontSize_ = 15;
    TQKEditableLabelDelegate* tqkDelegate_ = nullptr;
    std::optional<gfx::Font> font_;
    std::optional<std::string> emptyText_;
    std::shared_ptr<ui::TapGesture> tapRecognizer_;
    std::shared_ptr<ui::TapGesture> doubleTapRecognizer_;
    std::shared_ptr<TQKTextView> textView_;
    std::shared_ptr<ui::View> touchView_;
    std::shared_ptr<ui::Label> emptyLabel_;
    std::function<void()> textViewDidChangeBlock_;
    std::shared_ptr<TextDelegate> textDelegate_;
    std::optional<fnd::ObserverToken> deselectObserver_;
};

}  // namespace tq
