// Views handed out by reuse identifier: free while they have no superview.
#include <gtest/gtest.h>

#include "shell/TQCReusableViewCache.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace {

TEST(ReusableViewCache, HandsOutFreeViewsAndMakesNewOnesWhenAllAreShown) {
    tq::TQCReusableViewCache cache;
    // An identifier nobody registered gives null, and asking for it must not leave an empty pool
    // behind.
    EXPECT_FALSE(cache.reusableViewForIdentifier("SectionHeader"));
    EXPECT_FALSE(cache.cachesByReuseIdentifier().count("SectionHeader"));

    cache.registerViewClass([] { return std::make_shared<ui::View>(); }, "SectionHeader");
    auto first = cache.reusableViewForIdentifier("SectionHeader");
    ASSERT_TRUE(first);
    // The first view still has no superview, so it counts as free and is handed out again instead
    // of a new one being made.
    EXPECT_EQ(cache.reusableViewForIdentifier("SectionHeader"), first);

    auto table = std::make_shared<ui::View>();
    // Adding the view to a parent is what marks it as taken; the cache is not told separately. The
    // next request therefore makes a second view and the pool grows to 2.
    table->addSubview(first);
    auto second = cache.reusableViewForIdentifier("SectionHeader");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(cache.cachesByReuseIdentifier().at("SectionHeader").size(), 2u);
    table->addSubview(second);
    // Now the second view is shown and the first is free, so the first must come back.
    first->removeFromSuperview();
    EXPECT_EQ(cache.reusableViewForIdentifier("SectionHeader"), first);

    // Registering again keeps the pool.
    cache.registerViewClass([] { return std::make_shared<ui::View>(); }, "SectionHeader");
    EXPECT_EQ(cache.cachesByReuseIdentifier().at("SectionHeader").size(), 2u);
}

TEST(ReusableViewCache, AnInterfaceWinsOverAClassAndOneWithoutViewPoolsNothing) {
    tq::TQCReusableViewCache cache;
    cache.registerViewClass([] { return std::make_shared<ui::View>(); }, "Header");
    ui::InterfaceRegistry::Interface nib;
    nib.builder = [](ui::Responder*) { return std::static_pointer_cast<ui::View>(std::make_shared<ui::Label>()); };
    // The class registered earlier would make a plain view, so getting a label proves that the
    // interface was used.
    cache.registerViewNib(nib, "Header");
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::Label>(cache.reusableViewForIdentifier("Header")));

    ui::InterfaceRegistry::Interface empty;
    // A builder that returns null yields null to the caller. The pool for the identifier exists
    // afterwards but holds nothing, so no null entry can be handed out later.
    empty.builder = [](ui::Responder*) { return std::shared_ptr<ui::View>(); };
    cache.registerViewNib(empty, "Empty");
    EXPECT_FALSE(cache.reusableViewForIdentifier("Empty"));
    EXPECT_TRUE(cache.cachesByReuseIdentifier().at("Empty").empty());
}

}  // namespace
