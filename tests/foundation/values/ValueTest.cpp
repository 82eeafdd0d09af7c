#include <gtest/gtest.h>

#include <string>

#include "foundation/Value.h"

using fnd::Value;

TEST(Value, KindsStayApart) {
    EXPECT_TRUE(Value().isNil());
    EXPECT_TRUE(Value::null().isNull());
    EXPECT_FALSE(Value::null().isNil());
    EXPECT_TRUE(Value(true).isBoolean());
    EXPECT_TRUE(Value(1).isInt32());
    EXPECT_TRUE(Value(1LL).isInt64());
    EXPECT_TRUE(Value(0.5).isDouble());
}

TEST(Value, CopyOnWriteLeavesTheOriginal) {
    Value a;
    a.set("k", 1);
    Value b = a;
    b.set("k", 2);
    EXPECT_EQ(a["k"].intValue(), 1);
    EXPECT_EQ(b["k"].intValue(), 2);
}

// Dictionaries keep insertion order through replacement, erasure, growth and
// copies, and a copy never shares its entries with the original.
TEST(Dictionary, KeepsInsertionOrderThroughChanges) {
    auto keysOf = [](const fnd::Dictionary& d) {
        std::string keys;
        for (const auto& [k, v] : d) keys += k + ",";
        return keys;
    };
    fnd::Dictionary d;
    d["zeta"] = Value(1);
    d.insert({"alpha", Value(2)});
    d.insert_or_assign("mid", Value(3));
    EXPECT_EQ(keysOf(d), "zeta,alpha,mid,");

    // Replacing a value keeps its place; inserting an existing key changes nothing.
    d["zeta"] = Value("again");
    d.insert_or_assign("alpha", Value(20));
    EXPECT_FALSE(d.insert({"mid", Value(99)}).second);
    EXPECT_EQ(keysOf(d), "zeta,alpha,mid,");
    EXPECT_EQ(d["zeta"].string(), "again");
    EXPECT_EQ(d.at("alpha").intValue(), 20);
    EXPECT_EQ(d.at("mid").intValue(), 3);

    // Erasing keeps the order of the rest, and the erased key can come back at the end.
    EXPECT_EQ(d.erase("zeta"), 1u);
    EXPECT_EQ(d.erase("absent"), 0u);
    EXPECT_EQ(keysOf(d), "alpha,mid,");
    d["zeta"] = Value(5);
    EXPECT_EQ(keysOf(d), "alpha,mid,zeta,");
    EXPECT_EQ(d.find("zeta")->second.intValue(), 5);

    // Growing far past any first capacity keeps order and every lookup.
    std::string expected = keysOf(d);
    for (int i = 0; i < 200; ++i) {
        d["k" + std::to_string(i)] = Value(i);
        expected += "k" + std::to_string(i) + ",";
    }
    EXPECT_EQ(keysOf(d), expected);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(d.at("k" + std::to_string(i)).intValue(), i);
    for (int i = 0; i < 200; i += 2) d.erase("k" + std::to_string(i));
    for (int i = 1; i < 200; i += 2) ASSERT_EQ(d.at("k" + std::to_string(i)).intValue(), i);
    EXPECT_EQ(d.count("k0"), 0u);

    // Copies are independent, and equal whatever their order.
    fnd::Dictionary copy = d;
    copy["alpha"] = Value(-1);
    copy.erase("mid");
    EXPECT_EQ(d.at("alpha").intValue(), 20);
    EXPECT_EQ(d.at("mid").intValue(), 3);
    fnd::Dictionary a{{"x", Value(1)}, {"y", Value(2)}};
    fnd::Dictionary b{{"y", Value(2)}, {"x", Value(1)}};
    EXPECT_EQ(Value(a), Value(b));
    EXPECT_EQ(keysOf(b), "y,x,");

    // A moved-from dictionary is empty and usable again.
    fnd::Dictionary moved = std::move(copy);
    EXPECT_FALSE(moved.empty());
    copy.clear();
    copy["fresh"] = Value(1);
    EXPECT_EQ(keysOf(copy), "fresh,");
}
