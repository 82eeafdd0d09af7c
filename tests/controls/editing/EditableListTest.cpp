/*
 * Exercises the editable list controller on an array that the test itself owns. place() hands the
 * controller that shared array and puts its view in the root; gestures and key presses then edit
 * the lines, and the tests compare the array, the focused row and the recorder's log. Starting
 * rows are put in the array before the list is built. Rows are looked up again after edits, since
 * a row shows a text field while editing and a plain label cell otherwise.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/TQKEditableListViewController.h"
#include "controls/TQKEditableTouch.h"
#include "controls/TQKTextFieldCell.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/ScrollView.h"
#include "ui/Touch.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"

using tq::TQKEditableListViewController;

namespace {

class ListRecorder : public tq::TQKEditableListDelegate {
  public:
    unsigned implements() const override { return 127; }
    void editableListValuesDidChange(TQKEditableListViewController&, const fnd::Array& lines) override {
        calls.push_back("values:" + std::to_string(lines.size()));
    }
    void editableListDidChangeValue(TQKEditableListViewController&, const std::string& value,
                                    const fnd::IndexPath& path) override {
        calls.push_back("change:" + std::to_string(path.row()) + "=" + value);
    }
    void editableListDidInsertValue(TQKEditableListViewController&, const std::string&,
                                    const fnd::IndexPath& path) override {
        calls.push_back("insert:" + std::to_string(path.row()));
    }
    void editableListDidRemoveRow(TQKEditableListViewController&, const fnd::IndexPath& path) override {
        calls.push_back("remove:" + std::to_string(path.row()));
    }
    void editableListDidSelectValue(TQKEditableListViewController& list, const fnd::Value& value,
                                    const fnd::IndexPath& path) override {
        // One callback serves both selecting and clearing; asking the list for its selection
        // during the call tells them apart, so the selection must be updated before the report.
        calls.push_back("select:" + std::to_string(path.row()) + "=" + value.stringValue() +
                        (list.selectedIndexPath() ? "" : " cleared"));
    }
    void editableListDidEndEditing(TQKEditableListViewController&) override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

class EditableListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    void TearDown() override {
        // Animations are finished first so that work they queue is run by the drain, and both come
        // before the controllers are reset. Otherwise leftovers could run during the next test.
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
    }
    // The root receives just the controller's view, so the caller keeps the returned pointer for
    // as long as it uses the list.
    std::shared_ptr<TQKEditableListViewController> place(bool editable) {
        auto list = std::make_shared<TQKEditableListViewController>();
        list->setEditable(editable);
        list->setLines(lines);
        list->setTqkDelegate(std::static_pointer_cast<tq::TQKEditableListDelegate>(recorder));
        list->view()->setFrame({100, 100, 400, 300});
        root->view()->addSubview(list->view());
        window->layoutIfNeeded();
        return list;
    }
    // The row whose field has the keyboard, if any.
    static std::optional<std::uint64_t> focusedRow(TQKEditableListViewController& list) {
        auto& table = *list.tableView();
        for (const auto& path : table.indexPathsForVisibleRows())
            if (auto* cell = dynamic_cast<tq::TQKTextFieldCell*>(table.cellForRow(path)))
                if (cell->textField()->isFirstResponder()) return path.row();
        return std::nullopt;
    }
    static tq::TQKTextField& fieldAt(TQKEditableListViewController& list, std::uint64_t row) {
        auto* cell = dynamic_cast<tq::TQKTextFieldCell*>(list.tableView()->cellForRow(fnd::IndexPath::forRow(row, 0)));
        EXPECT_NE(cell, nullptr) << "no field row " << row;
        return *cell->textField();
    }
    void touchAt(fnd::Point point) {
        ui::Touch touch(window.get(), point, 0);
        tq::TQKEditableTouch::post(touch);
    }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<fnd::Array> lines = std::make_shared<fnd::Array>();
    std::shared_ptr<ListRecorder> recorder = std::make_shared<ListRecorder>();
    ui::testing::Finger finger{*window};
};

TEST_F(EditableListTest, ComposingWithTheFingerChangesTheOwnersList) {
    auto list = place(true);
    EXPECT_FALSE(list->emptyLabel()->isHidden());
    EXPECT_EQ(list->emptyLabel()->text(), "Double-tap to add an answer");

    // On an empty list the double tap adds a first, empty line and focuses it. The log further
    // down starts with change:0=Y, so adding this line was not reported.
    finger.doubleTap(*list->view());
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_TRUE(list->emptyLabel()->isHidden());
    EXPECT_EQ(focusedRow(*list), std::optional<std::uint64_t>(0));

    finger.typeText(fieldAt(*list, 0), "Yes");
    finger.pressReturn(fieldAt(*list, 0));
    EXPECT_EQ(focusedRow(*list), std::optional<std::uint64_t>(1));
    finger.typeText(fieldAt(*list, 1), "No");
    finger.pressReturn(fieldAt(*list, 1));
    EXPECT_EQ(focusedRow(*list), std::optional<std::uint64_t>(2));
    // Backspace in the empty third line removes that line and moves focus up to row 1.
    finger.pressBackspace(fieldAt(*list, 2));

    EXPECT_EQ(*lines, (fnd::Array{fnd::Value("Yes"), fnd::Value("No")}));
    // Compares pointers: the list works on the owner's array in place, not on a copy.
    EXPECT_EQ(list->lines().get(), lines.get());
    EXPECT_EQ(focusedRow(*list), std::optional<std::uint64_t>(1));
    // A typed character gives a change entry and then a values entry with the number of lines. An
    // insert entry carries the row where Return was pressed, not the new row: Return in row 0
    // makes row 1 and logs insert:0, then values:2. A remove entry carries the row that went away.
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"change:0=Y", "values:1", "change:0=Ye", "values:1", "change:0=Yes", "values:1",
                                        "insert:0", "values:2", "change:1=N", "values:2", "change:1=No", "values:2",
                                        "insert:1", "values:3", "remove:2", "values:2"}));

    // A touch outside ends editing: plain rows again.
    recorder->calls.clear();
    touchAt({900, 700});
    EXPECT_FALSE(list->selected());
    EXPECT_FALSE(list->tableView()->isEditing());
    // The cell is fetched after the touch because leaving editing swaps the text field rows for
    // label rows.
    auto* first = list->tableView()->cellForRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reuseIdentifier(), "lineCell");
    EXPECT_EQ(first->textLabel().text(), "Yes");
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"end"});
}

// Inside a form's scroll view, a line added below the visible edge is
// scrolled into view and takes the keyboard.
TEST_F(EditableListTest, ANewLineBelowTheScrollViewsEdgeIsBroughtIntoViewAndFocused) {
    *lines = {fnd::Value("a"), fnd::Value("b")};
    auto list = std::make_shared<TQKEditableListViewController>();
    list->setEditable(true);
    list->setLines(lines);
    auto form = std::make_shared<ui::ScrollView>(fnd::Rect{100, 100, 400, 300});
    form->setContentSize({400, 300});
    // List and content are as large as the form, so there is nothing to scroll until the form is
    // shortened.
    list->view()->setFrame({0, 0, 400, 300});
    form->addSubview(list->view());
    root->view()->addSubview(form);
    window->layoutIfNeeded();
    finger.doubleTap(*list->view());
    // The form shows the two lines and nothing below them.
    const double visible = list->tableView()->rectForRow(fnd::IndexPath::forRow(1, 0)).maxY();
    form->setFrame({100, 100, 400, visible});
    window->layoutIfNeeded();
    fieldAt(*list, 1).becomeFirstResponder();

    finger.pressReturn(fieldAt(*list, 1));
    window->layoutIfNeeded();
    EXPECT_EQ(focusedRow(*list), std::optional<std::uint64_t>(2));
    // The row is converted to the form's content coordinates, where the visible part runs from the
    // offset to the offset plus the visible height. If rows were 40 points high and started at 0,
    // visible would be 80 and row 2 would span 80 to 120, so offsets from 40 to 80 would pass.
    const fnd::Rect shown = list->tableView()->convertRectTo(list->tableView()->rectForRow(fnd::IndexPath::forRow(2, 0)), form.get());
    EXPECT_GE(shown.origin.y, form->contentOffset().y);
    EXPECT_LE(shown.maxY(), form->contentOffset().y + visible);
}

TEST_F(EditableListTest, BackspaceInAnEmptyFirstLineLeavesNoFocusAndInALineWithTextDeletesOneCharacter) {
    *lines = {fnd::Value(""), fnd::Value("ab")};
    auto list = place(true);
    finger.doubleTap(*list->view());
    // The list already has lines, so the double tap starts editing without adding one.
    ASSERT_EQ(list->tableView()->numberOfRows(0), 2);
    fieldAt(*list, 1).becomeFirstResponder();
    finger.pressBackspace(fieldAt(*list, 1));
    EXPECT_EQ(*lines, (fnd::Array{fnd::Value(""), fnd::Value("a")}));

    fieldAt(*list, 0).becomeFirstResponder();
    finger.pressBackspace(fieldAt(*list, 0));
    EXPECT_EQ(*lines, (fnd::Array{fnd::Value("a")}));
    // The removed line was the first, so there is no line above to take the focus, and the
    // remaining "a" is now row 0.
    EXPECT_EQ(focusedRow(*list), std::nullopt);
}

TEST_F(EditableListTest, AnsweringATapSelectsAndASecondTapClears) {
    *lines = {fnd::Value("Red"), fnd::Value("Blue")};
    auto list = place(false);
    list->tableView()->tapRow(fnd::IndexPath::forRow(1, 0));
    EXPECT_EQ(list->selectedIndexPath(), std::optional<fnd::IndexPath>(fnd::IndexPath::forRow(1, 0)));
    list->tableView()->tapRow(fnd::IndexPath::forRow(1, 0));
    EXPECT_FALSE(list->selectedIndexPath().has_value());
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"select:1=Blue", "select:1=Blue cleared"}));
}

}  // namespace
