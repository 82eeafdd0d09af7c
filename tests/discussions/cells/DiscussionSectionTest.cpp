// The form's "Discussion" section over a real store and the form's
// transaction: the comment shown, typed, saved, cancelled and cleared, and
// saves that come before the lookup has ended.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "discussions/DiscussionStoreFixture.h"
#include "discussions/TQKEditDiscussionCollectionViewCell.h"
#include "forms/TQKEditDetailCollectionViewCellDelegate.h"
#include "foundation/testing/RunLoopTesting.h"
#include "statements/TQMContext.h"
#include "store/StoreTestSupport.h"

namespace {

using Section = tq::TQKEditDiscussionCollectionViewCell;

// Records what the section tells its form. A change is kept as type and first field, such as
// "Discussion:message"; with no fields the part after the colon is empty.
class SectionChanges : public tq::TQKEditDetailCollectionViewCellDelegate {
  public:
    void collectionViewCellDidChangeSizeNeeded(tq::TQKEditDetailCollectionViewCell&, fnd::Size size, bool) override {
        heights.push_back(size.height);
    }
    void collectionViewCellDidModifyItem(tq::TQKEditDetailCollectionViewCell&, const std::shared_ptr<tq::TQMItem>& item,
                                         const std::vector<std::string>& fields) override {
        modified.push_back(item->header()->type() + ":" + (fields.empty() ? "" : fields.front()));
    }
    std::vector<double> heights;
    std::vector<std::string> modified;
};

class DiscussionSectionTest : public discussionstest::DiscussionStoreFixture {
  protected:
    void SetUp() override {
        DiscussionStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        mara = saveItem("User", {{"userId", fnd::Value("mara")}});
        account = saveItem("Account", {{"accountNo", fnd::Value("A-1")}, {"name", fnd::Value("Fjord Foods")}});
        section = Section::fromInterface();
        ASSERT_TRUE(section);
        section->setDelegate(changes);
        section->setItem(account);
        section->setContext(tq::TQMContext::contextWithItem(mara));
        // The section and the store must use the same transaction id: the section's save queues
        // its item under this id, and committing or rolling back the id decides what becomes of
        // it.
        section->setTransactionId("form-1");
        store->beginTransaction("form-1");
    }
    void settle() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    // Setting the text and reporting the change are two steps. The second stands in for the text
    // view's own notice, and tests leave it out where the section must read the text by itself.
    void type(const std::string& text) {
        section->textView()->setText(text);
        section->didChange(*section->textView());
    }
    // True only if the section both agrees to the save and leaves the message empty. It queues the
    // comment and does not commit it.
    bool save() {
        std::string message;
        return section->editDetailViewController(nullptr, "form-1", message) && message.empty();
    }
    // Reads what is committed, as "itemId|message". A save that is only queued does not show here,
    // which lets tests separate queuing from writing.
    std::vector<std::string> storedMessages() {
        std::vector<std::string> out;
        for (const auto& value : store->allItemsOfType("Discussion")) {
            auto item = std::dynamic_pointer_cast<tq::TQMItem>(value.object());
            out.push_back(item->valueForKey("itemId").stringValue() + "|" + item->valueForKey("message").stringValue());
        }
        return out;
    }
    // Discussions refer to the account by this client id and not by its account number "A-1".
    std::string accountId() const { return account->header()->clientId(); }

    std::shared_ptr<SectionChanges> changes = std::make_shared<SectionChanges>();
    std::shared_ptr<tq::TQMItem> mara, account;
    std::shared_ptr<Section> section;
};

TEST_F(DiscussionSectionTest, ExistingCommentShowsTypingReportsItAndSaveCommitsIt) {
    saveItem("Discussion", {{"itemId", fnd::Value(accountId())},
                            {"itemType", fnd::Value("Account")},
                            {"message", fnd::Value("first note")}});
    section->refresh();
    // refresh() only starts the lookup; the text view holds the stored comment once its result has
    // been delivered.
    settle();
    EXPECT_EQ(section->textView()->text(), "first note");
    type("second note");
    // Exactly one report: showing "first note" after the lookup does not count as a change, only
    // the typing does.
    EXPECT_EQ(changes->modified, (std::vector<std::string>{"Discussion:message"}));
    EXPECT_TRUE(save());
    // The save has been accepted, yet the store still gives the old text until the commit below.
    EXPECT_EQ(storedMessages(), (std::vector<std::string>{accountId() + "|first note"}));
    ASSERT_TRUE(store->commitTransaction("form-1"));
    EXPECT_EQ(storedMessages(), (std::vector<std::string>{accountId() + "|second note"}));
    // The height is reported during layout, so layout is forced before the delegate's record is
    // read.
    section->layoutIfNeeded();
    ASSERT_FALSE(changes->heights.empty());
    EXPECT_EQ(changes->heights.back(), Section::kSectionHeight);
}

TEST_F(DiscussionSectionTest, NewCommentIsPreparedSavedOnCommitAndDroppedOnCancel) {
    section->refresh();
    settle();
    // With no stored comment the section prepares a new discussion in memory, ready to take the
    // typed text.
    ASSERT_TRUE(section->discussion());
    EXPECT_EQ(section->textView()->text(), "");
    type("call back Monday");
    EXPECT_TRUE(save());
    // The rollback discards the queued item but not the section's own copy, so after a new begin
    // the same text can be saved again without typing.
    store->rollbackTransaction("form-1");
    EXPECT_TRUE(storedMessages().empty());

    store->beginTransaction("form-1");
    EXPECT_TRUE(save());
    ASSERT_TRUE(store->commitTransaction("form-1"));
    EXPECT_EQ(storedMessages(), (std::vector<std::string>{accountId() + "|call back Monday"}));
    const auto stored = store->allItemsOfType("Discussion");
    auto item = std::dynamic_pointer_cast<tq::TQMItem>(stored.front().object());
    EXPECT_EQ(item->valueForKey("itemType").stringValue(), "Account");
    // The author comes from the context item, the user "mara", and the item type above from the
    // account's own type.
    EXPECT_EQ(item->valueForKey("userId").stringValue(), "mara");
    // The test never sets this id, so the section or the store must have filled it in.
    EXPECT_FALSE(item->valueForKey("discussionId").stringValue().empty());
}

// The look-up of the item's comment cut at its time limit prepares no second
// discussion: the save refuses with a line in its message, and the stored
// comment stays the item's one.
TEST_F(DiscussionSectionTest, ACutLookupPreparesNoSecondDiscussion) {
    saveItem("Discussion", {{"itemId", fnd::Value(accountId())},
                            {"itemType", fnd::Value("Account")},
                            {"message", fnd::Value("first note")}});
    // Adds 5000 rows, F1 to F5000, so that the lookup has enough to read to run into its limit.
    // None of them carries the account's id, so they cannot pass for its comment.
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_chat_Discussion (h_clientId, itemId, itemType) select 'F' || i, 'F' || i, "
                      "'Account' from n"));
    std::string message;
    bool saved = true;
    {
        // The limit lives for this block only and covers the lookup, the typing and the save; the
        // commit and the final read run without it.
        storetest::ScopedReadTimeLimit limit(1e-6);
        section->refresh();
        settle();
        type("second note");
        // The save needs to know whether a comment exists, and a cut lookup cannot tell. Treating
        // that as "none" would create a duplicate, so the answer has to be a refusal.
        saved = section->editDetailViewController(nullptr, "form-1", message);
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(message.find("could not be read"), std::string::npos) << message;
    ASSERT_TRUE(store->commitTransaction("form-1"));
    // group_concat joins the messages of all matching rows, so a second discussion would show as
    // an extra part after a comma, and an overwritten one as different text.
    EXPECT_EQ(readOne("select group_concat(message) from north_chat_Discussion where itemId = '" + accountId() + "'"),
              "first note");
}

TEST_F(DiscussionSectionTest, EmptyTextSavesAClearedStoredCommentButNoNewOne) {
    // A prepared comment left empty queues nothing.
    section->refresh();
    settle();
    // An empty comment is not an error: the save reports success even though nothing is queued.
    EXPECT_TRUE(save());
    ASSERT_TRUE(store->commitTransaction("form-1"));
    EXPECT_TRUE(storedMessages().empty());

    saveItem("Discussion", {{"itemId", fnd::Value(accountId())},
                            {"itemType", fnd::Value("Account")},
                            {"message", fnd::Value("stale note")}});
    // A fresh section is needed, as the first one already holds its prepared discussion. It gets
    // its own transaction, and works without a delegate or context.
    auto again = Section::fromInterface();
    again->setItem(account);
    again->setTransactionId("form-2");
    store->beginTransaction("form-2");
    again->refresh();
    settle();
    again->textView()->setText("");
    again->didChange(*again->textView());
    std::string message;
    EXPECT_TRUE(again->editDetailViewController(nullptr, "form-2", message));
    ASSERT_TRUE(store->commitTransaction("form-2"));
    // The item is still there with nothing after the bar: clearing the text empties the stored
    // comment and does not delete it.
    EXPECT_EQ(storedMessages(), (std::vector<std::string>{accountId() + "|"}));
}

TEST_F(DiscussionSectionTest, TextTypedOrSavedBeforeTheLookupEndsIsKept) {
    saveItem("Discussion", {{"itemId", fnd::Value(accountId())},
                            {"itemType", fnd::Value("Account")},
                            {"message", fnd::Value("old")}});
    // Typed while the lookup runs: written into the item it finds.
    section->refresh();
    // No settle() comes before this, so the lookup's result, "old", arrives after the typing and
    // must not overwrite it.
    type("typed early");
    settle();
    ASSERT_TRUE(section->discussion());
    EXPECT_EQ(section->discussion()->valueForKey("message").stringValue(), "typed early");
    EXPECT_EQ(section->textView()->text(), "typed early");

    // Saved while the lookup runs: resolved on the spot, and queued.
    auto early = Section::fromInterface();
    early->setItem(account);
    early->setTransactionId("form-1");
    early->refresh();
    // didChange() is left out, so the save itself has to pick up the text from the view.
    early->textView()->setText("saved early");
    std::string message;
    // No result has been delivered yet, so the save has to find the stored discussion itself.
    // Preparing a new one would leave two comments after the commit.
    EXPECT_TRUE(early->editDetailViewController(nullptr, "form-1", message));
    const auto resolved = early->discussion();
    settle();
    // The same object as before: the late result must not replace the item already queued, or the
    // section would go on editing a copy that the transaction does not hold.
    EXPECT_EQ(early->discussion(), resolved);
    ASSERT_TRUE(store->commitTransaction("form-1"));
    // "typed early" is missing because the first section was never asked to save; typing alone
    // does not queue anything.
    EXPECT_EQ(storedMessages(), (std::vector<std::string>{accountId() + "|saved early"}));
}

}  // namespace
