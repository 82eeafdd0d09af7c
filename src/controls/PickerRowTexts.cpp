#include "controls/PickerRowTexts.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/NotificationCenter.h"
#include "store/TQMChangeNotificationManager.h"

namespace tq {

struct PickerRowTexts::Texts {
    // client id -> (statement, text); a cell has few statements.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> byItem;

    // Drops every item the notification's object names:
    //   {"changes": {type: {clientId: item}}, "deletes": {type: [clientId, ...]}}
    void forgetNamedIn(const fnd::Value& object) {
        if (byItem.empty() || !object.isDictionary()) return;
        const auto& parts = object.dictionary();
        if (auto changes = parts.find("changes"); changes != parts.end() && changes->second.isDictionary()) {
            for (const auto& [type, items] : changes->second.dictionary()) {
                if (!items.isDictionary()) continue;
                for (const auto& entry : items.dictionary()) byItem.erase(entry.first);
            }
        }
        if (auto deletes = parts.find("deletes"); deletes != parts.end() && deletes->second.isDictionary()) {
            for (const auto& [type, ids] : deletes->second.dictionary()) {
                if (!ids.isArray()) continue;
                for (const auto& id : ids.array())
                    if (id.isString()) byItem.erase(id.string());
            }
        }
    }
};

PickerRowTexts::PickerRowTexts() : texts_(std::make_shared<Texts>()) {
    std::weak_ptr<Texts> weak = texts_;
    observer_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kTQMItemsChangeNotification, fnd::Value(), nullptr, [weak](const fnd::Notification& notification) {
            if (auto texts = weak.lock()) texts->forgetNamedIn(notification.object);
        });
}

PickerRowTexts::~PickerRowTexts() {
    if (observer_) fnd::NotificationCenter::defaultCenter().removeObserver(*observer_);
}

std::string PickerRowTexts::text(const TQMItem& item, const std::string& statement, const Evaluate& evaluate) {
    std::string clientId = item.header() ? item.header()->clientId() : std::string();
    if (clientId.empty()) return evaluate();
    auto found = texts_->byItem.find(clientId);
    if (found != texts_->byItem.end()) {
        for (const auto& [kept, text] : found->second)
            if (kept == statement) return text;
    } else {
        if (texts_->byItem.size() >= kMaxItems) texts_->byItem.clear();
        found = texts_->byItem.emplace(std::move(clientId), std::vector<std::pair<std::string, std::string>>{}).first;
    }
    std::string text = evaluate();
    found->second.emplace_back(statement, text);
    return text;
}

void PickerRowTexts::clear() {
    texts_->byItem.clear();
}

}  // namespace tq
