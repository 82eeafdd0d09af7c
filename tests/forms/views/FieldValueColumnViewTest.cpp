// The field value column view: the grid of equal columns, rebuilding, the
// configs following typing, value buttons, and editing read at reload.
#include <gtest/gtest.h>

#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "forms/views/FieldValueView.h"
#include "forms/views/RowView.h"
#include "forms/views/TQKFieldValueColumnView.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

namespace {

// Answers from the public fields, so a test changes the grid by editing columns or configs and
// then reloading.
class ColumnSource : public tq::TQKFieldValueColumnDataSource, public tq::TQKFieldValueColumnDelegate {
  public:
    long numberOfColumns(tq::TQKFieldValueColumnView&) override { return columns; }
    long numberOfFields(tq::TQKFieldValueColumnView&) override { return static_cast<long>(configs.size()); }
    std::shared_ptr<tq::TQKFieldValueConfig> configForField(tq::TQKFieldValueColumnView&, long index) override {
        return configs.at(static_cast<std::size_t>(index));
    }
    void didChangeValue(tq::TQKFieldValueColumnView&, const std::string& value, long index) override {
        heard.emplace_back(index, value);
        // The config's value is copied at the moment of the call. This lets a test tell whether
        // the config was updated before the delegate heard of the change or only afterwards.
        heardConfigValue = configs.at(static_cast<std::size_t>(index))->value.value_or("");
    }
    void performEdit(tq::TQKFieldValueColumnView&, ui::View&, long index) override { edits.push_back(index); }

    long columns = 4;
    std::vector<std::shared_ptr<tq::TQKFieldValueConfig>> configs;
    std::vector<std::pair<long, std::string>> heard;
    std::string heardConfigValue;
    std::vector<long> edits;
};

// The type decides the value view: the tests find a text field for type 0 and a button for
// kTypePicker.
std::shared_ptr<tq::TQKFieldValueConfig> columnConfig(const char* label, const char* value, std::uint64_t type) {
    auto config = tq::TQKFieldValueConfig::fieldValueConfig();
    config->label = label;
    config->value = value;
    config->type = type;
    return config;
}

class FieldValueColumnViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        source->configs = {columnConfig("Name", "Lakeside", 0), columnConfig("City", "Harbor", 0),
                           columnConfig("Region", "North", tq::TQKFieldValueConfig::kTypePicker)};
        // The data source is connected before the view enters the window, because the first layout
        // builds the rows. No reloadData call is made here.
        view->datasource = source;
        view->delegate = source;
        window->makeKeyAndVisible();
        window->addSubview(view);
        window->layoutIfNeeded();
    }
    // Looks only in the first row and throws if it has no such field. Tests call it again after a
    // reload and do not keep using the earlier view.
    std::shared_ptr<tq::columnview::FieldValueView> field(std::size_t i) {
        return view->rowViews().front()->fieldValueViews().at(i);
    }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 800, 600});
    std::shared_ptr<tq::TQKFieldValueColumnView> view =
        std::make_shared<tq::TQKFieldValueColumnView>(fnd::Rect{0, 0, 800, 300});
    std::shared_ptr<ColumnSource> source = std::make_shared<ColumnSource>();
};

// With 800 points and four columns, each field is 200 wide. The width follows the column count and
// not the number of fields, so the last quarter stays empty.
TEST_F(FieldValueColumnViewTest, ThreeFieldsInFourColumnsTakeTheLeftThreeQuarters) {
    ASSERT_TRUE(view->hasDoneInitialLayout());
    ASSERT_EQ(view->rowViews().size(), 1u);
    ASSERT_EQ(view->rowViews().front()->fieldValueViews().size(), 3u);
    window->layoutIfNeeded();
    for (std::size_t i = 0; i < 3; ++i) {
        const fnd::Rect f = field(i)->frame();
        EXPECT_DOUBLE_EQ(f.origin.x, 200.0 * static_cast<double>(i)) << i;
        EXPECT_DOUBLE_EQ(f.size.width, 200) << i;
        EXPECT_EQ(field(i)->fieldLabel()->text(), source->configs[i]->label) << i;
    }
    EXPECT_DOUBLE_EQ(field(2)->frame().origin.x + field(2)->frame().size.width, 600);
    view->reloadData();
    view->reloadData();
    EXPECT_EQ(view->rowViews().size(), 1u);
    std::size_t rowsShown = 0;
    // The attached subviews are counted as well as the rowViews list, since old rows could have
    // left the list and still be on screen.
    for (const auto& sub : view->subviews()) rowsShown += dynamic_cast<tq::columnview::RowView*>(sub.get()) != nullptr;
    EXPECT_EQ(rowsShown, 1u) << "exactly one set of rows";

    // Five fields in two columns: rows of 2, 2 and 1, stacked without gaps.
    source->columns = 2;
    source->configs.push_back(columnConfig("Phone", "1", 0));
    source->configs.push_back(columnConfig("Mail", "m", 0));
    view->reloadData();
    window->layoutIfNeeded();
    ASSERT_EQ(view->rowViews().size(), 3u);
    EXPECT_EQ(view->rowViews()[2]->fieldValueViews().size(), 1u);
    // The second row must begin exactly where the first one ends.
    EXPECT_DOUBLE_EQ(view->rowViews()[1]->frame().origin.y,
                     view->rowViews()[0]->frame().origin.y + view->rowViews()[0]->frame().size.height);
    EXPECT_DOUBLE_EQ(view->rowViews()[0]->fieldValueViews()[0]->frame().size.width, 400);
}

TEST_F(FieldValueColumnViewTest, TypingReplacesTheRangeAndTheKeptConfigFollows) {
    // Editing is read at reload: set afterwards, nothing is enabled yet.
    view->editing = true;
    auto text = std::dynamic_pointer_cast<ui::TextField>(field(0)->valueView());
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->isEnabled());
    view->reloadData();
    window->layoutIfNeeded();
    // The field is fetched again after the reload, because the editing state is applied while the
    // rows are built.
    text = std::dynamic_pointer_cast<ui::TextField>(field(0)->valueView());
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isEnabled());

    // The range is a location and a length: 4 characters from position 4, "side", are replaced.
    // Returning true lets the text field make the edit itself, and the config must already hold
    // the result by then.
    EXPECT_TRUE(view->shouldChangeCharacters(*text, {4, 4}, "view"));  // "Lakeside" -> "Lakeview"
    ASSERT_EQ(source->heard.size(), 1u);
    EXPECT_EQ(source->heard.front(), (std::pair<long, std::string>{0, "Lakeview"}));
    EXPECT_EQ(source->heardConfigValue, "Lakeview") << "the config holds the whole text when the delegate hears";

    // An empty field's first character is reported too.
    auto city = std::dynamic_pointer_cast<ui::TextField>(field(1)->valueView());
    city->setText("");
    // The range is empty at position 0, so the new text is simply "5".
    EXPECT_TRUE(view->shouldChangeCharacters(*city, {0, 0}, "5"));
    EXPECT_EQ(source->configs[1]->value, "5");

    // A value button sends performEdit with its index.
    auto button = std::dynamic_pointer_cast<ui::Button>(field(2)->valueView());
    // The third config is a picker, so its value view is a button and not a text field.
    ASSERT_TRUE(button);
    button->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(source->edits, std::vector<long>{2});
}

// The view is used without a window here, so rows appear only through the explicit reloads. With
// no data source, a reload must leave it without rows.
TEST(FieldValueColumnViewAlone, OutOfRangeCountsAndNoDataSource) {
    auto view = std::make_shared<tq::TQKFieldValueColumnView>(fnd::Rect{0, 0, 300, 100});
    view->reloadData();
    EXPECT_TRUE(view->rowViews().empty());
    auto source = std::make_shared<ColumnSource>();
    source->columns = 0;
    source->configs = {columnConfig("A", "a", 0), columnConfig("B", "b", 0)};
    view->datasource = source;
    view->reloadData();
    // With the count raised from 0 to 1, two fields make two rows of one field each.
    ASSERT_EQ(view->rowViews().size(), 2u) << "fewer than 1 column counts as one";
}

}  // namespace
