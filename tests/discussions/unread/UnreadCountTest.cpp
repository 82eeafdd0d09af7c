// The unread count and the discussion change notification over a real store
// with the manual clock: which stored rows count, when handlers hear of it,
// and which LabeledDiscussion items each change posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "datamodel/TQMItemHeader.h"
#include "discussions/DiscussionStoreFixture.h"
#include "discussions/NotificationCenterDiscussionExtensions.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/ScopedManualClock.h"
#include "navigation/TQKDiscussionCount.h"

namespace {

using Extensions = tq::NotificationCenterDiscussionExtensions;

constexpr double kUnreadNow = 1'765'000'000.0;
constexpr double kDay = 86'400.0;

const char* kLabeledDiscussionComposite =
    R"({"type":"LabeledDiscussion","category":"composite","community":"north",
        "fields":[{"name":"discussionId","dataType":"string"},{"name":"topic","dataType":"string"}],
        "clientViewStatement":"select * from _chat_Discussion"})";

class UnreadCountTest : public discussionstest::DiscussionStoreFixture {
  protected:
    void SetUp() override {
        DiscussionStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        Extensions::resetForTesting();
        ASSERT_TRUE(store->loadDefinitionsFromDictionary(
            fnd::Value(fnd::Dictionary{{"LabeledDiscussion", fnd::Value(kLabeledDiscussionComposite)}}),
            "clientCompositeItems"));
        store->createViewsForClientCompositeItems();
        ASSERT_NE(store->itemSchemaByNameForItemType("LabeledDiscussion"), nullptr);
    }
    void TearDown() override {
        for (const auto& token : tokens) fnd::NotificationCenter::defaultCenter().removeObserver(token);
        DiscussionStoreFixture::TearDown();
        Extensions::resetForTesting();
    }

    // Saves an item as if received and announces it as the sync client
    // does; its processing date is set when given.
    std::shared_ptr<tq::TQMItem> receive(const std::string& type, const fnd::Dictionary& fields,
                                         std::optional<double> processedAt = std::nullopt) {
        auto item = store->itemInstanceForTypeName(type);
        if (!item) {
            ADD_FAILURE() << "no schema for " << type;
            return nullptr;
        }
        for (const auto& [name, value] : fields) item->setValueForKey(name, value);
        if (processedAt) item->header()->setValueForKey("processedAt", fnd::Value(fnd::Date(*processedAt)));
        EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(item)}));
        auto changes = tq::TQMChangeNotificationManager::sharedInstance();
        changes->itemChanged(item);
        changes->broadcast();
        return item;
    }
    void discussion(const std::string& id, const std::string& type) {
        auto item = store->itemInstanceForTypeName("Discussion");
        item->header()->setValueForKey("clientId", fnd::Value(id));
        item->setValueForKey("discussionId", fnd::Value(id));
        item->setValueForKey("discussionType", fnd::Value(type));
        item->setValueForKey("topic", fnd::Value("Topic " + id));
        EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(item)}));
    }
    std::shared_ptr<tq::TQMItem> message(const std::string& messageId, const std::vector<std::string>& discussions,
                                         double daysAgo) {
        fnd::Array list;
        for (const auto& d : discussions) list.push_back(fnd::Value(d));
        return receive("Message", {{"messageId", fnd::Value(messageId)}, {"discussions", fnd::Value(list)}},
                       kUnreadNow - daysAgo * kDay);
    }
    void report(const std::string& messageId, double daysAgo) {
        receive("MessageReport", {{"messageId", fnd::Value(messageId)}}, kUnreadNow - daysAgo * kDay);
    }

    // Registers a handler that records each count and whether it ran on main.
    std::vector<long>& countsHeard() {
        auto heard = std::make_shared<std::vector<long>>();
        heardLists.push_back(heard);
        tokens.push_back(Extensions::addDiscussionObserver([this, heard](long count) {
            if (fnd::DispatchQueue::current() != fnd::DispatchQueue::main()) offMain = true;
            heard->push_back(count);
        }));
        settle();
        return *heard;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(fnd::testing::waitUntilIdle());
            fnd::testing::drainMainQueue();
        }
    }

    fnd::testing::ScopedManualClock clock{fnd::Date(kUnreadNow)};
    std::vector<std::shared_ptr<std::vector<long>>> heardLists;
    std::vector<fnd::ObserverToken> tokens;
    bool offMain = false;
};

TEST_F(UnreadCountTest, AnEmptyStoreCountsZeroOnceOnTheMainQueue) {
    auto& heard = countsHeard();
    if (HasFatalFailure()) return;
    EXPECT_EQ(heard, std::vector<long>{0});
    message("m0", {"nowhere"}, 1);  // in no stored discussion: the count stays 0
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(heard, std::vector<long>{0});
    EXPECT_FALSE(offMain);
}

TEST_F(UnreadCountTest, RecentUnreportedMessagesOfItemDiscussionsCount) {
    // discussion, its type, its message's age in days, the age of a read
    // report for it (none when negative), whether the discussion counts
    struct Row {
        const char* id;
        const char* type;
        double messageAge;
        double reportAge;
        bool counts;
    };
    const std::vector<Row> rows = {
        {"d-recent", "ItemDiscussion", 49, -1, true},
        {"d-old", "ItemDiscussion", 51, -1, false},
        {"d-read", "ItemDiscussion", 49, 99, false},
        {"d-read-long-ago", "ItemDiscussion", 10, 101, true},
        {"d-tag", "TagDiscussion", 1, -1, false},
        {"d-personal", "PersonalDiscussion", 1, -1, false},
        {"d-untyped", "", 1, -1, true},
    };
    long expected = 0;
    for (const auto& row : rows) {
        discussion(row.id, row.type);
        message(std::string("m-") + row.id, {row.id}, row.messageAge);
        if (row.reportAge >= 0) report(std::string("m-") + row.id, row.reportAge);
        expected += row.counts ? 1 : 0;
    }
    // Both thresholds are compared with the stored seconds text.
    EXPECT_EQ(readOne("select typeof(h_processedAt) from north_chat_Message limit 1"), "text");
    EXPECT_EQ(readOne("select discussionType from north_chat_Discussion where discussionId = 'd-tag'"),
              "TagDiscussion");

    auto& heard = countsHeard();
    if (HasFatalFailure()) return;
    EXPECT_EQ(heard, std::vector<long>{expected});

    // A read report lowers the count. A handler registered later (a screen
    // set up again after a navigation reset) hears the current count at once,
    // though no count moved, and then both hear every change.
    report("m-d-recent", 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(heard, (std::vector<long>{expected, expected - 1}));
    auto& late = countsHeard();
    if (HasFatalFailure()) return;
    EXPECT_EQ(late, std::vector<long>{expected - 1});
    message("m-new", {"d-old"}, 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(heard, (std::vector<long>{expected, expected - 1, expected}));
    EXPECT_EQ(late, (std::vector<long>{expected - 1, expected}));
    // A change that leaves the count as it was is not delivered again.
    report("m-d-tag", 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(late.size(), 2u);
    EXPECT_FALSE(offMain);
}

TEST_F(UnreadCountTest, OnlyAMessagesDiscussionsListNamesTheDiscussionsItCountsFor) {
    // discussion, the lists of its one unread message, whether it counts
    struct Row {
        const char* id;
        std::vector<std::string> discussions;
        std::vector<std::string> watchers;
        bool counts;
    };
    const std::vector<Row> rows = {
        {"d-listed", {"d-listed"}, {}, true},
        {"d-watched", {"elsewhere"}, {"d-watched"}, false},
        {"d-both", {"d-both"}, {"d-both"}, true},
        {"d2", {"d22", "xd2y", "D2"}, {}, false},
    };
    long expected = 0;
    for (const auto& row : rows) {
        discussion(row.id, "ItemDiscussion");
        fnd::Array discussions, watchers;
        for (const auto& d : row.discussions) discussions.push_back(fnd::Value(d));
        for (const auto& w : row.watchers) watchers.push_back(fnd::Value(w));
        receive("Message",
                {{"messageId", fnd::Value(std::string("m-") + row.id)},
                 {"discussions", fnd::Value(discussions)},
                 {"watchers", fnd::Value(watchers)}},
                kUnreadNow - kDay);
        expected += row.counts ? 1 : 0;
    }
    // The store keeps both fields' values in its one list table.
    EXPECT_EQ(readOne("select count(*) from TQM_lists where listField = 'watchers' and listValue = 'd-watched'"),
              "1");
    auto& heard = countsHeard();
    if (HasFatalFailure()) return;
    EXPECT_EQ(heard, std::vector<long>{expected});
}

TEST_F(UnreadCountTest, TheThresholdsAreWrittenWithAPointInAnyLocale) {
    fnd::testing::LocalePin german{"de_DE"};
    const std::string sql = Extensions::unreadCountStatement(fnd::Date(1765000000.25));
    EXPECT_NE(sql.find("h_processedAt > 1756360000.25) AND h_processedAt > 1760680000.25)"), std::string::npos)
        << sql;
}

// Each notification's change set as sorted discussion ids, and its delete set.
struct PostedChange {
    std::vector<std::string> changed;
    std::vector<std::string> deleted;
    bool onMain = false;
};
std::vector<PostedChange> postedChanges(const fnd::testing::NotificationRecorder& recorder) {
    std::vector<PostedChange> out;
    for (const auto& record : recorder.records()) {
        PostedChange change;
        change.onMain = record.onMainThread;
        const auto& object = record.object.dictionary();
        for (const auto& [key, value] : object.at("changeSet").dictionary())
            change.changed.push_back(value.objectAs<tq::TQMItem>()->valueForKey("discussionId").stringValue());
        std::sort(change.changed.begin(), change.changed.end());
        for (const auto& id : object.at("deleteSet").array()) change.deleted.push_back(id.stringValue());
        out.push_back(change);
    }
    return out;
}

TEST_F(UnreadCountTest, MessageReportAndDiscussionChangesPostTheirLabeledDiscussions) {
    for (const char* id : {"d1", "d2", "d3", "d4"}) discussion(id, "ItemDiscussion");
    message("m1", {"d1", "d3"}, 1);
    ASSERT_NO_FATAL_FAILURE(settle());
    fnd::testing::NotificationRecorder recorder(Extensions::kDiscussionMessageModifiedNotification);
    Extensions::beginFiringLabeledDiscussionNotifications();

    message("m2", {"d1", "d2"}, 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    report("m1", 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    receive("Message", {{"messageId", fnd::Value("m3")}}, kUnreadNow);  // no "discussions"
    ASSERT_NO_FATAL_FAILURE(settle());
    auto d4 = store->itemOfType("Discussion", "d4");
    ASSERT_NE(d4, nullptr);
    ASSERT_TRUE(store->transactDeleteWithItem(d4));
    ASSERT_NO_FATAL_FAILURE(settle());

    const auto posted = postedChanges(recorder);
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].changed, (std::vector<std::string>{"d1", "d2"}));
    EXPECT_TRUE(posted[0].deleted.empty());
    EXPECT_EQ(posted[1].changed, (std::vector<std::string>{"d1", "d3"}));
    EXPECT_TRUE(posted[2].changed.empty());
    EXPECT_TRUE(posted[3].changed.empty());
    EXPECT_EQ(posted[3].deleted, std::vector<std::string>{"d4"});
    for (const auto& p : posted) EXPECT_TRUE(p.onMain);

    // The menu bar registers at every login: after five, a change is still
    // announced once.
    for (int login = 0; login < 5; ++login) Extensions::beginFiringLabeledDiscussionNotifications();
    recorder.clear();
    message("m4", {"d2"}, 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(UnreadCountTest, HostileIdsFetchExactlyTheirDiscussions) {
    const std::vector<std::string> ids = {"it's", "say \"hi\"", "discussionId", "plain"};
    for (const auto& id : ids) discussion(id, "ItemDiscussion");
    message("m'1\"", {"plain"}, 1);
    ASSERT_NO_FATAL_FAILURE(settle());
    fnd::testing::NotificationRecorder recorder(Extensions::kDiscussionMessageModifiedNotification);
    Extensions::beginFiringLabeledDiscussionNotifications();

    message("m2", {"it's", "say \"hi\"", "discussionId"}, 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    report("m'1\"", 0);
    ASSERT_NO_FATAL_FAILURE(settle());

    const auto posted = postedChanges(recorder);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].changed, (std::vector<std::string>{"discussionId", "it's", "say \"hi\""}));
    EXPECT_EQ(posted[1].changed, std::vector<std::string>{"plain"});
}

TEST_F(UnreadCountTest, TheLibraryStartAnswersTheNavigationBadgeSeam) {
    auto count = tq::TQKDiscussionCount::shared();
    ASSERT_NE(count, nullptr);
    std::vector<long> heard;
    auto token = count->addDiscussionObserver([&heard](long n) { heard.push_back(n); });
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(heard, std::vector<long>{0});
    count->removeDiscussionObserver(token);
    discussion("d1", "ItemDiscussion");
    message("m1", {"d1"}, 0);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(heard, std::vector<long>{0});
}

}  // namespace
