// The compose bar in a window with fixed text metrics: what typing, pasting
// and setting text by code do to the bar's height, placeholder, counter and
// button, what the delegate and the frame notifications hear, and how the
// utility button and the Send title move the text field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discussions/QevComposeBarView.h"
#include "foundation/Geometry.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/FixedMeasurer.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

namespace {

using tq::QevComposeBarView;

// Answers true to every implements question and logs each callback as a string, so a test can
// compare the exact sequence of events. Heights are cut to whole numbers, so expected strings must
// be built with the same int() conversion.
class RecordingComposeBarDelegate : public tq::QevComposeBarViewDelegate {
  public:
    bool implementsDidPressButton() const override { return true; }
    void composeBarViewDidPressButton(QevComposeBarView&) override { calls.push_back("press"); }
    bool implementsWillChangeFrame() const override { return true; }
    void composeBarViewWillChangeFromFrame(QevComposeBarView&, const fnd::Rect& from, const fnd::Rect& to, double,
                                           int) override {
        calls.push_back("will " + std::to_string(int(from.size.height)) + "->" + std::to_string(int(to.size.height)));
    }
    bool implementsDidChangeFrame() const override { return true; }
    void composeBarViewDidChangeFromFrame(QevComposeBarView&, const fnd::Rect&, const fnd::Rect& to) override {
        calls.push_back("did " + std::to_string(int(to.size.height)));
    }
    bool implementsWillChangeText() const override { return true; }
    void willChangeText(const std::string& text, fnd::Range, const std::string&) override {
        calls.push_back("willText '" + text + "'");
    }
    bool implementsDidChangeText() const override { return true; }
    void didChangeText(const std::string& text) override { calls.push_back("didText '" + text + "'"); }
    // Reached through the chain after the bar.
    void didChange(ui::TextView&) override { calls.push_back("textView didChange"); }
    std::vector<std::string> calls;
};

// Puts a bar at y 500 with its initial height of 44 into a window, so its bottom edge starts at
// 544. Tests change the bar through its setters or its text view, then read its frames and the
// delegate's log. That log holds everything since it was last cleared, so clear it before the step
// under test.
class ComposeBarTest : public ::testing::Test {
  protected:
    // The fixed measurer is in place before the bar is reset and built, so its text metrics come
    // from known sizes.
    void SetUp() override {
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        QevComposeBarView::resetForTesting();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        bar = QevComposeBarView::make({0, 500, 320, tq::QevComposeBarViewInitialHeight});
        delegate = std::make_shared<RecordingComposeBarDelegate>();
        bar->setDelegate(delegate);
        window->addSubview(bar);
        // Layout runs before the log is cleared, so callbacks caused by setting up are not
        // mistaken for the test's own.
        bar->layoutIfNeeded();
        delegate->calls.clear();
    }
    // Animations are finished and queued blocks run while the fixed measurer is still installed;
    // left pending, they could run in the next test or measure with other metrics.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        gfx::TextMeasurer::resetForTesting();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<QevComposeBarView> bar;
    std::shared_ptr<RecordingComposeBarDelegate> delegate;
};

// The height delta is what the bar adds around its text, rounded up so that one line fills at
// least 44 points. The line count takes one line for those 44 and divides the rest of the default
// maximum, 200, by the line height.
TEST_F(ComposeBarTest, MetricsComeFromTheMeasurerOnce) {
    const auto& m = QevComposeBarView::metrics();
    EXPECT_GT(m.firstLineHeight, 0);
    EXPECT_GT(m.lineHeight, 0);
    EXPECT_EQ(m.toSuperviewHeightDelta, std::ceil(44 - m.firstLineHeight));
    EXPECT_EQ(bar->maxLinesCount(), (200 - 44 + m.lineHeight) / m.lineHeight);
}

// Code that sets text gets the same height, placeholder, button and counter updates as typing, but
// the delegate must hear only about the frame.
TEST_F(ComposeBarTest, TextSetByCodeUpdatesTheBarButTellsNoTextChange) {
    bar->setMaxCharCount(140);
    // Both recorders have to exist before the text is set, or the notifications would be missed.
    fnd::testing::NotificationRecorder will(tq::QevComposeBarViewWillChangeFrameNotification);
    fnd::testing::NotificationRecorder did(tq::QevComposeBarViewDidChangeFrameNotification);
    EXPECT_FALSE(bar->button()->isEnabled());
    EXPECT_FALSE(bar->placeholderLabel()->isHidden());

    bar->setText(" two lines of text\nand more ", false);
    const auto& m = QevComposeBarView::metrics();
    // Two lines of text: the first and following line heights are separate metrics, and the delta
    // supplies the space around them.
    const double grown = m.firstLineHeight + m.lineHeight + m.toSuperviewHeightDelta;
    EXPECT_EQ(bar->frame().size.height, grown);
    EXPECT_EQ(bar->frame().origin.y + bar->frame().size.height, 544);  // the bottom stays
    EXPECT_TRUE(bar->placeholderLabel()->isHidden());
    EXPECT_TRUE(bar->button()->isEnabled());
    EXPECT_FALSE(bar->charCountLabel()->isHidden());
    // The text has 28 characters including the line break; the blanks at its two ends are not
    // counted, which leaves 26.
    EXPECT_EQ(bar->charCountLabel()->text(), "26/140");
    // The comparison is exact, so it also proves that no text callback came between or after the
    // two frame callbacks.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"will 44->" + std::to_string(int(grown)),
                                                         "did " + std::to_string(int(grown))}));
    // Fatal, since the first record is read right after.
    ASSERT_EQ(will.count(), 1u);
    ASSERT_EQ(did.count(), 1u);
    const auto info = will.records()[0].userInfo.dictionary();
    // The second argument of setText was false, and an unanimated change is announced with a
    // duration of 0.
    EXPECT_EQ(info.at(tq::QevComposeBarViewAnimationDurationUserInfoKey), fnd::Value(0.0));
    EXPECT_EQ(fnd::unboxRect(info.at(tq::QevComposeBarViewFrameEndUserInfoKey))->size.height, grown);

    // Back to one line: the bar shrinks to 44 and the counter hides; blanks
    // alone enable Send.
    bar->setText("   ", false);
    EXPECT_EQ(bar->frame().size.height, 44);
    EXPECT_TRUE(bar->charCountLabel()->isHidden());
    EXPECT_TRUE(bar->button()->isEnabled());
    // Covers both setText calls, as the log was not cleared between them.
    for (const auto& call : delegate->calls) EXPECT_EQ(call.find("didText"), std::string::npos) << call;
}

// Each kind of input starts from an empty field. A letter is announced before and after the change
// and then passed on along the delegate chain. Return becomes a button press and inserts nothing,
// and ". " in one insertion is refused without any callback.
TEST_F(ComposeBarTest, TypingReturnAndTheTwoBlankReplacement) {
    struct Case {
        const char* name;
        std::string typed;
        std::string text;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"a letter", "a", "a", {"willText 'a'", "didText 'a'", "textView didChange"}},
        {"return presses send", "\n", "", {"press"}},
        {"the keyboard's dot blank", ". ", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the field can itself be logged as a frame change, so the log is cleared
        // afterwards, not before.
        bar->setText("", false);
        delegate->calls.clear();
        bar->becomeFirstResponder();
        // Return goes through the simulated key press, since it has to be seen as a key and not as
        // pasted text.
        if (c.typed == "\n") {
            ui::testing::Finger(*window).pressReturn(*bar->textView());
        } else {
            // One insertion of the whole text, as a paste or the keyboard's replacement.
            bar->textView()->insertText(c.typed);
        }
        EXPECT_EQ(bar->text(), c.text);
        EXPECT_EQ(delegate->calls, c.calls);
    }
}

// Seven lines need more than 80 points, so the maximum decides; an empty text brings the bar back
// to 44.
TEST_F(ComposeBarTest, TheBarNeverGrowsPastItsMaximumNorShrinksBelow44) {
    bar->setMaxHeight(80);
    bar->setText("1\n2\n3\n4\n5\n6\n7", false);
    EXPECT_EQ(bar->frame().size.height, 80);
    // By default the bar keeps its bottom edge and moves its top. With this off the top stays put,
    // so any change in height shows at the bottom.
    bar->setAutoAdjustTopOffset(false);
    bar->setText("", false);
    EXPECT_EQ(bar->frame().size.height, 44);
    const double top = bar->frame().origin.y;
    bar->setText("1\n2", false);
    EXPECT_EQ(bar->frame().origin.y, top);  // grows downwards
}

// Setting an image twice must shift the field by 33 once, not by 66. The width shrinks by the same
// 33, so the field's right edge stays in place. Removing the image must restore the very same
// frame and take the button out of the bar.
TEST_F(ComposeBarTest, TheUtilityButtonShiftsTheTextFieldOnceAndBack) {
    const fnd::Rect start = bar->textContainer()->frame();
    const gfx::Image image;  // any image shows the button
    bar->setUtilityButtonImage(image);
    bar->setUtilityButtonImage(image);
    EXPECT_EQ(bar->textContainer()->frame().origin.x, start.origin.x + 33);
    EXPECT_EQ(bar->textContainer()->frame().size.width, start.size.width - 33);
    EXPECT_EQ(bar->utilityButton()->superview(), bar.get());
    EXPECT_EQ(bar->utilityButton()->frame().origin.x, 8);
    bar->setUtilityButtonImage(std::nullopt);
    EXPECT_EQ(bar->textContainer()->frame(), start);
    EXPECT_EQ(bar->utilityButton()->superview(), nullptr);
}

// The button's right edge stays at the bar's 320, so a longer title makes it grow to the left and
// the text field gives up exactly that width.
TEST_F(ComposeBarTest, ALongerSendTitleNarrowsTheTextFieldByTheExtraWidth) {
    const double containerBefore = bar->textContainer()->frame().size.width;
    const double buttonBefore = bar->button()->frame().size.width;
    bar->setButtonTitle("Reply now");
    const double extra = bar->button()->frame().size.width - buttonBefore;
    EXPECT_GT(extra, 0);
    EXPECT_EQ(containerBefore - bar->textContainer()->frame().size.width, extra);
    EXPECT_EQ(bar->button()->frame().origin.x + bar->button()->frame().size.width, 320);
}

// The highlight is applied at once, so 0.2 can be read directly. Going back is animated, so the
// animation has to be finished before alpha is 1 again.
TEST_F(ComposeBarTest, TheButtonShowsItsHighlightThroughAlphaAlone) {
    bar->button()->setHighlighted(true);
    EXPECT_EQ(bar->button()->alpha(), 0.2);
    bar->button()->setHighlighted(false);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(bar->button()->alpha(), 1.0);
}

}  // namespace

namespace {

// An ordinary offset change is ignored while nothing is selected, so the text does not jump; the
// offset stays at the 30 set directly. With four characters selected the same call takes effect,
// so the view can still scroll during a selection.
TEST_F(ComposeBarTest, TheTextViewKeepsItsOffsetAgainstChangesItDidNotAskFor) {
    auto textView = bar->textView();
    // Content taller than the view makes the offsets below reachable, so a refused change cannot
    // be explained by clamping.
    textView->setContentSize({textView->bounds().width(), 400});
    textView->setContentOffsetDirectly({0, 30});
    EXPECT_EQ(textView->contentOffset().y, 30);
    textView->setContentOffset({0, 90});
    EXPECT_EQ(textView->contentOffset().y, 30);
    textView->setText("some selected text");
    textView->setSelectedRange({0, 4});
    textView->setContentOffset({0, 60});
    EXPECT_EQ(textView->contentOffset().y, 60);
}

}  // namespace
