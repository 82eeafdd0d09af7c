/*
 * Checks cells that a collection view keeps for one index path each instead of reusing them, and a
 * collection cell that makes its own button from a given class. The fixture's data source answers
 * each item with a kept cell, so laying out the view already creates some before a test body runs.
 * Tests then ask for cells directly and compare pointers, because identity, not content, is what
 * keeping a cell means. The button test stands apart and needs no fixture.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ui/Button.h"
#include "ui/CollectionViewCell.h"
#include "uikit/TQCButton.h"
#include "uikit/TQKButtonCollectionViewCell.h"
#include "uikit/TQKCollectionView.h"

using tq::TQKButtonCollectionViewCell;
using tq::TQKCollectionView;

namespace {

// Twelve sections of twelve items, each asked for as a kept cell.
class KeptCellsSource : public ui::CollectionViewDataSource {
  public:
    std::uint64_t implements() const override { return NumberOfSections; }
    int numberOfSections(ui::CollectionView&) override { return 12; }
    int numberOfItems(ui::CollectionView&, int) override { return 12; }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& view,
                                                        const fnd::IndexPath& path) override {
        // The cast holds because this source is only set on the fixture's TQKCollectionView; a
        // plain collection view has no kept cells to ask for.
        return static_cast<TQKCollectionView&>(view).nonReusableCellWithIdentifier("kept", path);
    }
};

class KeptCellsTest : public ::testing::Test {
  protected:
    // Registration comes before the layout, since the layout asks the source for cells and an
    // identifier that is not registered yields null.
    void SetUp() override {
        view->registerCell("kept", [] { return std::make_shared<ui::CollectionViewCell>("kept"); });
        view->setDataSource(source);
        view->layoutIfNeeded();
    }
    // Takes the section first, the reverse of forItem, so that a call reads in the order of the
    // key text.
    static fnd::IndexPath at(std::uint64_t section, std::uint64_t item) {
        return fnd::IndexPath::forItem(item, section);
    }

    std::shared_ptr<TQKCollectionView> view = std::make_shared<TQKCollectionView>(fnd::Rect(0, 0, 320, 200));
    std::shared_ptr<KeptCellsSource> source = std::make_shared<KeptCellsSource>();
};

class SubButton : public tq::TQCButton {};

}  // namespace

TEST_F(KeptCellsTest, IndexPathsSharingAKeyTextGetCellsOfTheirOwn) {
    // The key text is section and item joined without a separator, so 1 and 11 give "111", and so
    // do 11 and 1. The cells must therefore be told apart by the index path itself, not by this
    // text.
    auto a = view->nonReusableCellWithIdentifier("kept", at(1, 11));
    auto b = view->nonReusableCellWithIdentifier("kept", at(11, 1));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(TQKCollectionView::keyForIndexPath(at(1, 11)), "111");
    EXPECT_EQ(view->keyForNonReusableCell(*a), "111");
    EXPECT_EQ(view->keyForNonReusableCell(*b), "111");
    EXPECT_EQ(TQKCollectionView::keyForIndexPath(at(2, 5)), "25");
    // Asking again for the first path, after its twin was made, still gives the first cell.
    EXPECT_EQ(view->nonReusableCellWithIdentifier("kept", at(1, 11)), a);
}

TEST_F(KeptCellsTest, ACellIsKeptAcrossReloadsAndFramedByTheCurrentLayout) {
    const auto visibleBefore = view->allCells();
    ASSERT_FALSE(visibleBefore.empty());  // the visible items were asked for
    auto cell = view->nonReusableCellWithIdentifier("kept", at(3, 4));
    ASSERT_TRUE(cell);
    // The item size changes between the two requests, so the same cell has to come back with a new
    // frame of 80 x 40 and not the one it was made with.
    view->layout().itemSize = {80, 40};
    view->reloadData();
    view->layoutIfNeeded();
    auto again = view->nonReusableCellWithIdentifier("kept", at(3, 4));
    EXPECT_EQ(again, cell);
    EXPECT_EQ(again->frame(), view->layoutAttributes(at(3, 4)));
    EXPECT_EQ(again->frame().size, (fnd::Size{80, 40}));

    // The reload put the visible kept cells back in the reuse pool; a new
    // index path still gets a cell no other index path holds.
    auto fresh = view->nonReusableCellWithIdentifier("kept", at(10, 10));
    for (const auto& held : visibleBefore) EXPECT_NE(fresh, held);
}

TEST_F(KeptCellsTest, AllCellsFollowFirstRequestOrderAndOrdinaryCellsHaveNoKey) {
    // A view without a data source asks for no cells by itself, so allCells holds just what this
    // test requests.
    auto fresh = std::make_shared<TQKCollectionView>(fnd::Rect(0, 0, 320, 200));
    fresh->registerCell("kept", [] { return std::make_shared<ui::CollectionViewCell>("kept"); });
    auto c = fresh->nonReusableCellWithIdentifier("kept", at(5, 0));
    auto a = fresh->nonReusableCellWithIdentifier("kept", at(0, 2));
    auto b = fresh->nonReusableCellWithIdentifier("kept", at(0, 1));
    // The repeated request neither adds a second entry nor moves the first: the order stays c, a,
    // b, which is not the order of the index paths.
    fresh->nonReusableCellWithIdentifier("kept", at(5, 0));
    EXPECT_EQ(fresh->allCells(), (std::vector<std::shared_ptr<ui::CollectionViewCell>>{c, a, b}));
    auto ordinary = fresh->dequeue("kept", at(0, 0));
    ASSERT_TRUE(ordinary);
    EXPECT_FALSE(fresh->keyForNonReusableCell(*ordinary));
    // A failed request leaves no trace, so the count stays at three.
    EXPECT_EQ(fresh->nonReusableCellWithIdentifier("unregistered", at(9, 9)), nullptr);
    EXPECT_EQ(fresh->allCells().size(), 3u);
}

TEST(ButtonCollectionCellTest, OnlyKitButtonClassesMakeAButtonAndTheSameClassKeepsIt) {
    TQKButtonCollectionViewCell cell("button");
    cell.setFrame(fnd::Rect(0, 0, 120, 40));
    // ui::Button is not a TQCButton, so the cell makes nothing and its button stays null.
    cell.setButtonClass(TQKButtonCollectionViewCell::buttonClass<ui::Button>());
    EXPECT_EQ(cell.button(), nullptr);

    cell.setButtonClass(TQKButtonCollectionViewCell::buttonClass<SubButton>());
    auto first = cell.button();
    ASSERT_TRUE(first);
    // Setting the same class or a base of it keeps the button, because the present one already
    // satisfies the request; replacing it would lose its state.
    cell.setButtonClass(TQKButtonCollectionViewCell::buttonClass<SubButton>());
    cell.setButtonClass(TQKButtonCollectionViewCell::buttonClass<tq::TQCButton>());  // a SubButton is one
    EXPECT_EQ(cell.button(), first);
    cell.layoutIfNeeded();
    EXPECT_EQ(first->superview(), &cell.contentView());
    EXPECT_EQ(first->frame(), cell.contentView().bounds());

    // A plain kit button replaces the derived one; the old one leaves.
    auto plain = std::make_shared<tq::TQCButton>();
    cell.setButton(plain);
    // Here the test runs the other way: a plain TQCButton is not a SubButton, so the cell cannot
    // keep it for the narrower class.
    cell.setButtonClass(TQKButtonCollectionViewCell::buttonClass<SubButton>());
    EXPECT_NE(cell.button(), plain);
}
