/*
 * Drives a text field, a text view and a table cell through key presses, drawing and layout, and
 * checks the texts, delegate calls and frames that result. The backspace test hands one recorder
 * to a field and then to a view, so both must report the same calls for the same text. The
 * placeholder test follows one label through a draw, code-set text and typing, each step relying
 * on the state the last one left. The cell test needs no window, as it calls the layout itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/TQKTextField.h"
#include "controls/TQKTextFieldCell.h"
#include "controls/TQKTextView.h"
#include "graphics/ImageContext.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

using tq::TQKTextField;
using tq::TQKTextFieldCell;
using tq::TQKTextView;

namespace {

// Records the backspace reports of a field and a view; `implemented` picks
// which of the two optional calls it answers.
class TextControlsRecorder : public tq::TQKTextFieldDelegate, public tq::TQKTextViewDelegate {
  public:
    explicit TextControlsRecorder(unsigned implemented) : implemented_(implemented) {}
    // One mask serves both delegate bases, so the bits for the field's calls have to mean the same
    // for the view's.
    unsigned implements() const override { return implemented_; }
    // The text is copied at the moment of the call, so the list also shows whether the deletion
    // had happened yet: "ab" gives will:ab, then did:a.
    void textFieldWillDelete(TQKTextField& field) override { calls.push_back("will:" + field.text()); }
    void textFieldDidDelete(TQKTextField& field) override { calls.push_back("did:" + field.text()); }
    void textFieldWillDelete(TQKTextView& view) override { calls.push_back("will:" + view.text()); }
    void textFieldDidDelete(TQKTextView& view) override { calls.push_back("did:" + view.text()); }
    std::vector<std::string> calls;

  private:
    unsigned implemented_;
};

TEST(TextControlsTest, EveryBackspaceIsReportedToTheMethodsTheDelegateHas) {
    struct Case {
        unsigned implemented;
        std::string text;
        std::vector<std::string> calls;
    };
    const unsigned both = tq::TQKTextFieldDelegate::WillDelete | tq::TQKTextFieldDelegate::DidDelete;
    // With an empty text there is nothing to remove, yet the key is still reported, with the empty
    // text both times.
    const std::vector<Case> cases = {
        {both, "", {"will:", "did:"}},
        {both, "ab", {"will:ab", "did:a"}},
        {tq::TQKTextFieldDelegate::WillDelete, "", {"will:"}},
        {tq::TQKTextFieldDelegate::DidDelete, "", {"did:"}},
    };
    ui::Window window;
    ui::testing::Finger finger(window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.implemented));
        auto recorder = std::make_shared<TextControlsRecorder>(c.implemented);
        auto field = std::make_shared<TQKTextField>(fnd::Rect{0, 0, 200, 30});
        field->setText(c.text);
        field->setTqkDelegate(std::static_pointer_cast<tq::TQKTextFieldDelegate>(recorder));
        finger.pressBackspace(*field);
        EXPECT_EQ(recorder->calls, c.calls);

        recorder->calls.clear();
        auto view = std::make_shared<TQKTextView>(fnd::Rect{0, 0, 200, 100});
        view->setText(c.text);
        view->setTqkDelegate(std::static_pointer_cast<tq::TQKTextViewDelegate>(recorder));
        finger.pressBackspace(*view);
        EXPECT_EQ(recorder->calls, c.calls);
    }
    // Without a delegate the key works as the base's.
    auto field = std::make_shared<TQKTextField>(fnd::Rect{0, 0, 200, 30});
    field->setText("ab");
    finger.pressBackspace(*field);
    EXPECT_EQ(field->text(), "a");
}

TEST(TextControlsTest, ThePlaceholderFollowsTheTextFromTheFirstDraw) {
    auto window = std::make_shared<ui::Window>();
    auto view = std::make_shared<TQKTextView>(fnd::Rect{0, 0, 200, 100});
    window->addSubview(view);
    view->setPlaceholder("Your answer");
    // Setting the placeholder makes no label by itself. The first draw does, so the image returned
    // next is not needed, only its drawing.
    EXPECT_EQ(view->viewWithTag(TQKTextView::kPlaceholderTag), nullptr);

    ui::Renderer::imageOf(*view);
    // This pointer is used for the rest of the test, so the alpha checks expect the one label to
    // be hidden and shown, not made anew.
    auto* label = view->viewWithTag(TQKTextView::kPlaceholderTag);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label, view->placeHolderLabel().get());
    EXPECT_EQ(view->placeHolderLabel()->text(), "Your answer");
    EXPECT_DOUBLE_EQ(label->alpha(), 1);
    EXPECT_DOUBLE_EQ(label->frame().origin.x, 8);

    // Code-set text hides and shows it at once, without a draw; so does typing.
    view->setText("Yes");
    EXPECT_DOUBLE_EQ(label->alpha(), 0);
    view->setText("");
    EXPECT_DOUBLE_EQ(label->alpha(), 1);
    ui::testing::Finger finger(*window);
    view->becomeFirstResponder();
    finger.typeText(*view, "N");
    EXPECT_DOUBLE_EQ(label->alpha(), 0);
    finger.pressBackspace(*view);
    EXPECT_DOUBLE_EQ(label->alpha(), 1);

    // An empty placeholder never makes the label.
    auto plain = std::make_shared<TQKTextView>(fnd::Rect{0, 0, 200, 100});
    ui::Renderer::imageOf(*plain);
    EXPECT_EQ(plain->viewWithTag(TQKTextView::kPlaceholderTag), nullptr);
}

TEST(TextControlsTest, TheCellPlacesItsFieldAfterTheImage) {
    struct Case {
        double imageWidth;
        double x;
    };
    for (const auto& c : std::vector<Case>{{0, 10}, {24, 54}}) {
        SCOPED_TRACE(c.imageWidth);
        TQKTextFieldCell cell(ui::TableViewCellStyle::Default, "lineCell");
        cell.setFrame({0, 0, 320, 44});
        if (c.imageWidth > 0) {
            gfx::ImageContext context({c.imageWidth, 24}, false, 1);
            cell.imageView().setImage(context.makeImage());
        }
        cell.layoutSubviews();
        const fnd::Rect frame = cell.textField()->frame();
        EXPECT_DOUBLE_EQ(frame.origin.x, c.x);
        // Half the content height less half of the field's 30 centres the field: a height of 44
        // would give 7.
        EXPECT_DOUBLE_EQ(frame.origin.y, cell.contentView().bounds().size.height * 0.5 - 15);
        EXPECT_DOUBLE_EQ(frame.size.height, 30);
        // 10 points stay free on the right. After a 24-point image the field starts at 54 and is
        // 64 narrower than the content view.
        EXPECT_DOUBLE_EQ(frame.size.width, cell.contentView().bounds().size.width - (c.x + 10));
        EXPECT_EQ(cell.textField()->superview(), &cell.contentView());
    }
}

}  // namespace
