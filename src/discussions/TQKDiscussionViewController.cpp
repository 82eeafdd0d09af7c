#include "discussions/TQKDiscussionViewController.h"

#include <algorithm>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "forms/FormSupport.h"
#include "statements/TQMFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "zelmore/SequenceEntry.h"

namespace tq {

namespace {

constexpr unsigned kLikeComparison = 4;

std::vector<std::string> stringsOfList(const fnd::Value& value) {
    std::vector<std::string> strings;
    if (!value.isArray()) return strings;
    for (const auto& element : value.array()) {
        if (element.isString()) strings.push_back(element.string());
    }
    return strings;
}

// The text split at every ":" and every "!", empty parts kept.
std::vector<std::string> targetParts(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ':' || c == '!') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

}  // namespace

TQKDiscussionViewController::TQKDiscussionViewController(ItemPtr item)
    : ui::ViewController("TQKDiscussionViewController"), initItem_(std::move(item)) {}

std::shared_ptr<TQKDiscussionViewController> TQKDiscussionViewController::initWithItem(ItemPtr item) {
    return std::make_shared<TQKDiscussionViewController>(std::move(item));
}

std::vector<TQKDiscussionViewController::ItemPtr> TQKDiscussionViewController::loadDiscussionConfigs() {
    std::vector<ItemPtr> configs;
    for (const auto& value : TQMDataManager::installedOrSharedInstance()->allItemsOfType("DiscussionConfig")) {
        if (auto config = value.objectAs<TQMItem>()) configs.push_back(config);
    }
    return configs;
}

TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::findItemDiscussionForItem(const ItemPtr& item) {
    if (!item) return nullptr;
    auto store = TQMDataManager::installedOrSharedInstance();
    ItemPtr subject = item->baseItem() ? item->baseItem() : item;
    if (subject->header()->type() == "Discussion") return subject;

    if (subject->header()->type() == "Insight") {
        const fnd::Value decisions = subject->valueForKey("decisions");
        const bool listOfDictionaries =
            decisions.isArray() && std::all_of(decisions.array().begin(), decisions.array().end(),
                                               [](const fnd::Value& v) { return v.isDictionary(); });
        if (listOfDictionaries) {
            if (auto target = findSingleTargetItemFromDecisions(decisions.array())) {
                const auto parts = targetParts(*target);
                if (parts.size() == 2) {
                    if (auto targetItem = store->itemOfType(parts[0], parts[1])) subject = targetItem;
                }
            }
        }
    }

    const std::string type = subject->header()->type();
    if (type == "TextSearchTag") {
        const fnd::Value tag = subject->valueForKey("tag");
        if (!tag.isString()) return nullptr;
        return store->itemOfType("Discussion", "HASHTAG" + tag.string());
    }

    const std::string id = subject->header()->id();
    if (id.empty()) {
        TQLog("No discussion for an item without a server id: %@ %@", type, subject->header()->clientId());
        return nullptr;
    }
    if (auto found = store->itemOfType("Discussion", id)) return found;

    auto discussion = store->itemInstanceForTypeName("Discussion");
    if (!discussion) {
        TQLog("No discussion for %@ %@: the store has no Discussion schema", type, id);
        return nullptr;
    }
    discussion->header()->setValueForKey("clientId", fnd::Value(id));
    discussion->setValueForKey("discussionId", fnd::Value(id));
    discussion->setValueForKey("discussionType", fnd::Value("ItemDiscussion"));
    discussion->setValueForKey("itemType", fnd::Value(type));
    discussion->setValueForKey("itemId", fnd::Value(id));
    if (auto config = discussionConfigForType(type)) {
        const fnd::Value statement = TQMStatementEvaluator::valueForStatement(config, "displayStatement");
        if (statement.isString()) {
            const fnd::Value topic = TQMStatementEvaluator::valueForStatement(subject, statement.string());
            if (topic.isString()) discussion->setValueForKey("topic", topic);
        }
    }
    store->transactCreateOrUpdateWithItem(discussion);
    return discussion;
}

std::optional<std::string> TQKDiscussionViewController::findSingleTargetItemFromDecisions(
    const fnd::Array& decisions) {
    std::optional<std::string> candidate;
    for (const auto& decision : decisions) {
        if (!decision.isDictionary()) continue;
        auto found = decision.dictionary().find("targetItem");
        if (found == decision.dictionary().end() || !found->second.isString()) continue;
        if (!candidate) {
            candidate = found->second.string();
        } else if (*candidate != found->second.string()) {
            return std::nullopt;
        }
    }
    return candidate;
}

TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::discussionConfigForType(
    const std::string& itemType) const {
    for (const auto& config : discussionConfigs_) {
        const fnd::Value type = config->valueForKey("itemType");
        if (type.isString() && type.string() == itemType) return config;
    }
    return nullptr;
}

TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::userItemForUserId(const std::string& userId) {
    if (auto cached = userCache_.find(userId); cached != userCache_.end()) return cached->second;
    auto user = TQMDataManager::installedOrSharedInstance()->itemOfType("User", userId);
    if (user) userCache_[userId] = user;
    return user;
}

std::string TQKDiscussionViewController::label() const {
    if (discussion_) {
        const fnd::Value topic = discussion_->valueForKey("topic");
        if (topic.isString()) return topic.string();
    }
    return "Discussion";
}

std::string TQKDiscussionViewController::newMessageId() {
    auto entry = SequenceEntry::loadEntryNamed("primaryKey");
    if (auto next = entry.nextValue()) return FormSupport::base36(*next);
    return TQMItem::generateId();
}

bool TQKDiscussionViewController::fillNewMessage(const ItemPtr& message, const std::string& text,
                                                 const ItemPtr& replyMessage, const ItemPtr& user) const {
    if (!message || !discussion_) return false;
    const fnd::Value discussionId = discussion_->valueForKey("discussionId");
    if (!discussionId.isString()) return false;

    std::vector<std::string> discussions = stringsOfList(message->valueForKey("discussions"));
    if (replyMessage) {
        const auto replied = stringsOfList(replyMessage->valueForKey("discussions"));
        discussions.insert(discussions.end(), replied.begin(), replied.end());
    }
    if (std::find(discussions.begin(), discussions.end(), discussionId.string()) == discussions.end())
        discussions.push_back(discussionId.string());
    fnd::Array list;
    for (const auto& id : discussions) list.push_back(fnd::Value(id));
    message->setValueForKey("discussions", fnd::Value(list));
    message->setValueForKey("message", fnd::Value(text));
    message->setValueForKey("messageId", fnd::Value(newMessageId()));
    if (user) {
        const fnd::Value userId = user->valueForKey("userId");
        if (userId.isString()) message->setValueForKey("author", userId);
    }
    message->header()->setValueForKey("processedAt", fnd::Value(fnd::Date::now()));
    if (replyMessage) {
        const fnd::Value parent = replyMessage->valueForKey("messageId");
        if (parent.isString()) message->setValueForKey("parentMessageId", parent);
    }
    return true;
}

TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::messageFunction() {
    auto store = TQMDataManager::installedOrSharedInstance();
    auto schema = store->itemSchemaByNameForItemType("Function");
    if (!schema) return nullptr;
    return store->itemInstanceForItemSchema(
        schema, fnd::Dictionary{{"itemType", fnd::Value("Message")},
                                {"function", fnd::Value(R"({"selectCore":"from _chat_Message t", "orderedBy":"h_processedAt", "tableAlias": "t"})")},
                                {"functionType", fnd::Value("/Function/functionType[SQLiteQuery]")}});
}

std::shared_ptr<TQMFilter> TQKDiscussionViewController::messageFilterForDiscussionId(const std::string& discussionId) {
    return TQMFilter::initWithField("discussions", fnd::Value(discussionId), kLikeComparison);
}

}  // namespace tq
