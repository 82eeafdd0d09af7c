/*
 * Checks what a plain object answers when no subclass overrides anything: equality and hash by
 * address, a description with that address, and nil for any key.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace {

TEST(Object, DefaultsAreIdentityAndNil) {
    auto a = std::make_shared<fnd::Object>(), b = std::make_shared<fnd::Object>();
    EXPECT_TRUE(a->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), reinterpret_cast<std::size_t>(a.get()));
    char expected[64];
    std::snprintf(expected, sizeof expected, "<Object: %p>", static_cast<const void*>(a.get()));
    EXPECT_EQ(a->description(), expected);
    EXPECT_TRUE(a->valueForKey("anything").isNil());
    a->setValueForKey("anything", 1);  // ignored
    EXPECT_TRUE(a->valueForKey("anything").isNil());
    // A boxed object passes the description through unchanged, without quotes or a wrapper.
    EXPECT_EQ(fnd::Value(a).description(), expected);
}

}  // namespace
