/*
 * Taps the keys of an on-screen number pad and checks the text it holds, the text it shows and the
 * order in which a delegate and two blocks hear of changes. Many tests call showPad, which puts a
 * pad in a window and drops the calls made while loading, and then type, which taps keys by tag in
 * that window. Tests that set options before showing the pad, or that want the loading call, build
 * it themselves. Digits enter from the right, in hundredths for formats 1 and 2 and in
 * ten-thousandths for format 3; format 0 edits whole numbers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/KeyPadArithmetic.h"
#include "controls/TQCKeyPadBlueButton.h"
#include "controls/TQCKeyPadButton.h"
#include "controls/TQKKeyPadPopoverViewController.h"
#include "controls/TQKKeyPadViewController.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Device.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKKeyPadViewController;

namespace {

// Records every call, delegate and blocks alike, in one list.
class KeyPadRecorder : public tq::TQCKeyPadViewDelegate {
  public:
    std::uint64_t implements() const override { return answers; }
    void keypadDidLoad(TQKKeyPadViewController&) override { calls.push_back("didLoad"); }
    void keypadValueChanged(TQKKeyPadViewController&, const std::string& value) override {
        calls.push_back("delegate changed " + value);
    }
    void donePressedForKeypad(TQKKeyPadViewController&, const std::string& value) override {
        calls.push_back("delegate done " + value);
    }
    void keypadMaxValueExceeded(TQKKeyPadViewController&, const std::string& maximum) override {
        calls.push_back("delegate max " + maximum);
    }
    // Makes one recorder the delegate and the target of both blocks, so a single list shows who is
    // told first. `self` must own this very object. The blocks hold a bare `this`, so the recorder
    // has to live as long as the pad may call them.
    void attach(TQKKeyPadViewController& pad, const std::shared_ptr<KeyPadRecorder>& self) {
        pad.setDelegate(self);
        pad.setValueChangedblock(
            [this](TQKKeyPadViewController&, const std::string& value) { calls.push_back("block changed " + value); });
        pad.setDoneblock(
            [this](TQKKeyPadViewController&, const std::string& value) { calls.push_back("block done " + value); });
    }
    std::uint64_t answers = ~std::uint64_t(0);
    std::vector<std::string> calls;
};

class KeyPadTest : public ::testing::Test {
  protected:
    // A key pad shown as the window's root, with a recorder attached.
    std::shared_ptr<TQKKeyPadViewController> showPad(unsigned format, const std::string& value = "") {
        // The list is emptied only after the main queue has run, so a test starts with just the
        // calls of its own keys. The new window replaces the last one, which lets a test show
        // several pads in turn.
        auto pad = std::make_shared<TQKKeyPadViewController>();
        pad->setFormat(format);
        pad->set_value(value);
        recorder->attach(*pad, recorder);
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, pad);
        fnd::testing::drainMainQueue();
        recorder->calls.clear();
        return pad;
    }
    ui::View& key(TQKKeyPadViewController& pad, int tag) {
        auto* found = pad.view()->viewWithTag(tag);
        EXPECT_NE(found, nullptr) << "no key tagged " << tag;
        return *found;
    }
    // Taps the keys with the finger: digits by title, 'b' backspace, 'd' done.
    void type(TQKKeyPadViewController& pad, const std::string& keys) {
        ui::testing::Finger finger(*window);
        for (char k : keys) {
            // Digits 1 to 9 are their own tags and 0 has tag 10, so "05b" taps 10, 5 and 11.
            const int tag = k == 'b' ? 11 : k == 'd' ? 12 : k == '0' ? 10 : k - '0';
            finger.tap(key(pad, tag));
        }
    }

    uikittest::ScopedScreens screens;
    // Members are destroyed in reverse order, so the window lets go of its pad before the recorder
    // that the pad's blocks point to is released.
    std::shared_ptr<KeyPadRecorder> recorder = std::make_shared<KeyPadRecorder>();
    std::shared_ptr<ui::Window> window;
};

struct BackspaceCase {
    const char* locale;
    unsigned format;
    const char* before;
    const char* after;
};

// Backspace drops the last digit of the amount counted in its smallest unit, cutting towards zero:
// 1.23 is 123, becomes 12 and reads 0.12, and -1.25 gives -0.12, not -0.13. Text that is no number
// becomes 0.00. The value keeps its dot in de_DE too. 999999999.99 has more digits than a float
// can hold, so it shows that none is lost.
TEST_F(KeyPadTest, BackspaceShiftsAmountsExactlyInEveryLocale) {
    const std::vector<BackspaceCase> cases = {
        {"en_US", 1, "9.70", "0.97"},          {"en_US", 2, "16.40", "1.64"},
        {"en_US", 3, "0.1410", "0.0141"},      {"en_US", 1, "4.60", "0.46"},
        {"en_US", 1, "999999999.99", "99999999.99"},
        {"en_US", 1, "1.23", "0.12"},          {"en_US", 3, "0.0123", "0.0012"},
        {"en_US", 1, "-1.25", "-0.12"},        {"en_US", 1, "no number", "0.00"},
        {"de_DE", 1, "9.70", "0.97"},          {"de_DE", 2, "16.40", "1.64"},
        {"de_DE", 3, "0.1410", "0.0141"},      {"de_DE", 1, "999999999.99", "99999999.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.before);
        auto pin = fnd::testing::pinLocale(c.locale);
        auto pad = showPad(c.format, c.before);
        type(*pad, "b");
        EXPECT_EQ(pad->valueString(), c.after);
        // Each accepted change reaches the delegate before the block.
        EXPECT_EQ(recorder->calls,
                  (std::vector<std::string>{std::string("delegate changed ") + c.after,
                                            std::string("block changed ") + c.after}));
        EXPECT_EQ(pad->valueLabel()->text(), c.after);
    }
}

TEST_F(KeyPadTest, NumberKeysFillFromTheRight) {
    struct KeyCase {
        unsigned format;
        const char* start;
        const char* keys;
        std::vector<std::string> values;
    };
    // `values` has one entry for each key. In format 1, "123b" goes through 1, 12, 123 and back to
    // 12 hundredths. Format 0 edits the text itself, so a leading zero stays: 0, 05, 0.
    const std::vector<KeyCase> cases = {
        {1, "", "123b", {"0.01", "0.12", "1.23", "0.12"}},
        {2, "", "40", {"0.04", "0.40"}},
        {3, "", "50", {"0.0005", "0.0050"}},
        {0, "", "05b", {"0", "05", "0"}},
        // Unparsable text is no previous amount.
        {1, "abc", "7", {"0.07"}},
        {7, "", "12", {"1", "12"}},  // unknown formats behave as whole numbers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("format ") + std::to_string(c.format) + " keys " + c.keys);
        auto pad = showPad(c.format, c.start);
        std::vector<std::string> seen;
        pad->setValueChangedblock([&seen](TQKKeyPadViewController&, const std::string& v) { seen.push_back(v); });
        type(*pad, c.keys);
        EXPECT_EQ(seen, c.values);
    }
}

// The start value is the largest signed 64-bit integer, 9223372036854775807, read as hundredths.
// Another digit would not fit, so the key is refused without a report. Backspace makes the number
// smaller and still works: 922337203685477580 hundredths, written 9223372036854775.80.
TEST_F(KeyPadTest, KeyBeyondTheAmountRangeChangesNothing) {
    auto pad = showPad(1, "92233720368547758.07");
    type(*pad, "1");
    EXPECT_EQ(pad->valueString(), "92233720368547758.07");
    EXPECT_TRUE(recorder->calls.empty());
    // The largest amount still shifts down.
    type(*pad, "b");
    EXPECT_EQ(pad->valueString(), "9223372036854775.80");
}

// A key appends its digit to the typed amount whatever its sign; a key that
// would make more digits than a number field keeps exactly changes nothing.
TEST_F(KeyPadTest, KeysAppendExactlyToAmountsOfEverySignAndLength) {
    struct Case {
        unsigned format;
        const char* start;
        const char* keys;
        const char* value;
    };
    // The new digit moves the amount away from zero: -123 hundredths and a 5 make -1235, not
    // -1225. For -0.00 the sign has to come from the text, as the integer 0 has none. The limit of
    // 15 counts the digits on both sides of the point, so 9999999999999.99 is already full.
    const std::vector<Case> cases = {
        {1, "-1.23", "5", "-12.35"},
        {1, "-0.00", "5", "-0.05"},
        {1, "-0.01", "0", "-0.10"},
        {3, "-0.0012", "3", "-0.0123"},
        {1, "1.23", "5", "12.35"},
        {1, "99999999999.99", "9", "999999999999.99"},      // 14 digits to 15
        {1, "9999999999999.99", "1", "9999999999999.99"},   // a 16th digit: refused
        {1, "-9999999999999.99", "1", "-9999999999999.99"},
        {3, "99999999999.9999", "5", "99999999999.9999"},
        {0, "12", "3", "123"},
        {0, "99999999999999", "9", "999999999999999"},     // whole numbers: 15 digits
        {0, "999999999999999", "1", "999999999999999"},    // a 16th: refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " keys " + c.keys);
        auto pad = showPad(c.format, c.start);
        type(*pad, c.keys);
        EXPECT_EQ(pad->valueString(), c.value);
    }
}

TEST_F(KeyPadTest, ArithmeticReadsTextsInTheCLocale) {
    using tq::keypad::readAmount;
    // The second argument is the number of decimals and the result counts the smallest unit, so
    // 4.60 with two decimals is 460.
    EXPECT_EQ(readAmount("4.60", 2), 460);
    EXPECT_EQ(readAmount("0.005", 2), 1);  // half away from zero
    EXPECT_EQ(readAmount("-0.005", 2), -1);
    EXPECT_EQ(readAmount(" 12 ", 2), 1200);
    // Unreadable text and amounts out of range give no value instead of 0, so a caller can tell
    // them from a real zero. A comma is no decimal point here.
    EXPECT_EQ(readAmount("1,5", 2), std::nullopt);
    EXPECT_EQ(readAmount("", 2), std::nullopt);
    EXPECT_EQ(readAmount(".", 2), std::nullopt);
    EXPECT_EQ(readAmount("99999999999999999999", 2), std::nullopt);
    EXPECT_EQ(tq::keypad::writeAmount(-5, 4), "-0.0005");
    EXPECT_FLOAT_EQ(tq::keypad::leadingFloat("05"), 5.0f);
    EXPECT_FLOAT_EQ(tq::keypad::leadingFloat("x"), 0.0f);
}

TEST_F(KeyPadTest, KeyAboveTheMaximumIsRefusedAndOnlyTheDelegateHears) {
    struct MaxCase {
        const char* locale;
        unsigned format;
        float maximum;
        const char* value;
        const char* message;
    };
    const std::vector<MaxCase> cases = {
        {"en_US", 0, 1000, "100", "1,000"},
        {"de_DE", 0, 1000, "100", "1.000"},
        {"en_US", 3, 0.5f, "0.5000", "50%"},
        // A cent above, though the float reads 1000000.01 as 1000000.
        {"en_US", 1, 1000000, "100000.00", "1,000,000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto pin = fnd::testing::pinLocale(c.locale);
        auto pad = showPad(c.format, c.value);
        pad->setMaximumValue(c.maximum);
        // The pad would not write this text itself, so even a rewrite of the label with the old
        // value would be noticed.
        pad->valueLabel()->setText("shown");
        // In format 1 the key is 1, to land exactly one cent over: 100000.00 becomes 1000000.01.
        type(*pad, c.format == 1 ? "1" : "5");
        EXPECT_EQ(pad->valueString(), c.value);
        EXPECT_EQ(recorder->calls, (std::vector<std::string>{std::string("delegate max ") + c.message}));
        EXPECT_EQ(pad->valueLabel()->text(), "shown");
    }
}

// A maximum is the number it was set as: an amount equal to it is allowed,
// though the float it is kept in lies a little below (2.3 is 2.2999999523).
TEST_F(KeyPadTest, AnAmountEqualToTheMaximumIsAllowedAndOneUnitAboveIsRefused) {
    struct Case {
        unsigned format;
        float maximum;
        const char* start;
        const char* key;
        const char* value;
    };
    // 0.23 and a 0 make 2.30, which equals the maximum and passes; a 1 makes 2.31 and is refused.
    // The float for 1.1 lies a little above its number instead, at about 1.10000002. A maximum
    // finer than the format is not rounded up: under 0.125, 0.12 passes and 0.13 does not.
    const std::vector<Case> cases = {
        {1, 2.3f, "0.23", "0", "2.30"},    {1, 2.3f, "0.23", "1", "0.23"},
        {2, 0.7f, "0.07", "0", "0.70"},    {3, 0.35f, "0.0350", "0", "0.3500"},
        {3, 0.35f, "0.0350", "1", "0.0350"}, {1, 1.1f, "0.11", "0", "1.10"},
        {1, 0.125f, "0.01", "2", "0.12"},  {1, 0.125f, "0.01", "3", "0.01"},
        {1, 1000000, "100000.00", "0", "1000000.00"}, {1, -2.3f, "-0.23", "0", "-2.30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " key " + c.key + " maximum " + std::to_string(c.maximum));
        auto pad = showPad(c.format, c.start);
        pad->setMaximumValue(c.maximum);
        type(*pad, c.key);
        EXPECT_EQ(pad->valueString(), c.value);
    }
}

TEST_F(KeyPadTest, DoneReportsThenEmptiesSilently) {
    auto pad = showPad(1);
    type(*pad, "12d");
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"delegate changed 0.01", "block changed 0.01",
                                                         "delegate changed 0.12", "block changed 0.12",
                                                         "delegate done 0.12", "block done 0.12"}));
    // Done hands the value over first and empties it afterwards, without a changed call. The label
    // keeps 0.12, so from here on it differs from valueString.
    EXPECT_TRUE(pad->valueString().empty());
    EXPECT_TRUE(pad->donePressed());
    EXPECT_EQ(pad->valueLabel()->text(), "0.12");
}

// With the done button hidden, the key tagged 12 reads Clear and empties the value, which is
// reported as a change to an empty text. Even with the callback on dismissal switched on, such a
// pad reports no done.
TEST_F(KeyPadTest, ClearKeyEmptiesAndReportsButNeverReportsDone) {
    auto pad = std::make_shared<TQKKeyPadViewController>();
    pad->setDoneButtonHidden(true);
    pad->setDoneCallbackOnDismiss(true);
    pad->set_value("12");
    recorder->attach(*pad, recorder);
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    ui::setRootViewController(*window, pad);
    EXPECT_EQ(pad->doneButton()->title(), "Clear");
    recorder->calls.clear();
    type(*pad, "3d");
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"delegate changed 123", "block changed 123",
                                                         "delegate changed ", "block changed "}));
    // A new root dismisses the pad. The queue is drained before counting, so a late done call
    // would show up as a fifth.
    ui::setRootViewController(*window, std::make_shared<ui::ViewController>());
    fnd::testing::drainMainQueue();
    EXPECT_EQ(recorder->calls.size(), 4u);
}

// Dismissal stands in for the Done key only if keys were tapped; an untouched pad reports nothing
// but its loading. Unlike the key, dismissal leaves the value in place, so 42 can still be read
// afterwards.
TEST_F(KeyPadTest, DismissalReportsDoneOnceOnlyAfterKeys) {
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "untouched");
        auto pad = std::make_shared<TQKKeyPadViewController>();
        pad->setDoneCallbackOnDismiss(true);
        recorder->calls.clear();
        recorder->attach(*pad, recorder);
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, pad);
        if (typed) type(*pad, "42");
        ui::setRootViewController(*window, std::make_shared<ui::ViewController>());
        fnd::testing::drainMainQueue();
        std::vector<std::string> expected = {"didLoad"};
        if (typed)
            expected = {"didLoad", "delegate changed 4", "block changed 4", "delegate changed 42", "block changed 42",
                        "delegate done 42", "block done 42"};
        EXPECT_EQ(recorder->calls, expected);
        EXPECT_EQ(pad->valueString(), typed ? "42" : "");
    }
}

TEST_F(KeyPadTest, ClearOnFirstTouchEmptiesBeforeTheFirstKeyOnly) {
    auto pad = showPad(0, "12");
    pad->setClearOnFirstTouch(true);
    // The value is emptied before the key acts, so backspace on 12 gives an empty text and not 1.
    // The option then turns itself off: 3, 4 and backspace leave 3, where a second clearing would
    // have lost it.
    type(*pad, "b");
    EXPECT_EQ(pad->valueString(), "");
    EXPECT_FALSE(pad->clearOnFirstTouch());
    type(*pad, "34b");
    EXPECT_EQ(pad->valueString(), "3");
}

TEST_F(KeyPadTest, SetValueTakesTextsAndNumbersAsTheyAre) {
    auto pad = showPad(1, "9");
    pad->setValue(fnd::Value(7));
    pad->setValue(fnd::Value(12.5));
    pad->setValue(fnd::Value("0.30"));
    pad->setValue(fnd::Value(fnd::Array{}));
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"delegate changed 7", "block changed 7", "delegate changed 12.5",
                                        "block changed 12.5", "delegate changed 0.30", "block changed 0.30",
                                        "delegate changed ", "block changed "}));
    // A null value empties too, but silently. The 5 is set first so that there is something to
    // empty.
    pad->setValue(fnd::Value("5"));
    recorder->calls.clear();
    pad->setValue(fnd::Value());
    EXPECT_EQ(pad->valueString(), "");
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(KeyPadTest, FormatNamesAndKeyLabels) {
    EXPECT_EQ(TQKKeyPadViewController::formatForString(std::string("PERCENT"), 1), 3u);
    EXPECT_EQ(TQKKeyPadViewController::formatForString(std::string("Currency"), 0), 2u);
    EXPECT_EQ(TQKKeyPadViewController::formatForString(std::string("decimal"), 0), 0u);
    EXPECT_EQ(TQKKeyPadViewController::formatForString(std::nullopt, 1), 1u);

    auto pad = std::make_shared<TQKKeyPadViewController>();
    pad->setAccessibilityLabelPrefix("qty");
    // Asking for the view builds the keys, with no window needed, so the prefix is set before it.
    // The label uses the key's digit and not its tag: tag 10 is qtyKey0.
    pad->view();
    EXPECT_EQ(key(*pad, 7).accessibilityLabel(), "qtyKey7");
    EXPECT_EQ(key(*pad, 10).accessibilityLabel(), "qtyKey0");
    // The framework bundle has no key images here: keys go without a background.
    auto* seven = dynamic_cast<tq::TQCKeyPadButton*>(&key(*pad, 7));
    ASSERT_NE(seven, nullptr);
    EXPECT_FALSE(seven->backgroundImage().has_value());
}

// The pad is returned at once, but its popover opens when the main queue runs, so none is visible
// before the drain. The last argument picks the format: true gives 1, and leaving it out, as the
// phone test does, gives 0.
TEST_F(KeyPadTest, PopoverVariantAppearsOnATabletOnceTheMainQueueRuns) {
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto host = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, host);
    auto pad = tq::TQKKeyPadPopoverViewController::presentKeypadFromRect(fnd::Rect(10, 10, 40, 40), host->view(), true);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->format(), 1u);
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());
    fnd::testing::drainMainQueue();
    const auto popovers = ui::testing::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_EQ(popovers[0].content.get(), pad.get());
    EXPECT_EQ(pad->preferredContentSize(), (fnd::Size{267, 232}));
    tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
}

TEST_F(KeyPadTest, PopoverVariantIsAPageSheetOnAPhone) {
    ui::Device::current().setIdiom(ui::Idiom::Phone);
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto host = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, host);
    auto pad = tq::TQKKeyPadPopoverViewController::presentKeypadFromRect(fnd::Rect(10, 10, 40, 40), host->view());
    EXPECT_EQ(pad->format(), 0u);
    // On a phone the sheet is presented within the call itself, so no drained queue is needed
    // before this check.
    EXPECT_EQ(host->presentedViewController(), pad.get());
    EXPECT_EQ(pad->modalPresentationStyle(), ui::ModalPresentationStyle::PageSheet);
    // Opening and closing are each run to their end, and the host is checked for an empty place
    // only after that and a drained queue.
    ui::Animator::finishAllAnimations();
    // Dismissing the current popover also takes the page sheet down.
    tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

}  // namespace
