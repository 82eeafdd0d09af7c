#include <gtest/gtest.h>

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
