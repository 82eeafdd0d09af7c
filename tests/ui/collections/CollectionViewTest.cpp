/*
 * Checks the flow layout's arithmetic and the way a collection view makes, reuses and selects
 * cells. Most tests build a view through one helper with fixed item size, spacing and insets, so
 * the expected rectangles depend on the width and the item counts. The view asks its data source
 * for cells as they come into view, and the source records these requests. Optional data source
 * and delegate methods are announced through a bit mask, which the view consults before calling
 * them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/CollectionView.h"

namespace {

using fnd::IndexPath;
using fnd::Rect;
using ui::CollectionView;

// Each number in items is the item count of one section, so {5, 1} means two sections. The asked
// set shows which cells the view requested, without regard to order or repeats.
struct Source : ui::CollectionViewDataSource {
    std::vector<int> items;
    std::set<IndexPath> asked;
    explicit Source(std::vector<int> i) : items(std::move(i)) {}
    // The section count is optional and has to be announced here for numberOfSections to be used.
    std::uint64_t implements() const override { return NumberOfSections; }
    int numberOfSections(CollectionView&) override { return int(items.size()); }
    int numberOfItems(CollectionView&, int s) override { return items[std::size_t(s)]; }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(CollectionView& v, const IndexPath& p) override {
        asked.insert(p);
        // The identifier must match the one registered in makeView, or dequeue gives null.
        return v.dequeue("item", p);
    }
};

// Builds a view 200 high that is ready to inspect. The cell maker is registered before the data
// source is set, since layout asks the source for cells and the source dequeues them. The final
// layout pass makes frames and visible cells available to the caller.
std::shared_ptr<CollectionView> makeView(double width, const std::shared_ptr<Source>& source) {
    auto view = std::make_shared<CollectionView>(Rect(0, 0, width, 200));
    view->registerCell("item", [] { return std::make_shared<ui::CollectionViewCell>("item"); });
    auto& layout = view->layout();
    layout.itemSize = {100, 60};
    layout.minimumLineSpacing = 20;
    layout.minimumInteritemSpacing = 10;
    layout.sectionInset = {5, 10, 5, 10};
    view->setDataSource(source);
    view->layoutIfNeeded();
    return view;
}

TEST(FlowLayout, PlacesItemsForTwoWidths) {
    struct Case {
        double width;
        std::vector<Rect> frames;  // items 0-4 of section 0, then item 0 of section 1
        double contentHeight;
    };
    const Case cases[] = {
        // 300 wide: room 280 takes two items (210); full lines are justified
        // (80 between), the last line keeps the minimum spacing.
        {300,
         {Rect(10, 5, 100, 60), Rect(190, 5, 100, 60), Rect(10, 85, 100, 60), Rect(190, 85, 100, 60),
          Rect(10, 165, 100, 60), Rect(10, 235, 100, 60)},
         300},
        // 400 wide: room 380 takes three (320): 40 between on full lines.
        {400,
         {Rect(10, 5, 100, 60), Rect(150, 5, 100, 60), Rect(290, 5, 100, 60), Rect(10, 85, 100, 60),
          Rect(120, 85, 100, 60), Rect(10, 155, 100, 60)},
         220},
    };
    // The heights add up from the insets and lines. At 300 wide, section 0 has three lines: 5 + 3
    // * 60 + 2 * 20 + 5 = 230. Section 1 has one: 5 + 60 + 5 = 70, for a total of 300, and its
    // item starts at 230 + 5 = 235. At 400 wide, section 0 needs two lines, 150, which gives 220
    // in total.
    for (const auto& c : cases) {
        auto source = std::make_shared<Source>(std::vector<int>{5, 1});
        auto view = makeView(c.width, source);
        for (std::uint64_t i = 0; i < 5; ++i)
            EXPECT_EQ(view->layoutAttributes(IndexPath::forItem(i, 0)), c.frames[i])
                << c.width << " item " << i;
        EXPECT_EQ(view->layoutAttributes(IndexPath::forItem(0, 1)), c.frames[5]) << c.width;
        EXPECT_EQ(view->contentSize(), (fnd::Size{c.width, c.contentHeight}));
        // An item outside its section gives an empty rectangle, so a caller can ask without
        // checking the count first.
        EXPECT_EQ(view->layoutAttributes(IndexPath::forItem(9, 0)), Rect()) << "no such item";
    }
}

TEST(FlowLayout, ResizingLaysOutAgain) {
    auto source = std::make_shared<Source>(std::vector<int>{5, 1});
    auto view = makeView(300, source);
    // The wider view has room for a third item on the first line, so item 2 moves from (10, 85) to
    // (290, 5). Both the layout and the cell already on screen must follow.
    view->setFrame(Rect(0, 0, 400, 200));
    view->layoutIfNeeded();
    EXPECT_EQ(view->layoutAttributes(IndexPath::forItem(2, 0)), Rect(290, 5, 100, 60));
    EXPECT_EQ(view->cellForItem(IndexPath::forItem(2, 0))->frame(), Rect(290, 5, 100, 60));
}

TEST(FlowLayout, HorizontalScrollingFillsColumns) {
    ui::FlowLayout layout;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    layout.itemSize = {40, 40};
    layout.minimumLineSpacing = 5;
    layout.minimumInteritemSpacing = 0;
    // In this direction items fill a column downwards. Two of 40 fit in 100 and the 20 left over
    // goes between them, so the second starts at y 60. The next column starts at x 40 + 5 = 45,
    // which makes the content 85 wide.
    layout.prepare({300, 100}, {3}, nullptr);
    EXPECT_EQ(layout.layoutAttributes(IndexPath::forItem(1, 0)), Rect(0, 60, 40, 40)) << "justified column";
    EXPECT_EQ(layout.layoutAttributes(IndexPath::forItem(2, 0)), Rect(45, 0, 40, 40));
    EXPECT_EQ(layout.contentSize(), (fnd::Size{85, 100}));
}

TEST(CollectionView, CellsAreMadeOnlyForVisibleItems) {
    auto source = std::make_shared<Source>(std::vector<int>{5, 40});
    auto view = makeView(300, source);
    // 200 high: section 0's first three lines (to y 225) are in view.
    EXPECT_EQ(source->asked, (std::set<IndexPath>{IndexPath::forItem(0, 0), IndexPath::forItem(1, 0),
                                                  IndexPath::forItem(2, 0), IndexPath::forItem(3, 0),
                                                  IndexPath::forItem(4, 0)}));
    EXPECT_EQ(view->cellForItem(IndexPath::forItem(0, 1)), nullptr);
    // The view now covers y 800 to 1000. Lines of section 1 start at 235 and repeat every 80, so
    // those at 795, 875 and 955 are in view, two items each. No layout call is needed after
    // changing the offset.
    view->setContentOffset({0, 800});
    EXPECT_EQ(view->cellForItem(IndexPath::forItem(0, 0)), nullptr);
    EXPECT_EQ(view->visibleItems().size(), 6u);
    // Five cells existed before the scroll and six are needed now, so at most one new cell may be
    // made.
    EXPECT_LE(view->cellsMadeForTesting(), 6u) << "cells left the screen and came back as others";
}

TEST(CollectionView, TappingAsksTheDelegateWhenItMayAnswer) {
    struct Delegate : ui::CollectionViewDelegate {
        // Kept as a variable so the test can withdraw both methods later while the delegate stays
        // attached.
        std::uint64_t bits = ShouldSelect | DidSelectItem;
        std::vector<std::string> log;
        std::uint64_t implements() const override { return bits; }
        bool shouldSelect(CollectionView&, const IndexPath& p) override {
            log.push_back("should " + std::to_string(p.item()));
            return p.item() != 1;
        }
        void didSelectItem(CollectionView&, const IndexPath& p) override {
            log.push_back("did " + std::to_string(p.item()));
        }
    };
    auto source = std::make_shared<Source>(std::vector<int>{5});
    auto delegate = std::make_shared<Delegate>();
    auto view = makeView(300, source);
    view->setDelegate(delegate);
    view->tapItem(IndexPath::forItem(0, 0));
    // The delegate refuses item 1, so there is no "did 1" and item 0 stays selected.
    view->tapItem(IndexPath::forItem(1, 0));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"should 0", "did 0", "should 1"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), std::vector<IndexPath>{IndexPath::forItem(0, 0)});
    EXPECT_TRUE(view->cellForItem(IndexPath::forItem(0, 0))->isSelected());

    // With no bits set, the view must not call shouldSelect, which would have refused item 1. The
    // tap then succeeds, and the new selection replaces item 0.
    delegate->bits = 0;
    delegate->log.clear();
    view->tapItem(IndexPath::forItem(1, 0));
    EXPECT_TRUE(delegate->log.empty());
    EXPECT_EQ(view->indexPathsForSelectedItems(), std::vector<IndexPath>{IndexPath::forItem(1, 0)});
}

TEST(CollectionView, DequeueRequiresRegistration) {
    CollectionView view(Rect(0, 0, 100, 100));
    // An identifier without a registered maker gives null instead of an exception.
    EXPECT_EQ(view.dequeue("nothing", IndexPath::forItem(0, 0)), nullptr);
}

}  // namespace
