/*
 * Shows an item as a column of section cells and saves, cancels or deletes the edits under one
 * named store transaction. Loading finds or makes the item, opens the transaction and fetches the
 * user; the section defaults follow, and after them the form watches the item for changes. Saving
 * asks each section's cell to accept, writes on the store's queue and finishes in a completion
 * that takes the saved state as the new baseline. Three records drive this: loadedValues_ to
 * measure changes, originalValues_ for Cancel, and defaults_ for values the screen filled in.
 */
#include "forms/editdetail/TQKEditDetailViewController.h"

#include <limits>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "forms/FormKeys.h"
#include "forms/FormSeams.h"
#include "forms/FormSupport.h"
#include "forms/TQKEditDetailCollectionViewCell.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/cells/TQKMultiLineTextCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "statements/TQMContext.h"
#include "statements/TQMItemLanguageParsingExtensions.h"
#include "statements/TQMItemPath.h"
#include "store/TQMDataManager.h"
#include "store/TQMFieldChange.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/AlertTQKExtensions.h"
#include "uikit/BarButtonItemTQKExtensions.h"
#include "uikit/TQKCollectionView.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// Section kinds by reuse identifier, with the class (and interface) name of
// each kind's cell.
const std::pair<const char*, const char*> kEditDetailKinds[] = {
    {"DefaultCell", "TQKEditDetailCollectionViewCell"},
    {"FieldValue", "TQKFieldValueCollectionViewCell"},
    {"DataGrid", "TQKDataGridCollectionViewCell"},
    {"Discussion", "TQKEditDiscussionCollectionViewCell"},
    {"MultiLineText", "TQKMultiLineTextCollectionViewCell"},
    {"BlockFieldValue", "TQKBlockFieldValueCollectionViewCell"},
};

// A kind's cell: its interface (main bundle, then framework bundle) when one
// is registered, else the class when forms has it, else an empty base cell.
std::shared_ptr<ui::CollectionViewCell> makeEditDetailCell(const std::string& identifier, const std::string& className) {
    // Registered before the lookup below, which would otherwise not find these two interfaces,
    // since they are built in code.
    if (className == TQKMultiLineTextCollectionViewCell::kInterfaceName) TQKMultiLineTextCollectionViewCell::registerInterface();
    if (className == TQKBlockFieldValueCollectionViewCell::kInterfaceName)
        TQKBlockFieldValueCollectionViewCell::registerInterface();
    if (const auto* nib = ui::InterfaceRegistry::shared().find(className))
        if (auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(nib->instantiate(nullptr)))
            return cell;
    if (className == "TQKFieldValueCollectionViewCell") return std::make_shared<TQKFieldValueCollectionViewCell>();
    return std::make_shared<TQKEditDetailCollectionViewCell>(identifier);
}

// What the user changed from the loaded copy; a default still showing is
// the screen's, set only where the stored field still holds the loaded value.
fnd::Dictionary changesOf(const TQMItem& loaded, const TQMItem& edited, const fnd::Dictionary& defaults) {
    // Say the loaded item had no "status", the default set "Open" and the user left it. The change
    // then becomes "set Open if the field is still empty", so a value stored by someone else in
    // the meantime stays. Had the user chosen "Done", the plain change would stand.
    fnd::Dictionary changes = TQMDataManager::fieldsChanged(loaded, edited);
    for (const auto& [field, value] : defaults) {
        if (!changes.count(field) || !TQMFieldChange::sameValue(edited.valueForKey(field), value)) continue;
        auto before = loaded.dataDict().find(field);
        changes[field] =
            TQMFieldChange::ifStill(before == loaded.dataDict().end() ? fnd::Value() : before->second, value);
    }
    return changes;
}

}  // namespace

std::shared_ptr<TQKEditDetailViewController> TQKEditDetailViewController::editDetailViewController() {
    return std::make_shared<TQKEditDetailViewController>();
}

TQKEditDetailViewController::TQKEditDetailViewController() : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    // The base class has been given the interface's name; registering here puts the interface in
    // place before the view is loaded.
    registerInterface();
}

TQKEditDetailViewController::~TQKEditDetailViewController() {
    // Covers a form destroyed while still listening; viewWillDisappear normally removes the
    // listener first.
    if (closeEventListener_) TQKEvent::sharedInstance().removeListener(closeEventListener_, kShouldCloseEvent);
    // The item holds its observers weakly: this form's registration lapses with it.
}

std::shared_ptr<TQKEditDetailViewController> TQKEditDetailViewController::self() {
    return std::static_pointer_cast<TQKEditDetailViewController>(shared_from_this());
}

void TQKEditDetailViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        root->setBackgroundColor(gfx::Color::white(1));
        auto collection = std::make_shared<TQKCollectionView>(fnd::Rect{0, 0, 320, 436});
        collection->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        collection->layout().minimumLineSpacing = kRowSpacing;
        collection->layout().minimumInteritemSpacing = 0;
        collection->layout().sectionInset = {};
        root->addSubview(collection);
        auto toolbar = std::make_shared<ui::Toolbar>(fnd::Rect{0, 436, 320, 44});
        toolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        root->addSubview(toolbar);
        auto* screen = dynamic_cast<TQKEditDetailViewController*>(owner);
        // The buttons hold the screen weakly, since the screen holds the buttons and strong
        // pointers would keep both alive for good. With an owner of another class the view is
        // still built, but its buttons do nothing.
        std::weak_ptr<TQKEditDetailViewController> target;
        if (screen) target = screen->self();
        auto cancel = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Cancel, [target](ui::BarButtonItem&) {
            if (auto s = target.lock()) s->cancelButtonPressed();
        });
        auto remove = std::make_shared<ui::BarButtonItem>("Delete", ui::BarButtonItemStyle::Plain, [target](ui::BarButtonItem&) {
            if (auto s = target.lock()) s->deleteButtonPressed();
        });
        auto save = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Save, [target](ui::BarButtonItem&) {
            if (auto s = target.lock()) s->saveButtonPressed();
        });
        // The two flexible spaces put Cancel at the left, Delete in the middle and Save at the
        // right.
        toolbar->setItems({cancel, std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace), remove,
                           std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace), save});
        if (screen) screen->setOutlets(collection, toolbar, cancel, remove, save);
        return root;
    });
}

void TQKEditDetailViewController::setOutlets(std::shared_ptr<TQKCollectionView> collectionView,
                                             std::shared_ptr<ui::Toolbar> toolbar, std::shared_ptr<ui::BarButtonItem> cancel,
                                             std::shared_ptr<ui::BarButtonItem> remove,
                                             std::shared_ptr<ui::BarButtonItem> save) {
    collectionView_ = collectionView;
    toolbar_ = std::move(toolbar);
    cancelButton_ = std::move(cancel);
    deleteButton_ = std::move(remove);
    saveButton_ = std::move(save);
}

// Made on first use and then kept, so that begin, write, commit and rollback all name the same
// transaction. A successful save or delete clears it, and the next call makes a new id.
const std::string& TQKEditDetailViewController::transactionId() {
    if (transactionId_.empty()) transactionId_ = "EditDetail:" + TQMItem::generateId();
    return transactionId_;
}

void TQKEditDetailViewController::setHasUserModified(bool modified) {
    hasUserModified_ = modified;
    // During a save just the flag changes; the button stays disabled until setBusy(false) sets it
    // from the flag.
    if (saveButton_ && !saving_) saveButton_->setEnabled(modified);
}

void TQKEditDetailViewController::setItem(std::shared_ptr<TQMItem> item) {
    // Must happen while item_ still points to the old item, or the form would stay registered with
    // that one.
    stopObserving();
    item_ = std::move(item);
    itemGiven_ = item_ != nullptr;
    // A copy, so that edits to the item do not reach it: a save measures changes against it and
    // Cancel restores from it.
    loadedValues_ = item_ ? item_->copy() : nullptr;
}

std::vector<std::shared_ptr<TQMItem>> TQKEditDetailViewController::sections() const {
    if (!config_) return {};
    return FormKeys::sectionItems(*config_).value_or(std::vector<std::shared_ptr<TQMItem>>{});
}

// The class names are recorded even without a collection view, because cellForRow checks a
// section's kind against them.
void TQKEditDetailViewController::registerKinds() {
    auto collection = collectionView();
    for (const auto& [identifier, className] : kEditDetailKinds) {
        classByReuseIdentifier_[identifier] = className;
        if (!collection) continue;
        // Plain locals, because before C++20 a lambda cannot capture structured bindings.
        const std::string id = identifier, cls = className;
        collection->registerCell(id, [id, cls] { return makeEditDetailCell(id, cls); });
    }
}

void TQKEditDetailViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (!maxNumOfBlocks_) maxNumOfBlocks_ = kDefaultMaxBlocks;
    setHasUserModified(false);
    if (navigationController())
        navigationItem().setBackItem(std::make_shared<ui::BarButtonItem>("Cancel", ui::BarButtonItemStyle::Plain));
    if (toolbar_)
        if (auto blue = TQKStyleManager::standardColorForKey(8)) ToolbarTQKExtensions::setItemTintColor(*toolbar_, *blue);
    sizesNeeded_.clear();
    registerKinds();
    if (config_) FormKeys::logSectionsLeftOut(*config_);
    auto store = TQMDataManager::installedOrSharedInstance();
    // Opened even when no item can be made; Cancel rolls it back by the same name.
    store->beginTransaction(transactionId());
    // Delete is shown only when the config says so; without a config it is hidden.
    if (deleteButton_ && !(config_ && FormKeys::boolean(config_->valueForKey("showDelete")).value_or(false)))
        BarButtonItemTQKExtensions::setHidden(*deleteButton_, true);
    // No item was given, so the screen makes one of the configured type. itemGiven_ stays false,
    // which later decides what Cancel restores.
    if (!item_) {
        const std::string type = config_ ? config_->valueForKey("itemType").stringValue() : std::string();
        auto schema = type.empty() ? nullptr : store->itemSchemaByNameForItemType(type);
        if (schema) item_ = store->itemInstanceForItemSchema(schema);
        // Copied before the create options and defaults are applied, so that these count as
        // changes and are written by the save.
        if (item_) loadedValues_ = item_->copy();
        if (!item_) {
            noItem_ = true;
            TQLog("EditDetail: no item of type %@", type);
        }
        // Options passed in by the caller stand as they are. For a given item without options the
        // create options do not run.
        if (!options_) options_ = fnd::Dictionary{{"executeCreateOptions", fnd::Value(true)}};
    }
    if (item_ && options_ && FormKeys::truthy(options_->count("executeCreateOptions") ? options_->at("executeCreateOptions") : fnd::Value()) &&
        config_) {
        const fnd::Value createOptions = config_->valueForKey("createOptions");
        // The create options take their values from the context's current item, so without a
        // context, a path or such an item they are skipped.
        if (createOptions.isDictionary() && context_) {
            auto path = context_->path();
            auto related = path ? path->currentItem() : nullptr;
            if (related)
                TQMItemLanguageParsingExtensions::setKeyValuesFromSet(item_, FormKeys::createOptionsSet(createOptions),
                                                                      related, path);
        }
    }
    if (context_ && item_) context_->setItem(item_);
    if (auto collection = collectionView()) {
        // Connected only now, when the kinds, the item and the context are ready for the cells
        // that will ask for them.
        collection->setDataSource(self());
        collection->setDelegate(self());
    }
    if (noItem_) return;  // nothing to default or to watch
    std::weak_ptr<TQKEditDetailViewController> weakSelf = self();
    // A shared slot carries the user from the work on the store's queue to the completion, and the
    // store call does not hold up the screen. The form is held weakly, as it may be closed before
    // the answer comes.
    auto user = std::make_shared<std::shared_ptr<TQMItem>>();
    store->executeAsynch([store, user] { *user = store->getUser(); },
                         [weakSelf, user] {
                             if (auto s = weakSelf.lock()) s->applySectionDefaults(*user);
                         });
}

void TQKEditDetailViewController::applySectionDefaults(const std::shared_ptr<TQMItem>& user) {
    // Every section's defaults, shown or not: the item is saved whole.
    if (!config_) return;
    const auto all = FormKeys::sectionItems(*config_, std::numeric_limits<std::size_t>::max()).value_or(std::vector<std::shared_ptr<TQMItem>>{});
    for (const auto& section : all) {
        const fnd::Dictionary config = FormKeys::sectionConfig(*section);
        auto entries = config.find("setFields");
        if (entries == config.end() || !entries->second.isArray()) continue;
        for (const auto& entry : entries->second.array()) {
            if (!entry.isDictionary()) continue;
            const auto& d = entry.dictionary();
            auto fieldIt = d.find("field");
            if (fieldIt == d.end() || !fieldIt->second.isString() || fieldIt->second.stringValue().empty()) continue;
            const std::string field = fieldIt->second.stringValue();
            const bool overwrite = d.count("overwrite") && FormKeys::truthy(d.at("overwrite"));
            // A value already in the field wins unless the entry says "overwrite": with "Open" in
            // the field, a default of "New" is skipped.
            if (!overwrite && !item_->valueForKey(field).isNilOrNull()) continue;
            // The user comes first in the context, then the item; with no user the item stands
            // alone.
            std::vector<std::shared_ptr<TQMItem>> items;
            if (user) items.push_back(user);
            items.push_back(item_);
            auto context = TQMContext::contextWithItems(items);
            const std::string statement = d.count("statement") ? d.at("statement").stringValue() : std::string();
            // A statement takes precedence over a fixed value. With neither, null is set, which
            // together with "overwrite" empties the field.
            const fnd::Value value = statement.empty() ? (d.count("value") ? d.at("value") : fnd::Value())
                                                       : FormSupport::valueForStatement(item_, statement, context);
            item_->setValueForKey(field, value);
            // Read back from the item rather than kept from the entry, because changesOf compares
            // it with what the item returns at save time.
            defaults_[field] = item_->valueForKey(field);
        }
    }
    if (auto collection = collectionView()) {
        // Cells made before the defaults arrived show them now, in place: the
        // user may already be typing in one of them. A reload would take
        // every shown cell out of the window until the next layout pass, the
        // editor with it. The number of sections is unchanged; only the rows'
        // sizes are asked again.
        for (const auto& cell : collection->allCells())
            if (auto section = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(cell)) section->refresh();
        collection->invalidateLayout();
    }
    // Comes last so that the defaults set above do not count as user edits and enable Save.
    startObserving();
}

void TQKEditDetailViewController::startObserving() {
    // The second condition keeps a repeated call from registering twice and from replacing the
    // values Cancel restores.
    if (!item_ || observing_) return;
    // The values Cancel puts back: those the item had when the form began
    // watching it (after create options and defaults).
    originalValues_ = item_->copy();
    item_->addValueChangeObserver(self());
    observing_ = true;
}

void TQKEditDetailViewController::stopObserving() {
    if (observing_ && item_) item_->removeValueChangeObserver(self());
    observing_ = false;
}

void TQKEditDetailViewController::observeValueForKey(const TQMItem&, const std::string&, const fnd::Value&,
                                                     const fnd::Value&) {
    // Changes made to the item while a save runs, such as those of "performAfterSave", are not the
    // user's and are ignored here.
    if (!saving_) setHasUserModified(true);
}

void TQKEditDetailViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Keeps a single listener when the view appears again without having disappeared.
    if (closeEventListener_) return;
    std::weak_ptr<TQKEditDetailViewController> weakSelf = self();
    closeEventListener_ = TQKEvent::sharedInstance().addListener(
        [weakSelf](const fnd::Value&) {
            auto s = weakSelf.lock();
            // Answers the close event with whether there are unsaved edits, or with null when the
            // form is gone.
            return s ? fnd::Value(s->hasUserModified()) : fnd::Value();
        },
        kShouldCloseEvent);
}

void TQKEditDetailViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (closeEventListener_) TQKEvent::sharedInstance().removeListener(closeEventListener_, kShouldCloseEvent);
    closeEventListener_.reset();
}

int TQKEditDetailViewController::numberOfItems(ui::CollectionView&, int) { return static_cast<int>(sections().size()); }

std::shared_ptr<ui::CollectionViewCell> TQKEditDetailViewController::cellForItem(ui::CollectionView&,
                                                                                 const fnd::IndexPath& path) {
    return cellForRow(static_cast<std::size_t>(path.row()));
}

// Returns the row's kept cell or makes and sets up a new one. Saving calls this for each row too,
// so sections that were never scrolled into view are also made and asked.
std::shared_ptr<TQKEditDetailCollectionViewCell> TQKEditDetailViewController::cellForRow(std::size_t row) {
    auto collection = collectionView();
    const auto all = sections();
    if (!collection || row >= all.size()) return nullptr;
    const fnd::IndexPath path{0, static_cast<std::uint64_t>(row)};
    // Must be found out before nonReusableCellWithIdentifier, which keeps the new cell under this
    // path, after which old and new look alike.
    const bool made = [&] {
        for (const auto& [kept, cell] : collection->cellsByIndex())
            if (kept == path) return true;
        return false;
    }();
    std::string identifier = FormKeys::sectionKind(*all[row]);
    // A section without a kind, or with one not in the table, gets the plain base cell.
    if (identifier.empty() || !classByReuseIdentifier_.count(identifier)) identifier = TQKEditDetailCollectionViewCell::kDefaultReuseIdentifier;
    auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(
        collection->nonReusableCellWithIdentifier(identifier, path));
    // A cell made earlier is returned untouched; setting it up again would refresh it and could
    // replace text the user is still typing.
    if (!cell || made) return cell;
    cell->setTransactionId(transactionId());
    cell->setContext(context_);
    cell->setItem(item_);
    cell->setSection(all[row]);
    cell->setDisableCreateBlock(disableCreateBlock_);
    cell->setMaxNumOfBlocks(maxNumOfBlocks_);
    cell->setDelegate(self());
    if (auto* nav = navigationController())
        cell->setNavigationController(std::static_pointer_cast<ui::NavigationController>(nav->shared_from_this()));
    cell->setPerformLocalQueries(performLocalQueries_);
    // Editing and refresh come after the setters, because a cell builds what it shows from its
    // item, section and context.
    cell->setEditing(true);
    cell->refresh();
    return cell;
}

fnd::Size TQKEditDetailViewController::sizeForItem(ui::CollectionView& view, const fnd::IndexPath& path) {
    const std::string key = TQKCollectionView::keyForIndexPath(path);
    auto found = sizesNeeded_.find(key);
    // A cell that reported 97 gets a row 97 high; one that has reported nothing yet, or a height
    // of 0, gets the default height.
    const double height = found != sizesNeeded_.end() && found->second.height > 0 ? found->second.height : kDefaultRowHeight;
    return {view.frame().width(), height};
}

void TQKEditDetailViewController::collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell,
                                                                        fnd::Size size, bool scroll) {
    auto collection = collectionView();
    if (!collection) return;
    auto key = collection->keyForNonReusableCell(cell);
    // A cell the collection view does not keep has no row, so its size is dropped.
    if (!key) return;
    sizesNeeded_[*key] = size;
    // The size must be stored first, since the new layout asks sizeForItem, which reads it.
    collection->invalidateLayout();
    if (scroll)
        for (const auto& [path, kept] : collection->cellsByIndex())
            if (kept.get() == &cell) collection->scrollToItem(path, ui::CollectionScrollBottom, true);
}

void TQKEditDetailViewController::collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell&,
                                                                  const std::shared_ptr<TQMItem>&,
                                                                  const std::vector<std::string>&) {
    // Cells report edits here that the item's observer might not count, for instance while saving_
    // is set during the questions before a save.
    setHasUserModified(true);
}

void TQKEditDetailViewController::collectionViewCellShouldSetSaveEnabled(TQKEditDetailCollectionViewCell&, bool enabled) {
    // Changes the button alone, not hasUserModified_, so the next setHasUserModified or setBusy
    // overrides it.
    if (saveButton_ && !saving_) saveButton_->setEnabled(enabled);
}

void TQKEditDetailViewController::setBusy(bool busy) {
    saving_ = busy;
    if (saveButton_) saveButton_->setEnabled(!busy && hasUserModified_);
    // Checked first so that asking for the view does not load it just to change this setting.
    if (isViewLoaded()) view()->setUserInteractionEnabled(!busy);
}

void TQKEditDetailViewController::popSelf() {
    auto* nav = navigationController();
    // Pops only when this form is on top; otherwise the pop would take another screen off the
    // stack.
    if (nav && !nav->viewControllers().empty() && nav->viewControllers().back().get() == this) nav->pop(true);
}

void TQKEditDetailViewController::showCommitFailure() {
    AlertTQKExtensions::alertViewWithCompletionBlock("Error", "The changes could not be saved.", {}, "Ok", {})->show();
}

// Runs in stages: the cells accept, the calendar is updated for an appointment, continueSave
// writes, and finishSave ends it. The form stays busy across them, and each way out before
// finishSave must call setBusy(false) or the screen stays locked.
void TQKEditDetailViewController::saveButtonPressed() {
    if (saving_) return;
    setBusy(true);
    std::string message = TQKEditDetailCollectionViewCell::kInvalidEntryHeading;
    bool accepted = true;
    const std::string name = transactionId();
    // The cell is called before "&& accepted" is evaluated, so a refusal does not stop the later
    // rows from being asked. Two refusing sections thus both add their lines to the one message.
    for (std::size_t row = 0, n = sections().size(); row < n; ++row)
        if (auto cell = cellForRow(row)) accepted = cell->editDetailViewController(this, name, message) && accepted;
    if (!accepted) {
        AlertTQKExtensions::alertViewWithCompletionBlock("Invalid Entry", message, {}, "Ok", {})->show();
        setBusy(false);
        return;
    }
    if (noItem_ || !item_) {
        TQLog("EditDetail: no item to save");
        setBusy(false);
        return;
    }
    item_->blocksToBaseItems();
    if (FormSupport::isAppointment(*item_, true)) {
        // The rest waits for the calendar so the event id reaches the store.
        std::weak_ptr<TQKEditDetailViewController> weakSelf = self();
        FormSeams::addOrUpdateActivityInCalendar(item_, [weakSelf](bool success) {
            // A failed calendar update is logged but does not stop the save.
            if (!success) TQLog("Error: Unable to save activity to local calendar!");
            if (auto s = weakSelf.lock()) s->continueSave();
        });
        return;
    }
    continueSave();
}

// "performOnSave" is used first and "onSave" only when that is empty. What the work needs is
// copied into locals, so the store's queue does not touch the form, which may be closed meanwhile.
void TQKEditDetailViewController::continueSave() {
    std::string statement = config_ ? config_->valueForKey("performOnSave").stringValue() : std::string();
    if (statement.empty() && config_) statement = config_->valueForKey("onSave").stringValue();
    auto store = TQMDataManager::installedOrSharedInstance();
    auto item = item_;
    auto loaded = loadedValues_;
    const fnd::Dictionary defaults = defaults_;
    const std::string name = transactionId();
    const bool transact = !transactDisabled_;
    // Stays false when the work throws: the save then failed.
    auto committed = std::make_shared<bool>(false);
    auto written = std::make_shared<std::shared_ptr<TQMItem>>();
    auto leftOut = std::make_shared<std::size_t>(0);
    std::weak_ptr<TQKEditDetailViewController> weakSelf = self();
    store->executeAsynch(
        [store, item, loaded, defaults, statement, name, transact, committed, written, leftOut] {
            fnd::Array toSave{fnd::Value(item)};
            if (!statement.empty()) {
                // The statement's result replaces what is saved: an item stands alone, and from an
                // array of two items and a number the two items are kept and the number is logged.
                // Any other result leaves the form's item to be saved.
                const fnd::Value result = FormSupport::valueForStatement(item, statement);
                if (auto single = result.objectAs<TQMItem>()) {
                    toSave = {result};
                } else if (result.isArray()) {
                    toSave.clear();
                    for (const auto& element : result.array()) {
                        if (element.objectAs<TQMItem>())
                            toSave.push_back(element);
                        else
                            TQLog("performOnSave result element is not an item: %@", element.stringValue());
                    }
                }
            }
            // With transactions disabled the statement has still run, but nothing is written and
            // the save counts as successful.
            if (!transact) {
                *committed = true;
                return;
            }
            // The form's item goes as what its user changed onto the row the
            // store holds now; a statement's other items were not loaded here.
            const std::string clientId = item->header()->clientId();
            // Changes can be worked out only when the loaded copy is of the same item, by a client
            // id that is not empty. Otherwise the item is written whole.
            const bool held = loaded && !clientId.empty() && loaded->header()->clientId() == clientId;
            // The edited item went through the same call before the save, so the comparison in
            // changesOf is like with like.
            if (held) loaded->blocksToBaseItems();
            fnd::Array whole;
            std::vector<fnd::Dictionary> changed;
            for (const auto& value : toSave) {
                auto one = value.objectAs<TQMItem>();
                // Matched by client id and not by pointer, as the statement may return another
                // object for the same item.
                if (held && one->header()->clientId() == clientId) {
                    changed.push_back(changesOf(*loaded, *one, defaults));
                    store->transactChangesToItemInTransaction(one, changed.back(), name, true);
                } else {
                    whole.push_back(value);
                }
            }
            if (!whole.empty()) store->transactCreateOrUpdateWithItemsInTransaction(whole, name);
            *committed = store->commitTransaction(name);
            // Read back after the commit so that finishSave can take over the blocks as they were
            // stored.
            if (*committed && held) *written = store->itemOfType(item->header()->type(), clientId);
            if (*committed)
                for (const auto& changes : changed) *leftOut += TQMFieldChange::blocksLeftOut(changes);
        },
        [weakSelf, committed, written, leftOut] {
            // If the form has been closed the commit still stands; only the work on the screen is
            // left out.
            if (auto s = weakSelf.lock()) s->finishSave(*committed, *written, *leftOut);
        });
}

void TQKEditDetailViewController::finishSave(bool committed, const std::shared_ptr<TQMItem>& written,
                                             std::size_t blocksLeftOut) {
    // The transaction id, the loaded copy and the defaults are kept on failure, so another press
    // of Save measures the same changes again.
    if (!committed) {
        showCommitFailure();
        setBusy(false);
        return;
    }
    if (!transactDisabled_) transactionId_.clear();
    const std::string after = config_ ? config_->valueForKey("performAfterSave").stringValue() : std::string();
    if (!after.empty()) FormSupport::valueForStatement(item_, after);
    // The form's blocks go on as the row holds them, under the ids the store
    // gave them, which the next save matches its user's blocks by.
    if (item_ && written) {
        const bool wasObserving = observing_;
        // Taking over the stored blocks changes the item, and the observer should not see that as
        // an edit.
        stopObserving();
        TQMFieldChange::takeWrittenBlocks(*item_, *written);
        if (wasObserving) {
            item_->addValueChangeObserver(self());
            observing_ = true;
        }
    }
    // What a later Cancel puts back, and what a later save is measured
    // against, is now the saved state.
    if (item_) originalValues_ = item_->copy();
    // Without this the next save would send the fields saved just now as changes again.
    if (item_) loadedValues_ = item_->copy();
    // The defaults are stored by now, so from here on they are ordinary values measured against
    // the new loaded copy.
    defaults_.clear();
    setBusy(false);
    if (blocksLeftOut > 0)
        AlertTQKExtensions::alertViewWithCompletionBlock(TQKEditDetailCollectionViewCell::kLinesChangedElsewhereTitle,
                                                         TQKEditDetailCollectionViewCell::kLinesChangedElsewhere, {}, "Ok",
                                                         {})
            ->show();
    if (didComplete_) didComplete_(true, item_);
    if (dismissDisabled_) {
        if (!transactDisabled_) {
            // Kept on screen: later edits need a transaction of their own.
            TQMDataManager::installedOrSharedInstance()->beginTransaction(transactionId());
            // The cells were handed the old id when they were made, so the existing ones need the
            // new one.
            if (auto collection = collectionView())
                for (const auto& cell : collection->allCells())
                    if (auto section = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(cell))
                        section->setTransactionId(transactionId());
        }
        return;
    }
    popSelf();
}

void TQKEditDetailViewController::cancelButtonPressed() {
    if (saving_) return;
    if (!transactDisabled_) TQMDataManager::installedOrSharedInstance()->rollbackTransaction(transactionId());
    if (didComplete_) didComplete_(false, item_);
    // A given item gets back what it was given (or last saved) in the fields
    // the screen changed; one the screen made keeps its create options and
    // defaults.
    const auto& restored = itemGiven_ && loadedValues_ ? loadedValues_ : originalValues_;
    // For an item the screen made there is nothing to restore until the defaults have arrived, as
    // originalValues_ is first set then.
    if (item_ && restored) {
        // The item is often a grid row or a parent's block: what was typed
        // must not show there or be saved later; the fields the screen did
        // not change keep their very values (blocks included).
        const bool wasObserving = observing_;
        stopObserving();
        TQMFieldChange::putBackChangedFields(*item_, *restored);
        if (wasObserving) {
            // Registers directly instead of through startObserving, which would also take a new
            // copy into originalValues_.
            item_->addValueChangeObserver(self());
            observing_ = true;
        }
    }
    popSelf();
}

void TQKEditDetailViewController::deleteButtonPressed() {
    if (saving_) return;
    std::weak_ptr<TQKEditDetailViewController> weakSelf = self();
    AlertTQKExtensions::alertViewWithCompletionBlock(
        "Warning", "Are you sure you want to delete the item?",
        [weakSelf](int index) {
            auto s = weakSelf.lock();
            // Index 1 is "Yes"; any other answer leaves everything as it is. The form is looked up
            // again because it may have closed while the alert was showing.
            if (!s || index != 1) return;
            if (s->noItem_ || !s->item_) {
                TQLog("EditDetail: no item to delete");
                return;
            }
            // With transactions disabled nothing is deleted in the store here; the host just hears
            // of it through didDelete_.
            if (!s->transactDisabled_) {
                auto store = TQMDataManager::installedOrSharedInstance();
                store->transactDeleteWithItemInTransaction(s->item_, s->transactionId());
                // When the commit fails the form stays open, and neither didDelete_ nor the pop is
                // reached.
                if (!store->commitTransaction(s->transactionId())) {
                    s->showCommitFailure();
                    return;
                }
                // The transaction has ended, so its id must not be used again.
                s->transactionId_.clear();
            }
            if (s->didDelete_) s->didDelete_(true, s->item_);
            s->popSelf();
        },
        "No", {"Yes"})
        ->show();
}

}  // namespace tq
