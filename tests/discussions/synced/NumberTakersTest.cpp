// Every place that takes a sequence number, beside another on a second
// thread: message ids, form transaction ids and new items' generated fields
// share their sequences with the takers of other threads, and no number is
// handed out twice, nor again by the next take.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datamodel/TQMItem.h"
#include "discussions/TQKDiscussionViewController.h"
#include "forms/FormSupport.h"
#include "store/TQMDataManager.h"
#include "zelmore/SequenceEntry.h"
#include "zelmore/SequenceManager.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace {

using Taker = std::function<std::string()>;

// A number in base 36, or none for the identifier a taker answers while no
// block is at hand.
std::optional<std::int64_t> numberOf(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    return std::stoll(text, nullptr, 36);
}

class NumberTakersTest : public logintest::SyncedDeviceFixture {};

TEST_F(NumberTakersTest, TwoThreadsNeverReceiveTheSameNumber) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    const Taker newItem = [] {
        auto item = tq::TQMDataManager::sharedInstance()->itemInstanceForTypeName("Order");
        return item ? item->valueForKey("orderNo").stringValue() : std::string();
    };
    struct Row {
        const char* sequence;
        const char* name;
        Taker first, second;
    };
    const Row rows[] = {
        {"primaryKey", "message ids beside new items' numbers", tq::TQKDiscussionViewController::newMessageId,
         [] { return tq::SequenceManager::nextValueBase36String("primaryKey"); }},
        {"primaryKey", "message ids beside generated fields", tq::TQKDiscussionViewController::newMessageId, newItem},
        {"transactionId", "form transaction ids beside the sequence", tq::FormSupport::nextTransactionId,
         [] { return tq::SequenceManager::nextValueBase36String("transactionId"); }},
    };
    constexpr std::size_t kEach = 150;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tq::SequenceManager::initSequence(row.sequence);
        ASSERT_TRUE(waitFor([&] { return tq::SequenceEntry::persistedEntryNamed(row.sequence).sequenceStart != 0; }));
        std::vector<std::int64_t> numbers[2];
        // A bound only a failure reaches: a server that stops handing out
        // blocks ends the takers with fewer numbers, which the count shows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto take = [&deadline](const Taker& taker, std::vector<std::int64_t>& mine) {
            while (mine.size() < kEach && std::chrono::steady_clock::now() < deadline) {
                if (auto n = numberOf(taker()))
                    mine.push_back(*n);
                else
                    std::this_thread::yield();  // a block is on its way
            }
        };
        std::thread other(take, std::cref(row.second), std::ref(numbers[1]));
        take(row.first, numbers[0]);
        other.join();
        std::set<std::int64_t> all(numbers[0].begin(), numbers[0].end());
        all.insert(numbers[1].begin(), numbers[1].end());
        EXPECT_EQ(numbers[0].size(), kEach);
        EXPECT_EQ(numbers[1].size(), kEach);
        EXPECT_EQ(all.size(), 2 * kEach);
        // The next take, as after a restart, reads the position written.
        std::optional<std::int64_t> next;
        ASSERT_TRUE(waitFor([&] { return (next = numberOf(row.first())).has_value(); }));
        EXPECT_GT(*next, *all.rbegin());
    }
}

}  // namespace
