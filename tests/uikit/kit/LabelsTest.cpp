/*
 * Drives label behaviour through a real window: tapping a label with an action opens a sheet, and
 * the chosen button builds an address that goes to the URL opener or ends in an error alert. Pulse
 * colours are followed on a manual clock, and anchored labels are checked by their frames after
 * the text changes. The opener, the alerts and the text measurer are shared by the process, so the
 * fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "device/UrlOpener.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/FixedMeasurer.h"
#include "graphics/TextMeasurer.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/testing/Finger.h"
#include "uikit/LabelTQKExtensions.h"
#include "uikit/TQCAnchoredLabel.h"

using tq::LabelTQKExtensions;

namespace {

// The window is declared before the finger because the finger's initializer dereferences it.
class LabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev::UrlOpener::shared().resetForTesting();
        ui::Alert::resetForTesting();
    }
    // Finished animations may still queue blocks, so the queue is drained before the shared state
    // is cleared. The measurer is put back here because the anchored label test installs its own.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        dev::UrlOpener::shared().resetForTesting();
        ui::Alert::resetForTesting();
        gfx::TextMeasurer::setShared(nullptr);
    }
    // The label has to be in the window for the finger's taps to reach it.
    std::shared_ptr<ui::Label> labelReading(const std::string& text) {
        auto label = std::make_shared<ui::Label>(fnd::Rect(20, 20, 200, 30));
        label->setText(text);
        window->addSubview(label);
        return label;
    }
    // Lists the recorded addresses in order. A record also says whether the address was opened,
    // which this list leaves out.
    std::vector<std::string> openedUrls() {
        std::vector<std::string> urls;
        for (const auto& o : dev::UrlOpener::shared().opened()) urls.push_back(o.url);
        return urls;
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    ui::testing::Finger finger{*window};
};

}  // namespace

TEST_F(LabelsTest, APhoneLabelOffersCallAndFaceTimeAndCallsTheNumberAsWritten) {
    // Registering the scheme is what lets the opener accept the address; the next test leaves it
    // out and gets the error alert.
    dev::UrlOpener::shared().registerScheme("tel");
    auto label = labelReading("+49 (30) 1234-567");
    LabelTQKExtensions::addActionOfType(label, LabelTQKExtensions::kPhoneAction);
    EXPECT_EQ(label->textColor(), gfx::Color::named("blue"));

    finger.tap(*label);
    auto sheets = ui::Alert::visibleAlerts();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->buttonTitles(), (std::vector<std::string>{"Call", "FaceTime"}));
    sheets[0]->dismissWithClickedButton(0);
    fnd::testing::drainMainQueue();
    // The spaces are dropped from the number, but the plus sign, the brackets and the hyphen stay.
    EXPECT_EQ(openedUrls(), (std::vector<std::string>{"tel://+49(30)1234-567"}));
}

TEST_F(LabelsTest, AnUnopenableAddressShowsTheErrorAlert) {
    auto label = labelReading("555 123 4567");
    LabelTQKExtensions::addActionOfType(label, LabelTQKExtensions::kPhoneAction);
    finger.tap(*label);
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    ui::Alert::visibleAlerts()[0]->dismissWithClickedButton(0);
    fnd::testing::drainMainQueue();
    // The list is read again because the sheet has gone and the error alert has taken its place.
    auto alerts = ui::Alert::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Couldn't perform action");
    EXPECT_EQ(alerts[0]->message(), "Your device isn't capable of placing phone calls.");
    EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"OK"}));
    // An attempt may or may not leave a record. The empty check comes first, so the index is used
    // only when there is one.
    EXPECT_TRUE(openedUrls().empty() || !dev::UrlOpener::shared().opened()[0].opened);
}

TEST_F(LabelsTest, TextFromDataIsEncodedBeforeItJoinsAnAddress) {
    dev::UrlOpener::shared().registerScheme("twitter");
    auto label = labelReading("ann&bob");
    LabelTQKExtensions::addActionOfType(label, LabelTQKExtensions::kTwitterAction);
    finger.tap(*label);
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->buttonTitles(), (std::vector<std::string>{"View Twitter Feed"}));
    ui::Alert::visibleAlerts()[0]->dismissWithClickedButton(0);
    fnd::testing::drainMainQueue();
    // The ampersand becomes %26; left as it is, it would end the screen_name parameter and begin
    // another.
    EXPECT_EQ(openedUrls(), (std::vector<std::string>{"twitter://user?screen_name=ann%26bob"}));

    struct Case {
        const char* scheme;
        const char* text;
        const char* address;
    };
    // Characters that would change the address's structure are encoded: a question mark becomes
    // %3F, a hash %23 and a slash %2F, while @, =, +, brackets and hyphens pass through. A space
    // becomes %20 here, so the dropping of spaces seen for phone labels is not done by this
    // function.
    const Case cases[] = {
        {"mailto:", "ann@example.com?bcc=eve@x.org", "mailto:ann@example.com%3Fbcc=eve@x.org"},
        {"tel://", "+1(555)123-4567#9", "tel://+1(555)123-4567%239"},
        {"mailto:", "a b/c", "mailto:a%20b%2Fc"},
    };
    dev::UrlOpener::shared().registerScheme("mailto");
    dev::UrlOpener::shared().registerScheme("tel");
    for (const auto& c : cases) {
        // Empties the record so that each case sees exactly one address. The schemes are
        // registered again so that the case does not depend on what the reset keeps.
        dev::UrlOpener::shared().resetForTesting();
        dev::UrlOpener::shared().registerScheme("mailto");
        dev::UrlOpener::shared().registerScheme("tel");
        // The call returns a block, which is run at once, with no label or sheet involved.
        LabelTQKExtensions::makeActionSheetBlockWithScheme(c.scheme, c.text, "error")();
        EXPECT_EQ(openedUrls(), (std::vector<std::string>{c.address})) << c.text;
    }
}

TEST_F(LabelsTest, ActionsNeedATextAndAKnownType) {
    auto empty = labelReading("");
    // With no text the label is left as it was: neither a recognizer nor the blue colour is added.
    LabelTQKExtensions::addActionOfType(empty, 1);
    EXPECT_TRUE(empty->gestureRecognizers().empty());
    EXPECT_FALSE(empty->textColor() == gfx::Color::named("blue"));

    auto other = labelReading("text");
    // A type without an action still turns the label blue and enables interaction, but a tap has
    // nothing to trigger.
    LabelTQKExtensions::addActionOfType(other, 3);
    EXPECT_EQ(other->textColor(), gfx::Color::named("blue"));
    EXPECT_TRUE(other->isUserInteractionEnabled());
    EXPECT_TRUE(other->gestureRecognizers().empty());
}

TEST_F(LabelsTest, PulsesRunOnePlusTheNumberAskedFor) {
    fnd::testing::ScopedManualClock clock;
    struct Case {
        std::int64_t pulses;
        int toPulseColour;
    };
    for (const auto& c : {Case{0, 1}, Case{2, 3}}) {
        auto label = labelReading("pulse");
        label->setTextColor(gfx::Color::white(0));
        int seen = 0;
        const auto pulseColour = *gfx::Color::named("red");
        LabelTQKExtensions::animatePulseColor(label, pulseColour, gfx::Color::white(0), c.pulses);
        // Counts stretches of the pulse colour, not samples. The inner loop moves time on until
        // the colour changes, so a pulse lasting several 0.1 steps counts once. Both loops advance
        // the same step counter, which ends the test after roughly 10 simulated seconds even if
        // the colour stays.
        for (int step = 0; step < 100; ++step) {
            if (label->textColor() == pulseColour) {
                ++seen;
                while (label->textColor() == pulseColour && step++ < 100) {
                    clock->advance(0.1);
                    fnd::testing::drainMainQueue();
                }
            }
            clock->advance(0.1);
            fnd::testing::drainMainQueue();
        }
        EXPECT_EQ(seen, c.toPulseColour) << c.pulses;
        EXPECT_EQ(label->textColor(), gfx::Color::white(0));
    }
}

TEST_F(LabelsTest, AnAnchoredLabelKeepsItsAnchorWhenItShrinks) {
    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    struct Case {
        int side;
        double x, y;
    };
    for (const auto& c : {Case{0, 100, 50}, Case{2, 100, 50}, Case{1, 0, 0}, Case{4, 0, 0}, Case{3, 100, 0}}) {
        auto label = std::make_shared<tq::TQCAnchoredLabel>(fnd::Rect(100, 50, 100, 40));
        label->setFont(*gfx::Font::named("Helvetica", 10));
        label->setAnchorSide(c.side);
        label->setText("abcdefghijkl");  // 60 points at 5 a character
        const auto f = label->frame();
        EXPECT_DOUBLE_EQ(f.size.width, 60) << c.side;
        // The label starts at x 100 to 200 and shrinks to 60. Side 1 keeps the right edge, 200 -
        // 60 = 140; side 4 keeps the centre at 150; the others keep the left edge at 100.
        if (c.side == 1) { EXPECT_DOUBLE_EQ(f.origin.x, 140); }
        else if (c.side == 4) { EXPECT_DOUBLE_EQ(f.origin.x + f.size.width / 2, 150); }
        else EXPECT_DOUBLE_EQ(f.origin.x, 100) << c.side;
        // Side 3 keeps the bottom edge, 50 + 40 = 90. Sides 0, 1 and 2 keep the top, and for side
        // 4 the vertical position is not checked.
        if (c.side == 3) { EXPECT_DOUBLE_EQ(f.origin.y + f.size.height, 90); }
        else if (c.side != 4) { EXPECT_DOUBLE_EQ(f.origin.y, 50); }
    }
    auto bounded = std::make_shared<tq::TQCAnchoredLabel>(fnd::Rect(0, 0, 30, 40));
    bounded->setText("a very long text indeed");
    EXPECT_LE(bounded->frame().size.width, 30);  // never beyond the size it was made with
    EXPECT_LE(bounded->frame().size.height, 40);
    // With autosizing off, a new text leaves the frame exactly as it was set.
    bounded->setAutosizeLabel(false);
    bounded->setFrame(fnd::Rect(0, 0, 20, 20));
    bounded->setText("x");
    EXPECT_EQ(bounded->frame(), fnd::Rect(0, 0, 20, 20));
}
