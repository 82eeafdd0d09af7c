#pragma once
// A pad of keys on which a user types a number: a whole number (format 0),
// a decimal or currency amount with two decimals (1, 2) or a percentage as a
// fraction with four decimals (3). Amounts fill from the right like a cash
// register; their arithmetic is exact (controls/KeyPadArithmetic.h). Every
// accepted change goes to the delegate, then to valueChangedblock; the done
// key to the delegate, then doneblock. A number key that would raise the
// value above maximumValue is refused and only the delegate hears of it.
//
// Its interface, "TQKKeyPadViewController" in the framework bundle, is built
// in code: a root 267 x 289 holding the key area (keyView, 267 x 232) and a
// 57-point extra row below it. The key area shows the value label (40 high)
// over four rows of keys, 89 x 48 each: 1 2 3 / 4 5 6 / 7 8 9 / backspace 0
// done. Number keys are titled with their digits and tagged 1-10 ("0" is
// 10), backspace is 11 and done 12; every key calls keyPressed.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/TQCKeyPadViewDelegate.h"
#include "foundation/NumberFormatter.h"
#include "foundation/Value.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQCKeyPadBlueButton;

class TQKKeyPadViewController : public ui::ViewController {
  public:
    using Block = std::function<void(TQKKeyPadViewController& keypad, const std::string& value)>;

    static constexpr const char* kInterfaceName = "TQKKeyPadViewController";
    static constexpr double kKeyAreaWidth = 267;
    static constexpr double kKeyAreaHeight = 232;
    static constexpr double kExtraRowHeight = 57;
    static constexpr double kValueLabelHeight = 40;
    static constexpr int kBackspaceTag = 11;
    static constexpr int kDoneTag = 12;

    enum Format : unsigned { WholeNumber = 0, Decimal = 1, Currency = 2, Percent = 3 };

    // Loads from the interface above.
    TQKKeyPadViewController();
    ~TQKKeyPadViewController() override;
    static void registerInterface();

    // "percent" gives 3, "currency" 2 (any case); any other text or none the
    // default.
    static unsigned formatForString(const std::optional<std::string>& text, unsigned defaultFormat);

    // --- what it reports to
    std::shared_ptr<TQCKeyPadViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQCKeyPadViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const Block& valueChangedblock() const { return valueChangedblock_; }
    void setValueChangedblock(Block block) { valueChangedblock_ = std::move(block); }
    // Kept for callers; the key pad never runs it.
    const Block& didDisappearBlock() const { return didDisappearBlock_; }
    void setDidDisappearBlock(Block block) { didDisappearBlock_ = std::move(block); }
    const Block& doneblock() const { return doneblock_; }
    void setDoneblock(Block block) { doneblock_ = std::move(block); }

    // --- settings
    // Kept for callers; the key pad never reads them.
    const std::string& defaultValue() const { return defaultValue_; }
    void setDefaultValue(std::string value) { defaultValue_ = std::move(value); }
    const std::string& orignalValue() const { return orignalValue_; }
    void setOrignalValue(std::string value) { orignalValue_ = std::move(value); }
    // Any value other than 1-3 behaves as 0.
    unsigned format() const { return format_; }
    void setFormat(unsigned format) { format_ = format; }
    bool extraButtonHidden() const { return extraButtonHidden_; }
    void setExtraButtonHidden(bool hidden) { extraButtonHidden_ = hidden; }
    // Reports done when the view disappears without the done key, after a
    // key was pressed, unless done is a "Clear" key.
    bool doneCallbackOnDismiss() const { return doneCallbackOnDismiss_; }
    void setDoneCallbackOnDismiss(bool v) { doneCallbackOnDismiss_ = v; }
    // The next key of any kind first empties the value.
    bool clearOnFirstTouch() const { return clearOnFirstTouch_; }
    void setClearOnFirstTouch(bool v) { clearOnFirstTouch_ = v; }
    fnd::Dictionary& data() { return data_; }
    // Turns the done key into a "Clear" key.
    bool doneButtonHidden() const { return doneButtonHidden_; }
    void setDoneButtonHidden(bool hidden) { doneButtonHidden_ = hidden; }
    bool donePressed() const { return donePressed_; }
    // 0: no maximum.
    float maximumValue() const { return maximumValue_; }
    void setMaximumValue(float maximum) { maximumValue_ = maximum; }
    // Set before the view loads: the preferred size becomes the view's size.
    bool isInPopover() const { return isInPopover_; }
    void setIsInPopover(bool v) { isInPopover_ = v; }
    const std::string& accessibilityLabelPrefix() const { return accessibilityLabelPrefix_; }
    void setAccessibilityLabelPrefix(std::string prefix) { accessibilityLabelPrefix_ = std::move(prefix); }
    // Writes the maximum in the maximum-exceeded message; replaceable.
    fnd::NumberFormatter& numberFormatter() { return *numberFormatter_; }
    void setNumberFormatter(std::unique_ptr<fnd::NumberFormatter> formatter);
    bool valueDirty() const { return valueDirty_; }

    // --- outlets
    std::shared_ptr<ui::View> keyView() const { return keyView_.lock(); }
    void setKeyView(const std::shared_ptr<ui::View>& view) { keyView_ = view; }
    std::shared_ptr<ui::Label> valueLabel() const { return valueLabel_.lock(); }
    void setValueLabel(const std::shared_ptr<ui::Label>& label) { valueLabel_ = label; }
    std::shared_ptr<TQCKeyPadBlueButton> doneButton() const { return doneButton_.lock(); }
    void setDoneButton(const std::shared_ptr<TQCKeyPadBlueButton>& button) { doneButton_ = button; }

    // --- the value
    // The live text, not a copy.
    const std::string& _value() const { return value_; }
    void set_value(std::string value) { value_ = std::move(value); }
    const std::string& valueString() const { return value_; }
    // Replaces the value from outside: none empties it silently; a string is
    // taken as it is, a number as its text (not reformatted), anything else
    // as "". Then the change is reported; the label keeps its text.
    void setValue(const fnd::Value& value);
    // Empties the value without reporting.
    void reset() { value_.clear(); }

    // --- keys
    // The key handler; the key's tag says which key it is.
    void keyPressed(ui::Button& key);
    // The amount arithmetic of formats 1-3, in place or on texts.
    void showDecimalBackSpacePressed();
    void showPercentBackSpacePressed();
    // None when the result would leave the 64-bit amount range.
    static std::optional<std::string> valueForDecimalNumKeyPressed(const std::string& oldValue,
                                                                   const std::string& key);
    static std::optional<std::string> valueForPercentNumKeyPressed(const std::string& oldValue,
                                                                   const std::string& key);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateTo(ui::InterfaceOrientation) const override { return true; }

  private:
    void reportChange();
    void reportDone(const std::string& value);

    std::weak_ptr<TQCKeyPadViewDelegate> delegate_;
    Block valueChangedblock_;
    Block didDisappearBlock_;
    Block doneblock_;
    std::string defaultValue_ = "1";
    std::string orignalValue_;
    unsigned format_ = WholeNumber;
    bool extraButtonHidden_ = false;
    bool doneCallbackOnDismiss_ = false;
    bool clearOnFirstTouch_ = false;
    fnd::Dictionary data_;
    bool doneButtonHidden_ = false;
    bool donePressed_ = false;
    float maximumValue_ = 0;
    bool isInPopover_ = false;
    std::weak_ptr<ui::View> keyView_;
    std::string value_;
    std::string accessibilityLabelPrefix_;
    std::weak_ptr<TQCKeyPadBlueButton> doneButton_;
    std::unique_ptr<fnd::NumberFormatter> numberFormatter_;
    bool valueDirty_ = false;
    std::weak_ptr<ui::Label> valueLabel_;
};

}  // namespace tq
