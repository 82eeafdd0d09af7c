// The discussion screen's answers to taps on tokens, swipes, the row menu
// and the navigation shell's right drawer.
#include <cmath>
#include <variant>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "device/Pasteboard.h"
#include "discussions/SuggestionsViewController.h"
#include "discussions/TQKDiscussionViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Json.h"
#include "results/TQKFilteredItemModel.h"
#include "shell/TQCGadgetController.h"
#include "store/TQMDataManager.h"
#include "ui/LayoutConstraint.h"
#include "ui/controllers/Alert.h"
#include "uikit/TQKObjectHolder.h"

namespace tq {

namespace {

// Taps, swipes and menu choices arrive with a token or a row, are resolved to an item, and end in
// a touch action, a delete through the store or a write to the pasteboard. Row-based calls find
// their message in the live model at the moment they run. Sheet buttons and swipe handlers run
// after the call that made them has returned, so they hold the screen weakly and do nothing once
// it is gone. The discussion of a mention or tag is looked up in a block given to the store, and
// its result returns to the main queue before the screen is used. The drawer callback only moves
// constraints and lays out again.
constexpr const char* kSheetTitle = "Please Select";
constexpr const char* kCopyAction = "copy:";
constexpr double kEditWindowSeconds = 3600;

// The touch actions of a DiscussionConfig: its "touchActions" list of
// dictionaries, or that list written as JSON text (the form a text field
// stores it in). Anything else gives none.
std::optional<std::vector<fnd::Dictionary>> discussionTouchActions(const TQMItem& config) {
    fnd::Value value = config.valueForKey("touchActions");
    // The parsed value meets the same array check as a stored list, so JSON text holding a single
    // dictionary instead of a list gives none.
    if (value.isString()) value = fnd::Json::parse(value.string());
    if (!value.isArray()) return std::nullopt;
    std::vector<fnd::Dictionary> actions;
    for (const auto& element : value.array()) {
        // One element of another kind rejects the whole list: a dictionary followed by a number
        // gives none, not one action. An empty list is still a result, with zero actions.
        if (!element.isDictionary()) return std::nullopt;
        actions.push_back(element.dictionary());
    }
    return actions;
}

}  // namespace

// The row alone is the model's index; the section is ignored. Callers must check for null, which
// is what they get while there is no model.
TQKDiscussionViewController::ItemPtr TQKDiscussionViewController::messageAtRow(const fnd::IndexPath& path) const {
    if (!model_) return nullptr;
    return model_->itemAtIndex(static_cast<std::int64_t>(path.row()));
}

// Needs the screen to be owned by a shared_ptr already, so it cannot be called from the
// constructor.
fnd::Value TQKDiscussionViewController::senderValue() {
    return fnd::Value(TQKObjectHolder::with(shared_from_this()));
}

// ---- Tokens

void TQKDiscussionViewController::tokenWasPressed(TQKDiscussionMessageTableViewCell& cell, const MessageToken& token,
                                                  const fnd::Rect& rect) {
    // Mentions and tags share one path because they differ only in how the discussion id is
    // formed. A token of any other type is ignored.
    if (std::holds_alternative<TokenHash>(token.type) || std::holds_alternative<TokenMention>(token.type)) {
        handleTokenPressed(cell, token, rect);
    } else if (std::holds_alternative<TokenRef>(token.type)) {
        handleRefTokenPressed(cell, token.refItem, rect);
    }
}

void TQKDiscussionViewController::presentSheet(const std::shared_ptr<ui::Alert>& sheet,
                                               TQKDiscussionMessageTableViewCell& cell, const fnd::Rect& rect) {
    // Shown as a popover, the sheet points at the token's text.
    sheet->showFromRect(rect, cell.messageTextView());
}

void TQKDiscussionViewController::handleTokenPressed(TQKDiscussionMessageTableViewCell& cell,
                                                     const MessageToken& token, const fnd::Rect& rect) {
    // The ids of personal and tag discussions.
    std::optional<std::string> discussionId;
    // A mention of user id "u42" looks for the discussion "@u42", and the tag text "news" for
    // "HASHTAGnews". The text is joined as it stands, with no trimming or change of case.
    if (const auto* mention = std::get_if<TokenMention>(&token.type)) {
        discussionId = "@" + mention->userId;
    } else if (const auto* hash = std::get_if<TokenHash>(&token.type)) {
        discussionId = "HASHTAG" + hash->tag;
    }
    std::weak_ptr<TQKDiscussionViewController> weak =
        std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    auto sheet = ui::Alert::alertController(kSheetTitle, "", ui::AlertControllerStyle::ActionSheet);
    sheet->addButton("View Discussion", ui::AlertActionStyle::Default, [weak, discussionId](ui::Alert&, int) {
        if (!discussionId) return;
        auto store = TQMDataManager::installedOrSharedInstance();
        // Looked up only: a person or tag without a discussion gets none made.
        store->executeAsynch([weak, store, id = *discussionId] {
            auto discussion = store->itemOfType("Discussion", id);
            if (!discussion) return;
            // The weak pointer is locked only on the main queue. Locking it in the store's block
            // could leave that block with the last reference, and the screen would then be
            // destroyed there.
            fnd::DispatchQueue::main()->async([weak, discussion] {
                auto screen = weak.lock();
                if (!screen) return;
                TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(
                    fnd::Dictionary{{"action", fnd::Value("discussion")}}, discussion, screen->senderValue());
            });
        });
    });
    presentSheet(sheet, cell, rect);
}

void TQKDiscussionViewController::handleRefTokenPressed(TQKDiscussionMessageTableViewCell& cell,
                                                        const ItemPtr& refItem, const fnd::Rect& rect) {
    if (!refItem) return;
    // The base item, not the reference, supplies the type that picks the configuration and is the
    // item the action runs on. If any link in this chain is missing, the tap does nothing.
    ItemPtr base = refItem->baseItem();
    if (!base || !base->header()) return;
    auto config = discussionConfigForType(base->header()->type());
    if (!config) return;
    const auto actions = discussionTouchActions(*config);
    if (!actions) return;
    // A single action runs at once and needs no label. With two actions of which one has a label,
    // the sheet still comes up, with one button.
    if (actions->size() == 1) {
        TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(actions->front(), base,
                                                                                   senderValue());
        return;
    }
    std::weak_ptr<TQKDiscussionViewController> weak =
        std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    auto sheet = ui::Alert::alertController(kSheetTitle, "", ui::AlertControllerStyle::ActionSheet);
    for (const auto& action : *actions) {
        const auto label = action.find("label");
        if (label == action.end() || !label->second.isString()) continue;
        // The action is captured by value because the list it comes from is local and is gone by
        // the time a button is pressed.
        sheet->addButton(label->second.string(), ui::AlertActionStyle::Default, [weak, action, base](ui::Alert&, int) {
            auto screen = weak.lock();
            if (!screen) return;
            TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(action, base,
                                                                                       screen->senderValue());
        });
    }
    // An empty list offers nothing to choose, so no empty sheet comes up.
    if (sheet->buttonCount() == 0) return;
    presentSheet(sheet, cell, rect);
}

// ---- Swipe actions and the row menu

bool TQKDiscussionViewController::canEditRow(ui::TableView&, const fnd::IndexPath& path) {
    if (!model_ || !user_) return false;
    const fnd::Value userId = user_->valueForKey("userId");
    if (!userId.isString()) return false;
    auto message = messageAtRow(path);
    if (!message || !message->header()) return false;
    // A message without a processing time cannot be placed in the hour.
    const fnd::Value processedAt = message->header()->valueForKey("processedAt");
    if (!processedAt.isDate()) return false;
    // The absolute difference also admits a message stamped ahead of this device's clock. One 1800
    // s ahead passes, one exactly 3600 s old passes, and one 3601 s old does not.
    const double age = std::fabs(processedAt.date().timeIntervalSince1970() - fnd::Date::now().timeIntervalSince1970());
    if (age > kEditWindowSeconds) return false;
    const fnd::Value createdBy = message->header()->valueForKey("createdBy");
    // The ids must match exactly, case included; a message without a text "createdBy" belongs to
    // nobody and cannot be changed.
    return createdBy.isString() && createdBy.string() == userId.string();
}

std::vector<ui::TableRowAction> TQKDiscussionViewController::editActionsForRow(ui::TableView& table,
                                                                               const fnd::IndexPath& path) {
    // Asks the same question as the table does, so a row that may not be changed gets an empty
    // list even if its actions are requested directly.
    if (!model_ || !canEditRow(table, path)) return {};
    std::weak_ptr<TQKDiscussionViewController> weak =
        std::static_pointer_cast<TQKDiscussionViewController>(shared_from_this());
    ui::TableRowAction edit;
    edit.style = ui::TableRowAction::Style::Normal;
    edit.title = "Edit";
    edit.backgroundColor = gfx::Color::white(2.0 / 3.0);  // the standard light grey
    edit.handler = [weak](const fnd::IndexPath&) {
        auto screen = weak.lock();
        if (!screen) return;
        auto alert = ui::Alert::alertController("Not Yet Implemented", "Editing Coming soon",
                                                ui::AlertControllerStyle::Alert);
        alert->addButton("OK", ui::AlertActionStyle::Default);
        alert->presentFrom(*screen);
    };
    ui::TableRowAction remove;
    remove.style = ui::TableRowAction::Style::Default;
    remove.title = "Delete";
    remove.handler = [weak](const fnd::IndexPath& row) {
        auto screen = weak.lock();
        if (!screen) return;
        // The message is looked up from the row passed at the press, not remembered from when the
        // actions were built.
        auto message = screen->messageAtRow(row);
        if (!message) return;
        // The row leaves the table when the model hears of the removal; a
        // refused or failed delete leaves it, and says so.
        TQMDataManager::installedOrSharedInstance()->transactDeleteWithItem(message, [weak](bool deleted) {
            // The answer may come after the screen has gone, so it is locked afresh here; a
            // failure is then not shown.
            auto screen = weak.lock();
            if (deleted || !screen) return;
            auto alert = ui::Alert::alertController("Error", "The message could not be deleted.",
                                                    ui::AlertControllerStyle::Alert);
            alert->addButton("OK", ui::AlertActionStyle::Default);
            alert->presentFrom(*screen);
        });
    };
    return {edit, remove};
}

bool TQKDiscussionViewController::canPerformAction(ui::TableView&, const std::string& action,
                                                   const fnd::IndexPath&) {
    return action == kCopyAction;
}

void TQKDiscussionViewController::performAction(ui::TableView&, const std::string& action,
                                                const fnd::IndexPath& path) {
    if (action != kCopyAction) return;
    auto message = messageAtRow(path);
    if (!message) return;
    const fnd::Value text = message->valueForKey("message");
    // When the message has no text value, the pasteboard keeps what it held.
    if (text.isString()) dev::Pasteboard::general()->setString(text.string());
}

// ---- Right drawer

void TQKDiscussionViewController::willOpenRightDrawer(ui::ViewController&, bool, TQKDrawerMode, double width) {
    // With a width of 320 the table and the bar take 320, while the suggestion panel's right
    // constraint takes -420, its constant being negative and 100 further in. Each constraint may
    // still be unset, hence the checks.
    if (tableViewTrailingConstraint_) tableViewTrailingConstraint_->setConstant(width);
    if (composeBarTrailingConstraint_) composeBarTrailingConstraint_->setConstant(width);
    if (suggestionViewRightConstraint_) suggestionViewRightConstraint_->setConstant(-(width + 100));
    // The bar and table are placed again at once so that they follow the new constants; before the
    // view is loaded there is nothing to place.
    if (isViewLoaded()) layoutComposeBar();
}

}  // namespace tq
