#include "discussions/MessageToken.h"

#include "datamodel/TQMItem.h"
#include "forms/FormSupport.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// The user's "first last" when both names are present; a present name that is
// not text shows in its text form.
std::optional<std::string> fullNameOfUser(const std::string& userId) {
    auto user = TQMDataManager::installedOrSharedInstance()->itemOfType("User", userId);
    if (!user) return std::nullopt;
    const fnd::Value first = user->valueForKey("firstName");
    const fnd::Value last = user->valueForKey("lastName");
    if (first.isNilOrNull() || last.isNilOrNull()) return std::nullopt;
    return first.stringValue() + " " + last.stringValue();
}

// The text the item type's DiscussionConfig gives for the item, when it gives
// a non-empty one.
std::optional<std::string> configuredText(const std::string& itemType, const std::shared_ptr<TQMItem>& item) {
    auto config = TQMDataManager::installedOrSharedInstance()->itemOfType("DiscussionConfig", itemType);
    if (!config) return std::nullopt;
    const fnd::Value statement = config->valueForKey("displayStatement");
    if (!statement.isString()) return std::nullopt;
    const fnd::Value shown = TQMStatementEvaluator::valueForStatement(item, statement.string());
    if (!shown.isString() || shown.string().empty()) return std::nullopt;
    return shown.string();
}

}  // namespace

void MessageToken::display() {
    if (const auto* text = std::get_if<TokenText>(&type)) {
        displayText = text->text;
    } else if (const auto* hash = std::get_if<TokenHash>(&type)) {
        displayText = "#" + hash->tag;
    } else if (const auto* mention = std::get_if<TokenMention>(&type)) {
        displayText = fullNameOfUser(mention->userId).value_or(mention->userId);
    } else if (const auto* ref = std::get_if<TokenRef>(&type)) {
        refItem = TQMDataManager::installedOrSharedInstance()->itemOfType(ref->itemType, ref->itemId);
        displayText = ref->itemType + "(" + ref->itemId + ")";
        if (refItem) {
            if (auto shown = configuredText(ref->itemType, refItem)) displayText = *shown;
        }
    }
}

}  // namespace tq
