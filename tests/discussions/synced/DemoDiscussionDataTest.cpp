// The demo dataset carries a discussion the demo opens: a customer's
// discussion with two users' messages, a tag, a mention and an order
// reference, all arriving with the first sync.
#include <gtest/gtest.h>

#include <string>

#include "datamodel/TQMItem.h"
#include "discussions/MessageParser.h"
#include "discussions/TQKDiscussions.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

class DemoDiscussionDataTest : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "demo"; }
    std::pair<std::string, std::string> credentials() const override { return {"demo", "demo-pw"}; }
    // The discussion's records are the dataset's own; of the generated rows
    // it names only Customer-1, so ten of each type do (the demo's thousands
    // are for its screens).
    std::optional<std::int64_t> generateCount() const override { return 10; }
};

TEST_F(DemoDiscussionDataTest, TheCustomersDiscussionArrivesWithItsUsersAndReferences) {
    tq::TQKDiscussions::install();
    shareStore();
    ASSERT_NO_FATAL_FAILURE(syncUntilFirstSyncComplete());
    ASSERT_FALSE(HasFatalFailure());

    auto discussion = store->itemOfType("Discussion", "Customer-1");
    ASSERT_NE(discussion, nullptr);
    EXPECT_NE(store->itemOfType("Customer", discussion->valueForKey("itemId").stringValue()), nullptr);
    EXPECT_EQ(countRows("select count(*) from Acme_chat_Message"), 2);
    // Every token of the first message finds its user or item in the store.
    auto first = store->itemOfType("Message", "M1");
    ASSERT_NE(first, nullptr);
    const auto parsed = tq::MessageParser::parse(first->valueForKey("message").stringValue());
    EXPECT_EQ(parsed.annotatedTokens.size(), 3u);
    EXPECT_NE(parsed.display.find("Marta Mills"), std::string::npos) << parsed.display;
    EXPECT_NE(store->itemOfType("User", "marta"), nullptr);
    EXPECT_NE(store->itemOfType("User", "demo"), nullptr);
    EXPECT_NE(store->itemOfType("Order", "O1"), nullptr);
}

}  // namespace
