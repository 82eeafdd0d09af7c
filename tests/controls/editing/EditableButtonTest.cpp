/*
 * Drives an editable button and an editable label inside a window with a simulated finger, then
 * checks text, keyboard focus, borders and delegate calls. The fixture replaces the shared text
 * measurer for the length of a test, so the font-fit checks depend on gfx::FixedMeasurer. Gestures
 * on a control go through the finger, while touchAt posts the touch by which a selected or edited
 * control decides whether to let go. A recorder turns delegate calls into strings, so their order
 * and number are compared together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/TQKEditableButton.h"
#include "controls/TQKEditableLabel.h"
#include "controls/TQKEditableTouch.h"
#include "foundation/NotificationCenter.h"
#include "graphics/FixedMeasurer.h"
#include "ui/Layer.h"
#include "ui/Touch.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

using tq::TQKEditableButton;
using tq::TQKEditableLabel;

namespace {

class EditableButtonRecorder : public tq::TQKEditableButtonDelegate {
  public:
    unsigned implements() const override { return DeletePressed | DidEndEditing | DidChange; }
    void editableButtonDeletePressed(TQKEditableButton&) override { calls.push_back("delete"); }
    void editableButtonDidEndEditing(TQKEditableButton&) override { calls.push_back("end"); }
    void editableButtonDidChange(TQKEditableButton& button) override {
        // The title is read back from the button during the call, so the entry proves that the
        // title was updated before the delegate heard of it.
        calls.push_back("change:" + button.title().value_or(""));
    }
    std::vector<std::string> calls;
};

class EditableControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The measurer is shared state: it is saved before being replaced so that TearDown can put
        // it back for later tests.
        previousMeasurer = gfx::TextMeasurer::shared();
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        window->makeKeyAndVisible();
    }
    void TearDown() override { gfx::TextMeasurer::setShared(previousMeasurer); }
    // A touch at a window point, as the host reports it.
    void touchAt(fnd::Point point) {
        // The touch lives on the stack and the tests check results straight after this returns, so
        // observers have to react inside post.
        ui::Touch touch(window.get(), point, 0);
        tq::TQKEditableTouch::post(touch);
    }
    std::shared_ptr<gfx::TextMeasurer> previousMeasurer;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    // Members are built in declaration order, so the finger has to stay below the window it refers
    // to.
    ui::testing::Finger finger{*window};
};

TEST_F(EditableControlsTest, AButtonIsEditedInPlaceAndRefusesTextThatWouldNeedASmallFont) {
    auto button = std::make_shared<TQKEditableButton>(fnd::Rect{100, 100, 200, 44});
    auto recorder = std::make_shared<EditableButtonRecorder>();
    button->setTqkDelegate(std::static_pointer_cast<tq::TQKEditableButtonDelegate>(recorder));
    button->setEditable(true);
    button->setTitle("Maybe");
    button->setForcedFont(gfx::Font::system(20));
    window->addSubview(button);
    window->layoutIfNeeded();
    auto label = button->editLabel();
    EXPECT_TRUE(label->isHidden());

    finger.doubleTap(*button);
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(label->textView()->isFirstResponder());
    EXPECT_EQ(label->text(), "Maybe");
    EXPECT_EQ(label->emptyLabel()->text(), "");  // the button's label shows no hint
    EXPECT_EQ(button->deleteButton()->superview(), label.get());
    EXPECT_EQ(button->deleteButton()->frame(), (fnd::Rect{10, 0, 22, 44}));

    // Puts the cursor after the five letters of Maybe with nothing selected, so typing appends
    // instead of replacing.
    label->textView()->setSelectedRange({5, 0});
    finger.typeText(*label->textView(), "!?");
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"change:Maybe!", "change:Maybe!?"}));
    EXPECT_EQ(button->title(), std::optional<std::string>("Maybe!?"));

    // Three lines of 20-point text need more than the 44-point box holds at
    // 15 points or more: refused whole, the title keeps its text.
    recorder->calls.clear();
    // Unlike typeText, which gave a change per character above, this offers the whole string as
    // one edit, so a refusal must leave no partial text and no report.
    label->textView()->insertText(" and a long reason that wraps over several lines of the box");
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(button->title(), std::optional<std::string>("Maybe!?"));

    // The dot only reports.
    finger.tap(*button->deleteButton());
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"delete"});
    EXPECT_FALSE(label->isHidden());

    // A touch elsewhere ends editing and hides the edit label.
    touchAt({600, 600});
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(label->textView()->isFirstResponder());
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"delete", "end"}));
}

TEST_F(EditableControlsTest, OnlyAButtonThatIsNotEditableShowsThePressedState) {
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        TQKEditableButton button({0, 0, 100, 44});
        button.setEditable(editable);
        button.setHighlighted(true);
        // An editable button ignores the request to highlight: true gives false here, and false
        // gives true. The border is the same in both cases.
        EXPECT_EQ(button.isHighlighted(), !editable);
        EXPECT_EQ(button.layer().borderWidth(), 1);
        EXPECT_EQ(button.layer().cornerRadius(), 2);
    }
}

TEST_F(EditableControlsTest, ALabelIsSelectedByATapEditedByADoubleTapAndLeftByATouchElsewhere) {
    auto label = std::make_shared<TQKEditableLabel>(fnd::Rect{100, 100, 300, 60});
    label->setEditable(true);
    label->setFont(gfx::Font::system(20));
    window->addSubview(label);
    window->layoutIfNeeded();
    EXPECT_FALSE(label->emptyLabel()->isHidden());
    EXPECT_EQ(label->emptyLabel()->text(), "Double-tap to edit");

    finger.tap(*label);
    EXPECT_TRUE(label->selected());
    EXPECT_FALSE(label->textView()->isFirstResponder());
    EXPECT_EQ(label->layer().borderColor(), gfx::Color::rgba(0, 0, 1));

    finger.doubleTap(*label);
    EXPECT_TRUE(label->textView()->isFirstResponder());
    EXPECT_TRUE(label->emptyLabel()->isHidden());
    finger.typeText(*label->textView(), "Yes");
    EXPECT_EQ(label->text(), "Yes");
    EXPECT_DOUBLE_EQ(label->textView()->font().pointSize(), 20);  // fits at full size

    // The label covers 100 to 400 across and 100 to 160 down, so (150, 130) is inside and (700,
    // 500) is outside.
    touchAt({150, 130});  // inside: stays selected and editing
    EXPECT_TRUE(label->selected());
    EXPECT_TRUE(label->textView()->isFirstResponder());
    touchAt({700, 500});
    EXPECT_FALSE(label->selected());
    EXPECT_FALSE(label->textView()->isFirstResponder());
    EXPECT_EQ(label->layer().borderColor(), gfx::Color::white(1.0 / 3.0));

    // Any other notification object is ignored.
    fnd::NotificationCenter::defaultCenter().post(tq::kTQKEditableTouchNotification, fnd::Value("touch"));
    // The payload was a string rather than a touch; the label must get past it without failing or
    // becoming selected.
    EXPECT_FALSE(label->selected());
}

TEST_F(EditableControlsTest, ALabelWithoutFontOrNotEditableTakesNoTyping) {
    struct Case {
        const char* name;
        bool editable;
        std::optional<double> fontSize;
    };
    for (const auto& c : std::vector<Case>{{"no font", true, std::nullopt},
                                           {"15 points", true, 15.0},
                                           {"not editable", false, 20.0}}) {
        SCOPED_TRACE(c.name);
        auto label = std::make_shared<TQKEditableLabel>(fnd::Rect{100, 300, 300, 60});
        label->setEditable(c.editable);
        // With no size the font is never set, which is the first case; 15 points is refused too,
        // while the 20 points of the test above accepted typing.
        if (c.fontSize) label->setFont(gfx::Font::system(*c.fontSize));
        window->addSubview(label);
        window->layoutIfNeeded();
        finger.doubleTap(*label);
        finger.typeText(*label->textView(), "a");
        EXPECT_EQ(label->text(), "");
        // The window is shared by the cases, so the label gives up focus and leaves before the
        // next one takes the same place.
        label->textView()->resignFirstResponder();
        label->removeFromSuperview();
    }
}

}  // namespace
