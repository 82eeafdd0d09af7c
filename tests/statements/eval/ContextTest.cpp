/*
 * Checks the context that holds one current item per type, in the order they were last set. The
 * tests follow items as they enter, replace one another and are dropped again, and record which of
 * these steps post a change notification. They also cover child contexts for stores, which copies
 * share, and going back to an earlier item. The last test is separate and covers the comparison of
 * an input with a list of values. Each test creates a World first, because items are made from its
 * schemas.
 */
#include <gtest/gtest.h>

#include "EvalFixture.h"
#include "foundation/testing/NotificationRecorder.h"
#include "statements/TQKMatchField.h"
#include "statements/TQMContext.h"

using tq::TQMContext;

namespace {

std::vector<std::string> keys(const TQMContext& c) { return c.orderedKeys(); }

}  // namespace

TEST(Context, OrderFollowsTheLastSet) {
    evaltest::World world;
    fnd::testing::NotificationRecorder posted(TQMContext::kDidChangeNotification);
    auto c = TQMContext::context();
    const auto a1 = world.make("Account"), customer = world.make("Customer"), a2 = world.make("Account");
    // The second account replaces the first and moves its type to the end, so the order becomes
    // Customer, Account although an account was set first.
    c->setItems({a1, customer, a2});
    EXPECT_EQ(keys(*c), (std::vector<std::string>{"Customer", "Account"}));
    EXPECT_EQ(c->lastAdded(), a2);
    EXPECT_EQ(c->allItems(), (std::vector<tq::TQMItemPtr>{customer, a2}));
    EXPECT_EQ(c->path()->currentItem(), a2);

    // An item without a schema has no type to be kept under, so it is ignored just like null.
    auto typeless = tq::TQMItem::initWithItemSchema(nullptr);
    c->setItem(typeless);
    c->setItem(nullptr);
    EXPECT_EQ(keys(*c).size(), 2u);
    // Setting null for a type removes its entry.
    c->setItemForType(nullptr, "Customer");
    EXPECT_EQ(keys(*c), (std::vector<std::string>{"Account"}));
    EXPECT_EQ(posted.count(), 0u);  // setting items posts nothing
}

TEST(Context, UserCartAndCoreItem) {
    evaltest::World world;
    fnd::testing::NotificationRecorder posted(TQMContext::kDidChangeNotification);
    auto c = TQMContext::context();
    // Clearing a user that was never set must not post.
    c->setUser(nullptr);
    EXPECT_EQ(posted.count(), 0u);
    const auto user = world.make("Customer");
    c->setUser(user);
    ASSERT_EQ(posted.count(), 1u);
    EXPECT_EQ(posted.records()[0].object.objectAs<TQMContext>(), c);
    EXPECT_EQ(c->user(), user);

    const auto order = world.make("Order");
    // The core item is entered twice, as "CoreItem" and under its own type. Clearing it removes
    // both entries and, unlike setting it, posts nothing.
    c->setCoreItem(order);
    EXPECT_EQ(keys(*c), (std::vector<std::string>{"SystemUser", "CoreItem", "Order"}));
    EXPECT_EQ(c->coreItemType(), "Order");
    EXPECT_EQ(posted.count(), 2u);
    c->setCoreItem(nullptr);
    EXPECT_EQ(keys(*c), (std::vector<std::string>{"SystemUser"}));
    EXPECT_FALSE(c->itemOfType("Order"));
    EXPECT_FALSE(c->itemOfType("CoreItem"));
    EXPECT_EQ(posted.count(), 2u);

    // The schema has to be added before make("cart") below, as World looks the type up in the
    // store's schemas.
    world.store->add(R"({"type":"cart","category":"x"})");
    const auto stored = world.make("Customer");
    // An item of another type can serve as the cart. A later item whose own type is "cart" takes
    // its place.
    c->setCart(stored);
    EXPECT_EQ(c->cart(), stored);
    const auto typed = world.make("cart");
    c->setItem(typed);
    EXPECT_EQ(c->cart(), typed);
}

TEST(Context, StoresAreSharedByCopiesAndGetTheUser) {
    evaltest::World world;
    auto c = TQMContext::context();
    const auto user = world.make("Customer");
    c->setUser(user);
    // The recorder starts after the parent's user is set, so the single notification counted below
    // comes from the child receiving that user.
    fnd::testing::NotificationRecorder posted(TQMContext::kDidChangeNotification);
    const auto child = c->contextForStore("s");
    EXPECT_EQ(child->user(), user);
    ASSERT_EQ(posted.count(), 1u);
    EXPECT_EQ(posted.records()[0].object.objectAs<TQMContext>(), child);
    // Asking for the same store again returns the same child, and a copy of the context hands out
    // that child too.
    EXPECT_EQ(c->contextForStore("s"), child);
    const auto copy = c->copy();
    EXPECT_EQ(copy->contextForStore("s"), child);
    EXPECT_EQ(copy->user(), user);

    auto filter = std::make_shared<tq::TQMQueryFilter>();
    c->setQueryFilterForKey(filter, "open");
    c->setQueryFilterForKey(nullptr, "none");
    c->setCachedSearchResultsForKey(fnd::Value("results"), "q");
    // Removes the items and the child contexts, so the next request for "s" makes a new child.
    // Query filters and cached search results survive.
    c->removeAllObjects();
    EXPECT_TRUE(keys(*c).empty());
    EXPECT_NE(c->contextForStore("s"), child);
    EXPECT_EQ(c->queryFilterForKey("open"), filter);
    EXPECT_FALSE(c->queryFilterForKey("none"));
    EXPECT_EQ(c->getCachedSearchResults("q"), fnd::Value("results"));
    // Storing a nil value leaves nothing cached under the key.
    c->setCachedSearchResultsForKey(fnd::Value(), "q");
    EXPECT_TRUE(c->getCachedSearchResults("q").isNil());
}

TEST(Context, ResetToAndBeforeAnItem) {
    evaltest::World world;
    world.store->add(R"({"type":"Line2","category":"x"})");
    // Builds the order SystemUser, Account, Order, Line2 afresh for each check, since every reset
    // changes the context. The new order is handed back through the reference with the id "O-1",
    // distinct from "O-2" used for the other one.
    auto build = [&world](tq::TQMItemPtr& order) {
        auto c = TQMContext::context();
        order = world.make("Order");
        order->header()->setClientId("O-1");
        c->setUser(world.make("Customer"));
        c->setItems({world.make("Account"), order, world.make("Line2")});
        return c;
    };
    tq::TQMItemPtr order;
    auto other = world.make("Order");
    other->header()->setClientId("O-2");

    auto c = build(order);
    // The place is found by type, not by id. Line2 comes after the order and is dropped, which
    // gives the count of 1, and the other order takes the place of the first.
    EXPECT_EQ(c->resetContextToItem(other), 1u);
    EXPECT_EQ(keys(*c), (std::vector<std::string>{"SystemUser", "Account", "Order"}));
    EXPECT_EQ(c->itemOfType("Order"), other);

    c = build(order);
    EXPECT_EQ(c->resetContextToItem(order), 1u);
    EXPECT_EQ(c->itemOfType("Order"), order);

    c = build(order);
    // Resetting to before the item also drops the order's own place, so Order and Line2 make a
    // count of 2.
    EXPECT_EQ(c->resetContextToBeforeItem(other), 2u);
    EXPECT_EQ(keys(*c), (std::vector<std::string>{"SystemUser", "Account"}));
    EXPECT_EQ(c->itemOfType("Order"), other);  // found, yet no longer in the order
    EXPECT_EQ(c->allItems().size(), 2u);

    // With no entry of that type there is nothing to drop, so the count is 0, but the item is
    // still added.
    c = TQMContext::context();
    EXPECT_EQ(c->resetContextToItem(other), 0u);
    EXPECT_EQ(c->lastAdded(), other);
    EXPECT_EQ(c->resetContextToItem(nullptr), 0u);
}

TEST(MatchField, MatchesByObjectEquality) {
    evaltest::World world;
    auto match = std::make_shared<tq::TQKMatchField>(nullptr);
    // Without a value list nothing matches.
    EXPECT_FALSE(match->matchesAnyValuesEntryForInput(fnd::Value(2)));
    match->setValueForKey("field", "qty");
    match->setValueForKey("valueList", fnd::Array{1, 2});
    EXPECT_EQ(match->field(), "qty");
    EXPECT_TRUE(match->matchesAnyValuesEntryForInput(fnd::Value(2)));
    // The list holds the number 2, and the text "2" is not equal to it because no conversion takes
    // place.
    EXPECT_FALSE(match->matchesAnyValuesEntryForInput(fnd::Value("2")));
    EXPECT_FALSE(match->matchesAnyValuesEntryForInput(fnd::Value()));
}
