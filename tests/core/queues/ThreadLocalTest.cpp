/*
 * Checks a holder that gives each thread its own value. The first get on a thread runs the initial
 * value block and keeps the result in that thread's dictionary under the holder's name, and later
 * gets on the thread reuse it.
 */
#include "core/TQCThreadLocal.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Thread.h"

namespace tq {
namespace {

TEST(TQCThreadLocal, EachThreadRunsTheBlockOnceAndKeepsNullMarker) {
    std::atomic<int> calls{0};
    auto holder = TQCThreadLocal::threadLocalWithInitialValueBlock([&] {
        ++calls;
        return fnd::Value();  // nil
    });
    std::atomic<int> nullMarkers{0};
    std::vector<std::thread> threads;
    // Four threads with three reads each give 4 block runs and 12 null markers. The nil result is
    // kept as a marker, so it is not mistaken for a missing value and computed again.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                if (holder->get().isNull()) ++nullMarkers;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(nullMarkers.load(), 12);
}

TEST(TQCThreadLocal, ThreadsHaveTheirOwnValues) {
    std::atomic<int> next{0};
    auto holder = TQCThreadLocal::threadLocalWithInitialValueBlock([&] { return fnd::Value(++next); });
    fnd::Value a, b, a2;
    // Each thread is joined before the next step, so the plain variables need no lock. Three reads
    // on two threads run the block twice.
    std::thread([&] {
        a = holder->get();
        a2 = holder->get();
    }).join();
    std::thread([&] { b = holder->get(); }).join();
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    EXPECT_EQ(next.load(), 2);
}

TEST(TQCThreadLocal, NamesAreFreshUuidTexts) {
    auto a = TQCThreadLocal::threadLocalWithInitialValueBlock(nullptr);
    auto b = TQCThreadLocal::threadLocalWithInitialValueBlock(nullptr);
    // A UUID text has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(a->name().size(), 36u);
    EXPECT_NE(a->name(), b->name());
    EXPECT_TRUE(a->get().isNull());  // no block at all
    // The value is stored under the holder's name in the thread's dictionary.
    EXPECT_TRUE(fnd::Thread::current()->threadDictionary()[a->name()].isNull());
}

}  // namespace
}  // namespace tq
