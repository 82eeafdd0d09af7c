/*
 * Checks how a bounded cache evicts, how classes and functions are found by string name, how a
 * seeded random source repeats and how a process exit can be intercepted. The cache tests record
 * evictions through a callback into a local list, so both the order and the values can be compared
 * exactly. The class registry tests share a fixture that registers the same names afresh for each
 * test, two of them forming a loop. The exit handler is process-wide state, so the test that
 * installs one takes it out again before the next test lets a process really end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cache.h"
#include "foundation/ClassRegistry.h"
#include "foundation/FunctionRegistry.h"
#include "foundation/Process.h"
#include "foundation/Random.h"

namespace fnd {
namespace {

using Evictions = std::vector<std::pair<std::string, int>>;

TEST(CacheTest, CountLimitEvictsTheLeastRecentlyUsedAndReportsIt) {
    Cache<std::string, int> cache(2);
    Evictions evicted;
    cache.onWillEvict([&](const std::string& k, const int& v) { evicted.emplace_back(k, v); });
    cache.set("a", 1);
    cache.set("b", 2);
    EXPECT_EQ(cache.get("a"), 1);  // a is now more recent than b
    cache.set("c", 3);
    EXPECT_EQ(evicted, (Evictions{{"b", 2}}));
    EXPECT_FALSE(cache.get("b"));
    EXPECT_EQ(cache.get("a"), 1);
    EXPECT_EQ(cache.get("c"), 3);
    // Lowering the limit evicts at once, without waiting for another set. The last reads were a
    // and then c, so a is the older of the two and goes.
    cache.setCountLimit(1);
    EXPECT_EQ(evicted, (Evictions{{"b", 2}, {"a", 1}}));
    EXPECT_EQ(cache.count(), 1u);
}

TEST(CacheTest, RemoveAndReplaceAreNotEvictionsButTheHooksAre) {
    Cache<std::string, int> cache;
    Evictions evicted;
    cache.onWillEvict([&](const std::string& k, const int& v) { evicted.emplace_back(k, v); });
    cache.set("a", 1);
    // Setting a key that exists swaps its value silently. The eviction of a further down reports
    // 10, not 1, so the callback sees the current value.
    cache.set("a", 10);
    cache.set("b", 2);
    cache.set("c", 3);
    cache.set("d", 4);
    cache.remove("b");
    cache.remove("never");
    EXPECT_TRUE(evicted.empty());
    cache.evictForTesting("c");
    cache.evictForTesting("never");
    EXPECT_EQ(evicted, (Evictions{{"c", 3}}));
    cache.evictAllForTesting();
    // The new entries follow the order of last use: a was last set before d, while b and c had
    // already left.
    EXPECT_EQ(evicted, (Evictions{{"c", 3}, {"a", 10}, {"d", 4}}));
    EXPECT_EQ(cache.count(), 0u);
    cache.set("e", 5);
    // Unlike evictAllForTesting, removeAll drops entries without telling the callback, so the list
    // still has three entries.
    cache.removeAll();
    EXPECT_FALSE(cache.get("e"));
    EXPECT_EQ(evicted.size(), 3u);
}

TEST(CacheTest, EvictionCallbackMayUseTheCache) {
    Cache<int, int> cache(2);
    std::vector<bool> stillThere;
    // The callback calls back into the cache, so set must not hold a non-recursive lock around it.
    // The entry must also be out of the cache by then: get(1) finds nothing, which gives the
    // single false. After 1 is evicted and 2 removed, only 3 remains.
    cache.onWillEvict([&](const int& k, const int&) {
        stillThere.push_back(cache.get(k).has_value());
        cache.remove(2);
    });
    cache.set(1, 1);
    cache.set(2, 2);
    cache.set(3, 3);  // evicts 1, whose callback removes 2
    EXPECT_EQ(stillThere, std::vector<bool>{false});
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.get(3), 3);
}

TEST(CacheTest, ConcurrentUseKeepsTheLimit) {
    Cache<int, std::shared_ptr<int>> cache(50);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread has its own key range, for example 30000 to 31999 for t = 3, so the
                // threads compete for space but never for a key. At i = 0 the remove below names t
                // * 10000 - 1, which is never set, so removing a missing key is exercised too.
                cache.set(t * 10000 + i, std::make_shared<int>(i));
                cache.get(t * 10000 + i / 2);
                if (i % 7 == 0) cache.remove(t * 10000 + i - 1);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Removals can leave fewer than 50 entries, so only the upper bound is certain.
    EXPECT_LE(cache.count(), 50u);
}

struct Item {
    virtual ~Item() = default;
    virtual std::string kind() const { return "item"; }
};
struct Contact : Item {
    std::string kind() const override { return "contact"; }
};

class ClassRegistryTest : public ::testing::Test {
  protected:
    ClassRegistry<Item> registry;
    void SetUp() override {
        registry.add<Item>("TQMItem");
        registry.add<Contact>("TQMContact", "TQMItem");
        // Ancestry comes from the base names given here, not from the C++ types: this name makes a
        // Contact as well, yet its chain runs TRSContact, TQMContact, TQMItem.
        registry.add<Contact>("TRSContact", "TQMContact");
        // These two name each other as base, so a walk up the chain must notice the cycle or it
        // would never end. Loop1 is also added before its base exists, which add has to accept.
        registry.add<Item>("Loop1", "Loop2");
        registry.add<Item>("Loop2", "Loop1");
    }
};

TEST_F(ClassRegistryTest, MakesRegisteredClassesOnly) {
    ASSERT_TRUE(registry.make("TQMContact"));
    EXPECT_EQ(registry.make("TQMContact")->kind(), "contact");
    // Both results live until the comparison is done, so two fresh objects must have different
    // addresses. A shared instance would compare equal.
    EXPECT_NE(registry.make("TQMContact"), registry.make("TQMContact"));
    EXPECT_EQ(registry.make("Unknown"), nullptr);
    // A null factory is not registered at all, so make never has an empty function to call for
    // this name.
    registry.add("Empty", nullptr);
    EXPECT_FALSE(registry.contains("Empty"));
}

TEST_F(ClassRegistryTest, DerivesFrom) {
    struct Case {
        const char* name;
        const char* base;
        bool expected;
    };
    // A registered name derives from itself, but an unregistered one derives from nothing, not
    // even itself. The Loop1 case must come back with false instead of circling.
    for (const auto& c : std::vector<Case>{{"TRSContact", "TQMItem", true},
                                           {"TRSContact", "TQMContact", true},
                                           {"TQMItem", "TQMItem", true},
                                           {"TQMItem", "TQMContact", false},
                                           {"Unknown", "Unknown", false},
                                           {"Loop1", "TQMItem", false}}) {
        EXPECT_EQ(registry.derivesFrom(c.name, c.base), c.expected) << c.name << " / " << c.base;
    }
}

TEST_F(ClassRegistryTest, LookupWithPrefixesTakesTheFirstRegisteredPrefix) {
    // Each prefix is put before the name and tried in list order. TQKContact and TQCContact are
    // not registered, so TQMContact wins here; with TRS listed first, the same name gives
    // TRSContact.
    EXPECT_EQ(registry.lookupWithPrefixes("Contact", {"TQK", "TQC", "TQM", "TRS"}), "TQMContact");
    EXPECT_EQ(registry.lookupWithPrefixes("Contact", {"TRS", "TQM"}), "TRSContact");
    EXPECT_EQ(registry.lookupWithPrefixes("Order", {"TQK", "TQM"}), std::nullopt);
    EXPECT_EQ(registry.lookupWithPrefixes("Contact", {}), std::nullopt);
}

TEST(FunctionRegistryTest, CallsByNameWithNoneOrOneArgument) {
    FunctionRegistry registry;
    registry.add("LeaderboardVisibilityRules", [] { return Value(true); });
    // The trailing colon is part of the name and goes with the one-argument form. The lookups
    // below therefore fail when the colon is added or left out.
    registry.add("queryFilterFunction:", [](const Value& v) { return Value(v.stringValue() + "!"); });
    registry.add("", [] { return Value(1); });

    EXPECT_TRUE(registry.implements("LeaderboardVisibilityRules"));
    EXPECT_FALSE(registry.implements("LeaderboardVisibilityRules:"));
    EXPECT_TRUE(registry.implements("queryFilterFunction:"));
    EXPECT_FALSE(registry.implements("queryFilterFunction"));
    EXPECT_FALSE(registry.implements(""));

    EXPECT_EQ(registry.call("LeaderboardVisibilityRules"), Value(true));
    EXPECT_EQ(registry.call("queryFilterFunction:", Value("x")), Value("x!"));
    // Calling a name that is not registered gives a nil Value instead of an error, with or without
    // an argument.
    EXPECT_TRUE(registry.call("queryFilterFunction").isNil());
    EXPECT_TRUE(registry.call("missing:", Value(1)).isNil());

    registry.add("LeaderboardVisibilityRules", [] { return Value(false); });  // the host replaces it
    EXPECT_EQ(registry.call("LeaderboardVisibilityRules"), Value(false));
}

TEST(RandomTest, SeededSequencesRepeatAndStayInRange) {
    Random a(42), b(42), c(43);
    std::vector<std::uint32_t> sa, sb, sc;
    for (int i = 0; i < 5; ++i) {
        sa.push_back(a.next());
        sb.push_back(b.next());
        sc.push_back(c.next());
    }
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, sc);
    // Seeding again restarts the sequence from its first number, whatever was drawn before.
    a.seed(42);
    EXPECT_EQ(a.next(), sa[0]);

    // Results lie below the bound, and a bound of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(a.uniform(0), 0u);
    EXPECT_EQ(a.uniform(1), 0u);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        auto r = a.uniform(6);
        ASSERT_LT(r, 6u);
        seen.insert(r);
    }
    // The seed is fixed, so the same 1000 draws come up on each run and a missing value cannot be
    // put down to chance.
    EXPECT_EQ(seen.size(), 6u);
    // Nearly half of all 32-bit values lie at or above this bound of 2^31 + 1, so a result that
    // was not brought into range would soon show up.
    for (int i = 0; i < 100; ++i) ASSERT_LT(a.uniform(0x80000001u), 0x80000001u);
}

TEST(ProcessTest, ExitGoesToTheInstalledHandler) {
    std::vector<int> codes;
    Process::setExitHandlerForTesting([&](int code) { codes.push_back(code); });
    // With a handler installed, exit returns to its caller, so the second call is reached and both
    // codes are recorded unchanged.
    Process::exit(1);
    Process::exit(-1);
    // The handler refers to the local codes, so it must be gone before this test returns.
    Process::setExitHandlerForTesting(nullptr);
    EXPECT_EQ(codes, (std::vector<int>{1, -1}));
}

TEST(ProcessTest, ExitWithoutAHandlerEndsTheProcess) {
    // This style runs the test binary again for the child instead of only forking, which matters
    // because a fork copies just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // queue threads may exist by now
    EXPECT_EXIT(Process::exit(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace fnd
