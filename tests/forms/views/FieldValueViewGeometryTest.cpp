// The field value view's grid, measured with the fixed measurer: every
// character 0.5 x the point size wide (0.55 bold), lines 1.2 x high.
#include <gtest/gtest.h>

#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "forms/fieldvalue/TQKFieldValueView.h"
#include "graphics/FixedMeasurer.h"
#include "graphics/TextMeasurer.h"
#include "uikit/TQKInsetLabel.h"

namespace {

// Supplies the fields for the layout. The change and push callbacks are empty because these tests
// only measure frames.
class GeometryFields : public tq::TQKFieldValueViewDelegate {
  public:
    std::size_t numberOfFieldsForFieldValueView(tq::TQKFieldValueView&) override { return configs.size(); }
    std::shared_ptr<tq::TQKFieldValueConfig> configForFieldAtIndex(tq::TQKFieldValueView&, std::size_t index) override {
        return index < configs.size() ? configs[index] : nullptr;
    }
    void fieldViewDidChangeValue(tq::TQKFieldValueView&, const std::optional<std::string>&, std::size_t) override {}
    void pushControlForConfig(tq::TQKFieldValueView&, const std::shared_ptr<tq::TQKFieldValueConfig>&, ui::View&,
                              std::size_t) override {}
    // The label also serves as the field name. Passing false for editable makes a field that is
    // placed when viewing but left out in edit mode.
    void add(const std::string& label, const std::string& value, bool editable = true) {
        auto config = tq::TQKFieldValueConfig::fieldValueConfig();
        config->field = label;
        config->label = label;
        config->value = value;
        config->editable = editable;
        configs.push_back(config);
    }
    std::vector<std::shared_ptr<tq::TQKFieldValueConfig>> configs;
};

class FieldValueViewGeometryTest : public ::testing::Test {
  protected:
    // The fixed measurer must be shared before a view is laid out, or the widths would depend on
    // the real fonts. TearDown undoes this for the tests that follow.
    void SetUp() override { gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>()); }
    void TearDown() override { gfx::TextMeasurer::resetForTesting(); }

    // The insets are set to fixed values so that the formulas can be checked by hand: 320 - 2 * 10
    // leaves 300 points for the fields. Mode 0 gives one column and mode 1 gives two. The layout
    // runs here, so callers receive finished frames.
    std::shared_ptr<tq::TQKFieldValueView> make(int drawerMode, bool editing) {
        auto view = std::make_shared<tq::TQKFieldValueView>(fnd::Rect{0, 0, 320, 0});
        view->setDelegate(fields);
        view->pairInsets = {10, 5, 10, 5};
        view->labelInsets = {0, 0.5, 0, 0.5};
        view->contentInsets = {10, 10, 10, 10};
        view->setDrawerMode(drawerMode);
        view->setEditing(editing);
        view->layoutSubviews();
        return view;
    }
    fnd::Rect valueFrame(tq::TQKFieldValueView& view, std::size_t index) { return view.valueViewsByIndex().at(index)->frame(); }

    std::shared_ptr<GeometryFields> fields = std::make_shared<GeometryFields>();
    // 12-point fonts (no style sheet): H0 = 1.2 x 12 + 10 + 10.
    const double h0 = static_cast<float>(1.2 * 12 + 20);
};

TEST_F(FieldValueViewGeometryTest, OneColumnPlacesLabelsAndValuesByTheFormulas) {
    fields->add("Name", "Ann");
    fields->add("Code", "X");
    auto view = make(0, false);
    // "Name:" is 5 x 6 = 30 wide: LW 30, values at 10 + 30 + 10, 300 - 30 - 20 wide.
    EXPECT_EQ(valueFrame(*view, 0), (fnd::Rect{50, 10, 250, h0}));
    EXPECT_EQ(valueFrame(*view, 1), (fnd::Rect{50, 10 + h0, 250, h0}));
    const auto label = view->labels().at(0);
    EXPECT_EQ(label->text(), "Name") << "measured with the colon, shown without";
    // "Name" is 4 x 6 = 24 wide. The label's own insets add 1 and another 5 follows, which makes
    // 30.
    EXPECT_DOUBLE_EQ(label->frame().width(), 24 + 0.5 + 0.5 + 5);
    // Two rows of 34.4 and the content insets of 10 above and below give 88.8.
    EXPECT_FLOAT_EQ(view->heightNeeded(), static_cast<float>(10 + h0 + h0 + 10));
}

TEST_F(FieldValueViewGeometryTest, TwoColumnsCutALongLabelAtThreeQuartersOfAColumn) {
    // Sixty characters of 6 points need 360, far more than the 112.5 a label may take in a column
    // 150 wide.
    fields->add(std::string(60, 'L'), "a");
    fields->add("B", "b");
    fields->add("C", "c");
    auto view = make(1, false);
    // CW = 150, LW = 0.75 x 150, VW = 150 - 112.5 - 20.
    EXPECT_EQ(valueFrame(*view, 0), (fnd::Rect{10 + 112.5 + 10, 10, 17.5, valueFrame(*view, 0).height()}));
    // The second column starts at 10 + 150 = 160. It uses the same label width as the first,
    // although "B" is short.
    EXPECT_EQ(valueFrame(*view, 1).minX(), 160 + 112.5 + 10);
    EXPECT_EQ(valueFrame(*view, 2).minX(), 10 + 112.5 + 10) << "the third field starts a new row";
    // The 6 points of room are the 0.5 + 0.5 + 5 that a label's frame adds to its text.
    EXPECT_LE(view->labels().at(0)->frame().width(), 112.5 + 6);
}

TEST_F(FieldValueViewGeometryTest, ALongValueGrowsItsRowOnlyOutsideEditMode) {
    // The value is 400 x 6 = 2400 points long, so it has to wrap in a space 238 wide.
    fields->add("Notes", std::string(400, 'w'));
    fields->add("Hidden", "h", false);
    auto viewing = make(0, false);
    // LW is "Hidden:" (7 x 6 = 42), so values are 300 - 42 - 20 wide.
    EXPECT_DOUBLE_EQ(valueFrame(*viewing, 0).width(), 238);
    // The expected height comes from the value view itself, measured at the same width. The cast
    // matches the float rounding of the layout.
    const double grown = static_cast<float>(viewing->valueViewsByIndex().at(0)->sizeThatFits({238, 1000}).height);
    ASSERT_GT(grown, h0);
    EXPECT_DOUBLE_EQ(valueFrame(*viewing, 0).height(), std::min(grown, 1000.0));
    EXPECT_NE(viewing->valueViewsByIndex().at(1)->superview(), nullptr);

    auto editing = make(0, true);
    // In edit mode the row keeps the height of a single line, however long the text is.
    EXPECT_DOUBLE_EQ(valueFrame(*editing, 0).height(), h0);
    // The hidden field keeps its entry in the map; only its place in the view tree is gone.
    EXPECT_EQ(editing->valueViewsByIndex().at(1)->superview(), nullptr) << "a non-editable field takes no place";
    // One row is counted: 10 + 34.4 + 10 = 54.4.
    EXPECT_FLOAT_EQ(editing->heightNeeded(), static_cast<float>(10 + h0 + 10));
}

}  // namespace
