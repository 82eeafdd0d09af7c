#include "discussions/NotificationCenterDiscussionExtensions.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "forms/FormSupport.h"
#include "store/NotificationCenterTQMExtensions.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

constexpr double kReportWindowSeconds = -8640000.0;   // 100 days back
constexpr double kMessageWindowSeconds = -4320000.0;  // 50 days back

// What one observer has heard: the count last delivered to it (-1 before
// the first) and the newest count block decided for it. Count blocks run
// concurrently on the background queue, so a block that finishes after a
// newer one was decided is dropped rather than delivered out of order.
struct DeliveredCount {
    std::mutex mutex;
    long value = -1;
    std::uint64_t nextTicket = 0;
    std::uint64_t decided = 0;  // the ticket of the newest block decided
};

// The process-long registrations of the change notification, kept only so
// that tests can end them.
struct FiringRegistrations {
    std::mutex mutex;
    std::vector<fnd::ObserverToken> tokens;
};
FiringRegistrations& firingRegistrations() {
    static FiringRegistrations registrations;
    return registrations;
}

// Seconds since 1970 in the general form (up to 15 significant digits), with
// a point whatever the locale.
std::string secondsText(double seconds) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::optional<long> baseTenInteger(const fnd::Value& value) {
    if (value.isNumber()) return static_cast<long>(value.integerValue());
    if (!value.isString() || value.string().empty()) return std::nullopt;
    const std::string& text = value.string();
    long number = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<std::vector<std::string>> listOfStrings(const fnd::Value& value) {
    if (!value.isArray()) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : value.array()) {
        if (!element.isString()) return std::nullopt;
        strings.push_back(element.string());
    }
    return strings;
}

// Each changed item of a type, from {type: {clientId: item}}.
std::vector<std::shared_ptr<TQMItem>> changedItemsOfType(const fnd::Dictionary& changes, const std::string& type) {
    std::vector<std::shared_ptr<TQMItem>> items;
    auto found = changes.find(type);
    if (found == changes.end() || !found->second.isDictionary()) return items;
    for (const auto& [clientId, value] : found->second.dictionary()) {
        if (auto item = value.objectAs<TQMItem>()) items.push_back(item);
    }
    return items;
}

// One "?" per id, joined by ", "; the ids are bound, never written into the
// statement, since they come from synced items.
std::string placeholdersFor(const std::set<std::string>& ids, fnd::Array& bindings) {
    std::string list;
    for (const auto& id : ids) {
        list += list.empty() ? "?" : ", ?";
        bindings.push_back(fnd::Value(id));
    }
    return list;
}

fnd::Array fetchLabeledDiscussions(const std::set<std::string>& messageIds, const std::set<std::string>& discussionIds) {
    if (messageIds.empty() && discussionIds.empty()) return {};
    fnd::Array bindings;
    std::string sql = "select * from _composite_LabeledDiscussion where ";
    if (!discussionIds.empty()) sql += "discussionId in (" + placeholdersFor(discussionIds, bindings) + ")";
    if (!discussionIds.empty() && !messageIds.empty()) sql += " or ";
    if (!messageIds.empty()) {
        sql += "discussionId in (select list.listValue from _chat_Message message left join tqm_lists list on "
               "(list.clientId == message.h_clientId) where message.messageId in (" +
               placeholdersFor(messageIds, bindings) + "))";
    }
    auto store = TQMDataManager::installedOrSharedInstance();
    auto schema = store->itemSchemaByNameForItemType("LabeledDiscussion");
    if (!schema) return {};
    return store->fetchItemsFromSqlQuery(sql, schema, nullptr, true, bindings);
}

void postDiscussionChanges(const fnd::Array& labeled, const fnd::Array& deleted) {
    fnd::Dictionary changeSet;
    for (const auto& value : labeled) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        const std::string key = item->header()->clientId().empty() ? item->valueForKey("discussionId").stringValue()
                                                                     : item->header()->clientId();
        changeSet[key] = value;
    }
    fnd::Dictionary object{{"changeSet", fnd::Value(changeSet)}, {"deleteSet", fnd::Value(deleted)}};
    fnd::DispatchQueue::main()->async([object = std::move(object)] {
        fnd::NotificationCenter::defaultCenter().post(
            NotificationCenterDiscussionExtensions::kDiscussionMessageModifiedNotification, fnd::Value(object));
    });
}

// Counts and delivers to the handler when the count differs from what
// `delivered` last gave it.
void countForObserver(const NotificationCenterDiscussionExtensions::CountHandler& handler,
                      const std::shared_ptr<DeliveredCount>& delivered) {
    std::uint64_t ticket;
    {
        std::lock_guard lock(delivered->mutex);
        ticket = ++delivered->nextTicket;
    }
    auto store = TQMDataManager::installedOrSharedInstance();
    store->executeAsynch([store, handler, delivered, ticket] {
        // executeQuery completes the community table names.
        store->executeQuery(NotificationCenterDiscussionExtensions::unreadCountStatement(fnd::Date::now()), [&](const fnd::Value& row) {
            if (!row.isDictionary()) return;
            auto found = row.dictionary().find("count");
            if (found == row.dictionary().end()) return;
            auto count = baseTenInteger(found->second);
            if (!count) return;
            std::lock_guard lock(delivered->mutex);
            if (ticket < delivered->decided) return;  // a newer count was decided already
            delivered->decided = ticket;
            if (*count == delivered->value) return;
            delivered->value = *count;
            // Queued under the observer's lock, so its counts reach the main
            // queue in the order they were decided.
            fnd::DispatchQueue::main()->async([handler, number = *count] {
                if (handler) handler(number);
            });
        });
    });
}

}  // namespace

std::string NotificationCenterDiscussionExtensions::unreadCountStatement(fnd::Date now) {
    const double seconds = now.timeIntervalSince1970();
    // The store keeps the values of every list field in one table, TQM_lists,
    // keyed by the owning item's client id and the field's name; only the
    // messages' "discussions" name the discussions they belong to, and they
    // name them exactly: the id column compares without case by its own
    // collation, so the comparison states its own.
    return "SELECT count(discussion.discussionId) as count FROM _chat_Discussion discussion WHERE "
           "discussion.discussionId COLLATE BINARY IN (SELECT list.listValue FROM tqm_lists list JOIN _chat_Message message ON "
           "(message.h_clientId = list.clientId AND list.listField = 'discussions') WHERE message.messageId NOT IN "
           "(SELECT messageId FROM "
           "_chat_MessageReport WHERE h_processedAt > " +
           secondsText(seconds + kReportWindowSeconds) + ") AND h_processedAt > " +
           secondsText(seconds + kMessageWindowSeconds) +
           ") and discussionType !=\"PersonalDiscussion\" and discussionType !=\"TagDiscussion\"";
}

void NotificationCenterDiscussionExtensions::resetForTesting() {
    auto& registrations = firingRegistrations();
    std::lock_guard lock(registrations.mutex);
    fnd::NotificationCenter::defaultCenter().removeObservers(registrations.tokens);
    registrations.tokens.clear();
}

fnd::ObserverToken NotificationCenterDiscussionExtensions::addDiscussionObserver(CountHandler handler) {
    auto delivered = std::make_shared<DeliveredCount>();
    countForObserver(handler, delivered);
    return NotificationCenterTQMExtensions::addObserverForItemTypes(
        {"Message", "MessageReport"}, [handler, delivered](const fnd::Dictionary&, const fnd::Dictionary&) {
            countForObserver(handler, delivered);
        });
}

void NotificationCenterDiscussionExtensions::notifyDiscussionObserver(const CountHandler& handler,
                                                                      const fnd::Dictionary&,
                                                                      const fnd::Dictionary&) {
    countForObserver(handler, std::make_shared<DeliveredCount>());
}

void NotificationCenterDiscussionExtensions::beginFiringLabeledDiscussionNotifications() {
    // The menu bar calls this at every login: a second registration would
    // announce each change once more, each with its own store query.
    auto& registrations = firingRegistrations();
    std::lock_guard lock(registrations.mutex);
    if (!registrations.tokens.empty()) return;
    auto token = NotificationCenterTQMExtensions::addObserverForItemTypes(
        {"Message", "MessageReport", "Discussion"},
        [](const fnd::Dictionary& changes, const fnd::Dictionary& deletes) {
            fnd::Array deleted;
            if (auto found = deletes.find("Discussion"); found != deletes.end()) {
                if (auto ids = listOfStrings(found->second))
                    for (const auto& id : *ids) deleted.push_back(fnd::Value(id));
            }
            std::set<std::string> messageIds;
            std::set<std::string> discussionIds;
            for (const auto& report : changedItemsOfType(changes, "MessageReport")) {
                const fnd::Value messageId = report->valueForKey("messageId");
                if (messageId.isString()) messageIds.insert(messageId.string());
            }
            for (const auto& message : changedItemsOfType(changes, "Message")) {
                auto discussions = listOfStrings(message->valueForKey("discussions"));
                const fnd::Value messageId = message->valueForKey("messageId");
                if (!discussions || !messageId.isString()) continue;
                messageIds.erase(messageId.string());
                discussionIds.insert(discussions->begin(), discussions->end());
            }
            TQMDataManager::installedOrSharedInstance()->executeAsynch([messageIds, discussionIds, deleted] {
                postDiscussionChanges(fetchLabeledDiscussions(messageIds, discussionIds), deleted);
            });
        });
    registrations.tokens.push_back(token);
}

}  // namespace tq
