/*
 * Serves a cell's row texts from a map of client id to statement and text, and calls the caller's
 * evaluate function only for what the map lacks. The map sits in a shared block that both
 * notification observers reach through a weak pointer, and either notification empties it whole.
 * There is no lock, so lookups and clearing must stay on one thread.
 */
#include "controls/PickerRowTexts.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "statements/TQKContext.h"
#include "store/TQMChangeNotificationManager.h"

namespace tq {

struct PickerRowTexts::Texts {
    // client id -> (statement, text); a cell has few statements.
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> byItem;
};

PickerRowTexts::PickerRowTexts() : texts_(std::make_shared<Texts>()) {
    std::weak_ptr<Texts> weak = texts_;
    // Captures the weak pointer rather than the object, so a notification handled during or after
    // destruction finds nothing to clear and returns.
    auto forget = [weak](const fnd::Notification&) {
        if (auto texts = weak.lock()) texts->byItem.clear();
    };
    auto& center = fnd::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(kTQMItemsChangeNotification, fnd::Value(), nullptr, forget));
    // The context gains items on background threads too: heard on the main
    // queue, where the texts are read.
    observers_.push_back(center.addObserver(kTQKContextItemAdded, fnd::Value(), fnd::DispatchQueue::main(), forget));
}

PickerRowTexts::~PickerRowTexts() {
    for (const auto& observer : observers_) fnd::NotificationCenter::defaultCenter().removeObserver(observer);
}

std::string PickerRowTexts::text(const TQMItem& item, const std::string& statement, const Evaluate& evaluate) {
    // One statement in gives exactly one text out, so front() always has an element.
    return texts(item, {statement}, [&](const std::string&) { return evaluate(); }).front();
}

std::vector<std::string> PickerRowTexts::texts(const TQMItem& item, const std::vector<std::string>& statements,
                                               const EvaluateStatement& evaluate) {
    std::vector<std::string> out;
    out.reserve(statements.size());
    std::string clientId = item.header() ? item.header()->clientId() : std::string();
    // Items without an id would all share the empty key and show each other's texts.
    if (clientId.empty()) {
        for (const auto& statement : statements) out.push_back(evaluate(statement));
        return out;
    }
    auto found = texts_->byItem.find(clientId);
    if (found == texts_->byItem.end()) {
        // Checked only when a new item is about to be added: with 5000 items kept, the next new
        // one empties the map and becomes its sole entry.
        if (texts_->byItem.size() >= kMaxItems) texts_->byItem.clear();
        found = texts_->byItem.emplace(std::move(clientId), std::vector<std::pair<std::string, std::string>>{}).first;
    }
    auto& kept = found->second;
    for (const auto& statement : statements) {
        // A statement listed twice in one call is found here the second time, so it is evaluated
        // once.
        auto text = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == statement; });
        if (text != kept.end()) {
            out.push_back(text->second);
            continue;
        }
        std::string evaluated = evaluate(statement);
        kept.emplace_back(statement, evaluated);
        out.push_back(std::move(evaluated));
    }
    return out;
}

void PickerRowTexts::clear() {
    texts_->byItem.clear();
}

}  // namespace tq
