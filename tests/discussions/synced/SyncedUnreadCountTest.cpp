// The unread badge over the discussions dataset after real syncs from the
// loopback server: what the first download counts, and how a message and a
// read report put on the server move the count after the next sync.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "discussions/NotificationCenterDiscussionExtensions.h"
#include "discussions/TQKDiscussions.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/TimeZone.h"
#include "foundation/testing/ScopedManualClock.h"
#include "navigation/TQKDiscussionCount.h"
#include "zelmore/sync/LoopbackFixture.h"
#include "store/TQMDataManager.h"

namespace {

using Extensions = tq::NotificationCenterDiscussionExtensions;

// 2026-12-13T00:00:00Z: the dataset's messages are a few days old.
constexpr double kNow = 1'797'120'000.0;

class SyncedUnreadCountTest : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "discussions"; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        Extensions::resetForTesting();
        tq::TQKDiscussions::install();
        ASSERT_NO_FATAL_FAILURE(firstSyncAsSharedStore());
    }
    void TearDown() override {
        if (auto count = tq::TQKDiscussionCount::shared()) {
            for (const auto& token : tokens) count->removeDiscussionObserver(token);
        }
        settle();
        Extensions::resetForTesting();
        LoopbackFixture::TearDown();
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            fnd::testing::waitUntilIdle(10);
            fnd::testing::drainMainQueue();
        }
    }
    // Puts an item on the server as another device would, then syncs it down.
    void putAndSync(const std::string& json) {
        ASSERT_TRUE(server->putItem("Acme", fnd::Json::parse(json))) << json;
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
        settle();
    }
    std::string processedNow() const {
        return R"("processedAt": ")" + fnd::Iso8601::format(fnd::Date(kNow), fnd::TimeZone::utc()) + R"(")";
    }

    fnd::testing::ScopedManualClock clock{fnd::Date(kNow)};
    std::vector<fnd::ObserverToken> tokens;
};

TEST_F(SyncedUnreadCountTest, AMessageAndItsReadReportFromTheServerMoveTheBadge) {
    // The synced rows the count reads: list values of the messages and the
    // enumeration element of the discussion type.
    EXPECT_EQ(countRows("select count(*) from Acme_chat_Message"), 3);
    EXPECT_EQ(countRows("select count(*) from Acme_chat_Discussion where discussionType = 'TagDiscussion'"),
              1);

    auto count = tq::TQKDiscussionCount::shared();
    ASSERT_NE(count, nullptr);
    std::vector<long> heard;
    bool offMain = false;
    tokens.push_back(count->addDiscussionObserver([&heard, &offMain](long n) {
        if (fnd::DispatchQueue::current() != fnd::DispatchQueue::main()) offMain = true;
        heard.push_back(n);
    }));
    settle();
    // A1 has marta's unread reply; alice's own first message there has a
    // read report; A2 has no messages; the tag discussion never counts.
    EXPECT_EQ(heard, std::vector<long>{1});

    ASSERT_NO_FATAL_FAILURE(putAndSync(
        R"({"headers": {"type": "Message", "clientId": "M9", )" + processedNow() +
        R"(}, "data": {"messageId": "m9", "author": "marta", "discussions": ["A2"], "message": "New"}})"));
    EXPECT_EQ(heard, (std::vector<long>{1, 2}));

    ASSERT_NO_FATAL_FAILURE(putAndSync(R"({"headers": {"type": "MessageReport", "clientId": "R9", )" +
                                       processedNow() +
                                       R"(}, "data": {"messageId": "m9", "userId": "alice"}})"));
    EXPECT_EQ(heard, (std::vector<long>{1, 2, 1}));
    EXPECT_FALSE(offMain);
}

}  // namespace
