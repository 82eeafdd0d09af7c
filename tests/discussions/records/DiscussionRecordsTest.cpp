// The discussion records over a real store: which discussion an item opens
// (found, created and saved, or none), users and display rules, and the
// values a new message is filled with.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/TQMItemHeader.h"
#include "discussions/DiscussionStoreFixture.h"
#include "discussions/TQKDiscussionViewController.h"
#include "store/FullStore.h"
#include "store/StoreTestSupport.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQMFilter.h"
#include "zelmore/SequenceEntry.h"
#include "zelmore/TZCDisasterServerDefinition.h"
#include "zelmore/TZCSyncController.h"

namespace {

using Screen = tq::TQKDiscussionViewController;

// SetUp registers these two types on top of the base fixture's, since the tests save a
// TextSearchTag and read a Function item's fields.
const char* kTextSearchTagSchema = R"({"type":"TextSearchTag","category":"main","community":"north",
  "fields":[{"name":"tag","dataType":"string"}]})";
const char* kFunctionSchema = R"({"type":"Function","category":"main","community":"north",
  "fields":[{"name":"itemType","dataType":"string"},{"name":"function","dataType":"string"},
            {"name":"functionType","dataType":"string"}]})";

// Gives each test two accounts with server ids, a display rule that shows an account by its name,
// and a screen opened on the first account.
class DiscussionRecordsTest : public discussionstest::DiscussionStoreFixture {
  protected:
    void SetUp() override {
        DiscussionStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(storetest::registerSchemas(*store, {kTextSearchTagSchema, kFunctionSchema}));
        // The server id 00417 and the number ACC-1 differ, so the tests can tell which of them a
        // discussion takes.
        account = received("Account", "00417", {{"accountNo", fnd::Value("ACC-1")}, {"name", fnd::Value("Fjord Foods")}});
        received("Account", "00418", {{"accountNo", fnd::Value("ACC-2")}, {"name", fnd::Value("Nordic Nuts")}});
        saveItem("DiscussionConfig",
                 {{"itemType", fnd::Value("Account")}, {"displayStatement", fnd::Value("name")}});
        screen = Screen::initWithItem(account);
        // The rules are loaded here once, so the DiscussionConfig must be saved before; otherwise
        // a new discussion would get no topic.
        screen->setDiscussionConfigs(Screen::loadDiscussionConfigs());
    }

    // Saves an item with a server id, as if received.
    std::shared_ptr<tq::TQMItem> received(const std::string& type, const std::string& id,
                                          const fnd::Dictionary& fields) {
        auto item = store->itemInstanceForTypeName(type);
        // The id in the header marks the item as known to the server; without it
        // findItemDiscussionForItem returns null for an account.
        item->header()->setValueForKey("id", fnd::Value(id));
        for (const auto& [name, value] : fields) item->setValueForKey(name, value);
        EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(item)}));
        return item;
    }
    std::shared_ptr<tq::TQMItem> insight(const fnd::Array& decisions) {
        auto item = std::make_shared<tq::TQMItem>(nullptr);
        item->header()->setValueForKey("type", fnd::Value("Insight"));
        item->header()->setValueForKey("id", fnd::Value("I-1"));
        item->header()->setValueForKey("clientId", fnd::Value("I-1"));
        item->setDataDict(fnd::Dictionary{{"decisions", fnd::Value(decisions)}});
        return item;
    }
    std::string discussionRows() { return readOne("select count(*) from north_chat_Discussion"); }
    static fnd::Value target(const char* text) {
        return fnd::Value(fnd::Dictionary{{"targetItem", fnd::Value(text)}});
    }

    // The clock is set to a known second, so a new message's processedAt can be compared exactly.
    // As a member it is in place before SetUp runs.
    fnd::testing::ScopedManualClock clock{fnd::Date(1'765'000'000.0)};
    std::shared_ptr<tq::TQMItem> account;
    std::shared_ptr<Screen> screen;
};

TEST_F(DiscussionRecordsTest, AnItemsDiscussionIsCreatedAndSavedOnceOnFirstOpening) {
    EXPECT_EQ(screen->label(), "Discussion");
    auto discussion = screen->findItemDiscussionForItem(account);
    ASSERT_NE(discussion, nullptr);
    // The item's server id serves as the discussion's client id, its discussionId and its itemId,
    // so a second opening can find the same row.
    EXPECT_EQ(discussion->header()->clientId(), "00417");
    EXPECT_EQ(discussion->valueForKey("discussionId"), fnd::Value("00417"));
    EXPECT_EQ(discussion->valueForKey("itemId"), fnd::Value("00417"));
    EXPECT_EQ(discussion->valueForKey("itemType"), fnd::Value("Account"));
    EXPECT_EQ(discussion->valueForKey("topic"), fnd::Value("Fjord Foods"));
    // Read back from the table, so an object filled only in memory would not pass. In SQL a null
    // on either side makes the joined text null, so both columns are checked.
    EXPECT_EQ(readOne("select discussionType || '|' || topic from north_chat_Discussion where discussionId = '00417'"),
              "ItemDiscussion|Fjord Foods");
    screen->setDiscussion(discussion);
    EXPECT_EQ(screen->label(), "Fjord Foods");

    auto again = screen->findItemDiscussionForItem(account);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->header()->clientId(), "00417");
    EXPECT_EQ(discussionRows(), "1");
    // A Discussion is its own discussion.
    auto itself = screen->findItemDiscussionForItem(again);
    ASSERT_NE(itself, nullptr);
    EXPECT_EQ(itself->header()->clientId(), "00417");
    EXPECT_EQ(discussionRows(), "1");
}

// A discussion the store refuses to save is not handed out as made.
TEST_F(DiscussionRecordsTest, ADiscussionTheStoreRefusesIsNotShownAsMade) {
    // From here on the next commit fails, and -1 below lifts this again.
    ASSERT_TRUE(storetest::failCommitsAfter(*store->writerQueue(), 0));
    bool failed = false;
    EXPECT_EQ(screen->findItemDiscussionForItem(account, &failed), nullptr);
    // Null alone is ambiguous, as it also stands for an item that gets no discussion; the flag
    // tells a failure from that.
    EXPECT_TRUE(failed);
    ASSERT_TRUE(storetest::failCommitsAfter(*store->writerQueue(), -1));
    EXPECT_EQ(discussionRows(), "0");
    failed = false;
    EXPECT_NE(screen->findItemDiscussionForItem(account, &failed), nullptr);
    EXPECT_FALSE(failed);
    EXPECT_EQ(discussionRows(), "1");
}

// A look-up of the item's discussion cut at its time limit makes none: no
// new discussion is saved over the stored one.
TEST_F(DiscussionRecordsTest, ACutLookupMakesNoDiscussionOverTheStoredOne) {
    // Synced with a primary field without index, the look-up is a scan.
    std::string keyed = discussionstest::kDiscussionSchema;
    // Changes only the first field that ends right after its string type; 20 is the length of the
    // text searched for. If the schema no longer held that text, find would give npos and replace
    // would throw.
    keyed.replace(keyed.find(R"("dataType":"string"})"), 20, R"("dataType":"string","primary":true})");
    ASSERT_TRUE(storetest::registerSchemas(*store, {keyed.c_str()}));
    // Counts i from 1 to 5000 and stores F1 to F5000 as fillers, so the scan has far more to read
    // than the time limit allows.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_chat_Discussion (h_clientId, h_id, discussionId, topic) "
                      "select 'F' || i, 'F' || i, 'F' || i, 'other' from n"));
    // The row looked for comes in after the fillers, and its topic "Kept" differs from "Fjord
    // Foods", the topic a new discussion would get.
    ASSERT_TRUE(write("insert into north_chat_Discussion (h_clientId, h_id, discussionId, topic) "
                      "values ('00417', '00417', '00417', 'Kept')"));
    bool failed = false;
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_EQ(screen->findItemDiscussionForItem(account, &failed), nullptr);
    }
    // A cut look-up doesn't prove that the row is missing, so it must count as a failure and not
    // as leave to create one.
    EXPECT_TRUE(failed);
    // group_concat joins the topics of all matching rows, so a second row would show up here just
    // as an overwritten topic would.
    EXPECT_EQ(readOne("select group_concat(topic) from north_chat_Discussion where discussionId = '00417'"), "Kept");
    auto found = screen->findItemDiscussionForItem(account);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->valueForKey("topic"), fnd::Value("Kept"));
}

TEST_F(DiscussionRecordsTest, DisplayRulesMatchTheTypeNameExactly) {
    EXPECT_NE(screen->discussionConfigForType("Account"), nullptr);
    EXPECT_EQ(screen->discussionConfigForType("account"), nullptr);
    screen->setDiscussionConfigs({});
    // Without rules the discussion is still made, only its topic stays nil.
    auto discussion = screen->findItemDiscussionForItem(account);
    ASSERT_NE(discussion, nullptr);
    EXPECT_TRUE(discussion->valueForKey("topic").isNil());
}

TEST_F(DiscussionRecordsTest, AnInsightOpensTheDiscussionOfTheOneTargetItsDecisionsAgreeOn) {
    struct Case {
        const char* name;
        fnd::Array decisions;
        const char* discussionId;
    };
    // An empty decision has no say, so 00417 is still agreed on. In the other rows the insight
    // falls back to a discussion under its own id, I-1: the targets differ, the text has a leading
    // mark, the account isn't stored, or nothing is named. The rows share one store, so the first
    // of these makes I-1 and the later ones find it.
    const std::vector<Case> cases = {
        {"one target twice", {target("Account:00417"), fnd::Value(fnd::Dictionary{}), target("Account:00417")}, "00417"},
        {"two targets", {target("Account:00417"), target("Account:00418")}, "I-1"},
        {"three parts", {target("!Account:00417")}, "I-1"},
        {"missing item", {target("Account:99999")}, "I-1"},
        {"no decisions", {}, "I-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto discussion = screen->findItemDiscussionForItem(insight(c.decisions));
        ASSERT_NE(discussion, nullptr);
        EXPECT_EQ(discussion->valueForKey("discussionId"), fnd::Value(c.discussionId));
    }
}

TEST_F(DiscussionRecordsTest, TheSingleTargetIsTheFirstTextWhenNoOtherTextDiffers) {
    EXPECT_EQ(Screen::findSingleTargetItemFromDecisions({}), std::nullopt);
    // The number 7 is not a text and is passed over, even in first place. Only texts are compared
    // here; no item A:1 has to exist.
    EXPECT_EQ(Screen::findSingleTargetItemFromDecisions(
                  {fnd::Value(fnd::Dictionary{{"targetItem", fnd::Value(7)}}), target("A:1"), target("A:1")}),
              "A:1");
    EXPECT_EQ(Screen::findSingleTargetItemFromDecisions({target("A:1"), target("A:2"), target("A:1")}), std::nullopt);
}

TEST_F(DiscussionRecordsTest, TagsOnlyFindAndItemsWithoutServerIdGetNone) {
    // A tag's discussion is found under "HASHTAG" followed by the tag, here HASHTAGq3.
    received("Discussion", "HASHTAGq3", {{"discussionId", fnd::Value("HASHTAGq3")},
                                         {"discussionType", fnd::Value("TagDiscussion")}});
    auto tag = saveItem("TextSearchTag", {{"tag", fnd::Value("q3")}});
    auto found = screen->findItemDiscussionForItem(tag);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->valueForKey("discussionId"), fnd::Value("HASHTAGq3"));

    // Upper and lower case count, so "Q3" doesn't find the discussion of "q3", and for a tag none
    // is created.
    auto missing = saveItem("TextSearchTag", {{"tag", fnd::Value("Q3")}});
    EXPECT_EQ(screen->findItemDiscussionForItem(missing), nullptr);
    auto local = store->itemInstanceForTypeName("Account");  // not confirmed by the server
    EXPECT_EQ(screen->findItemDiscussionForItem(local), nullptr);
    EXPECT_EQ(discussionRows(), "1");
}

TEST_F(DiscussionRecordsTest, UsersAreCachedWhenFoundAndAskedAgainWhenMissing) {
    // The miss must not be cached, or the look-up after the save would still return null.
    EXPECT_EQ(screen->userItemForUserId("mara"), nullptr);
    auto mara = saveItem("User", {{"userId", fnd::Value("mara")}, {"firstName", fnd::Value("Mara")}});
    auto first = screen->userItemForUserId("mara");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(screen->userItemForUserId("mara"), first);  // the same object: from the cache
}

TEST_F(DiscussionRecordsTest, MessageIdsAreTheSequenceNumbersInBase36) {
    // Numbers are handed out only under the server and community whose
    // block they are: the device is signed in to one.
    auto& sync = tq::TZCSyncController::sharedInstance();
    auto& defaults = fnd::UserDefaults::standard();
    tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::nullopt);
    // Host and port have to be in the defaults before loadServerURLs, and the identity is read
    // after both the server and the community are set.
    defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
    defaults.setObject("zelmoreServerPort", fnd::Value("9"));
    sync.loadServerURLs();
    sync.setCommunityName(std::string("north"));
    const auto identity = sync.currentIdentity();

    tq::SequenceEntry entry(fnd::Dictionary{});
    entry.sequenceName = "primaryKey";
    entry.sequenceStart = 1;
    entry.sequenceEnd = 250;
    // Base 36 writes 10 to 35 as A to Z, so 35 gives "Z" and the next number, 36, gives "10".
    entry.sequenceNext = 35;
    entry.server = identity.server;
    entry.community = identity.community;
    entry.start = tq::SequenceEntry::currentStart();  // received by this start
    // Stored only once all fields are filled, as newMessageId is given nothing and takes its
    // numbers from this entry.
    entry.store();
    EXPECT_EQ(Screen::newMessageId(), "Z");
    EXPECT_EQ(Screen::newMessageId(), "10");

    // The defaults and the sync controller are shared by the whole process, so what was set here
    // is taken back. The checks above are EXPECTs, so a failure still gets this far.
    defaults.removeObjectForKey("zelmoreServerHost");
    defaults.removeObjectForKey("zelmoreServerPort");
    defaults.removeObjectForKey(tq::SequenceEntry::defaultsKey("primaryKey"));
    sync.setCommunityName(std::nullopt);
    sync.resetForTesting();
}

TEST_F(DiscussionRecordsTest, ANewMessageJoinsItsDiscussionAndTheRepliedMessagesOnes) {
    auto replied = store->itemInstanceForTypeName("Message");
    replied->setValueForKey("discussions", fnd::Value(fnd::Array{fnd::Value("A"), fnd::Value("B")}));
    replied->setValueForKey("messageId", fnd::Value("P1"));
    auto user = saveItem("User", {{"userId", fnd::Value("mara")}});

    struct Case {
        const char* discussionId;
        std::shared_ptr<tq::TQMItem> reply;
        fnd::Array discussions;
    };
    // The replied message's discussions come first and the current one is added at the end unless
    // it is already there: C gives A, B, C, while A leaves A, B.
    const std::vector<Case> cases = {
        {"C", replied, {fnd::Value("A"), fnd::Value("B"), fnd::Value("C")}},
        {"A", replied, {fnd::Value("A"), fnd::Value("B")}},
        {"C", nullptr, {fnd::Value("C")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discussionId);
        auto discussion = store->itemInstanceForTypeName("Discussion");
        discussion->setValueForKey("discussionId", fnd::Value(c.discussionId));
        screen->setDiscussion(discussion);
        auto message = store->itemInstanceForTypeName("Message");
        ASSERT_TRUE(screen->fillNewMessage(message, "hi @mara", c.reply, user));
        EXPECT_EQ(message->valueForKey("discussions"), fnd::Value(c.discussions));
        EXPECT_EQ(message->valueForKey("message"), fnd::Value("hi @mara"));
        EXPECT_EQ(message->valueForKey("author"), fnd::Value("mara"));
        EXPECT_FALSE(message->valueForKey("messageId").stringValue().empty());
        EXPECT_EQ(message->header()->valueForKey("processedAt"), fnd::Value(fnd::Date(1'765'000'000.0)));
        EXPECT_EQ(message->valueForKey("parentMessageId"), c.reply ? fnd::Value("P1") : fnd::Value());
    }
    // Without a discussion whose id is text nothing is filled.
    screen->setDiscussion(store->itemInstanceForTypeName("Discussion"));
    auto message = store->itemInstanceForTypeName("Message");
    EXPECT_FALSE(screen->fillNewMessage(message, "lost?", nullptr, user));
    // The message text must be unset too, so that a refused message isn't left half filled.
    EXPECT_TRUE(message->valueForKey("message").isNil());
}

TEST_F(DiscussionRecordsTest, TheMessageQueryReadsAllMessagesAndTheFilterKeepsOneDiscussions) {
    auto function = Screen::messageFunction();
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->valueForKey("itemType"), fnd::Value("Message"));
    EXPECT_EQ(function->valueForKey("functionType"), fnd::Value("/Function/functionType[SQLiteQuery]"));
    // Compared letter by letter, so even a changed space in the JSON text fails. The query names
    // no discussion; choosing one is left to the filter.
    EXPECT_EQ(function->valueForKey("function"),
              fnd::Value(R"({"selectCore":"from _chat_Message t", "orderedBy":"h_processedAt", "tableAlias": "t"})"));

    auto message = store->itemInstanceForTypeName("Message");
    message->setValueForKey("discussions", fnd::Value(fnd::Array{fnd::Value("d1"), fnd::Value("d22")}));
    EXPECT_TRUE(Screen::messageFilterForDiscussionId("d1")->matchesItem(*message));
    EXPECT_TRUE(Screen::messageFilterForDiscussionId("d22")->matchesItem(*message));
    EXPECT_FALSE(Screen::messageFilterForDiscussionId("d3")->matchesItem(*message));
}

// Each near miss rules out a looser match: d22 and xd2y contain d2, D2 differs only in case, and d
// is a part of it. The filter is checked twice, on items in memory and as SQL, since both must
// keep the same messages.
TEST_F(DiscussionRecordsTest, ADiscussionKeepsExactlyTheMessagesWhoseListHoldsItsId) {
    // Each message's "discussions"; the ones that belong to "d2" are m-d2 and m-both.
    const std::vector<std::pair<std::string, std::vector<std::string>>> messages = {
        {"m-d2", {"d2"}},         {"m-both", {"d1", "d2"}}, {"m-d22", {"d22"}},
        {"m-xd2y", {"xd2y"}},     {"m-D2", {"D2"}},         {"m-d", {"d"}},
        {"m-none", {}},
    };
    std::vector<std::shared_ptr<tq::TQMItem>> items;
    for (const auto& [id, discussions] : messages) {
        fnd::Array list;
        for (const auto& d : discussions) list.push_back(fnd::Value(d));
        auto message = store->itemInstanceForTypeName("Message");
        message->setValueForKey("messageId", fnd::Value(id));
        message->setValueForKey("discussions", fnd::Value(list));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(message)}));
        items.push_back(message);
    }
    const auto schema = store->itemSchemaByNameForItemType("Message");
    ASSERT_NE(schema, nullptr);
    struct Case {
        const char* discussionId;
        std::set<std::string> kept;
    };
    // No message lists "2", though several ids contain it, so nothing may be kept for it.
    const std::vector<Case> cases = {
        {"d2", {"m-d2", "m-both"}}, {"D2", {"m-D2"}}, {"d22", {"m-d22"}}, {"d", {"m-d"}}, {"2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discussionId);
        const auto filter = Screen::messageFilterForDiscussionId(c.discussionId);
        // In memory, as the screen's model applies it.
        std::set<std::string> inMemory;
        for (const auto& item : items)
            if (filter->matchesItem(*item)) inMemory.insert(item->valueForKey("messageId").stringValue());
        EXPECT_EQ(inMemory, c.kept);
        // As SQL over the store's list table, as a query filter renders it.
        const std::string condition = filter->toSql(schema, "t");
        // The "t" given to toSql must be the alias that the select below uses for the message
        // table.
        std::set<std::string> inSql;
        auto rows = store->executeSelect("select t.messageId from north_chat_Message t where " + condition);
        while (rows.next()) inSql.insert(rows.stringForColumn(0));
        EXPECT_EQ(inSql, c.kept) << condition;
    }
}

}  // namespace
