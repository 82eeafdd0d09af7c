// The achievement and goal status toggles of the grid section cell.
#include "core/TQCLog.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "grid/TQKAchievementItems.h"
#include "grid/TQKDataGridCollectionViewCell.h"
#include "grid/TQKDataGridDefinition.h"
#include "grid/TQKNewDataGridView.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

constexpr unsigned kStatusToggleEquals = 8;
// Compared whole with the path of the form item's activityStatus, so an activity with a different
// status, or none, counts as not completed.
constexpr const char* kStatusActivityCompleted = "/Data/activityStatus[Completed]";

}  // namespace

// Accepts an item whose header type is Activity, or whose schema names Activity as the type it
// extends. Only that one step of extension is looked at, and an item without a schema is judged by
// its header alone.
bool TQKDataGridCollectionViewCell::formIsActivity() const {
    auto formItem = item();
    if (!formItem) return false;
    if (formItem->header()->type() == "Activity") return true;
    return formItem->itemSchema() && formItem->itemSchema()->extendsType() == "Activity";
}

// The form item's activityStatus picks the pair of states to switch between, and the row's status
// picks the side. While the activity is not completed, in progress becomes invalid and everything
// else becomes in progress, so a completed row turns to in progress. Once it is completed, in
// progress and completed both become invalid and everything else becomes completed: two taps on a
// completed row give invalid, then completed again.
fnd::Value TQKDataGridCollectionViewCell::toggledStatusForStatus(const fnd::Value& status) const {
    auto formItem = item();
    const bool completed =
        formItem && TQKAchievementItems::statusPath(formItem->valueForKey("activityStatus")) == kStatusActivityCompleted;
    const std::string path = TQKAchievementItems::statusPath(status);
    if (completed)
        return TQKAchievementItems::statusDimension(
            path == kStatusInProgress || path == kStatusCompleted ? kStatusInvalid : kStatusCompleted);
    return TQKAchievementItems::statusDimension(path == kStatusInProgress ? kStatusInvalid : kStatusInProgress);
}

// Shows the new status at once and looks up the stored achievement afterwards. The success
// callback writes the change to the store, the failure callback puts the old value back, and both
// release the row and count the lookup as finished.
void TQKDataGridCollectionViewCell::achievementStatus(const fnd::Value& entry, const fnd::IndexPath& path) {
    const long row = static_cast<long>(path.row());
    auto listAchievement = rowObject(row);
    // A row whose lookup is still running ignores further taps. Without this a second tap would
    // take the unconfirmed status as its old value, and a failure would then restore the wrong
    // one. Only the presence of the key counts, so the callbacks erase it rather than set it to
    // false.
    if (!listAchievement || itemFetchOutstandingByIndex_.count(row)) return;
    itemFetchOutstandingByIndex_[row] = true;
    const std::string field = TQKDataGridDefinition::entryValue(entry, "field").stringValue();
    // Has to be read before the new value is set below, since the failure callback restores the
    // row from it.
    const fnd::Value before = listAchievement->valueForKey(field);
    const fnd::Value next = toggledStatusForStatus(listAchievement->valueForKey("achievementStatus"));
    listAchievement->setValueForKey(field, next);
    if (auto form = delegate()) form->collectionViewCellDidModifyItem(*this, listAchievement, {field});
    if (auto grid = dataGridView()) grid->reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::None);
    // Counts the lookups in flight across rows, so Save comes back only after the last one. With
    // two rows tapped the count goes 1, 2, then 1, 0 through toggleSaved, and only the step to 0
    // enables Save.
    ++fetchCount_;
    if (auto form = delegate()) form->collectionViewCellShouldSetSaveEnabled(*this, false);
    // The lookup can outlive the cell, so the callbacks hold it weakly and do nothing once it is
    // gone.
    auto weak = weakSelf();
    gatherBaseItems(
        listAchievement,
        [weak, row, next](const TQMItemPtr&, const TQMItemPtr& achievement, const TQMItemPtr& user, bool) {
            auto self = weak.lock();
            if (!self) return;
            self->itemFetchOutstandingByIndex_.erase(row);
            if (achievement) {
                // Only what the tap sets, onto the row the store holds at the commit.
                fnd::Dictionary changes;
                // formIsActivity is true only with a form item present, so item() can be
                // dereferenced here without a check of its own.
                if (self->formIsActivity()) changes["activityId"] = self->item()->valueForKey("activityId");
                // The stored achievement keeps its state under "status", whatever field the column
                // uses to show it on the list row.
                changes["status"] = next;
                if (user) changes["userId"] = user->valueForKey("userId");
                for (const auto& [key, value] : changes) achievement->setValueForKey(key, value);
                // The achievement already carries the changes; the dictionary tells the store
                // which fields this tap touched, so the other fields are not part of the write.
                if (auto store = self->store())
                    store->transactChangesToItemInTransaction(achievement, changes, self->transactionId());
            }
            self->toggleSaved();
        },
        // A lookup that failed makes nothing: the row shows its old status again.
        [weak, row, path, field, before, listAchievement] {
            auto self = weak.lock();
            if (!self) return;
            // Goes through the captured row object, not through the index, so the old value
            // returns to the item that was tapped even if the rows have been replaced meanwhile.
            listAchievement->setValueForKey(field, before);
            if (auto grid = self->dataGridView())
                grid->reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::None);
            self->itemFetchOutstandingByIndex_.erase(row);
            self->toggleSaved();
        });
}

// Ends one lookup counted by achievementStatus. The test before the decrement keeps the count from
// dropping below zero.
void TQKDataGridCollectionViewCell::toggleSaved() {
    if (fetchCount_ > 0) --fetchCount_;
    if (fetchCount_ == 0)
        if (auto form = delegate()) form->collectionViewCellShouldSetSaveEnabled(*this, true);
}

// Toggles the status on a goal's row. Unlike achievementStatus it looks up no stored achievement:
// it converts the row itself to an Achievement, before and after the toggle, and sends the
// difference to the store. Without a path there is no row, and nothing happens.
void TQKDataGridCollectionViewCell::accountGoalAchievementStatus(const fnd::Value& entry,
                                                                 const std::optional<fnd::IndexPath>& path) {
    auto formItem = item();
    auto row = path ? rowObject(static_cast<long>(path->row())) : nullptr;
    if (!row || !formItem) return;
    const std::string field = TQKDataGridDefinition::entryValue(entry, "field").stringValue();
    // The row is the grid's copy: what the tap changes on it is measured
    // against it as it was, and goes alone onto the stored achievement.
    const TQMItemPtr before = row->convertToType("Achievement");
    row->setValueForKey(field, toggledStatusForStatus(row->valueForKey("status")));
    if (auto grid = dataGridView()) grid->reloadRowsAtIndexPaths({*path}, ui::TableViewRowAnimation::None);
    // Converted a second time because the first conversion was taken before the toggle; comparing
    // the two is what yields the changed fields.
    TQMItemPtr achievement = row->convertToType("Achievement");
    if (!achievement) return;
    // A goal without an achievement has no id on its row. One is made here, with the converted
    // copy standing in as the list row: it receives the new id and supplies the shared fields.
    if (achievement->valueForKey("achievementId").stringValue().empty())
        achievement = createAchievementForGoal(formItem, achievement, nullptr);
    if (auto form = delegate()) form->collectionViewCellDidModifyItem(*this, row, {field});
    if (achievement->header()->type().empty()) achievement->header()->setType("Achievement");
    if (achievement->header()->clientId().empty())
        achievement->header()->setClientId(row->header()->clientId());
    auto dataManager = store();
    if (!dataManager) return;
    auto weak = weakSelf();
    // Filled by the first closure and read by the second. The shared slot keeps the user alive
    // between them, after this method has returned.
    auto user = std::make_shared<TQMItemPtr>();
    dataManager->executeAsynch([dataManager, user] { *user = dataManager->getUser(); },
                               [weak, dataManager, user, achievement, before, formItem] {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   if (*user)
                                       achievement->setValueForKey("userId", (*user)->valueForKey("userId"));
                                   // The user and goal ids are set before fieldsChanged compares
                                   // the items, so a newly set id is among the changes written. An
                                   // empty goalId on the form is passed over and leaves the
                                   // achievement's own value alone.
                                   const fnd::Value goalId = formItem->valueForKey("goalId");
                                   if (TQKAchievementItems::hasValue(goalId))
                                       achievement->setValueForKey("goalId", goalId);
                                   // If the row could not be converted before the toggle there is
                                   // nothing to compare with, and the whole data dictionary is
                                   // sent.
                                   dataManager->transactChangesToItemInTransaction(
                                       achievement,
                                       before ? TQMDataManager::fieldsChanged(*before, *achievement)
                                              : achievement->dataDict(),
                                       self->transactionId());
                               });
}

// Tries the cell's cache, then the local store or the remote service. The flag given to the
// completion tells a failed lookup from an empty one: null with true means there is no such
// achievement, null with false means that this is not known.
void TQKDataGridCollectionViewCell::findAchievement(const std::string& id,
                                                    std::function<void(const TQMItemPtr&, bool)> completion) {
    if (!completion) return;
    // Even a cached answer goes through the main queue, so the completion runs after
    // findAchievement has returned and callers see the same order on each path.
    auto onMain = [completion](const TQMItemPtr& found, bool ok) {
        fnd::DispatchQueue::main()->async([completion, found, ok] { completion(found, ok); });
    };
    // Holds the achievements this cell made itself, by id. Finding them here returns the same
    // object without asking the store.
    if (auto cached = itemCache_.find(id); cached != itemCache_.end()) {
        onMain(cached->second, true);
        return;
    }
    auto dataManager = store();
    if (!dataManager) {
        onMain(nullptr, true);
        return;
    }
    if (performLocalQueries()) {
        // A read that failed is no "none": a new achievement would be made
        // beside the one that stands.
        dataManager->executeAsynch([dataManager, id, onMain] {
            // The optional carries the failure and the pointer carries the result: an empty
            // optional becomes null with false, an optional holding null becomes null with true.
            const auto found = dataManager->itemOfTypeOrFailure("Achievement", id);
            onMain(found.value_or(nullptr), found.has_value());
        });
        return;
    }
    results::TQMDataManagerRDS::itemFromRDSofType(
        dataManager, "Achievement",
        TQMQueryFilter::queryFilterAndFilters(
            {TQMFilter::filterWithField("achievementId", fnd::Value(id), kStatusToggleEquals)}),
        {"achievementId"}, true,
        [onMain](const TQMItemPtr& found, bool ok, const std::optional<fnd::Error>&) { onMain(found, ok); });
}

// Drops the success flag, so null may mean not found or not readable; callers that must tell them
// apart use findAchievement. The completion is checked here because the lambda around it would
// pass findAchievement's own check.
void TQKDataGridCollectionViewCell::achievementForAchievementId(const std::string& id,
                                                                ItemHandler completion) {
    if (!completion) return;
    findAchievement(id, [completion](const TQMItemPtr& found, bool) { completion(found); });
}

// Passes no failure callback, so after a failed achievement lookup the handler is not called; the
// failure is only logged.
void TQKDataGridCollectionViewCell::baseItemsForListAchievement(const TQMItemPtr& listAchievement,
                                                                BaseItemsHandler handler) {
    gatherBaseItems(listAchievement, std::move(handler), nullptr);
}

// Chains three lookups, each started by the answer to the one before: achievement, goal, user. The
// handler receives goal, achievement, user and a flag that is true when the achievement was made
// here because none existed.
void TQKDataGridCollectionViewCell::gatherBaseItems(const TQMItemPtr& listAchievement,
                                                    BaseItemsHandler handler, std::function<void()> failed) {
    auto dataManager = store();
    if (!listAchievement || !dataManager) return;
    auto weak = weakSelf();
    // Read once, so the goal lookup uses the same source as was chosen at the start without
    // needing the cell again.
    const bool local = performLocalQueries();
    findAchievement(
        listAchievement->valueForKey("achievementId").stringValue(),
        [=](const TQMItemPtr& achievement, bool ok) {
            if (!ok) {
                TQLogWithFlag(kTQCLogFlagVerbose, "Achievement lookup failed: %@",
                              listAchievement->valueForKey("achievementId").stringValue());
                if (failed) failed();
                return;
            }
            const std::string goalId = listAchievement->valueForKey("goalId").stringValue();
            // Then the goal, then the signed-in user; the handler runs on the main queue.
            auto withGoal = [=](const TQMItemPtr& goal) {
                auto user = std::make_shared<TQMItemPtr>();
                dataManager->executeAsynch([dataManager, user] { *user = dataManager->getUser(); },
                                           [=] {
                                               auto self = weak.lock();
                                               if (!self || !handler) return;
                                               // An achievement that was found is handed on as it
                                               // is; creating happens only after a lookup that
                                               // worked and found nothing.
                                               if (achievement) {
                                                   handler(goal, achievement, *user, false);
                                                   return;
                                               }
                                               // Made on the main queue, where itemCache and the form live.
                                               auto made = self->createAchievementForGoal(
                                                   goal, listAchievement, nullptr);
                                               // The made achievement can be null, when the store
                                               // is gone or no item could be built, so a handler
                                               // has to check it even though the flag says true.
                                               handler(goal, made, *user, true);
                                           });
            };
            // Brings the goal back to the main queue whichever queue its lookup answers on, before
            // the user step begins.
            auto goalOnMain = [withGoal](const TQMItemPtr& goal) {
                fnd::DispatchQueue::main()->async([withGoal, goal] { withGoal(goal); });
            };
            if (local) {
                dataManager->itemOfType("Goal", goalId, true, goalOnMain);
                return;
            }
            results::TQMDataManagerRDS::itemFromRDSofType(
                dataManager, "Goal",
                TQMQueryFilter::queryFilterAndFilters(
                    {TQMFilter::filterWithField("goalId", fnd::Value(goalId), kStatusToggleEquals)}),
                {"goalId"}, true,
                [goalOnMain](const TQMItemPtr& goal, bool, const std::optional<fnd::Error>&) {
                    // The success flag is dropped on purpose of the flow: a missing goal does not
                    // stop the chain, since createAchievementForGoal accepts null and then just
                    // leaves out the goal's description.
                    goalOnMain(goal);
                });
        });
}

// Builds an achievement, caches it, links it to the list row by id and writes it to the store. The
// handler is optional and runs before the method returns, with the same item that is returned.
TQMItemPtr TQKDataGridCollectionViewCell::createAchievementForGoal(const TQMItemPtr& goal,
                                                                   const TQMItemPtr& listAchievement,
                                                                   ItemHandler handler) {
    auto dataManager = store();
    if (!dataManager) return nullptr;
    auto achievement = TQKAchievementItems::newItem(*dataManager, "Achievement");
    if (!achievement) return nullptr;
    const std::string id = TQMItem::generateId();
    achievement->setValueForKey("achievementId", fnd::Value(id));
    // Cached under the id that the list row gets next, so a later tap on that row finds this
    // object in findAchievement instead of making a second one.
    itemCache_[id] = achievement;
    if (listAchievement) listAchievement->setValueForKey("achievementId", fnd::Value(id));
    if (auto form = delegate()) form->collectionViewCellDidModifyItem(*this, achievement, {"achievementId"});
    TQKAchievementItems::copySharedFields(achievement, listAchievement);
    // Description and status are set after the shared fields are copied, so the goal's text and
    // the in-progress state win over what the list row carries.
    if (goal) achievement->setValueForKey("description", goal->valueForKey("goalDescription"));
    achievement->setValueForKey("status", TQKAchievementItems::statusDimension(kStatusInProgress));
    if (auto formItem = item()) {
        auto primary = formItem->primaryField();
        const std::string key = formItem->primaryKeyWithNoDefault().value_or("");
        auto fields = achievement->itemSchema() ? achievement->itemSchema()->fieldsByName() : nullptr;
        // Links the achievement to the form through the form's primary key, but only if the
        // Achievement schema has a field of that name. A form keyed by activityId, for example,
        // gives its key to the achievement's activityId.
        if (primary && !key.empty() && fields && fields->find(primary->name()))
            achievement->setValueForKey(primary->name(), fnd::Value(key));
    }
    dataManager->transactCreateOrUpdateWithItemInTransaction(achievement, transactionId());
    if (handler) handler(achievement);
    return achievement;
}

// Builds and caches one achievement per goal but does not store them; that is left to the
// completion. It runs before this method returns, also with an empty list when there is no store
// or no goal.
void TQKDataGridCollectionViewCell::createActivityAchievements(
    const results::Items& goals, std::function<void(const results::Items&)> completion) {
    auto dataManager = store();
    auto formItem = item();
    results::Items made;
    for (const auto& goal : goals) {
        if (!goal || !dataManager) continue;
        auto achievement = TQKAchievementItems::newItem(*dataManager, "Achievement");
        if (!achievement) continue;
        const std::string id = TQMItem::generateId();
        achievement->setValueForKey("achievementId", fnd::Value(id));
        itemCache_[id] = achievement;
        achievement->setValueForKey("goalId", goal->valueForKey("goalId"));
        achievement->setValueForKey("description", goal->valueForKey("goalDescription"));
        if (formItem) achievement->setValueForKey("activityId", formItem->valueForKey("activityId"));
        achievement->setValueForKey("status", TQKAchievementItems::statusDimension(kStatusInProgress));
        achievement->setValueForKey("achievementStatus", TQKAchievementItems::statusDimension(kStatusInProgress));
        // A goal field of the same name overrides the values just set.
        achievement->copyDataFromDictionary(goal->dataDict());
        // The goal may bring its type as plain text, which is wrapped as a dimension here; a value
        // that is not a string stays as copied.
        if (const fnd::Value goalType = achievement->valueForKey("goalType"); goalType.isString())
            achievement->setValueForKey("goalType", TQKAchievementItems::statusDimension(goalType.string()));
        TQKAchievementItems::copySharedFields(achievement, goal);
        made.push_back(achievement);
    }
    if (completion) completion(made);
}

void TQKDataGridCollectionViewCell::saveAchievementsForPickedGoals(const results::Items& goals) {
    auto weak = weakSelf();
    createActivityAchievements(goals, [weak](const results::Items& achievements) {
        auto self = weak.lock();
        // One null check below covers both a cell that is gone and a cell without a store.
        auto dataManager = self ? self->store() : nullptr;
        if (!dataManager) return;
        fnd::Array list;
        for (const auto& one : achievements) list.push_back(fnd::Value(one));
        dataManager->transactCreateOrUpdateWithItemsInTransaction(list, self->transactionId());
        if (std::dynamic_pointer_cast<results::TQMSearchResultsStatic>(self->results_)) {
            // A static result list is not queried again, so the shown rows get their
            // achievementStatus from status here; toggledStatusForStatus is later fed from that
            // field.
            for (const auto& one : achievements)
                one->setValueForKey("achievementStatus", one->valueForKey("status"));
            self->showRows(achievements);
        } else {
            self->refresh();
        }
    });
}

}  // namespace tq
