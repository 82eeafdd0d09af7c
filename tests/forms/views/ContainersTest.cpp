// The vertical stack and the detail form header container.
#include <gtest/gtest.h>

#include "forms/views/DetailFormViewController.h"
#include "forms/views/TQKVerticalStackView.h"
#include "ui/Label.h"
#include "ui/Button.h"
#include "ui/LayoutConstraint.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

namespace {

TEST(VerticalStackTest, ViewsSpanTheWidthKeepTheirHeightsAndStackWithSpacing) {
    tq::TQKVerticalStackView stack({0, 0, 300, 500});
    auto a = std::make_shared<ui::View>(fnd::Rect{0, 0, 50, 40});
    auto b = std::make_shared<ui::View>(fnd::Rect{0, 0, 50, 0});
    auto c = std::make_shared<ui::View>(fnd::Rect{0, 0, 50, 30});
    stack.setSpacing(8);
    stack.setArrangedSubviews({a, b, c});
    stack.reloadData();
    stack.reloadData();  // placing again drops the old constraints
    // Each of the three views has four constraints. If the second reload kept the old ones, there
    // would be 24.
    EXPECT_EQ(stack.constraints().size(), 12u);
    // Spacing also goes above the first view: a covers 8 to 48, b starts at 48 + 8 = 56, and c at
    // 56 + 0 + 8 = 64. The zero-height view still gets its own spacing.
    EXPECT_EQ(a->frame(), (fnd::Rect{0, 8, 300, 40}));
    EXPECT_EQ(b->frame(), (fnd::Rect{0, 56, 300, 0})) << "a view 0 high stays 0 high";
    EXPECT_EQ(c->frame(), (fnd::Rect{0, 64, 300, 30}));
    for (const auto& constraint : stack.constraints())
        EXPECT_FALSE(constraint->item() == c.get() && constraint->attribute() == ui::LayoutAttribute::Bottom)
            << "nothing ties the last view to the bottom";

    // The list names the views to keep. c is not in it, so it leaves both the arranged views and
    // the view tree.
    stack.removeMissing({a, b});
    EXPECT_EQ(stack.arrangedSubviews(), (std::vector<std::shared_ptr<ui::View>>{a, b}));
    EXPECT_EQ(c->superview(), nullptr);
    stack.removeAll();
    EXPECT_TRUE(stack.arrangedSubviews().empty());
    EXPECT_EQ(a->superview(), nullptr);
}

TEST(DetailFormContainerTest, EmbedsItsContentOnceAndRetitlesOnlyTheHeader) {
    // Controller state outlives a single test, so it is reset both before and after this one.
    ui::testing::resetControllersForTesting();
    auto content = std::make_shared<ui::ViewController>();
    auto container = std::make_shared<tq::DetailFormViewController>();
    container->setContentViewController(content);
    container->setTitle("Order A-1");
    container->reloadData();  // not loaded: nothing happens
    EXPECT_TRUE(container->children().empty());
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 320, 480});
    ui::setRootViewController(*window, container);
    // Asking for the view loads it if that has not happened yet. The content and title set earlier
    // must show up now, without another reload.
    container->view();
    ASSERT_EQ(container->children().size(), 1u);
    EXPECT_EQ(container->titleLabel()->text(), "Order A-1");
    // With no action or image set, the header hides its button and gives the image no width.
    EXPECT_TRUE(container->actionButton()->isHidden());
    EXPECT_EQ(container->imageViewWidthConstraint()->constant(), 0);
    // The address is kept to show that later reloads leave the content's view in place and do not
    // build a new one.
    const auto* contentView = content->view().get();
    container->reloadData();
    container->setTitle("Order A-2");
    container->reloadData();
    EXPECT_EQ(container->children().size(), 1u) << "embedded once";
    EXPECT_EQ(content->view().get(), contentView);
    EXPECT_EQ(content->view()->superview(), container->contentView().get());
    EXPECT_EQ(container->titleLabel()->text(), "Order A-2");
    ui::testing::resetControllersForTesting();
}

}  // namespace
