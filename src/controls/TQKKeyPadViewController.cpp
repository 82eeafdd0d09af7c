/*
 * Builds the key pad's views in code and turns key presses into a text value. Each key's handler
 * calls keyPressed, which edits value_ by tag and format, checks a typed number against the
 * maximum, then reports the change and refreshes the label. The done key takes its own path
 * through reportDone. The views hold the controller only weakly, and the interface is registered
 * in the constructor so that it exists before the view loads.
 */
#include "controls/TQKKeyPadViewController.h"

#include <array>

#include "controls/KeyPadArithmetic.h"
#include "controls/TQCKeyPadBlueButton.h"
#include "controls/TQCKeyPadButton.h"
#include "controls/TQCKeyPadGreyButton.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/Text.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// 267 / 3 = 89 wide; below, (232 - 40) / 4 = 48 high, so the label and four rows fill the key area
// exactly.
constexpr double kKeyPadKeyWidth = TQKKeyPadViewController::kKeyAreaWidth / 3;
constexpr double kKeyPadKeyHeight =
    (TQKKeyPadViewController::kKeyAreaHeight - TQKKeyPadViewController::kValueLabelHeight) / 4;

// For number keys the title is also the text that keyPressed feeds into the value, so changing a
// title changes what is typed. Backspace and done are recognised by tag alone, which is why done
// can be retitled.
struct KeyPadKeyLayout {
    const char* title;
    int tag;
};

// Row by row, left to right.
constexpr std::array<KeyPadKeyLayout, 12> kKeyPadKeys{{{"1", 1},
                                                     {"2", 2},
                                                     {"3", 3},
                                                     {"4", 4},
                                                     {"5", 5},
                                                     {"6", 6},
                                                     {"7", 7},
                                                     {"8", 8},
                                                     {"9", 9},
                                                     {"\u232B", TQKKeyPadViewController::kBackspaceTag},
                                                     {"0", 10},
                                                     {"Done", TQKKeyPadViewController::kDoneTag}}};

std::shared_ptr<TQCButton> makeKeyPadKey(const KeyPadKeyLayout& layout, std::size_t index) {
    // The index gives the column by remainder and the row by division. Index 7, the "8" key, lands
    // in column 1, row 2: x = 89, y = 40 + 2 * 48 = 136.
    const fnd::Rect frame(double(index % 3) * kKeyPadKeyWidth,
                          TQKKeyPadViewController::kValueLabelHeight + double(index / 3) * kKeyPadKeyHeight, kKeyPadKeyWidth,
                          kKeyPadKeyHeight);
    std::shared_ptr<TQCButton> key;
    if (layout.tag == TQKKeyPadViewController::kBackspaceTag)
        key = std::make_shared<TQCKeyPadGreyButton>(frame);
    else if (layout.tag == TQKKeyPadViewController::kDoneTag)
        key = std::make_shared<TQCKeyPadBlueButton>(frame);
    else
        key = std::make_shared<TQCKeyPadButton>(frame);
    key->setTitle(std::string(layout.title));
    key->setTitleColor(gfx::Color::white(0));
    key->setTag(layout.tag);
    return key;
}

}  // namespace

TQKKeyPadViewController::TQKKeyPadViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      numberFormatter_(std::make_unique<fnd::NumberFormatter>()) {
    registerInterface();
    numberFormatter_->setLocale(fnd::Locale::current());
    numberFormatter_->setStyle(fnd::NumberFormatter::Style::Decimal);
    numberFormatter_->setUsesGroupingSeparator(true);
}

TQKKeyPadViewController::~TQKKeyPadViewController() = default;

void TQKKeyPadViewController::registerInterface() {
    // The builder also works for an owner that is not a key pad: the views are made, but no
    // outlets are set and the keys do nothing.
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, kKeyAreaWidth, kKeyAreaHeight + kExtraRowHeight));
        root->setBackgroundColor(gfx::Color::white(1));
        auto keyView = std::make_shared<ui::View>(fnd::Rect(0, 0, kKeyAreaWidth, kKeyAreaHeight));
        root->addSubview(keyView);
        auto extraRow =
            std::make_shared<ui::View>(fnd::Rect(0, kKeyAreaHeight, kKeyAreaWidth, kExtraRowHeight));
        root->addSubview(extraRow);
        auto label = std::make_shared<ui::Label>(fnd::Rect(10, 0, kKeyAreaWidth - 20, kValueLabelHeight));
        label->setTextAlignment(gfx::TextAlignment::Right);
        keyView->addSubview(label);

        auto* keypad = dynamic_cast<TQKKeyPadViewController*>(owner);
        std::weak_ptr<TQKKeyPadViewController> weakKeypad;
        // shared_from_this needs the controller to be owned by a shared_ptr already, so the view
        // must not be loaded from the constructor.
        if (keypad) weakKeypad = std::dynamic_pointer_cast<TQKKeyPadViewController>(keypad->shared_from_this());
        for (std::size_t i = 0; i < kKeyPadKeys.size(); ++i) {
            auto key = makeKeyPadKey(kKeyPadKeys[i], i);
            keyView->addSubview(key);
            std::weak_ptr<ui::Button> weakKey = key;
            // Both captures are weak: a key that held itself or its controller strongly would form
            // an ownership cycle. Locking the pad also keeps it alive until keyPressed returns,
            // even if a done block drops the last outside reference.
            key->addHandler(ui::ControlEventTouchUpInside, [weakKeypad, weakKey](ui::Control&) {
                auto pad = weakKeypad.lock();
                auto pressed = weakKey.lock();
                if (pad && pressed) pad->keyPressed(*pressed);
            });
            // The static cast holds because makeKeyPadKey creates a blue button for exactly this
            // tag.
            if (keypad && kKeyPadKeys[i].tag == kDoneTag)
                keypad->setDoneButton(std::static_pointer_cast<TQCKeyPadBlueButton>(key));
        }
        if (keypad) {
            keypad->setKeyView(keyView);
            keypad->setValueLabel(label);
        }
        return root;
    });
}

unsigned TQKKeyPadViewController::formatForString(const std::optional<std::string>& text, unsigned defaultFormat) {
    if (!text) return defaultFormat;
    if (fnd::text::equalsIgnoringCase(*text, "percent")) return Percent;
    if (fnd::text::equalsIgnoringCase(*text, "currency")) return Currency;
    return defaultFormat;
}

void TQKKeyPadViewController::setNumberFormatter(std::unique_ptr<fnd::NumberFormatter> formatter) {
    // A null formatter is ignored and the old one kept, since numberFormatter() and keyPressed
    // dereference the pointer unchecked.
    if (formatter) numberFormatter_ = std::move(formatter);
}

// ---- Life cycle

void TQKKeyPadViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto root = view();
    for (int tag = 0; tag <= 12; ++tag) {
        auto* key = dynamic_cast<TQCKeyPadButton*>(root->viewWithTag(tag));
        if (!key) continue;
        const std::string title = key->title().value_or("");
        // With the prefix "Amount" the "5" key is labelled "AmountKey5"; without a prefix the
        // label is just the title.
        key->setAccessibilityLabel(accessibilityLabelPrefix_.empty()
                                       ? title
                                       : fnd::formatPrintf("%@Key%@", {fnd::Value(accessibilityLabelPrefix_),
                                                                       fnd::Value(title)}));
    }
    const auto numberFont = TQKStyleManager::fontForKey("keypadNumberFont");
    const auto buttonFont = TQKStyleManager::fontForKey("keypadButtonFont");
    for (int tag = 1; tag <= 12; ++tag) {
        if (auto* key = dynamic_cast<TQCButton*>(root->viewWithTag(tag)))
            key->setForcedFont(tag <= 10 ? numberFont : buttonFont);
    }
    // The delegate is called before the steps below, so a value or a doneButtonHidden setting it
    // changes here still reaches the title, orignalValue_ and the label.
    if (auto delegate = delegate_.lock(); delegate && (delegate->implements() & TQCKeyPadViewDelegate::KeypadDidLoad))
        delegate->keypadDidLoad(*this);
    if (doneButtonHidden_)
        if (auto done = doneButton()) done->setTitle(std::string("Clear"));
    if (isInPopover_) setPreferredContentSize(root->bounds().size);
    // Overwrites whatever setOrignalValue stored before the view loaded.
    orignalValue_ = value_;
    if (auto label = valueLabel()) {
        if (numberFont) label->setFont(*numberFont);
        label->setText(value_);
    }
}

void TQKKeyPadViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // donePressed_ prevents a second report after the done key has delivered the value.
    // valueDirty_ is set only by keyPressed, so a value that came just from setValue is not
    // reported.
    if (doneCallbackOnDismiss_ && !donePressed_ && !doneButtonHidden_ && valueDirty_) reportDone(value_);
}

// ---- Values

void TQKKeyPadViewController::setValue(const fnd::Value& value) {
    // Cleared first, so nil returns with an empty value and no report, while an unsupported type
    // goes on to report "". Neither the format nor maximumValue is checked here.
    value_.clear();
    if (value.isNil()) return;
    if (value.isString())
        value_ += value.stringValue();
    else if (value.isNumber())
        value_ += value.stringValue();
    reportChange();
}

void TQKKeyPadViewController::reportChange() {
    // The copy gives the delegate and the block the same text even if the first one changes
    // value_. A handler that calls setValue with a non-nil value re-enters this method, so it
    // needs its own stopping condition.
    const std::string copy = value_;
    if (auto delegate = delegate_.lock();
        delegate && (delegate->implements() & TQCKeyPadViewDelegate::KeypadValueChanged))
        delegate->keypadValueChanged(*this, copy);
    if (valueChangedblock_) valueChangedblock_(*this, copy);
}

void TQKKeyPadViewController::reportDone(const std::string& value) {
    // Callers pass value_ itself by reference; without the copy, a delegate that resets the pad
    // would change what the block receives.
    const std::string copy = value;
    if (auto delegate = delegate_.lock();
        delegate && (delegate->implements() & TQCKeyPadViewDelegate::DonePressedForKeypad))
        delegate->donePressedForKeypad(*this, copy);
    if (doneblock_) doneblock_(*this, copy);
}

// ---- Keys

void TQKKeyPadViewController::keyPressed(ui::Button& key) {
    // Works once, and before the key is examined, so a first backspace finds nothing left to
    // delete.
    if (clearOnFirstTouch_) {
        value_.clear();
        clearOnFirstTouch_ = false;
    }
    // Set before the key is judged, so even a refused key counts as a touch for the report on
    // dismissal.
    valueDirty_ = true;
    const int tag = key.tag();
    if (tag == kDoneTag) {
        donePressed_ = true;
        // A real done key reports, empties the value and leaves without a change report or label
        // update. As a "Clear" key it only empties the value and continues to the common ending,
        // which reports "" and blanks the label.
        if (!doneButtonHidden_) {
            reportDone(value_);
            value_.clear();
            return;
        }
        value_.clear();
    } else if (tag == kBackspaceTag) {
        // Whole numbers lose their last character, located by UTF-8 offset so that no partial
        // character remains. On an empty value nothing is removed, yet the change is still
        // reported below.
        if (!value_.empty()) {
            if (format_ == Percent)
                showPercentBackSpacePressed();
            else if (format_ == Decimal || format_ == Currency)
                showDecimalBackSpacePressed();
            else
                value_.erase(fnd::text::utf8Offset(value_, fnd::text::length(value_) - 1));
        }
    } else {
        // Kept so that a key exceeding the maximum can be undone.
        const std::string previous = value_;
        const std::string keyText = key.title().value_or("");
        std::string maximumText = numberFormatter_->format(double(maximumValue_));
        std::optional<std::string> next;
        if (format_ == Percent) {
            next = valueForPercentNumKeyPressed(value_, keyText);
            // The value is a fraction but the message shows a percentage: a maximum of 0.25
            // becomes "25%".
            maximumText = fnd::formatPrintf(
                "%@%%", {fnd::Value(numberFormatter_->format(double(maximumValue_ * 100.0f)))});
        } else if (format_ == Decimal || format_ == Currency) {
            next = valueForDecimalNumKeyPressed(value_, keyText);
        } else {
            next = keypad::wholeAfterKey(value_, keyText);
        }
        // Beyond the amount range the key changes nothing and reports nothing.
        if (!next) return;
        value_ = *next;
        // Must match the decimals used by the key and backspace helpers, or the comparison would
        // be off by powers of ten.
        const keypad::Decimals decimals = format_ == Percent ? 4 : format_ == Decimal || format_ == Currency ? 2 : 0;
        // With a maximum of 100 and two decimals, typing 0 after 50.00 would make 500.00, so 50.00
        // is restored. A value equal to the maximum is accepted, and 0 turns the check off.
        if (maximumValue_ != 0 && keypad::aboveMaximum(value_, maximumValue_, decimals)) {
            value_ = previous;
            if (auto delegate = delegate_.lock();
                delegate && (delegate->implements() & TQCKeyPadViewDelegate::KeypadMaxValueExceeded))
                delegate->keypadMaxValueExceeded(*this, maximumText);
            return;
        }
    }
    reportChange();
    // Reads value_ again after the report, so the label shows any replacement a handler made
    // meanwhile.
    if (auto label = valueLabel()) label->setText(value_);
}

void TQKKeyPadViewController::showDecimalBackSpacePressed() {
    value_ = keypad::amountAfterBackspace(value_, 2);
}

void TQKKeyPadViewController::showPercentBackSpacePressed() {
    value_ = keypad::amountAfterBackspace(value_, 4);
}

std::optional<std::string> TQKKeyPadViewController::valueForDecimalNumKeyPressed(const std::string& oldValue,
                                                                                 const std::string& key) {
    // Digits enter at the right: 1, 2, 5 stands for 1.25 here, but for 0.0125, or 1.25 percent,
    // with the four decimals used below.
    return keypad::amountAfterKey(oldValue, key, 2);
}

std::optional<std::string> TQKKeyPadViewController::valueForPercentNumKeyPressed(const std::string& oldValue,
                                                                                 const std::string& key) {
    return keypad::amountAfterKey(oldValue, key, 4);
}

}  // namespace tq
