/*
 * Lays out small table cells and a section header on their own, with no table or window, and
 * checks frames, border lines, fonts and forwarded selection. Results show only after a layout
 * pass, so the layout tests change a property, call setNeedsLayout where a pass has already run,
 * and then call layoutIfNeeded. The fixture holds the style bundle for the length of each test,
 * and expected fonts and colours are read back from TQKStyleManager instead of being written as
 * literals.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/Bundle.h"
#include "graphics/ImageContext.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "uikit/TQKBorderedImageCell.h"
#include "uikit/TQKGreySectionHeaderView.h"
#include "uikit/TQKProgressTableViewCell.h"
#include "uikit/TQKSingleLineTableViewCell.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/TQKViewTableViewCell.h"
#include "uikit/ViewTQKExtensions.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKStyleManager;

namespace {

class SimpleCellsTest : public ::testing::Test {
  protected:
    uikittest::ScopedStyleBundle bundle;
};

// A hosted view that shows selection.
class SelectableBox : public ui::View, public tq::TQKSelectableView {
  public:
    std::vector<bool> selections;
    // The animated flag is dropped, so the recorded list shows only the values and their order.
    void setSelected(bool selected, bool) override { selections.push_back(selected); }
};

// Counts direct sublayers only. A border on the image view therefore does not count for the
// content view, which lets one test tell the two borders apart.
int simpleCellBorderLines(const ui::View& view) {
    int lines = 0;
    for (const auto& layer : view.layer().sublayers())
        if (layer->name() == tq::ViewTQKExtensions::kBorderLayerName) ++lines;
    return lines;
}

}  // namespace

TEST_F(SimpleCellsTest, ABorderedImageCellCentresItsImageAndBordersIt) {
    tq::TQKBorderedImageCell cell(ui::TableViewCellStyle::Default, "image");
    cell.setFrame(fnd::Rect(0, 0, 320, 44));
    auto& imageView = *cell.tqkImageView();
    imageView.setFrame(fnd::Rect(3, 4, 5, 6));
    cell.setImageBorderColor(gfx::Color::rgba(0, 0, 1));
    cell.setImageBorderWidth(1);
    cell.setImageBorderSides(2);
    cell.layoutIfNeeded();
    EXPECT_EQ(imageView.superview(), &cell.contentView());
    EXPECT_EQ(imageView.frame(), fnd::Rect(3, 4, 5, 6));  // no image: left where it was
    EXPECT_EQ(simpleCellBorderLines(imageView), 0);

    imageView.setImage(gfx::ImageContext(fnd::Size{40, 30}, true, 1).makeImage());
    cell.setBorderColor(gfx::Color::rgba(1, 0, 0));
    cell.setBorderSides(1);  // width 0: no cell border
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    // The image gives the size and the cell centres it: (320 - 40) / 2 = 140 and (44 - 30) / 2 =
    // 7.
    EXPECT_EQ(imageView.frame(), fnd::Rect(140, 7, 40, 30));
    // The border settings made before the first pass take effect now that there is an image.
    EXPECT_EQ(simpleCellBorderLines(imageView), 1);
    EXPECT_EQ(simpleCellBorderLines(cell.contentView()), 0);
    // Colour and sides were already set, so the width alone makes the line appear.
    cell.setBorderWidth(1);
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_EQ(simpleCellBorderLines(cell.contentView()), 1);
}

TEST_F(SimpleCellsTest, ASingleLineCellRestylesOnlyLabelsStraightInItsContentView) {
    auto cell = std::make_shared<tq::TQKSingleLineTableViewCell>("single");
    EXPECT_EQ(cell->style(), ui::TableViewCellStyle::Value1);
    auto added = std::make_shared<ui::Label>();
    auto box = std::make_shared<ui::View>();
    auto nested = std::make_shared<ui::Label>();
    box->addSubview(nested);
    cell->contentView().addSubview(added);
    cell->contentView().addSubview(box);
    cell->layoutIfNeeded();
    const auto light = TQKStyleManager::standardFontForKey(0);
    // Stops here when the style has no such font, because the checks below dereference it.
    ASSERT_TRUE(light);
    EXPECT_EQ(added->font(), *light);
    EXPECT_EQ(cell->textLabel().font(), *light);
    // This label sits one level down, inside box, so the restyling does not reach it.
    EXPECT_NE(nested->font(), *light);
    EXPECT_EQ(cell->backgroundColor(), TQKStyleManager::standardColorForKey(3));
}

TEST_F(SimpleCellsTest, AViewCellFitsItsViewAndPassesSelectionOn) {
    tq::TQKViewTableViewCell cell(ui::TableViewCellStyle::Default, "view");
    auto box = std::make_shared<SelectableBox>();
    auto elsewhere = std::make_shared<ui::View>();
    // The box starts under another parent, so setView has to move it and not merely add it.
    elsewhere->addSubview(box);
    cell.setView(box);
    EXPECT_EQ(box->superview(), &cell.contentView());
    EXPECT_EQ(box->frame(), cell.contentView().bounds());
    EXPECT_TRUE(cell.contentView().clipsToBounds());
    cell.setSelected(true, false);
    cell.setSelected(false, true);
    EXPECT_EQ(box->selections, (std::vector<bool>{true, false}));

    // Set again while already in place: kept there and fitted again.
    box->setFrame(fnd::Rect(1, 2, 3, 4));
    cell.setView(box);
    EXPECT_EQ(box->superview(), &cell.contentView());
    EXPECT_EQ(box->frame(), cell.contentView().bounds());
    // Nil only forgets it.
    cell.setView(nullptr);
    EXPECT_EQ(cell.view(), nullptr);
    EXPECT_EQ(box->superview(), &cell.contentView());
}

TEST_F(SimpleCellsTest, AProgressCellSplitsItsContentFortySixty) {
    tq::TQKProgressTableViewCell cell(ui::TableViewCellStyle::Default, "progress");
    cell.setFrame(fnd::Rect(0, 0, 320, 44));
    cell.layoutIfNeeded();
    // Forty percent of 320 is 128, which leaves 192 for the bar's side.
    EXPECT_EQ(cell.titleLabel()->frame(), fnd::Rect(0, 0, 128, 44));
    // The bar keeps 20 free on both sides of its part: x is 128 + 20 and the width 192 - 40. It is
    // 2 high, so y is (44 - 2) / 2 = 21.
    EXPECT_EQ(cell.progressBar()->frame(), fnd::Rect(148, 21, 152, 2));
    // Last among the subviews means drawn in front of the others.
    EXPECT_EQ(cell.contentView().subviews().back(), cell.progressBar());
}

TEST_F(SimpleCellsTest, TheGreyHeaderComesFromItsInterface) {
    auto header = tq::TQKGreySectionHeaderView::fromInterface();
    ASSERT_TRUE(header);
    EXPECT_TRUE(
        ui::InterfaceRegistry::shared().contains(fnd::Bundle::framework(), "TQKGreySectionHeaderView"));
    EXPECT_EQ(header->frame(), fnd::Rect(0, 0, 320, 30));
    auto title = header->titleLabel();
    ASSERT_TRUE(title);
    title->setText("Levels");
    EXPECT_EQ(title->frame(), fnd::Rect(10, 0, 300, 30));
    header->setFrame(fnd::Rect(0, 0, 500, 30));
    // The title keeps its margin of 10 at both ends when the header grows: 320 - 20 = 300 before,
    // 500 - 20 = 480 now.
    EXPECT_EQ(title->frame(), fnd::Rect(10, 0, 480, 30));
}
