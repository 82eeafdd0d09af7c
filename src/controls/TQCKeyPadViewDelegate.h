#pragma once
// What a key pad tells its delegate. Every method is optional: the key pad
// calls only those that implements() names, and always before the matching
// block. Values are copies of the key pad's text.
#include <cstdint>
#include <string>

namespace tq {

class TQKKeyPadViewController;

class TQCKeyPadViewDelegate {
  public:
    enum Optional : std::uint64_t {
        KeypadDidLoad = 1u << 0,
        KeypadValueChanged = 1u << 1,
        DonePressedForKeypad = 1u << 2,
        KeypadMaxValueExceeded = 1u << 3,
    };
    virtual ~TQCKeyPadViewDelegate() = default;
    virtual std::uint64_t implements() const { return 0; }

    // The view loaded and the keys have their labels and fonts.
    virtual void keypadDidLoad(TQKKeyPadViewController& keypad) { (void)keypad; }
    // Every reported change.
    virtual void keypadValueChanged(TQKKeyPadViewController& keypad, const std::string& value) {
        (void)keypad, (void)value;
    }
    virtual void donePressedForKeypad(TQKKeyPadViewController& keypad, const std::string& value) {
        (void)keypad, (void)value;
    }
    // A number key was refused; the text is the maximum as the key pad's
    // number formatter writes it (percent: times 100, then "%").
    virtual void keypadMaxValueExceeded(TQKKeyPadViewController& keypad, const std::string& maximum) {
        (void)keypad, (void)maximum;
    }
};

}  // namespace tq
