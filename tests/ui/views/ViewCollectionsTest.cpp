/*
 * Exercises the helpers that take down whole containers of views or view controllers, and the one
 * that measures a label's text within a width limit. The removal tests build a small tree, pass
 * the container in, then check both that it is empty and that the tree has let go.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/FixedMeasurer.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "ui/ViewCollections.h"
#include "ui/controllers/ViewController.h"

namespace {
// Logs the move callbacks as text, noting whether the parent was null, so that their order can be
// compared.
class MoveRecorder : public ui::ViewController {
public:
    void willMoveToParent(ui::ViewController* parent) override { calls.push_back(parent ? "will:parent" : "will:none"); }
    void didMoveToParent(ui::ViewController* parent) override { calls.push_back(parent ? "did:parent" : "did:none"); }
    std::vector<std::string> calls;
};
}  // namespace

TEST(ViewCollections, RemoveViewsTakesEveryViewDownAndEmptiesTheContainer) {
    auto root = std::make_shared<ui::View>();
    auto a = std::make_shared<ui::View>();
    auto b = std::make_shared<ui::View>();
    root->addSubview(a);
    root->addSubview(b);
    // The null entry checks that an empty slot is passed over and does not stop b from being
    // removed.
    std::vector<std::shared_ptr<ui::View>> views{a, nullptr, b};
    ui::removeViews(views);
    EXPECT_TRUE(views.empty());
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(b->superview(), nullptr);

    auto c = std::make_shared<ui::View>();
    root->addSubview(c);
    std::map<std::string, std::shared_ptr<ui::View>> byName{{"c", c}};
    ui::removeViews(byName);
    EXPECT_TRUE(byName.empty());
    EXPECT_EQ(c->superview(), nullptr);
}

TEST(ViewCollections, RemoveViewControllersLeavesParentsInOrder) {
    auto parent = std::make_shared<ui::ViewController>();
    auto child = std::make_shared<MoveRecorder>();
    parent->addChild(child);
    parent->view()->addSubview(child->view());
    // Finishes the move into the parent by hand; the log is cleared next so that it holds the
    // removal alone.
    child->didMoveToParent(parent.get());
    child->calls.clear();
    std::vector<std::shared_ptr<ui::ViewController>> controllers{child};
    ui::removeViewControllers(controllers);
    EXPECT_TRUE(controllers.empty());
    EXPECT_EQ(child->calls, (std::vector<std::string>{"will:none", "did:none"}));
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(child->view()->superview(), nullptr);
}

TEST(ViewCollections, LabelWidthWrapsWithinTheWholeWidth) {
    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    const auto font = gfx::Font::system(10);  // 5 points per unit with the fixed measurer
    const std::string longText = "a long text that cannot fit on one line of a narrow label";
    // At 5 points a character the 57 characters need 285, so the text must wrap; the limit of
    // 150.7 counts as 150.
    const double wrapped = ui::labelWidth(longText, 150.7, font);
    EXPECT_GT(wrapped, 100);
    EXPECT_LE(wrapped, 150);
    EXPECT_DOUBLE_EQ(ui::labelWidth("abc", 150.7, font), 15);
    // Infinite, NaN and enormous limits give 0, not the 15 that "abc" measures.
    EXPECT_EQ(ui::labelWidth("abc", std::numeric_limits<double>::infinity(), font), 0);
    EXPECT_EQ(ui::labelWidth("abc", std::nan(""), font), 0);
    EXPECT_EQ(ui::labelWidth("abc", 1e30, font), 0);
    // The measurer is shared state, so it is unset for later tests. A failed EXPECT does not
    // return early and still gets here.
    gfx::TextMeasurer::setShared(nullptr);
}
