// Touch actions: the dictionaries definitions attach to whatever a user can
// tap, turned into a named action with its arguments.
#include <algorithm>

#include "core/TQCLog.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "shell/TQCGadgetController.h"
#include "shell/TQCGridDefinitionChooser.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// Looks the key up without inserting it, as operator[] would. The result refers into the
// dictionary, so it must not be held across a change to that entry.
const fnd::Value& touchValue(const fnd::Dictionary& dict, const char* key) {
    auto it = dict.find(key);
    return it == dict.end() ? fnd::Value::nilValue() : it->second;
}

// A dimension value stands for its path; a text is taken as a path.
std::string dimensionPathOf(const fnd::Value& value) {
    // Any other kind of value, a missing one included, gives an empty path.
    if (auto dimension = value.objectAs<TQMDimension>()) return dimension->path();
    return value.isString() ? value.string() : std::string();
}

fnd::Value itemValue(const std::shared_ptr<TQMItem>& item) {
    return item ? fnd::Value(std::static_pointer_cast<fnd::Object>(item)) : fnd::Value();
}

// Empty when there is no item or the item has no header; the action look-up still runs with that
// empty type.
std::string touchItemType(const std::shared_ptr<TQMItem>& item) {
    return item && item->header() ? item->header()->type() : std::string();
}

}  // namespace

// Adds the tapped item to the copied dictionary, lets the pre-action veto, then takes one of three
// routes: the bare item as arguments, the grid route, or the whole dictionary as arguments.
void TQCGadgetController::executeTouchActionForItemWithSender(const fnd::Dictionary& touchAction, const ItemPtr& item,
                                                              const fnd::Value& sender) {
    fnd::Dictionary arguments = touchAction;
    // The tapped item replaces an "item" entry of the definition; with no tapped item, such an
    // entry stays.
    if (item) arguments["item"] = itemValue(item);
    const std::string action = touchValue(arguments, "action").stringValue();
    const std::string preAction = touchValue(arguments, "preActionFunction").stringValue();
    const bool closeAfterEdit = touchValue(arguments, "closeAfterEdit").boolValue();
    const bool noConfirmOnDiscard = touchValue(arguments, "noConfirmOnDiscard").boolValue();

    // A pre-action statement that yields text vetoes the action; a result
    // that is not text does not.
    if (!preAction.empty() && item) {
        // A statement yielding "Locked" stops here, while an empty text, a number or a boolean
        // lets the action go on.
        const fnd::Value veto = TQMStatementEvaluator::valueForStatement(item, preAction);
        if (veto.isString() && !veto.string().empty()) return;
    }

    const std::string type = touchItemType(item);
    // Counted on the caller's dictionary, because the copy may have gained "item": {"action":
    // "open"} has one entry here but two in the copy.
    if (touchAction.size() == 1) {
        executeActionForType(type, fnd::Value(action), itemValue(item), sender);
        return;
    }
    // The grid route is for actions that name a grid and a function type but no function yet. With
    // a top-level "functionId" there is nothing to choose, and the action runs directly.
    const bool gridRoute = (arguments.count("dataGridDefId") || arguments.count("dataGridDef")) &&
                           !arguments.count("functionId") && arguments.count("functionType");
    if (gridRoute) {
        // The arguments are moved away here, so the flags had to be read from them before.
        runTouchActionOnGridRoute(std::move(arguments), item, sender, closeAfterEdit, noConfirmOnDiscard);
        return;
    }
    executeActionForType(type, fnd::Value(action), fnd::Value(std::move(arguments)), sender);
}

// Finds the condition item, loads the grid definition, picks the grid's function of the wanted
// type, puts its id in "options" and hands the result to the main queue.
void TQCGadgetController::runTouchActionOnGridRoute(fnd::Dictionary arguments, const ItemPtr& item,
                                                    const fnd::Value& sender, bool closeAfterEdit,
                                                    bool noConfirmOnDiscard) {
    // Keeps the controller alive until the queued work has run; it must therefore be owned by a
    // shared_ptr.
    auto self = std::static_pointer_cast<TQCGadgetController>(shared_from_this());
    const std::string relation = touchValue(arguments, "relation").stringValue();
    const std::string action = touchValue(arguments, "action").stringValue();
    // The action is looked up by the tapped item's type, whatever the relation reaches.
    const std::string type = touchItemType(item);
    // The completion below runs on a background queue, but actions must be executed on the main
    // thread.
    auto runOnMain = [self, type, action, sender](fnd::Dictionary prepared) {
        fnd::DispatchQueue::main()->async([self, type, action, sender, prepared = std::move(prepared)] {
            self->executeActionForType(type, fnd::Value(action), fnd::Value(prepared), sender);
        });
    };
    // The completion edits its own captured arguments and moves them out at the end, so it is good
    // for one call.
    conditionItemForRelation(
        relation, item,
        [arguments = std::move(arguments), relation, runOnMain, closeAfterEdit,
         noConfirmOnDiscard](const ItemPtr& conditionItem) mutable {
            // Stored before the id is read below, so a chosen "G2" wins over the dictionary's own
            // "G1".
            if (auto chosen = TQCGridDefinitionChooser::shared()->dataGridDefIdForDataGridDefDict(
                    touchValue(arguments, "dataGridDef"), conditionItem))
                arguments["dataGridDefId"] = fnd::Value(*chosen);
            const std::string gridId = touchValue(arguments, "dataGridDefId").stringValue();
            auto store = TQMDataManager::installedOrSharedInstance();
            // An empty id and an absent store end like a failed look-up: one log line, and the
            // action does not run.
            auto gridDef = gridId.empty() || !store ? nullptr : store->itemOfType("DataGridDef", gridId, true);
            if (!gridDef) {
                TQLog("CONIFIGURATION ERRROR! could not find a DataGridDef with id %@", gridId);
                return;
            }
            // The related item takes the tapped item's place, and "relation" goes because it has
            // already been followed.
            if (conditionItem && !relation.empty()) {
                arguments["item"] = itemValue(conditionItem);
                arguments.erase("relation");
            }
            // Entries without a "functionId" count as absent.
            std::vector<std::string> ids;
            const fnd::Value functionList = gridDef->valueForKey("functions");
            for (const auto& entry : functionList.array()) {
                const std::string id = entry["functionId"].stringValue();
                if (!id.empty()) ids.push_back(id);
            }
            // With no functions to choose from, the action runs with its "functionType" and
            // "options" as they came.
            if (ids.empty()) {
                runOnMain(std::move(arguments));
                return;
            }
            const auto functions = store->itemsOfType("Function", ids, false).value_or(fnd::Array{});
            const std::string wanted = dimensionPathOf(touchValue(arguments, "functionType"));
            // The first function is the fallback. With ids F1, F2, F3, where F2 and F3 have the
            // wanted type, F2 is chosen; if none has it, or the functions cannot be loaded, F1 is.
            std::string chosenId = ids.front();
            bool found = false;
            // The outer loop follows the grid's own list, so the choice does not depend on the
            // order in which the store returns the functions.
            for (const auto& id : ids) {
                for (const auto& value : functions) {
                    auto function = value.objectAs<TQMItem>();
                    if (!function || function->valueForKey("functionId").stringValue() != id) continue;
                    if (dimensionPathOf(function->valueForKey("functionType")) == wanted) {
                        const std::string functionId = function->valueForKey("functionId").stringValue();
                        if (!functionId.empty()) chosenId = functionId;
                        found = true;
                    }
                    // The id was found, so later items with the same id are not compared.
                    break;
                }
                if (found) break;
            }
            // This is a copy, replaced by an empty dictionary when it is not one, so that the
            // entries below have somewhere to go.
            fnd::Value options = touchValue(arguments, "options");
            if (!options.isDictionary()) options = fnd::Value(fnd::Dictionary{});
            // A function id already in "options" wins over the chosen one, and "functionType" is
            // then dropped.
            const fnd::Value& held = options["functionId"];
            if (held.isString() && !held.string().empty())
                arguments.erase("functionType");
            else
                options.set("functionId", fnd::Value(chosenId));
            options.set("closeAfterEdit", fnd::Value(closeAfterEdit));
            options.set("noConfirmOnDiscard", fnd::Value(noConfirmOnDiscard));
            // The edits were made on the copy, so it has to be stored back before the hand-over.
            arguments["options"] = options;
            runOnMain(std::move(arguments));
        });
}

}  // namespace tq
