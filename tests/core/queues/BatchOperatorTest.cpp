/*
 * Checks batching: an operator gathers objects until a count or weight limit is reached, then
 * hands the batch to its handler on a dispatch queue, and a collection routes objects to operators
 * by name. Handlers run on a serial queue, so the tests submit an empty block with sync as a
 * barrier: when it returns, the batches handed on before it have been handled. Pending figures
 * shrink when a batch leaves, while the running totals stay until they are reset.
 */
#include "core/BatchOperatorCollection.h"

#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tq {
namespace {

// Records each batch per operator name; the serial queue orders them.
struct Received {
    // Guards batches, which handlers fill from the queue while the test reads them from its own
    // thread.
    std::mutex mutex;
    std::vector<std::pair<std::string, fnd::Array>> batches;
    // The handler captures this, so the record must outlive every block still queued. The tests
    // drain the queue before the record goes out of scope.
    TQCBatchOperator::Handler handler(const std::string& name) {
        return [this, name](const fnd::Array& b) {
            std::lock_guard lock(mutex);
            batches.emplace_back(name, b);
        };
    }
    // Copies the matching batches in arrival order under the lock, so the caller can compare them
    // without holding it.
    std::vector<fnd::Array> of(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<fnd::Array> out;
        for (auto& [n, b] : batches) {
            if (n == name) out.push_back(b);
        }
        return out;
    }
};

fnd::Array ints(std::initializer_list<int> xs) {
    fnd::Array a;
    for (int x : xs) a.push_back(fnd::Value(x));
    return a;
}

TEST(TQCBatchOperator, CountLimitHandsOnAndTheRestWaits) {
    auto queue = fnd::DispatchQueue::serial("test.batches");
    Received got;
    auto op = std::make_shared<TQCBatchOperator>(3, 1000, queue, got.handler("x"));
    // The third object reaches the limit of 3, so 1 to 3 leave as a batch while 4 and 5 stay
    // pending.
    for (int i = 1; i <= 5; ++i) op->addObject(fnd::Value(i));
    queue->sync([] {});
    EXPECT_EQ(got.of("x"), std::vector<fnd::Array>{ints({1, 2, 3})});
    EXPECT_EQ(op->currentBatch(), fnd::Value(ints({4, 5})));
    EXPECT_EQ(op->count(), 2);

    // Hands on 4 and 5 although they are below the limit. The second call must not produce an
    // empty third batch.
    op->handleCurrent();
    op->handleCurrent();  // nothing pending: nothing scheduled
    queue->sync([] {});
    EXPECT_EQ(got.of("x"), (std::vector<fnd::Array>{ints({1, 2, 3}), ints({4, 5})}));
    EXPECT_TRUE(op->currentBatch().isNil());
    EXPECT_EQ(op->count(), 0);
    EXPECT_EQ(op->totalCount(), 5);  // handing on leaves the totals alone
}

TEST(TQCBatchOperator, ResetTotalsStartsFromThePendingBatch) {
    auto queue = fnd::DispatchQueue::serial("test.totals");
    auto op = std::make_shared<TQCBatchOperator>(3, 1000, queue, [](const fnd::Array&) {});
    // Each object counts 1 and weighs 7. Two full batches of three leave, so nothing is pending
    // and the totals are 6 and 6 * 7 = 42.
    for (int i = 0; i < 6; ++i) op->addObject(fnd::Value(i), 1, 7);
    EXPECT_EQ(op->totalCount(), 6);
    EXPECT_EQ(op->totalWeight(), 42);
    op->resetTotals();
    EXPECT_EQ(op->totalCount(), 0);
    op->addObject(fnd::Value(1));
    op->addObject(fnd::Value(2));
    // Two objects are pending here, each with the default count and weight of 1, so the totals
    // restart at 2 and 2 and not at zero.
    op->resetTotals();
    EXPECT_EQ(op->totalCount(), 2);
    EXPECT_EQ(op->totalWeight(), 2);
    queue->sync([] {});
}

TEST(TQCBatchOperator, TotalsSaturateAt32Bits) {
    auto queue = fnd::DispatchQueue::serial("test.saturate");
    const auto max = std::numeric_limits<std::int32_t>::max();
    auto op = std::make_shared<TQCBatchOperator>(max, max, queue, [](const fnd::Array&) {});
    // One below the limit, so the object stays pending. Adding 5 would make max + 4, which a
    // 32-bit integer cannot hold, so the totals stop at max.
    op->addObject(fnd::Value(1), max - 1, max - 1);
    op->addObject(fnd::Value(2), 5, 5);  // hands on: the pending count passed the limit
    EXPECT_EQ(op->totalCount(), max);
    EXPECT_EQ(op->totalWeight(), max);
    queue->sync([] {});
}

TEST(BatchOperatorCollection, SharedSerialQueueKeepsInputOrder) {
    auto queue = fnd::DispatchQueue::serial("test.collection");
    Received got;
    BatchOperatorCollection collection;
    auto items = collection.addOperator("items", 4, queue, got.handler("items"));
    auto schemas = collection.addOperator("schemas", 2, queue, got.handler("schemas"));
    // The weight limit follows from the count limit at 50 per object: 4 * 50 = 200 and 2 * 50 =
    // 100.
    EXPECT_EQ(items->batchWeight(), 200);
    EXPECT_EQ(schemas->batchWeight(), 100);

    collection.add("items", fnd::Value(1));
    collection.add("schemas", fnd::Value("s1"));
    collection.add("items", fnd::Value(2));
    // Only three objects are pending, below the count limit of 4, but their weight is 1 + 1 + 200
    // = 202, over 200. All three therefore leave in one batch.
    collection.add("items", fnd::Value(3), 1, 200);  // heavy: handed on at once with what is pending
    collection.add("nobody", fnd::Value(99));        // no operator: nothing happens
    collection.add("nobody", fnd::Value(99), 1, 1);
    queue->sync([] {});
    EXPECT_EQ(got.of("items"), std::vector<fnd::Array>{ints({1, 2, 3})});

    // Object 7 is the fourth one pending, so 4 to 7 leave and 8 stays behind.
    for (int i = 4; i <= 8; ++i) collection.add("items", fnd::Value(i));
    // s1 is still pending from above, so s2 completes that batch and s3 starts the next.
    collection.add("schemas", fnd::Value("s2"));
    collection.add("schemas", fnd::Value("s3"));
    EXPECT_EQ(items->count(), 1);
    // Must come before the flush below: with 8 still pending the total restarts at 1, and handing
    // the object on does not change it.
    items->resetTotals();
    collection.forEach([](const std::string&, const std::shared_ptr<TQCBatchOperator>& op) { op->handleCurrent(); });
    queue->sync([] {});

    // Joins the batches 1-3, 4-7 and 8 to show that no object is lost, repeated or moved, however
    // the batches were cut.
    fnd::Array all;
    for (const auto& b : got.of("items")) all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(all, ints({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(got.of("items").size(), 3u);
    EXPECT_EQ(got.of("schemas"), (std::vector<fnd::Array>{fnd::Array{fnd::Value("s1"), fnd::Value("s2")},
                                                          fnd::Array{fnd::Value("s3")}}));
    EXPECT_EQ(items->totalCount(), 1);  // restarted at the one pending object
}

TEST(BatchOperatorCollection, ReplacingAndLargeCounts) {
    auto queue = fnd::DispatchQueue::serial("test.replace");
    BatchOperatorCollection collection;
    auto first = collection.addOperator("a", 10, queue, nullptr);
    EXPECT_EQ(first->batchWeight(), 500);
    // 100,000,000 * 50 is 5,000,000,000, above the 32-bit maximum of 2,147,483,647.
    auto second = collection.addOperator("a", 100000000, queue, nullptr);
    EXPECT_EQ(second->batchWeight(), std::numeric_limits<std::int32_t>::max());  // capped, no overflow
    int seen = 0;
    // Adding under a name already in use replaces the operator, so the walk meets the second one
    // and no trace of the first.
    collection.forEach([&](const std::string& name, const std::shared_ptr<TQCBatchOperator>& op) {
        ++seen;
        EXPECT_EQ(name, "a");
        EXPECT_EQ(op, second);
    });
    EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace tq
