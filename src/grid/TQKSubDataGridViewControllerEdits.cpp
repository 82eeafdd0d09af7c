// The sub-grid's creates (the add button) and its in-place edits.
#include <map>
#include <utility>

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "forms/accordion/TQKAccordionViewController.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "grid/TQKAchievementItems.h"
#include "grid/TQKDataGridDefinition.h"
#include "grid/TQKNewDataGridView.h"
#include "grid/TQKSubDataGridViewController.h"
#include "results/TQMDataManagerRDS.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQMContext.h"
#include "statements/TQMItemLanguageParsingExtensions.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/TQMFieldChange.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/AlertTQKExtensions.h"
#include "uikit/TQKObjectHolder.h"

namespace tq {

namespace {

// The comparison used by both id lookups below, achievementId in findAchievement and goalId in
// gatherBaseItems.
constexpr unsigned kSubGridEditEquals = 8;

// A number, a dictionary or nil gives the empty text, so callers test empty() alone to learn that
// a setting is absent or of the wrong kind.
std::string subGridEditText(const fnd::Value& value) { return value.isString() ? value.string() : std::string(); }

// An absent key gives a nil value and leaves the dictionary as it was, so the result can go
// straight into subGridEditText, boolValue or isNilOrNull.
fnd::Value subGridOption(const fnd::Dictionary& options, const std::string& key) {
    auto it = options.find(key);
    return it == options.end() ? fnd::Value() : it->second;
}

// `setFields`, else `set`.
fnd::Value subGridSetFields(const fnd::Dictionary& options) {
    // The fallback is taken for nil or null alone: an empty `setFields` array still wins over a
    // filled `set`, and then no fields are set.
    const fnd::Value fields = subGridOption(options, "setFields");
    return fields.isNilOrNull() ? subGridOption(options, "set") : fields;
}

// The host item takes the set's values from the related item.
void subGridSetParentFields(const TQMItemPtr& host, const fnd::Value& set, const TQMItemPtr& related) {
    // A definition without the set passes nil here and the host stays as it is, so callers need
    // not check first.
    if (!host || !related || !set.isArray()) return;
    TQMItemLanguageParsingExtensions::setKeyValuesFromSet(host, set.array(), related,
                                                          TQMItemPath::pathWithItem(related));
}

// A write's answer: a refused or failed write is shown, never taken for done;
// then the follow-up, with the answer.
TQMDataManager::BoolHandler showingWriteFailure(std::function<void(bool saved)> then = {}) {
    // The follow-up is moved into the handler, so it lives until the write answers. It runs for
    // both answers, after the alert when the write failed, and must look at `saved` itself. An
    // empty follow-up is skipped.
    return [then = std::move(then)](bool saved) {
        if (!saved)
            AlertTQKExtensions::alertViewWithCompletionBlock("Error", "The changes could not be saved.", {}, "Ok", {})
                ->show();
        if (then) then(saved);
    };
}

// Fields a tap sets on a shown item ahead of their write. A write that fails
// puts each back, where the item still shows what the tap set, so the screen
// shows what the store holds and no later save of the item writes it.
class ShownAhead {
  public:
    // The item must not be null, since the methods use it unchecked. Write handlers capture this
    // object by value: the copy keeps the item alive but also freezes the noted fields, so every
    // field has to be set before the handler is built.
    explicit ShownAhead(TQMItemPtr item) : item_(std::move(item)) {}
    void set(const std::string& key, const fnd::Value& value) {
        // The old value has to be read before the set overwrites it; it is what putBack returns
        // to.
        const fnd::Value before = item_->valueForKey(key);
        item_->setValueForKey(key, value);
        noteSet(key, before);
    }
    // The field was set (by another path) from the value before.
    void noteSet(const std::string& key, const fnd::Value& before) {
        // try_emplace leaves an existing entry alone. A field going A to B to C is noted first as
        // (A, B), then as (A, C), so putBack compares with C and restores A.
        auto [entry, fresh] = fields_.try_emplace(key, before, fnd::Value());
        (void)fresh;  // a field set twice goes back to its first value
        // The set value is read back from the item instead of taken from the caller, so putBack
        // later compares two values that came out of the same item in the same way.
        entry->second.second = item_->valueForKey(key);
    }
    // A field that no longer shows the tapped value was changed by something else in the meantime
    // and is left alone. With (A, B) noted, an item showing B goes back to A, while one showing C
    // keeps C.
    void putBack() const {
        for (const auto& [key, values] : fields_)
            if (TQMFieldChange::sameValue(item_->valueForKey(key), values.second))
                item_->setValueForKey(key, values.first);
    }

  private:
    TQMItemPtr item_;
    std::map<std::string, std::pair<fnd::Value, fnd::Value>> fields_;  // key -> (before, set)
};

}  // namespace

// ---- Creates ------------------------------------------------------------------------------

TQMItemPtr TQKSubDataGridViewController::newItemOfCreateType(const std::string& itemType,
                                                             const fnd::Value& setFields) {
    // Returns null when there is no store, the type is empty or the item cannot be made, so
    // callers check before opening a form on it.
    auto dataManager = store();
    if (!dataManager || itemType.empty()) return nullptr;
    // The type a new row is made as: what the row type extends, else its
    // main parent type, else the row type itself.
    std::string createType = itemType;
    // No schema, or a schema with an empty main parent type, keeps the row type. A row type R
    // whose main parent type is P makes a P; without a parent it makes an R.
    if (auto schema = dataManager->itemSchemaByNameForItemType(itemType))
        if (const std::string parent = schema->mainParentType(); !parent.empty()) createType = parent;
    auto made = TQKAchievementItems::newItem(*dataManager, createType);
    if (!made) return nullptr;
    if (made->header()->clientId().empty()) made->header()->setClientId(TQMItem::generateId());
    // The set reads its values from the host item, with the host and then the new item on the
    // path. Without a host or an array the new item is still returned, just without these fields.
    if (setFields.isArray() && item_)
        TQMItemLanguageParsingExtensions::setKeyValuesFromSet(made, setFields.array(), item_,
                                                              TQMItemPath::pathWithArray({item_, made}));
    return made;
}

// The order of the checks decides which create runs, because the picker, the action and the form
// each return. A definition with both a `createAction` and an `editDetailFormId` runs the action
// alone, and the legacy screen and the label entry are reached when none of the three is set.
void TQKSubDataGridViewController::addButtonPressed(const std::shared_ptr<ui::BarButtonItem>& sender) {
    if (!dataGridDef_) return;
    const std::string itemType = subGridEditText(dataGridDef_->valueForKey("itemType"));
    // "none" is the definition's word for no action, not an action's name.
    std::string createAction = subGridEditText(dataGridDef_->valueForKey("createAction"));
    if (createAction == "none") createAction.clear();
    const fnd::Value optionsValue = dataGridDef_->valueForKey("createOptions");
    // Missing or malformed options become an empty dictionary, so each option read below comes out
    // nil or empty and its branch is skipped.
    const fnd::Dictionary options = optionsValue.isDictionary() ? optionsValue.dictionary() : fnd::Dictionary();
    const std::string function = subGridEditText(subGridOption(options, "function"));
    const std::string editDetailFormId = subGridEditText(subGridOption(options, "editDetailFormId"));
    const std::string editDef = subGridEditText(subGridOption(options, "editDef"));
    const fnd::Value setParentFields = subGridOption(options, "setParentFields");
    auto weak = weakSelf();

    // This comes before newItemOfCreateType because picking an existing item needs no new one; the
    // picker's "New" button makes its own.
    if (subGridOption(options, "selectItem").boolValue()) {
        createSelectItemCompletion(
            [weak, setParentFields](const TQMItemPtr& chosen) {
                auto self = weak.lock();
                if (!self || !self->item_) return;
                self->saveParentFields(setParentFields, chosen);
                if (auto accordion = self->accordionViewController()) accordion->reloadData();
            },
            options);
        return;
    }

    // This may be null. The gadget action still runs then, with nil in place of the item, while
    // the form branch gives up because it would have nothing to edit.
    auto made = newItemOfCreateType(itemType, subGridSetFields(options));
    if (!createAction.empty()) {
        TQCGadgetController::sharedInstance()->executeActionForType(
            itemType, fnd::Value(createAction), made ? fnd::Value(made) : fnd::Value(),
            fnd::Value(TQKObjectHolder::with(shared_from_this())));
        return;
    }
    if (!editDetailFormId.empty()) {
        if (!made) return;
        showEditDetailFormId(editDetailFormId, made, options,
                             [weak, setParentFields](bool saved, const TQMItemPtr& savedItem) {
                                 // The form can outlive this controller, hence the weak pointer.
                                 // An unsaved form changes neither the parent nor the grid.
                                 auto self = weak.lock();
                                 if (!self || !saved) return;
                                 if (!setParentFields.isNilOrNull()) self->saveParentFields(setParentFields, savedItem);
                                 // Leaving the form and starting the delayed fetch are main queue
                                 // work, and queueing them lets the form's completion return
                                 // before its screen is popped. The controller is locked again
                                 // because it may be gone by then.
                                 fnd::DispatchQueue::main()->async([weak] {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     if (auto* navigation = self->navigationController()) navigation->pop(true);
                                     self->refetchAfter(kRefetchAfterFormSeconds);
                                 });
                             });
        return;
    }
    // The legacy screen and the label entry may both open.
    if (!editDef.empty() && legacyEditViewController_)
        if (auto screen = legacyEditViewController_(editDef, item_))
            if (auto* navigation = navigationController()) navigation->push(screen, true);
    // The popover is anchored to the button, so without a sender no text entry opens. The entered
    // text goes to createLabel, which does the saving.
    if (function == "label" && sender)
        TQKTextEntryViewController::presentTextEntryWithLabel("Label:", "", sender, ui::PopoverArrowAny,
                                                             [weak](const std::string& text) {
                                                                 if (auto self = weak.lock()) self->createLabel(text);
                                                             });
}

void TQKSubDataGridViewController::saveParentFields(const fnd::Value& setParentFields, const TQMItemPtr& from) {
    if (!item_) return;
    // The parent is the copy the grid was given: only the fields set here go
    // onto the row the store holds now.
    auto before = item_->baseItem();
    // The set is applied between two baseItem() reads, and the difference between them is what
    // gets written. Taking the first read after this line would leave no difference to find.
    subGridSetParentFields(item_, setParentFields, from);
    auto base = item_->baseItem();
    // Just the fields that differ are sent. If the set names accountId and status but status
    // already had that value, the write carries accountId alone and cannot overwrite a newer
    // stored status.
    const fnd::Dictionary changes = TQMDataManager::fieldsChanged(*before, *base);
    // Not saved: the parent shows its values before the set again.
    ShownAhead shown(item_);
    // The host was already changed by the set above, so the old values come from the earlier base
    // item and noteSet is used instead of set.
    for (const auto& [key, value] : changes) shown.noteSet(key, before->valueForKey(key));
    if (auto dataManager = store())
        dataManager->transactChangesToItem(base, changes, showingWriteFailure([shown](bool saved) {
                                               // The handler holds its own reference to the host
                                               // item, so the values go back on the item that was
                                               // changed even if the host has since been replaced
                                               // or this controller is gone.
                                               if (!saved) shown.putBack();
                                           }));
}

// Waits, fetches, then reloads the accordion so that it picks up the new rows. The weak pointer is
// checked after the wait and again after the fetch, so a screen closed meanwhile does no further
// work.
void TQKSubDataGridViewController::refetchAfter(double seconds) {
    auto weak = weakSelf();
    fnd::DispatchQueue::main()->after(seconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The result is ignored: the accordion is reloaded whether or not the fetch succeeded.
        self->fetchData([weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            if (auto accordion = self->accordionViewController()) accordion->reloadData();
        });
    });
}

void TQKSubDataGridViewController::createLabel(const std::string& text) {
    auto dataManager = store();
    if (!dataManager || !item_) return;
    auto weak = weakSelf();
    // A shared box that carries the user from the store block, which fills it, to the follow-up
    // block, which reads it. A plain local would be gone before either ran.
    auto user = std::make_shared<TQMItemPtr>();
    dataManager->executeAsynch([dataManager, user] { *user = dataManager->getUser(); },
                               [weak, dataManager, user, text] {
                                   auto self = weak.lock();
                                   // The host item is checked again because it may have been
                                   // cleared while the user was being read.
                                   if (!self || !self->item_) return;
                                   auto host = self->item_;
                                   auto fields = host->primaryFields();
                                   auto keyOwner = host;
                                   // A host without primary fields of its own borrows those of its
                                   // base item. Just the field's name is used from there; the
                                   // value is still read from the host below.
                                   if (fields.empty() && host->baseItem()) {
                                       keyOwner = host->baseItem();
                                       fields = keyOwner->primaryFields();
                                   }
                                   // The first primary field is the label's link to its host.
                                   // Without one the label could not be tied to the item, so
                                   // nothing is made.
                                   if (fields.empty() || !fields.front()) {
                                       TQLogWithFlag(16, "Sub-grid: no primary field for a label on %@",
                                                     host->header()->type());
                                       return;
                                   }
                                   auto label = TQKAchievementItems::newItem(*dataManager, "Label");
                                   if (!label) return;
                                   if (label->header()->clientId().empty())
                                       label->header()->setClientId(TQMItem::generateId());
                                   label->setValueForKey("itemId", host->valueForKey(fields.front()->name()));
                                   // The label stores the type the host's schema extends, else the
                                   // host's own type. A host of type R that extends P gives a
                                   // label with itemType P.
                                   std::string type = host->itemSchema() ? host->itemSchema()->extendsType() : "";
                                   if (type.empty()) type = host->header()->type();
                                   label->setValueForKey("itemType", fnd::Value(type));
                                   label->setValueForKey("label", fnd::Value(text));
                                   // confirmDeleteLabel compares this id with the current user's,
                                   // and it refuses a label whose userId is empty.
                                   if (*user) label->setValueForKey("userId", (*user)->valueForKey("userId"));
                                   // A failed save has already been shown in the alert and changed
                                   // no rows, so the grid is fetched again after a successful one
                                   // alone.
                                   auto refetch = [weak](bool saved) {
                                       auto self = weak.lock();
                                       if (self && saved) self->refetchAfter(kRefetchAfterLabelSeconds);
                                   };
                                   dataManager->transactCreateOrUpdateWithItem(label, showingWriteFailure(refetch));
                               });
}

void TQKSubDataGridViewController::createSelectItemCompletion(ItemHandler completion,
                                                              const fnd::Dictionary& options) {
    const std::string itemType = subGridEditText(subGridOption(options, "itemType"));
    // The picker always reads the server's store.
    auto picker = TQKItemSelectViewController::initWithItemsOfType(itemType, nullptr, true);
    const fnd::Value filterValue = subGridOption(options, "queryFilter");
    // A filter that is not an array counts as none, and the picker then gets a null filter.
    picker->setQueryFilter(filterValue.isArray() ? TQMQueryFilter::initWithArray(filterValue) : nullptr);
    if (subGridOption(options, "showSelectNew").boolValue()) {
        // The button's name is the definition's `itemName`, else its `itemType` split into words.
        // Both come from the grid definition, not from the `itemType` option that chooses what the
        // picker lists.
        std::string name = dataGridDef_ ? subGridEditText(dataGridDef_->valueForKey("itemName")) : std::string();
        if (name.empty() && dataGridDef_)
            name = wordsFromCamelCase(subGridEditText(dataGridDef_->valueForKey("itemType")));
        picker->setHeaderButtonLabel(fnd::formatPrintf("New %@", fnd::Array{fnd::Value(name)}));
    }
    auto* navigation = navigationController();
    if (!navigation) return;
    // The navigation controller will hold the picker, and the picker holds these handlers. A
    // strong pointer here would make a cycle that keeps them both alive.
    std::weak_ptr<ui::NavigationController> weakNavigation =
        std::dynamic_pointer_cast<ui::NavigationController>(navigation->shared_from_this());
    std::weak_ptr<ui::ViewController> noted;
    // The screen on top is noted before the picker is pushed, because it is the one to return to
    // after a new item is saved.
    if (auto* top = navigation->topViewController()) noted = top->shared_from_this();
    // The choice is handed over before the pop, so the parent fields are already set when the
    // grid's screen shows again.
    picker->setDidSelectItem([completion, weakNavigation](TQKItemSelectViewController&, const TQMItemPtr& chosen) {
        if (completion) completion(chosen);
        if (auto nav = weakNavigation.lock()) nav->pop(true);
    });
    auto weak = weakSelf();
    picker->setHeaderButtonPressed([weak, options, itemType, completion, weakNavigation, noted](
                                       TQKItemSelectViewController&, ui::Button&) {
        auto self = weak.lock();
        if (!self) return;
        // The new item takes its type and its set from the same options as the picker, and the
        // host's values through newItemOfCreateType.
        auto made = self->newItemOfCreateType(itemType, subGridSetFields(options));
        if (!made) return;
        self->showEditDetailFormId(
            subGridEditText(subGridOption(options, "editDetailFormId")), made, options,
            [completion, weakNavigation, noted](bool saved, const TQMItemPtr& savedItem) {
                if (!saved) return;
                // The completion gets the saved item just as it would a picked one, so
                // addButtonPressed handles both in the same way. Cancelling the form leaves the
                // picker open, since the unsaved case returned above.
                fnd::DispatchQueue::main()->async([completion, weakNavigation, noted, savedItem] {
                    if (completion) completion(savedItem);
                    // Closes the form and the picker.
                    auto nav = weakNavigation.lock();
                    auto screen = noted.lock();
                    // One pop takes both screens off: a stack of grid, picker, form becomes grid.
                    // A single pop(true), as used after a pick, would leave the picker showing.
                    if (nav && screen) nav->popTo(screen.get(), true);
                });
            });
    });
    navigation->push(picker, true);
}

// Reads the form definition through the store, then builds and pushes the screen on the main
// queue. When the store, the id or the definition is missing, the completion is not called, so
// callers must not wait for it.
void TQKSubDataGridViewController::showEditDetailFormId(const std::string& formId, const TQMItemPtr& edited,
                                                        const fnd::Dictionary&, FormCompletion completion) {
    auto dataManager = store();
    if (!dataManager || formId.empty()) return;
    auto weak = weakSelf();
    auto main = fnd::DispatchQueue::main();
    dataManager->executeAsynch([weak, dataManager, formId, edited, completion, main] {
        auto formDef = dataManager->itemOfType("EditDetailForm", formId);
        if (!formDef) {
            TQLogWithFlag(16, "Sub-grid: no EditDetailForm %@", formId);
            return;
        }
        main->async([weak, formDef, edited, completion] {
            auto self = weak.lock();
            if (!self) return;
            auto screen = TQKEditDetailViewController::editDetailViewController();
            // The completions passed in by addButtonPressed and by the picker close the form
            // themselves, by pop and by popTo.
            screen->setDismissDisabled(true);
            screen->setConfig(formDef);
            screen->setItem(edited);
            screen->setContext(TQMContext::contextWithItem(edited));
            // An item whose schema is a block is edited with the form's own transaction turned
            // off; other items, and those without a schema, keep it on.
            screen->setTransactDisabled(edited && edited->itemSchema() && edited->itemSchema()->isBlock());
            screen->setDidComplete(completion);
            if (auto* navigation = self->navigationController()) navigation->push(screen, true);
        });
    });
}

// ---- In-place edits -----------------------------------------------------------------------

std::optional<fnd::IndexPath> TQKSubDataGridViewController::dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(
    TQKNewDataGridView& grid, long column, const fnd::IndexPath& path, fnd::Point) {
    // Columns without an edit kind return the path, so the tap goes on to the ordinary selection
    // and its touch action. The rest are handled here and return nil, which stops the selection.
    const fnd::Value entry = columnEntry(column);
    const std::string kind = TQKDataGridDefinition::editKind(entry);
    if (kind.empty()) return path;
    // The highlight is removed without animation before the edit runs, because an edit column's
    // tap is not a selection.
    grid.deselectRowAtIndexPath(path, false);
    auto row = rowObject(static_cast<long>(path.row()));
    if (!row) return std::nullopt;
    if (kind == "booleanToggle")
        toggleBoolean(row, entry, path);
    else if (kind == "salStatus" || kind == "goalStatus")
        salStatus(entry, path);
    else if (kind == "salAdded" || kind == "goalAdded")
        salAdded(entry, path);
    else if (kind == "deleteLabel")
        confirmDeleteLabel(row);
    // This also covers a kind that none of the branches knows: the tap is used up and nothing
    // changes.
    return std::nullopt;
}

void TQKSubDataGridViewController::reloadRow(const fnd::IndexPath& path, bool fade) {
    if (dataGridView_)
        dataGridView_->reloadRowsAtIndexPaths({path},
                                              fade ? ui::TableViewRowAnimation::Fade : ui::TableViewRowAnimation::None);
}

void TQKSubDataGridViewController::toggleBoolean(const TQMItemPtr& row, const fnd::Value& entry,
                                                 const fnd::IndexPath& path) {
    const std::string field = subGridEditText(TQKDataGridDefinition::entryValue(entry, "field"));
    auto dataManager = store();
    if (field.empty() || !dataManager) return;
    // A field that reads as false, set or not, becomes true, and true becomes false.
    const fnd::Value flipped(!row->valueForKey(field).boolValue());
    ShownAhead ahead(row);
    // The row is changed at once so that a reload meanwhile shows the new value. The handler below
    // must be built after this line, because it copies the noted fields.
    ahead.set(field, flipped);
    auto weak = weakSelf();
    // The one field goes onto the row the store holds now: the grid's copy
    // may be older than a sync that came since it was shown.
    auto shown = [weak, ahead, path](bool saved) {
        // Not saved: the row shows its value before the tap again.
        if (!saved) ahead.putBack();
        // The row is redrawn after either answer, with the new value or the restored one. The
        // restoring itself does not need the controller, the redraw does.
        if (auto self = weak.lock()) self->reloadRow(path, true);
    };
    dataManager->transactChangesToItem(row, fnd::Dictionary{{field, flipped}}, showingWriteFailure(shown));
}

void TQKSubDataGridViewController::confirmDeleteLabel(const TQMItemPtr& row) {
    auto dataManager = store();
    if (!dataManager) return;
    auto weak = weakSelf();
    auto user = std::make_shared<TQMItemPtr>();
    // The current user is read in the store block first, and the ownership check waits for it, so
    // the question is not shown before the owner is known to match.
    dataManager->executeAsynch([dataManager, user] { *user = dataManager->getUser(); }, [weak, dataManager, user, row] {
        if (!weak.lock()) return;
        // Only the user's own labels may be deleted; an absent id matches no one.
        const std::string owner = row->valueForKey("userId").stringValue();
        const std::string me = *user ? (*user)->valueForKey("userId").stringValue() : std::string();
        // Both ids must be present and equal. Owner "7" and user "7" go on to the question; owner
        // "7" with user "8", or two empty ids, are refused, although the empty ones would compare
        // equal.
        if (owner.empty() || me.empty() || owner != me) {
            TQLogWithFlag(16, "Refusing to delete label %@ of another user", row->valueForKey("label").stringValue());
            return;
        }
        AlertTQKExtensions::alertViewWithCompletionBlock(
            "Are you sure?", "Are you sure you want to delete?",
            [dataManager, row](int index) {
                // Index 0 is the "NO" button and 1 is "YES", the first of the other buttons, so
                // dismissing with "NO" deletes nothing.
                if (index == 1) dataManager->transactDeleteWithItem(row, showingWriteFailure());
            },
            "NO", {"YES"})
            ->show();
    });
}

// ---- Achievements -------------------------------------------------------------------------

void TQKSubDataGridViewController::findAchievement(const std::string& id,
                                                   std::function<void(const TQMItemPtr&, bool)> completion) {
    auto dataManager = store();
    if (!dataManager || !completion) return;
    auto main = fnd::DispatchQueue::main();
    // Local and server answers both leave through here, so the completion runs on the main queue
    // whichever store replied.
    auto onMain = [main, completion](const TQMItemPtr& found, bool ok) {
        main->async([completion, found, ok] { completion(found, ok); });
    };
    // The local store first: an achievement made here is there before the
    // server has it, and an offline tap must find it too.
    dataManager->executeAsynch([dataManager, id, onMain] {
        // The result has three states: no value when the read failed, a null item when there is
        // none, and an item when found. An empty id counts as "none" without a read.
        const auto local = id.empty() ? std::optional<TQMItemPtr>(nullptr)
                                      : dataManager->itemOfTypeOrFailure("Achievement", id);
        // A local read that failed is no "none": the server may not have the
        // one made here yet, and another would be made beside it.
        if (!local || *local) {
            // A failed read answers (null, false) and a found item answers (item, true). Just the
            // remaining state, a read that found nothing, goes on to the server.
            onMain(local.value_or(nullptr), local.has_value());
            return;
        }
        results::TQMDataManagerRDS::itemFromRDSofType(
            dataManager, "Achievement",
            TQMQueryFilter::queryFilterAndFilters(
                {TQMFilter::filterWithField("achievementId", fnd::Value(id), kSubGridEditEquals)}),
            {"achievementId"}, true,
            [onMain](const TQMItemPtr& found, bool ok, const std::optional<fnd::Error>&) { onMain(found, ok); });
    });
}

void TQKSubDataGridViewController::baseItemsForListAchievement(const TQMItemPtr& row, BaseItemsHandler handler) {
    // Without a failure callback, a failed lookup or create does not reach the handler at all; a
    // caller that must undo something uses gatherBaseItems directly.
    gatherBaseItems(row, std::move(handler), nullptr);
}

void TQKSubDataGridViewController::gatherBaseItems(const TQMItemPtr& row, BaseItemsHandler handler,
                                                   std::function<void()> failed) {
    auto dataManager = store();
    // Neither callback runs when the row or the store is missing.
    if (!row || !dataManager) return;
    auto weak = weakSelf();
    auto main = fnd::DispatchQueue::main();
    const std::string achievementId = row->valueForKey("achievementId").stringValue();
    // The steps run one after the other: the achievement, then the goal, then the user, then the
    // handler. An achievement is made at the end, when the lookup succeeded and found none.
    findAchievement(achievementId, [=](const TQMItemPtr& achievement, bool ok) {
        if (!ok) {
            // A lookup that failed cannot tell a missing achievement from an
            // unreachable server: nothing is made.
            TQLogWithFlag(16, "Sub-grid: achievement lookup failed for %@", achievementId);
            if (failed) failed();
            return;
        }
        auto withGoal = [=](const TQMItemPtr& goal) {
            auto user = std::make_shared<TQMItemPtr>();
            dataManager->executeAsynch([dataManager, user] { *user = dataManager->getUser(); }, [=] {
                auto self = weak.lock();
                if (!self || !handler) return;
                // The final flag tells the handler whether the achievement was there before
                // (false) or was made and saved by this call (true); salAdded depends on the
                // difference.
                if (achievement) {
                    handler(goal, achievement, *user, false);
                    return;
                }
                self->createAchievementForGoal(goal, row, [handler, goal, user, failed](const TQMItemPtr& made) {
                    if (!made) {
                        if (failed) failed();
                        return;
                    }
                    handler(goal, made, *user, true);
                });
            });
        };
        // The success flag is ignored here, unlike in the achievement lookup: a goal that could
        // not be read is passed on as null, and a new achievement is then made without the goal's
        // description.
        results::TQMDataManagerRDS::itemFromRDSofType(
            dataManager, "Goal",
            TQMQueryFilter::queryFilterAndFilters({TQMFilter::filterWithField(
                "goalId", row->valueForKey("goalId"), kSubGridEditEquals)}),
            {"goalId"}, true, [main, withGoal](const TQMItemPtr& goal, bool, const std::optional<fnd::Error>&) {
                main->async([withGoal, goal] { withGoal(goal); });
            });
    });
}

void TQKSubDataGridViewController::createAchievementForGoal(const TQMItemPtr& goal, const TQMItemPtr& row,
                                                            ItemHandler handler) {
    auto dataManager = store();
    if (!dataManager) return;
    auto achievement = TQKAchievementItems::newItem(*dataManager, "Achievement");
    if (!achievement) return;
    if (achievement->header()->clientId().empty()) achievement->header()->setClientId(TQMItem::generateId());
    const std::string id = TQMItem::generateId();
    // The achievementId is a generated id of its own, separate from the header's client id set
    // above.
    achievement->setValueForKey("achievementId", fnd::Value(id));
    // The row carries the new id in memory only, once the achievement is saved.
    const fnd::Value idBefore = row ? row->valueForKey("achievementId") : fnd::Value();
    // The row takes the new id before its shared fields are copied and before the write is sent.
    // The answer below restores the old id if the write fails, so the row does not point to an
    // achievement that was not stored.
    if (row) row->setValueForKey("achievementId", fnd::Value(id));
    TQKAchievementItems::copySharedFields(achievement, row);
    // This follows the copy of the shared fields, so the goal's text replaces a description copied
    // from the row.
    if (goal) achievement->setValueForKey("description", goal->valueForKey("goalDescription"));
    achievement->setValueForKey("status", TQKAchievementItems::statusDimension(TQKAchievementItems::kStatusInProgress));
    // The host's account and project replace what came from the row, but just where the host has a
    // value; an empty one leaves the copied value in place.
    if (item_)
        for (const char* key : {"accountId", "projectId"})
            if (const fnd::Value value = item_->valueForKey(key); TQKAchievementItems::hasValue(value))
                achievement->setValueForKey(key, value);
    auto answer = [handler, achievement, row, idBefore](bool saved) {
        // The id is restored before the handler runs, so a handler that redraws the row already
        // sees the old one. The handler then gets null as the sign of failure.
        if (!saved && row) row->setValueForKey("achievementId", idBefore);
        if (handler) handler(saved ? achievement : nullptr);
    };
    dataManager->transactCreateOrUpdateWithItem(achievement, showingWriteFailure(answer));
}

void TQKSubDataGridViewController::salAdded(const fnd::Value&, const fnd::IndexPath& path) {
    auto row = rowObject(static_cast<long>(path.row()));
    if (!row) return;
    auto weak = weakSelf();
    gatherBaseItems(
        row,
        [weak, row, path](const TQMItemPtr&, const TQMItemPtr& achievement, const TQMItemPtr&, bool made) {
            auto self = weak.lock();
            if (!self) return;
            // A new achievement was already saved as in progress by createAchievementForGoal, so
            // just the row's shown fields are set here and no second write is needed.
            if (made) {
                row->setValueForKey("added", fnd::Value(true));
                row->setValueForKey("status", fnd::Value(TQKAchievementItems::kStatusInProgress));
                self->reloadRow(path, true);
                return;
            }
            if (!achievement) return;
            // Turns whatever the field holds into a plain boolean without changing its meaning: a
            // missing value becomes false, true stays true.
            row->setValueForKey("added", fnd::Value(row->valueForKey("added").boolValue()));
            const fnd::Value inProgress =
                TQKAchievementItems::statusDimension(TQKAchievementItems::kStatusInProgress);
            achievement->setValueForKey("status", inProgress);
            // The row's status is set ahead of the write and covered by the undo; just the status
            // field is sent to the achievement's stored row.
            ShownAhead shown(row);
            shown.set("achievementStatus", inProgress);
            if (auto dataManager = self->store())
                dataManager->transactChangesToItem(achievement, fnd::Dictionary{{"status", inProgress}},
                                                   showingWriteFailure([weak, path, shown](bool saved) {
                                                       if (!saved) shown.putBack();
                                                       if (auto self = weak.lock()) self->reloadRow(path, true);
                                                   }));
        },
        [weak, path] {
            // The lookup or the create failed. The row's shown fields were not yet touched at this
            // point, so redrawing it is enough.
            if (auto self = weak.lock()) self->reloadRow(path, false);
        });
}

void TQKSubDataGridViewController::salStatus(const fnd::Value& entry, const std::optional<fnd::IndexPath>& path) {
    const std::string field = subGridEditText(TQKDataGridDefinition::entryValue(entry, "field"));
    auto row = path ? rowObject(static_cast<long>(path->row())) : nullptr;
    if (!row) return;
    if (path) reloadRow(*path, false);
    auto inProgress = TQMDimension::dimensionForPath(TQKAchievementItems::kStatusInProgress);
    auto completed = TQMDimension::dimensionForPath(TQKAchievementItems::kStatusCompleted);
    // Both statuses must be known before the row is changed, since the tap may need either one.
    if (!inProgress || !completed) return;
    const fnd::Value noted = row->valueForKey("achievementStatus");
    // A status read back from the store is its path as text; both forms count.
    const bool wasCompleted = TQKAchievementItems::statusPath(noted) == TQKAchievementItems::kStatusCompleted;
    ShownAhead shown(row);
    // The tap switches between two states. A completed row goes back to in progress and keeps its
    // `added`; a row with another status, or with none, becomes completed and is marked added as
    // well.
    if (!field.empty()) shown.set(field, fnd::Value(wasCompleted ? inProgress : completed));
    if (!wasCompleted) shown.set("added", fnd::Value(true));
    // The row shows the new status at once, before the lookups and the write have answered.
    if (path) reloadRow(*path, false);
    auto weak = weakSelf();
    // A failed lookup or write changes nothing: the row shows its values
    // before the tap again.
    auto undo = [weak, shown, path] {
        // The row's values go back even when the controller is gone; just the redraw needs it.
        shown.putBack();
        if (auto self = weak.lock())
            if (path) self->reloadRow(*path, false);
    };
    // When no achievement exists, one is first saved as in progress and then changed to completed
    // by the handler, in two writes. If the second fails, the undo restores the row's shown fields
    // but leaves its new achievementId, which belongs to a stored achievement.
    gatherBaseItems(
        row,
        [weak, wasCompleted, inProgress, completed, undo](const TQMItemPtr&, const TQMItemPtr& achievement,
                                                          const TQMItemPtr& user, bool) {
            auto self = weak.lock();
            if (!self || !achievement) return;
            fnd::Dictionary changes{{"status", fnd::Value(wasCompleted ? inProgress : completed)}};
            // Without a user the key is left out, so the achievement keeps the userId it has.
            if (user) changes["userId"] = user->valueForKey("userId");
            // The same dictionary goes onto the achievement in memory and into the write, so the
            // two carry the same values.
            for (const auto& [key, value] : changes) achievement->setValueForKey(key, value);
            if (auto dataManager = self->store())
                dataManager->transactChangesToItem(achievement, changes, showingWriteFailure([undo](bool saved) {
                                                       if (!saved) undo();
                                                   }));
        },
        undo);
}

}  // namespace tq
