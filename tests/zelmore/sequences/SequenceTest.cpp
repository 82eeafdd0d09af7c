// Number sequences against the loopback server: blocks arrive through the
// authorised request, new items take their "generate" fields from
// "primaryKey", and no number is ever handed out twice.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "foundation/UserDefaults.h"
#include "foundation/Uuid.h"
#include "zelmore/SequenceEntry.h"
#include "zelmore/SequenceManager.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using tq::SequenceEntry;
using tq::SequenceManager;

TEST(SequenceNumbers, Base36UsesDigitsThenCapitalsWithoutLeadingZeros) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"}, {35, "Z"}, {36, "10"}, {1000, "RS"}, {1295, "ZZ"}, {46655, "ZZZ"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(SequenceManager::base36(value), text) << value;
}

TEST(SequenceNumbers, BlocksThatOverlapOrAreNoBlocksAreRefused) {
    SequenceEntry entry(fnd::Dictionary{{"sequenceName", fnd::Value("s")}});
    EXPECT_TRUE(entry.mergeBlock(1, 250, true));
    EXPECT_EQ(entry.sequenceNext, 1);
    EXPECT_FALSE(entry.mergeBlock(200, 449, false)) << "overlaps the current block";
    EXPECT_FALSE(entry.mergeBlock(0, 10, false));
    EXPECT_FALSE(entry.mergeBlock(600, 500, false));
    EXPECT_TRUE(entry.mergeBlock(251, 500, true)) << "a late first block is held";
    EXPECT_EQ(entry.sequenceStart, 1);
    EXPECT_EQ(entry.nextStart, 251);
    EXPECT_FALSE(entry.mergeBlock(501, 750, false)) << "a block is held already";
    EXPECT_FALSE(entry.mergeBlock(300, 320, false)) << "overlaps the held block";
}

TEST(SequenceNumbers, AnEntryReadWithoutMembersIsNamedSequenceAndHasNoPendingRequest) {
    SequenceEntry entry(fnd::Dictionary{{"sequenceStart", fnd::Value("12")}});
    EXPECT_EQ(entry.sequenceName, "sequence");
    EXPECT_EQ(entry.sequenceStart, 0);
    EXPECT_FALSE(entry.nextRequested);
}

class SequenceTest : public SyncedDeviceFixture {
  protected:
    std::size_t blockRequests() { return countRequests("/tz/api/sequence/next"); }
    SequenceEntry persisted(const std::string& name) { return SequenceEntry::persistedEntryNamed(name); }
    bool waitForBlock(const std::string& name) {
        return waitFor([&] { return persisted(name).sequenceStart != 0; });
    }
    std::string newOrderNumber() {
        auto item = tq::TQMDataManager::sharedInstance()->itemInstanceForTypeName("Order");
        return item ? item->valueForKey("orderNo").stringValue() : std::string();
    }
};

TEST_F(SequenceTest, NewItemsNumberFromPrimaryKeyOnceABlockHasArrived) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    const std::string first = newOrderNumber();
    EXPECT_EQ(first.size(), fnd::Uuid::make().size()) << "no block yet: a UUID, " << first;
    ASSERT_TRUE(waitForBlock("primaryKey"));
    EXPECT_EQ(newOrderNumber(), "RS") << "1000 in base 36";
    const auto request = lastRequest("/tz/api/sequence/next");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->query, "sequenceName=primaryKey&size=250");
    EXPECT_EQ(request->header("Authorization").rfind("Bearer session#", 0), 0u);

    // The following block is asked for once, with the 125th number, and
    // taken into use when the current one runs out.
    const std::size_t before = blockRequests();
    std::vector<std::int64_t> taken;
    for (int i = 0; i < 123; ++i) taken.push_back(std::stoll(*SequenceManager::nextValueBase10String("primaryKey")));
    EXPECT_EQ(taken.back(), 1123);
    EXPECT_EQ(blockRequests(), before);
    taken.push_back(std::stoll(*SequenceManager::nextValueBase10String("primaryKey")));
    ASSERT_TRUE(waitFor([&] { return persisted("primaryKey").nextStart == 1250; }));
    EXPECT_EQ(blockRequests(), before + 1);
    for (int i = 0; i < 125; ++i) taken.push_back(std::stoll(*SequenceManager::nextValueBase10String("primaryKey")));
    EXPECT_EQ(taken.back(), 1249);
    EXPECT_EQ(*SequenceManager::nextValueBase10String("primaryKey"), "1250");
    EXPECT_EQ(persisted("primaryKey").nextStart, 0);
    EXPECT_EQ(blockRequests(), before + 1);

    // A restart reads the defaults file again and numbering goes on.
    fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
    EXPECT_EQ(*SequenceManager::nextValueBase10String("primaryKey"), "1251");
}

TEST_F(SequenceTest, RepliesThatAreNotBlocksChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    for (auto script : {syncserver::SequenceScript::OmitEnd, syncserver::SequenceScript::StringNumbers,
                        syncserver::SequenceScript::HugeNumbers}) {
        server->setSequenceScript(script);
        const std::size_t before = blockRequests();
        EXPECT_FALSE(SequenceManager::nextValueBase10String("transactionId"));
        ASSERT_TRUE(waitFor([&] { return answeredRequest("/tz/api/sequence/next") && blockRequests() > before; }));
        fnd::testing::waitUntilIdle(10);
        EXPECT_EQ(persisted("transactionId").sequenceStart, 0);
    }
    server->setSequenceScript(syncserver::SequenceScript::Normal);
    SequenceManager::initSequence("transactionId");
    ASSERT_TRUE(waitForBlock("transactionId"));
    EXPECT_EQ(*SequenceManager::nextValueBase10String("transactionId"), std::to_string(persisted("transactionId").sequenceStart));
}

TEST_F(SequenceTest, EightThreadsNeverReceiveTheSameNumber) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    syncserver::FaultRule slow;
    slow.path = "/tz/api/sequence/next";
    slow.action = syncserver::FaultAction::Delay;
    slow.delayMs = 20;
    slow.times = -1;
    server->addFault(slow);

    std::vector<std::vector<std::int64_t>> numbers(8);
    std::vector<std::thread> workers;
    // A bound only a failure reaches: a server that stops handing out
    // blocks ends the workers with fewer numbers, which the count shows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (auto& mine : numbers) {
        workers.emplace_back([&mine, deadline] {
            while (mine.size() < 400 && std::chrono::steady_clock::now() < deadline) {
                if (auto n = SequenceManager::nextValueBase10String("primaryKey"))
                    mine.push_back(std::stoll(*n));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // waiting for a block
            }
        });
    }
    for (auto& w : workers) w.join();
    std::set<std::int64_t> all;
    for (const auto& mine : numbers) all.insert(mine.begin(), mine.end());
    EXPECT_EQ(all.size(), 3200u);
    EXPECT_GE(*all.begin(), 1000);
    // Every number lies in a block the server handed out: below the end of
    // the last block allocated.
    const auto requests = blockRequests();
    EXPECT_LE(*all.rbegin(), 1000 + static_cast<std::int64_t>(requests) * 250 - 1);
}

// alice works in Acme and desk in Beta, one after the other on one device.
// The server numbers each community on its own, both from 1000.
class SequenceTwoCommunitiesTest : public SequenceTest {
  protected:
    std::string datasetFolder() override { return acmeAndBetaDataset(); }
    std::int64_t nextNumber() {
        const auto n = SequenceManager::nextValueBase10String("primaryKey");
        return n ? std::stoll(*n) : -1;
    }
};

TEST_F(SequenceTwoCommunitiesTest, ABlockIsHandedOutOnlyUnderTheCommunityThatGaveIt) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    SequenceManager::initSequence("primaryKey");
    ASSERT_TRUE(waitForBlock("primaryKey"));
    EXPECT_EQ(persisted("primaryKey").community, "Acme");
    // alice takes numbers until the following block is asked for; it is
    // held at the server, handed out (1250-1499) but not yet answered.
    syncserver::FaultRule stall;
    stall.path = "/tz/api/sequence/next";
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    const std::size_t asked = blockRequests();
    for (std::int64_t expected = 1000; expected <= 1124; ++expected) ASSERT_EQ(nextNumber(), expected);
    ASSERT_TRUE(waitFor([&] { return blockRequests() == asked + 1; }));

    // desk, in Beta, gets Beta's own first block, never what is left of Acme's.
    ASSERT_NO_FATAL_FAILURE(logoutAndLogIn("desk", "desk-pw"));
    ASSERT_EQ(controller().communityName(), std::optional<std::string>("Beta"));
    SequenceManager::initSequence("primaryKey");
    ASSERT_TRUE(waitFor([&] { return persisted("primaryKey").sequenceStart != 0; }));
    EXPECT_EQ(persisted("primaryKey").community, "Beta");
    EXPECT_EQ(nextNumber(), 1000) << "Beta's first block";

    // Acme's late block does not land in Beta's entry.
    server->releaseStalls();
    ASSERT_TRUE(waitFor([&] {
        std::size_t n = 0;
        for (const auto& record : server->requests())
            if (record.path == "/tz/api/sequence/next" && n++ == asked) return record.status == 200;
        return false;
    }));
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(persisted("primaryKey").nextStart, 0);
    for (std::int64_t expected = 1001; expected <= 1249; ++expected) ASSERT_EQ(nextNumber(), expected);
    // Past Beta's first block: its second, asked for under Beta.
    ASSERT_TRUE(waitFor([&] { return persisted("primaryKey").nextStart != 0; }));
    EXPECT_EQ(nextNumber(), 1250);
    EXPECT_EQ(persisted("primaryKey").community, "Beta");
}

// Blocks the server may give at the edges: one of a single number, and one
// ending at the last number of the int64 range. Each hands out all of its
// numbers, none past the range, and then the next block is asked for and
// used (also after a restart).
TEST_F(SequenceTest, ABlockAtTheEdgesHandsOutAllItsNumbersAndThenTheNextBlock) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    struct Case {
        const char* name;
        const char* reply;
        std::vector<std::string> numbers;  // the block's, in order
    };
    const Case cases[] = {
        {"single", R"({"sequenceStart": 7000, "sequenceEnd": 7000})", {"7000"}},
        {"rangeEnd", R"({"sequenceStart": 9223372036854775806, "sequenceEnd": 9223372036854775807})",
         {"9223372036854775806", "9223372036854775807"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        syncserver::FaultRule edge;
        edge.path = "/tz/api/sequence/next";
        edge.action = syncserver::FaultAction::Status;
        edge.status = 200;
        edge.body = c.reply;
        server->addFault(edge);
        SequenceManager::initSequence(c.name);
        ASSERT_TRUE(waitForBlock(c.name));
        for (const auto& number : c.numbers) EXPECT_EQ(SequenceManager::nextValueBase10String(c.name), number);
        // Used up: the next block is asked for (the server's own numbering
        // of the name) and handed out, also after a restart.
        ASSERT_TRUE(waitFor([&] { return persisted(c.name).nextStart != 0; }));
        const std::int64_t next = persisted(c.name).nextStart;
        fnd::testing::waitUntilIdle(10);  // the reply's handler has written the file
        fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
        EXPECT_EQ(SequenceManager::nextValueBase10String(c.name), std::to_string(next));
        EXPECT_EQ(SequenceManager::nextValueBase10String(c.name), std::to_string(next + 1));
    }
}

// The settings file put back to an older copy before a start (a restored
// backup, a second device set up from the first's) holds a position behind
// numbers already handed out: none of them is handed out again.
TEST_F(SequenceTest, ASettingsFileGoneBackToAnOlderCopyHandsOutNoNumberAgain) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    SequenceManager::initSequence("transactionId");
    ASSERT_TRUE(waitForBlock("transactionId"));
    fnd::testing::waitUntilIdle(10);
    const auto file = dir / "prefs.defaults";
    std::set<std::string> handedOut;
    for (int i = 0; i < 5; ++i) handedOut.insert(*SequenceManager::nextValueBase10String("transactionId"));
    const auto backup = dir / "prefs.backup";
    std::filesystem::copy_file(file, backup);
    for (int i = 0; i < 10; ++i) handedOut.insert(*SequenceManager::nextValueBase10String("transactionId"));
    ASSERT_EQ(handedOut.size(), 15u);

    // The next start reads the older copy.
    std::filesystem::copy_file(backup, file, std::filesystem::copy_options::overwrite_existing);
    SequenceEntry::beginNewStartForTesting();
    fnd::UserDefaults::resetForTesting(file.string());
    std::vector<std::string> after;
    if (auto number = SequenceManager::nextValueBase10String("transactionId")) after.push_back(*number);
    ASSERT_TRUE(waitFor([&] { return persisted("transactionId").sequenceStart != 0; }));
    fnd::testing::waitUntilIdle(10);
    for (int i = 0; i < 15; ++i)
        if (auto number = SequenceManager::nextValueBase10String("transactionId")) after.push_back(*number);
    ASSERT_FALSE(after.empty());
    for (const auto& number : after) EXPECT_EQ(handedOut.count(number), 0u) << number << " handed out twice";
}

// A restart without the server (offline) goes on numbering
// from the block the last start left: the first new order takes the next
// number, not a UUID, each restart again, and nothing is handed out twice.
TEST_F(SequenceTest, ARestartWithoutTheServerGoesOnNumberingFromItsBlock) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    SequenceManager::initSequence("primaryKey");
    ASSERT_TRUE(waitForBlock("primaryKey"));
    fnd::testing::waitUntilIdle(10);
    std::set<std::string> handedOut;
    for (int i = 0; i < 5; ++i) handedOut.insert(*SequenceManager::nextValueBase10String("primaryKey"));
    ASSERT_EQ(*handedOut.rbegin(), "1004");

    const char* expected[][2] = {{"RX", "1006"}, {"RZ", "1008"}};  // 1005 and 1007 in base 36
    for (const auto& [order, number] : expected) {
        // A new process over the same files, started as a host starts it,
        // its start a new one, with the server out of reach.
        ASSERT_NO_FATAL_FAILURE(startAsAHostDoes({}, [&] {
            server->stop();
            SequenceEntry::beginNewStartForTesting();
            fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
        }));
        EXPECT_EQ(newOrderNumber(), order);
        const auto next = SequenceManager::nextValueBase10String("primaryKey");
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, number);
        EXPECT_TRUE(handedOut.insert(*next).second) << *next << " handed out twice";
    }
}

// An entry from before owners were recorded could be anyone's: its block is
// not handed out.
TEST_F(SequenceTest, AnEntryWithoutAnOwnerIsDropped) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_TRUE(fnd::UserDefaults::standard().setObject(
        SequenceEntry::defaultsKey("primaryKey"),
        fnd::Value(fnd::Dictionary{{"sequenceName", fnd::Value("primaryKey")},
                                   {"sequenceStart", fnd::Value::int64(7000)},
                                   {"sequenceEnd", fnd::Value::int64(7249)},
                                   {"sequenceNext", fnd::Value::int64(7001)}})));
    EXPECT_FALSE(SequenceManager::nextValueBase10String("primaryKey"));
    ASSERT_TRUE(waitForBlock("primaryKey"));
    EXPECT_EQ(persisted("primaryKey").community, "Acme");
    EXPECT_EQ(*SequenceManager::nextValueBase10String("primaryKey"), "1000");
}

}  // namespace
}  // namespace logintest
