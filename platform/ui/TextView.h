#pragma once
// Scrolling, editable text with a text layout behind it. Typing arrives
// through TextInput; each change is first offered to the delegate
// (shouldChangeText) and then posts kTextDidChangeNotification and calls
// didChange. Setting the text from code changes it quietly.
//
// Ranges are in UTF-16 units. Geometry answers (caretRect, firstRect) are in
// the view's coordinates: the layout's, moved by the container inset.
//
// Cost: while the view is not being edited (not first responder), layout
// passes, sizing and drawing break only the lines that can show (down to a
// page below the visible part, or the height a caller gives sizeThatFits), so
// a text of any length shows in time that follows the view's size; the
// content size grows as the view scrolls. The whole text stays in the view
// (text() is always all of it), and while editing it is laid out whole.
#include <memory>
#include <string>

#include "foundation/Range.h"
#include "graphics/AttributedString.h"
#include "graphics/TextLayout.h"
#include "ui/ScrollView.h"
#include "ui/TextInput.h"

namespace ui {

class TextView;
class TapGesture;

enum DataDetectorType : unsigned {
    DataDetectorPhoneNumber = 1,
    DataDetectorLink = 2,
    DataDetectorAddress = 4,
    DataDetectorCalendarEvent = 8,
    DataDetectorAll = 0xFFFFFFFFu,
};

class TextViewDelegate : public ScrollViewDelegate {
  public:
    virtual bool shouldChangeText(TextView&, fnd::Range range, const std::string& replacement) {
        (void)range, (void)replacement;
        return true;
    }
    virtual void didBeginEditing(TextView&) {}
    virtual void didEndEditing(TextView&) {}
    virtual void didChange(TextView&) {}
    virtual bool shouldInteractWithURL(TextView&, const std::string& url, fnd::Range range) {
        (void)url, (void)range;
        return true;
    }
    virtual bool shouldInteractWithAttachment(TextView&, fnd::Range range) {
        (void)range;
        return true;
    }
};

// Where text goes inside a text view.
struct TextContainer {
    double lineFragmentPadding = 5;
};

class TextView : public ScrollView, public TextInput {
  public:
    static constexpr const char* kTextDidChangeNotification = "TQTextViewTextDidChangeNotification";

    TextView();
    explicit TextView(const fnd::Rect& frame);

    // --- content
    std::string text() const { return storage_.string(); }
    void setText(const std::string& text);
    const gfx::AttributedString& attributedText() const { return storage_; }
    void setAttributedText(gfx::AttributedString text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& color);
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    unsigned dataDetectorTypes() const { return detectors_; }
    void setDataDetectorTypes(unsigned t) { detectors_ = t; }
    void setDelegate(std::weak_ptr<TextViewDelegate> d);

    // --- layout
    const fnd::EdgeInsets& textContainerInset() const { return inset_; }
    void setTextContainerInset(const fnd::EdgeInsets& e);
    TextContainer& textContainer() { return container_; }
    // The layout of the whole current text at the current width (laid out
    // whole on every call, whether editing or not).
    const gfx::TextLayout& layoutManager();
    fnd::Range selectedRange() const { return selection_; }
    // Cut to the text.
    void setSelectedRange(fnd::Range range);
    fnd::Rect caretRect(std::uint64_t index);
    fnd::Rect firstRect(fnd::Range range);
    void scrollRangeToVisible(fnd::Range range);
    // The text's height (with insets) at the given width. While not editing, a
    // positive height bounds the answer and the work: lines below it are not
    // broken.
    fnd::Size sizeThatFits(fnd::Size size) const override;

    // The built-in recognizers; callers may remove them from the view.
    const std::shared_ptr<TapGesture>& tapRecognizer() const { return tap_; }
    const std::shared_ptr<TapGesture>& doubleTapRecognizer() const { return doubleTap_; }

    // --- editing
    bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void insertReturn() override { insertText("\n"); }

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  protected:
    void offsetChanged() override;

  private:
    bool replace(fnd::Range range, const std::string& replacement);
    gfx::TextAttributes baseAttributes() const;
    // Lays the text out whole, or (not editing) only as far as can show.
    void relayout(bool whole);
    void relayout() { relayout(isFirstResponder()); }

    gfx::AttributedString storage_;
    gfx::Font font_;
    gfx::Color textColor_ = gfx::Color::white(0);
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    bool editable_ = true;
    bool selectable_ = true;
    unsigned detectors_ = 0;
    std::weak_ptr<TextViewDelegate> delegate_;
    fnd::EdgeInsets inset_{8, 0, 8, 0};
    TextContainer container_;
    gfx::TextLayout layout_;
    fnd::Range selection_{0, 0};
    std::shared_ptr<TapGesture> tap_;
    std::shared_ptr<TapGesture> doubleTap_;
};

}  // namespace ui
