#pragma once
// The chat screen of one discussion, opened on any item: a Discussion, an
// item whose discussion is wanted, an Insight, or a hash tag item.
//
// The record rules below (finding or creating the discussion, the display
// rules, users, the label, the identity and filling of a new message, and
// the in-memory message query) touch the store synchronously on the calling
// thread and need no view, so they can be used and tested over a store alone.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQMItem;
class TQMFilter;

class TQKDiscussionViewController : public ui::ViewController {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;

    explicit TQKDiscussionViewController(ItemPtr item);
    static std::shared_ptr<TQKDiscussionViewController> initWithItem(ItemPtr item);

    const ItemPtr& initItem() const { return initItem_; }
    const ItemPtr& discussion() const { return discussion_; }
    void setDiscussion(ItemPtr discussion) { discussion_ = std::move(discussion); }
    const std::vector<ItemPtr>& discussionConfigs() const { return discussionConfigs_; }
    void setDiscussionConfigs(std::vector<ItemPtr> configs) { discussionConfigs_ = std::move(configs); }
    // Every DiscussionConfig item of the store, in the store's order.
    static std::vector<ItemPtr> loadDiscussionConfigs();

    // ---- Records
    // The Discussion to show for the item, or none. For an ordinary item
    // without one, creates and saves the item's discussion (its topic from
    // the type's display rule). A tag item's discussion is only looked up.
    // An item without a server id, or a store without a "Discussion" schema,
    // gives none.
    ItemPtr findItemDiscussionForItem(const ItemPtr& item);
    // The one "targetItem" text the decisions agree on, or none.
    static std::optional<std::string> findSingleTargetItemFromDecisions(const fnd::Array& decisions);
    // The first loaded DiscussionConfig whose "itemType" equals the type exactly.
    ItemPtr discussionConfigForType(const std::string& itemType) const;
    // The User of that id; found ones are cached, misses asked again.
    ItemPtr userItemForUserId(const std::string& userId);
    // The discussion's "topic" text, else "Discussion".
    std::string label() const;

    // ---- A new message
    // The next number of the "primaryKey" sequence in base 36, else a UUID.
    static std::string newMessageId();
    // Fills a new Message for the shown discussion: its "discussions" (those
    // it holds, the replied-to message's, then this discussion's id once),
    // text, new "messageId", "author", processing time now and
    // "parentMessageId". False, and nothing filled, without a discussion
    // whose "discussionId" is text.
    bool fillNewMessage(const ItemPtr& message, const std::string& text, const ItemPtr& replyMessage,
                        const ItemPtr& user) const;
    // The "Function" item, never stored, that reads every Message ordered by
    // processing time; none without a "Function" schema.
    static ItemPtr messageFunction();
    // The in-memory filter that keeps the messages of one discussion.
    static std::shared_ptr<TQMFilter> messageFilterForDiscussionId(const std::string& discussionId);

  private:
    ItemPtr initItem_;
    ItemPtr discussion_;
    std::vector<ItemPtr> discussionConfigs_;
    std::map<std::string, ItemPtr> userCache_;
};

}  // namespace tq
