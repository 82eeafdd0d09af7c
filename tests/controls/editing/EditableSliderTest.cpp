/*
 * Checks a slider view whose ticks come from a minimum, a maximum and a step, both when answering
 * and when composing. place() sets the scale, attaches the recorder and runs a layout; ticks are
 * rebuilt during layout, so a test that changes the scale lays out again before it relies on the
 * new ticks. Drags and taps on ticks report a snapped value, while the key pad in a popover
 * changes the maximum. The fixture resets the shared popover manager, application and device so
 * that tests start alike.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/TQKEditableSliderView.h"
#include "controls/TQKEditableTouch.h"
#include "controls/TQKKeyPadViewController.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Touch.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "uikit/LRPopoverManager.h"

using tq::TQKEditableSliderView;

namespace {

class SliderRecorder : public tq::TQKEditableSliderViewDelegate {
  public:
    unsigned implements() const override { return DidSelectValue | DidChangeOptions; }
    void editableSliderViewDidSelectValue(TQKEditableSliderView&, float value) override {
        // Keeps one decimal as an integer, so a value that was not snapped shows up: 5 logs
        // value:50, while 4.5 would log value:45.
        calls.push_back("value:" + std::to_string(int(value * 10)));
    }
    void editableSliderViewDidChangeOptions(TQKEditableSliderView&) override { calls.push_back("options"); }
    std::vector<std::string> calls;
};

class EditableSliderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        tq::LRPopoverManager::resetForTesting();
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    void TearDown() override {
        // The popover is dismissed without animation first, then pending animations and queued
        // work are finished, and after that the shared objects are reset, so that leftover work
        // does not run against fresh state.
        tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
        tq::LRPopoverManager::resetForTesting();
        ui::Application::shared().resetForTesting();
        ui::Device::current().resetForTesting();
    }
    std::shared_ptr<TQKEditableSliderView> place(bool editable, std::int64_t minimum, std::int64_t maximum,
                                                 std::int64_t step) {
        auto view = std::make_shared<TQKEditableSliderView>(fnd::Rect{50, 50, 540, 200});
        view->setEditable(editable);
        view->setMinimumValue(minimum);
        view->setMaximumValue(maximum);
        view->setStepValue(step);
        view->setTqkDelegate(std::static_pointer_cast<tq::TQKEditableSliderViewDelegate>(recorder));
        root->view()->addSubview(view);
        window->layoutIfNeeded();
        return view;
    }
    static std::vector<std::string> titles(const TQKEditableSliderView& view) {
        std::vector<std::string> out;
        for (const auto& tick : view.tickmarkButtons()) out.push_back(tick->title().value_or("?"));
        return out;
    }
    // A window point on the track at the value.
    static fnd::Point onTrack(const TQKEditableSliderView& view, float value) {
        const auto& slider = *view.slider();
        // Fraction of the range covered by the value, applied to the slider's width: on a slider
        // from 2 to 9, 4.6 gives 2.6 / 7, about 0.37 of the width. The maximum must differ from
        // the minimum.
        const double t = (value - slider.minimumValue()) / (slider.maximumValue() - slider.minimumValue());
        return slider.convertPointTo({slider.bounds().size.width * t, 10}, nullptr);
    }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<SliderRecorder> recorder = std::make_shared<SliderRecorder>();
    ui::testing::Finger finger{*window};
};

TEST_F(EditableSliderTest, TicksFollowTheScaleWithAnEndTickForAnUnevenRange) {
    struct Case {
        std::int64_t minimum, maximum, step;
        std::vector<std::string> ticks;
    };
    // For 0 to 10 by 3 the steps reach 9 and the maximum follows as an extra tick, one unit later.
    // For 0 to 5 by 1 the last step is the maximum itself, so no second 5 appears.
    const std::vector<Case> cases = {
        {0, 5, 1, {"0", "1", "2", "3", "4", "5"}},
        {0, 10, 3, {"0", "3", "6", "9", "10"}},
        {3, 10, 2, {"3", "5", "7", "9", "10"}},
        {2, 9, 3, {"2", "5", "8", "9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum) + "/" + std::to_string(c.step));
        auto view = place(false, c.minimum, c.maximum, c.step);
        EXPECT_EQ(titles(*view), c.ticks);
        const fnd::Rect track = view->slider()->frame();
        // The first and last ticks are centred 12 points inside the track's ends, whichever scale
        // is used.
        EXPECT_DOUBLE_EQ(view->tickmarkButtons().front()->center().x, track.origin.x + 12);
        EXPECT_DOUBLE_EQ(view->tickmarkButtons().back()->center().x, track.origin.x + track.size.width - 12);
        view->removeFromSuperview();
    }
    // A huge scale makes a bounded number of ticks, plus the end tick.
    auto huge = place(false, 0, 1'000'000, 1);
    // The step ticks stop at the cap, short of the maximum here, and the end tick still carries
    // 1000000.
    EXPECT_EQ(huge->tickmarkButtons().size(), std::size_t(TQKEditableSliderView::kMaxStepTicks + 1));
    EXPECT_EQ(huge->tickmarkButtons().back()->title(), std::optional<std::string>("1000000"));
}

TEST_F(EditableSliderTest, ValuesSnapToTheNearestTickAndAreReported) {
    auto view = place(false, 2, 9, 3);
    // The ticks are 2, 5, 8 and 9; 4.6 is 0.4 from 5 and 2.6 from 2, so it lands on 5. The whole
    // drag gives one report.
    finger.drag({onTrack(*view, 2.2f), onTrack(*view, 4.6f)});
    EXPECT_FLOAT_EQ(view->value(), 5);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"value:50"});

    struct Case {
        float value;
        float snapped;
    };
    // A value halfway between ticks goes up, also in the short last gap: 3.5 gives 5 and 8.5 gives
    // 9. Values outside the range go to the nearest end.
    for (const auto& c : std::vector<Case>{{3.4f, 2}, {3.5f, 5}, {8.4f, 8}, {8.5f, 9}, {-4, 2}, {40, 9}})
        EXPECT_FLOAT_EQ(view->snapped(c.value), c.snapped) << c.value;

    recorder->calls.clear();
    for (const char* title : {"8", "9"})
        for (const auto& tick : view->tickmarkButtons())
            if (tick->title() == std::optional<std::string>(title)) finger.tap(*tick);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"value:80", "value:90"}));

    // Set from outside: neither snapped nor reported.
    view->setValue(3.3f);
    EXPECT_FLOAT_EQ(view->value(), 3.3f);
    EXPECT_EQ(recorder->calls.size(), 2u);
}

TEST_F(EditableSliderTest, ANegativeStepBecomesOneAndIsReportedOnce) {
    auto view = place(false, 2, 9, 3);
    recorder->calls.clear();
    view->setStepValue(-2);
    view->setNeedsLayout();
    window->layoutIfNeeded();
    // Read after a forced layout, so a second report from either the setter or the layout would
    // show in the log.
    EXPECT_EQ(view->stepValue(), 1);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"options"});
    EXPECT_EQ(titles(*view), (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(EditableSliderTest, ComposingTypesTheMaximumOnTheKeyPad) {
    auto view = place(true, 0, 5, 1);
    EXPECT_FALSE(view->slider()->isEnabled());
    ASSERT_TRUE(view->maxButton());
    EXPECT_TRUE(view->maxButton()->isHidden());

    finger.doubleTap(*view);
    EXPECT_TRUE(view->selected());
    EXPECT_FALSE(view->maxButton()->isHidden());
    EXPECT_EQ(view->maxButton()->title(), std::optional<std::string>("Max: 5"));

    finger.tap(*view->maxButton());
    fnd::testing::drainMainQueue();
    const auto popovers = ui::testing::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    auto* keypad = dynamic_cast<tq::TQKKeyPadViewController*>(popovers[0].content.get());
    ASSERT_NE(keypad, nullptr);
    // Typing 1 and 2 replaces the old 5 rather than extending it: the title reads 12, not 512.
    for (int tag : {1, 2}) finger.tap(*keypad->view()->viewWithTag(tag));
    EXPECT_EQ(view->maxButton()->title(), std::optional<std::string>("Max: 12"));
    EXPECT_EQ(titles(*view).size(), 6u);  // until the next layout

    finger.tap(*keypad->view()->viewWithTag(12));  // Done closes the key pad and lays the view out again
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());
    window->layoutIfNeeded();
    // 0 to 12 by 1 makes 13 ticks, and the value stays at the minimum.
    EXPECT_EQ(titles(*view).size(), 13u);
    EXPECT_FLOAT_EQ(view->value(), 0);

    // A touch outside hides the options again.
    ui::Touch outside(window.get(), {900, 700}, 0);
    tq::TQKEditableTouch::post(outside);
    EXPECT_FALSE(view->selected());
    EXPECT_TRUE(view->maxButton()->isHidden());
}

}  // namespace
