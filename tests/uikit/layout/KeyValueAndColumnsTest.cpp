/*
 * Checks two layouts by exact geometry: a view that sets key and value labels in rows of columns,
 * and a scroll view that spreads equal cells over its width. The fixture installs a text measurer
 * with fixed widths, which lets the expected frames be worked out by hand. Tests set properties,
 * force a layout and then read the frames of the subviews. Most changes are followed by a call
 * that marks the layout as needed, as layoutIfNeeded may otherwise do nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/FixedMeasurer.h"
#include "graphics/TextMeasurer.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKColumnScrollView.h"
#include "uikit/TQKInsetLabel.h"
#include "uikit/TQKKeyValueView.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKColumnScrollView;
using tq::TQKInsetLabel;
using tq::TQKKeyValueView;

namespace {

// An empty key, a zero span and a false touchable flag are left out of the dictionary, not stored,
// so the view's handling of missing entries is tested too.
fnd::Dictionary kvPair(const std::string& key, const std::string& value, double span = 0,
                       bool touchable = false) {
    fnd::Dictionary pair;
    if (!key.empty()) pair["key"] = key;
    pair["value"] = value;
    if (span != 0) pair["span"] = span;
    if (touchable) pair["isTouchable"] = true;
    return pair;
}

// The labels come in subview order, the key of pair i at 2i and its value at 2i + 1. The pointers
// are borrowed from the view, so tests fetch them again after a new layout.
std::vector<TQKInsetLabel*> kvLabels(const TQKKeyValueView& view) {
    std::vector<TQKInsetLabel*> out;
    for (const auto& sub : view.subviews())
        if (auto* label = dynamic_cast<TQKInsetLabel*>(sub.get())) out.push_back(label);
    return out;
}

// An underline is a sublayer known by its name, so the check does not depend on its colour or
// width.
bool kvHasUnderline(const ui::View& view) {
    for (const auto& layer : view.layer().sublayers())
        if (layer->name() == tq::ViewTQKExtensions::kBorderLayerName) return true;
    return false;
}

class KeyValueAndColumnsTest : public ::testing::Test {
  protected:
    void SetUp() override { gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>()); }
    // The measurer is shared by the whole process, so the fixed one must not stay behind for other
    // tests.
    void TearDown() override { gfx::TextMeasurer::setShared(nullptr); }
    // Font 17: rows are 1.2 x 17 = 20.4 high.
    static constexpr double kRow = 20.4;

    uikittest::ScopedStyleBundle bundle;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    std::shared_ptr<TQKKeyValueView> view = std::make_shared<TQKKeyValueView>(fnd::Rect(0, 0, 320, 10));
};

}  // namespace

TEST_F(KeyValueAndColumnsTest, PairsRunInRowsByTheirSpansAndSizingCountsTheRows) {
    // The view has four columns here and a missing span counts as one. Five singles fill the first
    // row and put one in the second; of three doubles, two fit and the third wraps. A span of 6
    // fits in no row, so it moves on from the empty first one, and the pair after it starts a
    // third.
    struct Case {
        const char* name;
        std::vector<double> spans;
        std::vector<double> ys;  // of each pair's key label
        double rows;
    } cases[] = {
        {"five single", {0, 0, 0, 0, 0}, {0, 0, 0, 0, kRow}, 2},
        {"three doubles", {2, 2, 2}, {0, 0, kRow}, 2},
        {"too wide first", {6, 1}, {kRow, 2 * kRow}, 3},  // an empty first row
        {"none", {}, {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<fnd::Dictionary> pairs;
        for (double span : c.spans) pairs.push_back(kvPair("K", "v", span));
        view->setKeyValuePairs(pairs);
        view->setFrame(fnd::Rect(0, 0, 320, 10));
        view->setNeedsLayout();
        view->layoutIfNeeded();
        const auto labels = kvLabels(*view);
        // Two labels are made for each pair, also after a case with more pairs, so labels of the
        // previous case must be gone.
        ASSERT_EQ(labels.size(), 2 * c.spans.size()) << c.name;
        for (std::size_t i = 0; i < c.spans.size(); ++i)
            EXPECT_NEAR(labels[2 * i]->frame().origin.y, c.ys[i], 1e-9) << c.name << " pair " << i;
        view->sizeToFit();
        EXPECT_NEAR(view->frame().size.height, c.rows * kRow, 1e-9) << c.name;
        EXPECT_EQ(view->frame().size.width, 320) << c.name;
    }
}

TEST_F(KeyValueAndColumnsTest, KeyAndValueLabelsShareThePairWidth) {
    // The columns are 320 / 4 = 80 wide. The first pair takes 0 to 80, its key 42.5 of that and
    // its value the rest; the second spans two columns, from 80 to 240.
    view->setKeyValuePairs({kvPair("Name", "Acme"), kvPair("", "free", 2)});
    view->layoutIfNeeded();
    auto labels = kvLabels(*view);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0]->text(), "Name:");
    EXPECT_EQ(labels[0]->textAlignment(), gfx::TextAlignment::Right);
    // "Name:" is 5 x 8.5 wide in the default system font of 17.
    EXPECT_EQ(labels[0]->frame(), fnd::Rect(0, 0, 42.5, kRow));
    EXPECT_EQ(labels[1]->frame(), fnd::Rect(42.5, 0, 80 - 42.5, kRow));
    EXPECT_EQ(labels[1]->textAlignment(), gfx::TextAlignment::Center);
    EXPECT_EQ(labels[2]->text(), "");  // no key, no colon
    EXPECT_EQ(labels[3]->frame().origin.x + labels[3]->frame().size.width, 240);

    // Header above, insets around: sizing adds them.
    auto header = std::make_shared<ui::View>(fnd::Rect(0, 0, 50, 30));
    view->setHeaderView(header);
    view->setContentInsets({5, 0, 7, 0});
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(header->frame(), fnd::Rect(0, 0, 320, 30));
    // The top inset of 5 and the header's 30 put the first row at 35. The total is 20.4 + 12 for
    // both insets + 30 = 62.4.
    EXPECT_EQ(kvLabels(*view)[0]->frame().origin.y, 35);
    view->sizeToFit();
    EXPECT_NEAR(view->frame().size.height, kRow + 12 + 30, 1e-9);

    view->setNumberOfColumns(0);  // shows nothing; sizes to insets and header
    view->setNeedsLayout();
    view->layoutIfNeeded();
    // With no columns even the header is taken out of the view, yet its height still counts: 12 +
    // 30 = 42.
    EXPECT_TRUE(view->subviews().empty());
    view->sizeToFit();
    EXPECT_EQ(view->frame().size.height, 42);
}

TEST_F(KeyValueAndColumnsTest, TouchableValuesReportTapsAndKeyedValuesAreUnderlined) {
    view->setValueUnderlineColor(gfx::Color::rgba(1, 0, 0));
    view->setValueUnderlineWidth(1);
    view->setKeyValuePairs({kvPair("Phone", "555", 2, true), kvPair("", "no key", 2)});
    view->setFrame(fnd::Rect(0, 0, 320, 40));
    // The finger works through the window, so the view has to be in it before the taps. Two spans
    // of 2 share one row of 20.4, which lies within the height of 40.
    window->addSubview(view);
    view->layoutIfNeeded();
    auto labels = kvLabels(*view);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_TRUE(kvHasUnderline(*labels[1]));
    EXPECT_FALSE(kvHasUnderline(*labels[3]));
    EXPECT_EQ(labels[1]->textColor(), tq::TQKStyleManager::standardColorForKey(8));

    std::vector<std::string> tapped;
    // The callback gets both the label and the pair it was made from, which the joined text
    // records together.
    view->setLabelWasTapped([&](TQKInsetLabel& label, const fnd::Dictionary& pair) {
        tapped.push_back(label.text() + "|" + pair.at("key").stringValue());
    });
    ui::testing::Finger finger(*window);
    finger.tap(*labels[1]);
    finger.tap(*labels[3]);  // not touchable
    EXPECT_EQ(tapped, (std::vector<std::string>{"555|Phone"}));

    view->setValueUnderlineWidth(0);  // colour without width: no line
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_FALSE(kvHasUnderline(*kvLabels(*view)[1]));
}

namespace {

class ColumnViews : public tq::TQKColumnScrollViewDelegate {
  public:
    std::int64_t count = 0;
    std::vector<std::shared_ptr<ui::View>> views;
    // Counts the requests for views, so that a test can tell a layout that placed nothing from one
    // that never asked.
    int asked = 0;
    std::int64_t numberOfViewsForColumnScrollView(TQKColumnScrollView&) override { return count; }
    std::shared_ptr<ui::View> columnScrollViewViewForItemAtIndexPath(TQKColumnScrollView&,
                                                                     const fnd::IndexPath& path) override {
        ++asked;
        while (views.size() <= path.row()) views.push_back(std::make_shared<ui::View>());
        return views[path.row()];
    }
};

}  // namespace

TEST_F(KeyValueAndColumnsTest, ColumnViewsSpreadTheSpareWidthBetweenColumns) {
    auto columns = std::make_shared<TQKColumnScrollView>(fnd::Rect(0, 0, 320, 400));
    auto delegate = std::make_shared<ColumnViews>();
    columns->setTqkDelegate(delegate);
    columns->setCellSize({100, 100});
    // Three cells of 100 fit in 320 and leave 20 over, one third of it for each column.
    const double gap = 20.0 / 3;
    // Both counts give a height of three rows, 3 x (100 + 20/3) = 320: six views fill two rows
    // exactly, and the height still holds one more.
    for (std::int64_t n : {7, 6}) {
        delegate->count = n;
        columns->setNeedsLayout();
        columns->layoutIfNeeded();
        EXPECT_NEAR(columns->contentSize().height, 320, 1e-9) << n;
    }
    // Half a gap goes before the first column and a whole one between columns, so the origins are
    // about 3.33, 110 and 216.67.
    EXPECT_NEAR(delegate->views[0]->frame().origin.x, gap / 2, 1e-9);
    EXPECT_NEAR(delegate->views[1]->frame().origin.x, 100 + gap * 1.5, 1e-9);
    EXPECT_NEAR(delegate->views[5]->frame().origin.x, 200 + gap * 2.5, 1e-9);
    // The seventh view was placed in the pass with seven; the pass with six leaves its frame as it
    // was.
    EXPECT_NEAR(delegate->views[6]->frame().origin.y, 2 * (100 + gap), 1e-9);

    // No views: only the count is asked; one gap and one cell height.
    delegate->count = 0;
    delegate->asked = 0;
    columns->setContentInsets({10, 0, 0, 0});
    columns->setContentInset({0, 0, 5, 0});
    columns->setNeedsLayout();
    columns->layoutIfNeeded();
    EXPECT_EQ(delegate->asked, 0);
    // Both kinds of inset count: 10 + 6.67 + 100 + 5 is about 121.67.
    EXPECT_NEAR(columns->contentSize().height, 10 + gap + 100 + 5, 1e-9);
}

TEST_F(KeyValueAndColumnsTest, ColumnViewsTakeOverViewsAndSkipImpossibleCells) {
    auto columns = std::make_shared<TQKColumnScrollView>(fnd::Rect(0, 0, 320, 400));
    auto delegate = std::make_shared<ColumnViews>();
    delegate->count = 1;
    auto elsewhere = std::make_shared<ui::View>();
    delegate->views.push_back(std::make_shared<ui::View>());
    // The view starts under another parent, and the layout has to move it to the scroll view.
    elsewhere->addSubview(delegate->views[0]);
    columns->setTqkDelegate(delegate);
    columns->setCellSize({100, 50});
    columns->layoutIfNeeded();
    EXPECT_EQ(delegate->views[0]->superview(), columns.get());

    // A width of 0 cannot be divided into columns and 400 does not fit in 320. Either way no view
    // is asked for and the height is just the insets, 4 + 6 = 10.
    for (double width : {0.0, 400.0}) {
        delegate->asked = 0;
        columns->setCellSize({width, 50});
        columns->setContentInsets({4, 0, 6, 0});
        columns->setNeedsLayout();
        columns->layoutIfNeeded();
        EXPECT_EQ(delegate->asked, 0) << width;
        EXPECT_EQ(columns->contentSize(), (fnd::Size{320, 10})) << width;
    }
}
