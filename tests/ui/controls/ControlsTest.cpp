/*
 * Checks the measuring, defaults, state and input handling of the basic controls. A fixed-width
 * text measurer makes sizes plain arithmetic, and a simulated finger sends taps, drags and keys
 * through a real window. The fixture installs the measurer and resets the shared appearance before
 * a test body runs, since labels measure with the first and take their defaults from the second.
 * Several tests set a value from code and then by touch, because only the latter is reported to
 * handlers or delegates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/FixedMeasurer.h"
#include "ui/ActivityIndicator.h"
#include "ui/Appearance.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/ProgressView.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

namespace {

using fnd::Rect;

class ControlsTest : public ::testing::Test {
  protected:
    // Appearance is reset both here and in TearDown, so a test neither inherits changed defaults
    // nor leaves its own behind.
    void SetUp() override {
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        ui::Appearance::shared().resetForTesting();
    }
    void TearDown() override {
        gfx::TextMeasurer::resetForTesting();
        ui::Appearance::shared().resetForTesting();
    }
    // Puts the view straight into the window, so its frame is in window coordinates and can be
    // compared with the points the finger touches. The concrete type is returned so that callers
    // need no cast.
    template <class T>
    std::shared_ptr<T> place(std::shared_ptr<T> view, const Rect& frame) {
        view->setFrame(frame);
        window->addSubview(view);
        return view;
    }
    // Must stay declared before the finger, which is built from a reference to it; members are
    // initialised in this order.
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
    ui::testing::Finger finger{*window};
};

TEST_F(ControlsTest, LabelsMeasureWithTheSharedMeasurer) {
    // A zero width sets no limit and zero lines means as many as needed. "aaa bbb" is 70 wide, so
    // a limit of 35 breaks it into two lines of 30, giving 30 by 48; with one line allowed the
    // height stays 24. Three words under a limit of two lines give 48, not 72. Empty text takes no
    // room, not even a line's height.
    struct Case {
        std::string text;
        int lines;
        fnd::Size within;
        fnd::Size expected;
    };
    // Fixed metrics at 20 points: 10 per character, 24 per line.
    const Case cases[] = {
        {"Hello", 1, {0, 0}, {50, 24}},    {"aaa bbb", 0, {35, 0}, {30, 48}},
        {"aaa bbb", 1, {35, 0}, {30, 24}}, {"aaa bbb ccc", 2, {35, 0}, {30, 48}},
        {"", 1, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        ui::Label label;
        label.setFont(gfx::Font::system(20));
        label.setText(c.text);
        label.setNumberOfLines(c.lines);
        EXPECT_EQ(label.sizeThatFits(c.within), c.expected) << c.text << " in " << c.lines << " lines";
    }
    ui::Label label(Rect(5, 5, 0, 0));
    label.setFont(gfx::Font::system(20));
    label.setText("Hi");
    // Keeps the origin and changes the size: two characters give 20 by 24.
    label.sizeToFit();
    EXPECT_EQ(label.frame(), Rect(5, 5, 20, 24));
    EXPECT_EQ(label.textRectForBounds(Rect(0, 0, 10, 100), 1), Rect(0, 0, 10, 24))
        << "never wider than the bounds";
}

TEST_F(ControlsTest, AppearanceDefaultsApplyWhenMade) {
    // The defaults are read while a label is being constructed, so they must be set before it is
    // made; labels that exist already don't follow later changes.
    ui::Appearance::shared().label.font = gfx::Font::system(11);
    ui::Appearance::shared().label.color = gfx::Color::rgba(1, 0, 0);
    ui::Label styled;
    EXPECT_EQ(styled.font(), gfx::Font::system(11));
    EXPECT_EQ(styled.textColor(), gfx::Color::rgba(1, 0, 0));
    ui::Appearance::shared().resetForTesting();
    ui::Label plain;
    EXPECT_EQ(plain.font(), gfx::Font::system(17));
    EXPECT_EQ(styled.font(), gfx::Font::system(11)) << "made before the reset, kept";
}

TEST_F(ControlsTest, ButtonsFallBackToTheNormalStateAndSizeToTheirTitle) {
    ui::Button button(ui::ButtonType::Custom);
    button.setTitle("Go");
    button.setTitle("Going", ui::ControlStateHighlighted);
    button.setTitleColor(gfx::Color::rgba(0, 0, 1));
    EXPECT_EQ(button.title(ui::ControlStateSelected), "Go");
    // No title was set for this combined state, and the highlighted one is chosen over the normal
    // one.
    EXPECT_EQ(button.title(ui::ControlStateHighlighted | ui::ControlStateSelected), "Going");
    EXPECT_EQ(button.titleColor(ui::ControlStateDisabled), gfx::Color::rgba(0, 0, 1));
    // The label's text must follow the state at once, with no layout pass in between.
    button.setHighlighted(true);
    EXPECT_EQ(button.titleLabel().text(), "Going");
    button.setHighlighted(false);
    EXPECT_EQ(button.currentTitle(), "Go");
    EXPECT_EQ(button.titleLabel().text(), "Go");

    button.titleLabel().setFont(gfx::Font::system(20));
    button.setContentEdgeInsets({5, 10, 5, 10});
    // "Go" measures 20 by 24, and the insets add 10 on the left and right and 5 above and below:
    // 40 by 34.
    EXPECT_EQ(button.sizeThatFits({0, 0}), (fnd::Size{40, 34}));
    button.setFrame(Rect(0, 0, 100, 50));
    button.layoutIfNeeded();
    // The insets leave an area of 80 by 40 at (10, 5). Centring 20 by 24 in it gives x = 10 + 30 =
    // 40 and y = 5 + 8 = 13.
    EXPECT_EQ(button.titleLabel().frame(), Rect(40, 13, 20, 24)) << "centred in the content";
}

TEST_F(ControlsTest, TypingAsksTheDelegatePerCharacter) {
    struct Delegate : ui::TextFieldDelegate {
        std::vector<std::string> log;
        bool shouldBeginEditing(ui::TextField&) override { return allowBegin; }
        void didBeginEditing(ui::TextField&) override { log.push_back("begin"); }
        void didEndEditing(ui::TextField&) override { log.push_back("end"); }
        bool shouldReturn(ui::TextField&) override {
            log.push_back("return");
            return true;
        }
        bool shouldChangeCharacters(ui::TextField&, fnd::Range r, const std::string& s) override {
            // Written as location+length'text', so "2+2''" means that two units from position 2
            // are replaced by nothing.
            log.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + "'" + s + "'");
            return s != "x";
        }
        bool allowBegin = false;
    };
    auto field = place(std::make_shared<ui::TextField>(), Rect(0, 0, 200, 30));
    auto delegate = std::make_shared<Delegate>();
    field->setDelegate(delegate);
    // The delegate refuses at first, and a refused start logs no "begin".
    EXPECT_FALSE(field->becomeFirstResponder());
    delegate->allowBegin = true;
    EXPECT_TRUE(field->becomeFirstResponder());

    // After the refused x the next character is still offered at position 1. Ranges count UTF-16
    // units: the emoji goes in at 2, and one backspace removes it with a length of 2.
    finger.typeText(*field, "axé😀");
    EXPECT_EQ(field->text(), "aé😀") << "the refused x is left out";
    finger.pressBackspace(*field);
    EXPECT_EQ(field->text(), "aé") << "the emoji goes as one character";
    finger.pressReturn(*field);
    field->resignFirstResponder();
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"begin", "0+0'a'", "1+0'x'", "1+0'é'", "2+0'😀'",
                                                       "2+2''", "return", "end"}));
    field->setText("code");
    EXPECT_EQ(delegate->log.size(), 8u) << "setting the text asks nobody";
}

TEST_F(ControlsTest, BackspaceReachesAnOverrideEvenWhenEmpty) {
    struct Field : ui::TextField {
        int backspaces = 0;
        // Counts before passing the call on, so a press is seen even if the base finds nothing to
        // delete.
        void deleteBackward() override {
            ++backspaces;
            TextField::deleteBackward();
        }
    };
    Field field;
    finger.pressBackspace(field);
    finger.pressBackspace(field);
    EXPECT_EQ(field.backspaces, 2);
    EXPECT_EQ(field.text(), "");
}

TEST_F(ControlsTest, SimpleControlsChangeValueOnlyFromTheFinger) {
    auto toggle = place(std::make_shared<ui::Switch>(), Rect(10, 10, 51, 31));
    auto slider = place(std::make_shared<ui::Slider>(), Rect(10, 60, 200, 30));
    auto segments = place(std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"A", "B"}),
                          Rect(10, 100, 200, 29));
    auto pages = place(std::make_shared<ui::PageControl>(), Rect(10, 150, 200, 20));
    std::vector<std::string> log;
    const std::vector<std::pair<ui::Control*, std::string>> named{{toggle.get(), "switch"},
                                                                  {slider.get(), "slider"},
                                                                  {segments.get(), "segments"},
                                                                  {pages.get(), "pages"}};
    // The name is copied by an init-capture because a C++17 lambda can't capture a structured
    // binding directly.
    for (const auto& [control, name] : named)
        control->addHandler(ui::ControlEventValueChanged,
                            [&log, name = name](ui::Control&) { log.push_back(name); });
    // Out-of-range values are handled differently: the slider clamps 5 to its maximum of 1,
    // segment 7 of two becomes -1 for no selection, and page 9 of three becomes the last, 2. None
    // of these calls may reach the handlers.
    toggle->setOn(true);
    slider->setValue(5);
    segments->setSelectedSegmentIndex(7);
    pages->setNumberOfPages(3);
    pages->setCurrentPage(9);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(slider->value(), 1.0f) << "clamped to the maximum";
    EXPECT_EQ(segments->selectedSegmentIndex(), -1);
    EXPECT_EQ(pages->currentPage(), 2);

    finger.tap(*toggle);
    EXPECT_FALSE(toggle->isOn());
    slider->setMinimumValue(0);
    slider->setMaximumValue(10);
    // The slider spans x from 10 to 210, so lifting at 110 is halfway along 0 to 10, which is 5.
    finger.drag({{60, 75}, {110, 75}});
    EXPECT_FLOAT_EQ(slider->value(), 5.0f);
    // The point is 150 into a width of 200 shared by two segments, so it falls in the second.
    finger.tap(fnd::Point{160, 110});
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    finger.tap(fnd::Point{160, 110});
    // A tap near the left end steps one page back, from 2 to 1.
    finger.tap(fnd::Point{20, 160});
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"switch", "slider", "slider", "segments", "pages"}))
        << "the slider moves on touch down and where the finger lifts; a second tap on the selected segment "
           "says nothing";

    toggle->setEnabled(false);
    finger.tap(*toggle);
    EXPECT_FALSE(toggle->isOn());
}

TEST_F(ControlsTest, ProgressAndActivity) {
    ui::ProgressView progress;
    // Values are clamped to the range 0 to 1. NaN needs its own case: it compares false with both
    // ends, so a clamp made of comparisons alone could let it through.
    for (auto [in, out] :
         std::vector<std::pair<float, float>>{{0.5f, 0.5f}, {-1, 0}, {2, 1}, {std::nanf(""), 0}}) {
        progress.setProgress(in);
        EXPECT_EQ(progress.progress(), out) << in;
    }
    ui::ActivityIndicator spinner(ui::ActivityIndicatorStyle::WhiteLarge);
    EXPECT_EQ(spinner.frame().size, (fnd::Size{37, 37}));
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    spinner.setHidesWhenStopped(false);
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isHidden());
    // Applies at once to a spinner that has already stopped, without another stopAnimating().
    spinner.setHidesWhenStopped(true);
    EXPECT_TRUE(spinner.isHidden());
}

}  // namespace
