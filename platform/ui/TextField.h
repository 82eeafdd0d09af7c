#pragma once
// A one-line editable text. It becomes first responder when its delegate
// agrees; typing arrives through TextInput (the keyboard or a test finger),
// and each change is first offered to the delegate as a replacement of a
// UTF-16 range. Setting the text from code asks nobody.
#include <memory>
#include <string>

#include "foundation/Range.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/TextStyle.h"
#include "ui/Control.h"
#include "ui/TextInput.h"

namespace ui {

class TextField;

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class AutocorrectionType { Default = 0, No = 1, Yes = 2 };
enum class KeyboardType { Default = 0, NumberPad = 4, DecimalPad = 8 };
enum class ReturnKeyType { Default = 0, Go = 1, Next = 4, Search = 6, Done = 9 };

class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool shouldBeginEditing(TextField&) { return true; }
    virtual void didBeginEditing(TextField&) {}
    virtual void didEndEditing(TextField&) {}
    virtual bool shouldReturn(TextField&) { return true; }
    virtual bool shouldChangeCharacters(TextField&, fnd::Range range, const std::string& replacement) {
        (void)range, (void)replacement;
        return true;
    }
};

class TextField : public Control, public TextInput {
  public:
    TextField();
    explicit TextField(const fnd::Rect& frame);

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text), setNeedsDisplay(); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& f) { font_ = f; }
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& c) { textColor_ = c; }
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment a) { alignment_ = a; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    AutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(AutocorrectionType t) { autocorrection_ = t; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    // A secret's field: it draws one bullet per character, so its text never
    // reaches a rendered picture. Typing and Return are unchanged.
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure, setNeedsDisplay(); }
    // What the field draws for its text: the text, or its bullets when secure.
    std::string displayedText() const;
    bool isEditing() const { return isFirstResponder(); }

    // --- first responder: asks shouldBeginEditing, then didBeginEditing;
    // resigning sends didEndEditing.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // --- typing
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void insertReturn() override;

    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    // Replaces a UTF-16 range of the text when the delegate agrees.
    bool replace(fnd::Range range, const std::string& replacement);

    std::string text_;
    std::string placeholder_;
    gfx::Font font_;
    gfx::Color textColor_ = gfx::Color::white(0);
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    AutocorrectionType autocorrection_ = AutocorrectionType::Default;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool secure_ = false;
};

}  // namespace ui
