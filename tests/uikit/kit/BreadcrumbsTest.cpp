/*
 * Checks a breadcrumb trail by recording its drawing operations, tapping it and placing it in a
 * scrolling wrapper. Drawing does more than paint: it also works out the range of each crumb and
 * the content width. Taps are matched against those ranges and the wrapper sizes itself from that
 * width, so a trail must be drawn after its crumbs change and before either is used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KitBarsTestSupport.h"
#include "UikitTestSupport.h"
#include "graphics/testing/RecordingContext.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKBreadcrumsView.h"
#include "uikit/TQKScrollableBreadcrumsView.h"

using gfx::testing::RecordingContext;
using tq::TQKBreadcrumsView;

namespace {

class CrumbTaps : public tq::TQKBreadcrumsViewDelegate {
public:
    bool implementsDidTapButtonAtIndex() const override { return true; }
    void breadCrumbsViewDidTapButtonAtIndex(TQKBreadcrumsView&, std::uint64_t index) override {
        taps.push_back(index);
    }
    std::vector<std::uint64_t> taps;
};

class BreadcrumbsTest : public ::testing::Test {
protected:
    // The images get different sizes so that a recorded operation shows which one was drawn.
    // "Customer" has a "-past" icon and "Visit" just a plain one, while the middle crumb has no
    // item type and so no icon.
    void SetUp() override {
        bundle.addImage("breadcrumb-arrow", {8, 12});
        bundle.addImage("breadcrumb-itemIcons-customer-past", {16, 16});
        bundle.addImage("breadcrumb-itemIcons-visit", {18, 18});
        trail = std::make_shared<TQKBreadcrumsView>(fnd::Rect(0, 0, 400, 40));
        trail->setTextColor(inactive);
        trail->setSelectedTextColor(active);
        trail->addBreadcrumbTextForItemType(std::string("Accounts"), "Customer");
        trail->addBreadcrumbText(std::string("C-7"), std::nullopt);
        trail->addBreadcrumbTextForItemType(std::string("Visits"), "Visit");
        window->addSubview(trail);
    }
    // The operations that draw images or text, in order.
    std::vector<std::string> drawn() {
        // Each call draws into a fresh context, and also refreshes the trail's ranges and content
        // size.
        RecordingContext context;
        trail->drawRect(context, trail->bounds());
        std::vector<std::string> out;
        // Keeps operations that begin with "image " or "text "; colour, line and state changes are
        // dropped so that the tests can use fixed positions in the list.
        for (const auto& op : context.operations())
            if (op.rfind("image ", 0) == 0 || op.rfind("text ", 0) == 0) out.push_back(op);
        return out;
    }

    kitbarstest::ScopedImageBundle bundle;
    uikittest::ScopedScreens screens;
    const gfx::Color inactive = gfx::Color::rgba(1, 0, 0);
    const gfx::Color active = gfx::Color::rgba(0, 0, 1);
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 400, 300));
    std::shared_ptr<TQKBreadcrumsView> trail;
};

// Compares just the beginning, so a test can fix the kind, size and position without spelling out
// the rest of the operation.
bool crumbStarts(const std::string& op, const std::string& prefix) { return op.rfind(prefix, 0) == 0; }

}  // namespace

TEST_F(BreadcrumbsTest, DrawsEachCrumbWithItsIconArrowAndColour) {
    const auto ops = drawn();
    // Accounts: past icon, arrow, text; C-7: arrow, text; Visits: base icon, arrow, text.
    ASSERT_EQ(ops.size(), 8u) << ::testing::PrintToString(ops);
    // A 16 point icon in a 40 point bar is centred at y = (40 - 16) / 2 = 12. It spans x 10 to 26,
    // and the text follows 10 points later at 36.
    EXPECT_TRUE(crumbStarts(ops[0], "image 16 16 in 10 12 16 16")) << ops[0];
    EXPECT_TRUE(crumbStarts(ops[1], "image 8 12 in ")) << ops[1];
    EXPECT_TRUE(crumbStarts(ops[2], "text \"Accounts\" 36 ")) << ops[2];
    EXPECT_NE(ops[2].find(RecordingContext::describe(inactive)), std::string::npos);
    EXPECT_TRUE(crumbStarts(ops[3], "image 8 12 in ")) << ops[3];
    EXPECT_TRUE(crumbStarts(ops[4], "text \"C-7\" ")) << ops[4];
    EXPECT_NE(ops[4].find(RecordingContext::describe(inactive)), std::string::npos);
    EXPECT_TRUE(crumbStarts(ops[5], "image 18 18 in ")) << ops[5];
    EXPECT_TRUE(crumbStarts(ops[6], "image 8 12 in ")) << ops[6];
    EXPECT_TRUE(crumbStarts(ops[7], "text \"Visits\" ")) << ops[7];
    // The last crumb takes the selected colour, the ones before it the normal text colour.
    EXPECT_NE(ops[7].find(RecordingContext::describe(active)), std::string::npos);

    const auto& ranges = trail->buttonRanges();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].location, 0u);
    // Ranges must touch without gaps or overlaps: each one starts where the one before it ends.
    for (std::size_t i = 1; i < ranges.size(); ++i)
        EXPECT_EQ(ranges[i].location, ranges[i - 1].location + ranges[i - 1].length) << i;
    EXPECT_EQ(trail->contentSize().width, double(ranges[2].location + ranges[2].length));
    // The fixed measurer gives "Accounts" 8 x 7 = 56 points at 14: box 66,
    // arrow at 36 + 66 - 10 = 92, crumb end 100.
    EXPECT_EQ(ranges[0].length, 100u);
}

TEST_F(BreadcrumbsTest, TapsFindTheCrumbsOfTheLastDrawing) {
    auto taps = std::make_shared<CrumbTaps>();
    trail->setTqkDelegate(taps);
    drawn();
    // Copied, so the positions stay fixed while the trail is changed and drawn again below.
    const auto ranges = trail->buttonRanges();
    ui::testing::Finger finger(*window);
    finger.tap(fnd::Point{double(ranges[1].location) + 2, 20});
    const double end = double(ranges[2].location + ranges[2].length);
    // Five points past the last crumb lies outside each range, so no tap is reported.
    finger.tap(fnd::Point{end + 5, 20});
    EXPECT_EQ(taps->taps, std::vector<std::uint64_t>{1});

    // The new crumb has no range until the trail is drawn, so the same point still misses it.
    // After drawn() the tap lands on index 3.
    trail->addBreadcrumbText(std::string("Later"), std::nullopt);
    finger.tap(fnd::Point{end + 5, 20});
    EXPECT_EQ(taps->taps, std::vector<std::uint64_t>{1});
    drawn();
    finger.tap(fnd::Point{end + 5, 20});
    EXPECT_EQ(taps->taps, (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(BreadcrumbsTest, BottomLineAndTheScrollingWrapper) {
    // Side 2 is the bottom edge here: the line lies at y = 40, the height of the trail, and runs
    // to x = 405, 5 points past its right edge.
    trail->setBorderSides(2);
    trail->setBorderFullWidth(true);
    RecordingContext context;
    trail->drawRect(context, trail->bounds());
    const auto& ops = context.operations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "lineWidth 3"), ops.end());
    bool line = false;
    for (const auto& op : ops) line = line || op.find("405 40") != std::string::npos;
    EXPECT_TRUE(line) << ::testing::PrintToString(ops);

    tq::TQKScrollableBreadcrumsView wrapper(fnd::Rect(0, 0, 300, 40));
    auto inner = wrapper.breadcrumbsView();
    inner->addBreadcrumbText(std::string("Home"), std::nullopt);
    RecordingContext innerContext;
    // The wrapper reads its inner view's content width, which is known once that view has been
    // drawn.
    inner->drawRect(innerContext, fnd::Rect(0, 0, 300, 40));
    ASSERT_GT(inner->contentSize().width, 0);
    ASSERT_LT(inner->contentSize().width, 300);
    wrapper.layoutIfNeeded();
    EXPECT_EQ(inner->superview(), &wrapper);
    // Content narrower than the wrapper is stretched to the full 300 points, so there is nothing
    // to scroll.
    EXPECT_EQ(inner->frame(), fnd::Rect(0, 0, 300, 40));
    EXPECT_EQ(wrapper.contentSize().width, 300);

    for (int i = 0; i < 6; ++i) inner->addBreadcrumbText("Level " + std::to_string(i), std::nullopt);
    inner->drawRect(innerContext, inner->bounds());
    const double wide = inner->contentSize().width;
    ASSERT_GT(wide, 300);
    // The first layout has already been done, so the wrapper must be marked again or
    // layoutIfNeeded() would have no reason to pick up the new width.
    wrapper.setNeedsLayout();
    wrapper.layoutIfNeeded();
    // Once the content is wider than 300, the inner frame and the scrollable width both follow it.
    EXPECT_EQ(inner->frame().width(), wide);
    EXPECT_EQ(wrapper.contentSize().width, wide);
}
