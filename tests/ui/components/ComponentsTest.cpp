/*
 * Exercises a pull-to-refresh control, a table cell with swipe buttons, and drawn components
 * without any real gesture timing. Pulls and swipes are made through direct calls, one button is
 * tapped through the window, and the progress ring is judged by the pixels of a rendered image.
 * The refresh and swipe tests run as one continued story, so each step depends on the state the
 * previous one left.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/ImageContext.h"
#include "ui/BlurView.h"
#include "ui/CircularProgressView.h"
#include "ui/PullToRefresh.h"
#include "ui/Renderer.h"
#include "ui/SwipeableCell.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

namespace {

using fnd::Rect;

// Lets the base class handle the state first and then notes its number, which gives the sequence
// of states in one list.
struct PullRecorder : ui::PullToRefreshContentView {
    std::vector<int> states;
    void setState(ui::RefreshState s) override {
        PullToRefreshContentView::setState(s);
        states.push_back(int(s));
    }
};

struct Loader : ui::PullToRefreshDelegate {
    bool allow = true;
    int started = 0;
    bool shouldStartLoading(ui::PullToRefresh&) override { return allow; }
    void didStartLoading(ui::PullToRefresh&) override { ++started; }
};

TEST(PullToRefresh, PullingPastTheThresholdLoadsUntilFinished) {
    auto scroll = std::make_shared<ui::ScrollView>(Rect(0, 0, 320, 400));
    scroll->setContentSize({320, 1000});
    auto content = std::make_shared<PullRecorder>();
    auto loader = std::make_shared<Loader>();
    ui::PullToRefresh refresh(content);
    refresh.attach(*scroll, loader);
    // The content is as wide as the scroll view and lies directly above its top edge, out of sight
    // until pulled down.
    EXPECT_EQ(content->frame(), Rect(0, -60, 320, 60));

    refresh.pull(30);
    EXPECT_TRUE(content->states.empty()) << "a short pull springs back";
    EXPECT_EQ(scroll->contentOffset().y, 0);

    // 80 is past the threshold, so states 1 and 2 follow each other and the delegate is told once.
    // The top inset of 60 equals the content's height and keeps it visible during loading.
    refresh.pull(80);
    EXPECT_EQ(content->states, (std::vector<int>{1, 2}));
    EXPECT_EQ(loader->started, 1);
    EXPECT_EQ(scroll->contentInset().top, 60);
    refresh.pull(80);
    EXPECT_EQ(loader->started, 1) << "no second load while loading";

    // Finishing passes through state 3 back to 0 and gives the inset back. Until this call,
    // further pulls start nothing.
    refresh.finishLoading();
    EXPECT_EQ(content->states, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(scroll->contentInset().top, 0);

    // When the delegate declines, the control goes from state 1 straight back to 0 and never
    // enters 2, so didStartLoading is not called.
    loader->allow = false;
    refresh.pull(80);
    EXPECT_EQ(content->states, (std::vector<int>{1, 2, 3, 0, 1, 0}));
    EXPECT_EQ(loader->started, 1);
}

TEST(SwipeableCell, SwipesShowButtonsAndCallbacksDecideClosing) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 320, 100));
    auto cell = std::make_shared<ui::SwipeableCell>(ui::TableViewCellStyle::Default, "swipe");
    cell->setFrame(Rect(0, 0, 320, 44));
    window->addSubview(cell);
    std::vector<std::string> log;
    cell->rightButtons = {{"Delete", std::nullopt, gfx::Color::rgba(1, 0, 0),
                           [&](ui::SwipeableCell&) {
                               log.push_back("delete");
                               // The return value tells the cell whether to close after the tap.
                               // False keeps the buttons open, and the second button, which has no
                               // callback, closes them.
                               return false;
                           }},
                          {"More", std::nullopt, gfx::Color::white(0.7), nullptr}};
    cell->swipe(ui::SwipeSide::Right);
    EXPECT_EQ(cell->openSide(), std::nullopt) << "no left buttons";

    // The swipe direction and the side that opens are opposite: a swipe to the left uncovers the
    // buttons on the right.
    cell->swipe(ui::SwipeSide::Left);
    ASSERT_EQ(cell->openSide(), ui::SwipeSide::Right);
    ASSERT_EQ(cell->shownButtons().size(), 2u);
    // Buttons are 75 wide and the first sits at the outer edge: 320 - 75 = 245. Two of them push
    // the content 150 to the left.
    EXPECT_EQ(cell->shownButtons()[0]->frame(), Rect(245, 0, 75, 44));
    EXPECT_EQ(cell->contentView().frame().origin.x, -150);

    ui::testing::Finger(*window).tap(*cell->shownButtons()[0]);
    EXPECT_EQ(log, std::vector<std::string>{"delete"});
    EXPECT_EQ(cell->openSide(), ui::SwipeSide::Right) << "the callback kept it open";
    EXPECT_TRUE(cell->tapButton(1));
    EXPECT_EQ(cell->openSide(), std::nullopt);
    EXPECT_EQ(cell->contentView().frame().origin.x, 0);
    EXPECT_FALSE(cell->tapButton(0)) << "nothing shows";
}

TEST(Components, CircularProgressDrawsItsShareOfTheRing) {
    ui::CircularProgressView view(Rect(0, 0, 40, 45));
    // Progress is limited to 1, so a value of 2 reads back as a full ring.
    view.setProgress(2);
    EXPECT_EQ(view.progress(), 1);
    view.setProgress(0.25);
    view.fillColor = gfx::Color::rgba(0, 0, 1);
    const gfx::Image image = ui::Renderer::imageOf(view);
    // Box (0, 5, 35, 35): centre (17.5, 22.5), ring about 16 out. A quarter
    // from the top fills the upper right.
    const gfx::Color upperRight = image.pixelAt(int(17.5 + 11.5), int(22.5 - 11.5));
    // Both samples lie 11.5 across and 11.5 down or up from the centre, about 16.3 away, which
    // puts them on the ring. Only the upper right one falls in the filled quarter.
    const gfx::Color lowerLeft = image.pixelAt(int(17.5 - 11.5), int(22.5 + 11.5));
    EXPECT_GT(upperRight.blue(), 0.8);
    EXPECT_GT(upperRight.alpha(), 0.8);
    EXPECT_LT(lowerLeft.alpha(), 0.1);

    ui::BlurView blur(ui::BlurStyle::Dark);
    EXPECT_EQ(blur.style(), ui::BlurStyle::Dark);
}

}  // namespace
