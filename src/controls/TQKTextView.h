#pragma once
// A multi-line text view with a placeholder shown behind the text while the
// text is empty, and with the backspace reports of TQKTextField.
//
// Rules a caller keeps:
// - The placeholder label (tag 999) is made at the first draw with a
//   non-empty placeholder, in the font and colour of that moment; later
//   draws only refresh its text and size.
// - Its alpha follows the text on every change notification and on
//   setText() of this class (code-set text posts no notification); set text
//   through this class, not through a ui::TextView reference.
// - The platform posts the change notification without a sender, so the view
//   listens to all of them; it reads only its own text.
// Main thread only.
#include <memory>
#include <string>

#include "controls/TQKTextViewDelegate.h"
#include "foundation/ObserverList.h"
#include "graphics/Color.h"
#include "ui/Label.h"
#include "ui/TextView.h"

namespace tq {

class TQKTextView : public ui::TextView {
  public:
    static constexpr int kPlaceholderTag = 999;

    TQKTextView();
    explicit TQKTextView(const fnd::Rect& frame);
    ~TQKTextView() override;

    void deleteBackward() override;
    // The base setter, then the placeholder follows the text.
    void setText(const std::string& text);
    // Shows or hides the placeholder label by the text; the argument is unused.
    void textChanged();
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

    std::shared_ptr<TQKTextViewDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKTextViewDelegate> delegate) { tqkDelegate_ = std::move(delegate); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    const gfx::Color& placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(const gfx::Color& color) { placeholderColor_ = color; }
    const std::shared_ptr<ui::Label>& placeHolderLabel() const { return placeHolderLabel_; }

  private:
    void observeTextChanges();

    std::weak_ptr<TQKTextViewDelegate> tqkDelegate_;
    std::string placeholder_;
    gfx::Color placeholderColor_ = gfx::Color::white(2.0 / 3.0);
    std::shared_ptr<ui::Label> placeHolderLabel_;
    fnd::ObserverToken textObserver_;
};

}  // namespace tq
