/*
 * Shows one item as an accordion of sections built from a form definition, and lets the user edit,
 * save, cancel or delete it. The accordion sees just the sections visible for the present mode and
 * item, so the indices it passes are positions in that filtered list. Entering edit mode opens a
 * store transaction whose id goes to the section cells; with transact_ set, saving or deleting
 * commits it and cancelling rolls it back. Cells report size, focus and changes through
 * cellDelegate_. originalItem_ is the copy that a save compares with and a cancel restores from.
 */
#include "forms/formview/TQKFormViewController.h"

#include "core/TQCLog.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "forms/FormKeys.h"
#include "forms/FormSeams.h"
#include "forms/FormSupport.h"
#include "forms/TQKEditDetailCollectionViewCell.h"
#include "forms/cells/TQKBlockFieldValueCollectionViewCell.h"
#include "forms/cells/TQKMultiLineTextCollectionViewCell.h"
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"
#include "foundation/Bundle.h"
#include "foundation/Console.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Text.h"
#include "shell/TQCGadgetController.h"
#include "shell/TQCVisibilityManager.h"
#include "statements/ExecuteInsightDecisions.h"
#include "statements/TQKContext.h"
#include "store/TQMDataManager.h"
#include "store/TQMFieldChange.h"
#include "ui/Animator.h"
#include "ui/Autoresizing.h"
#include "ui/Keyboard.h"
#include "ui/LayoutConstraint.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// A cell of another subsystem, from its interface (main bundle, then
// framework bundle); none when nobody registered it.
std::shared_ptr<TQKEditDetailCollectionViewCell> formViewCellFromInterface(const std::string& name) {
    // The lookup yields null both for an unregistered name and for an interface whose root is some
    // other class. createSection turns either case into a navigation section.
    const auto* nib = ui::InterfaceRegistry::shared().find(name);
    return nib ? std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(nib->instantiate(nullptr)) : nullptr;
}

}  // namespace

// An empty nib name falls back to kInterfaceName and a null bundle to the framework bundle. The
// interface is registered here so that it is known before the view is loaded. The transaction id
// drawn here serves the cells until setEditing opens a transaction and draws a fresh one.
TQKFormViewController::TQKFormViewController(const std::string& nibName, std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(nibName.empty() ? std::string(kInterfaceName) : nibName,
                         bundle ? std::move(bundle) : fnd::Bundle::framework()),
      transactionId_(FormSupport::nextTransactionId()) {
    registerInterface();
}

TQKFormViewController::~TQKFormViewController() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The observer blocks hold weak pointers to the form, so this destructor can run while they
    // are still registered; removing them keeps dead entries out of the center.
    center.removeObserver(keyboardWillShowObserver_);
    center.removeObserver(keyboardWillBeHiddenObserver_);
    // An edit left open by a form that goes away would otherwise hold its
    // queued writes for the life of the process.
    if (transact_ && transactionOpen_) TQMDataManager::installedOrSharedInstance()->rollbackTransaction(transactionId_);
}

// Needs a shared_ptr that already owns the form, so it cannot be used in the constructor or the
// destructor.
std::shared_ptr<TQKFormViewController> TQKFormViewController::self() {
    return std::static_pointer_cast<TQKFormViewController>(shared_from_this());
}

// Builds the view tree in code: the accordion fills the space above a toolbar at the bottom. With
// a toolbar height of 44, for example, the accordion would start 480 - 44 = 436 high. The masks
// let the accordion take up a change of height while the toolbar keeps its own and stays at the
// bottom edge.
void TQKFormViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        root->setBackgroundColor(gfx::Color::white(1));
        auto accordion = std::make_shared<TQKAccordionView>();
        accordion->setFrame({0, 0, 320, 480 - kToolbarHeight});
        accordion->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(accordion);
        auto toolbar = std::make_shared<ui::Toolbar>(fnd::Rect{0, 480 - kToolbarHeight, 320, kToolbarHeight});
        toolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        root->addSubview(toolbar);
        // Kept as an outlet because loadConfiguration sets it to 0 to fold the toolbar away.
        auto height = std::make_shared<ui::LayoutConstraint>(toolbar.get(), ui::LayoutAttribute::Height, kToolbarHeight);
        toolbar->addConstraint(height);
        // An owner of another class, or none, still gets the views, but no outlets are wired.
        if (auto* screen = dynamic_cast<TQKFormViewController*>(owner)) screen->setOutlets(accordion, toolbar, height);
        return root;
    });
}

void TQKFormViewController::setOutlets(std::shared_ptr<TQKAccordionView> accordion, std::shared_ptr<ui::Toolbar> toolbar,
                                       std::shared_ptr<ui::LayoutConstraint> toolbarHeight) {
    accordionView_ = accordion;
    toolbar_ = toolbar;
    toolbarHeightConstraint_ = toolbarHeight;
}

// The copy is the baseline for editing: performTransactAndSave compares the edited item with it,
// and cancelButtonPressed puts fields back from it. Changes made to the item before this call
// therefore count as loaded, not as the user's.
void TQKFormViewController::setItem(std::shared_ptr<TQMItem> item) {
    item_ = std::move(item);
    if (item_) originalItem_ = item_->copy();
}

// The form's own flag wins over the definition. Without a definition, or when its value cannot be
// read as a boolean, editing stays allowed.
bool TQKFormViewController::disableEdit() const {
    if (disableEditOwn_) return true;
    if (form_) return FormKeys::boolean(form_->valueForKey("disableEdit")).value_or(false);
    return false;
}

// Finds a button by name among those now in the bar, so "Save" is found in edit mode but not in
// view mode. Edit, Save and Cancel match by their system kind; the rest, such as "Delete", match
// by title. Callers must expect null.
std::shared_ptr<ui::BarButtonItem> TQKFormViewController::toolbarItem(const std::string& name) const {
    auto bar = toolbar();
    if (!bar) return nullptr;
    for (const auto& item : bar->items()) {
        switch (item->systemItem()) {
            case ui::SystemItem::Edit: if (name == "Edit") return item; break;
            case ui::SystemItem::Save: if (name == "Save") return item; break;
            case ui::SystemItem::Cancel: if (name == "Cancel") return item; break;
            default: if (item->title() == name) return item;
        }
    }
    return nullptr;
}

void TQKFormViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto bar = toolbar())
        if (auto blue = TQKStyleManager::standardColorForKey(8)) ToolbarTQKExtensions::setItemTintColor(*bar, *blue);
    // The data source, the accordion delegate and the cell bridge are connected before
    // loadConfiguration, whose last step lays the accordion out and needs them in place.
    if (auto accordion = accordionView()) {
        accordion->setAccordionDataSource(self());
        accordion->setAccordionDelegate(self());
    }
    cellDelegate_->setBridgeDelegate(self());
    if (form_) loadConfiguration(form_);
    // The notification center keeps the blocks, so a strong pointer in them would keep the form
    // alive and its destructor, which removes them, would not run.
    std::weak_ptr<TQKFormViewController> weakSelf = self();
    auto& center = fnd::NotificationCenter::defaultCenter();
    keyboardWillShowObserver_ = center.addObserver(ui::Keyboard::kWillShowNotification, fnd::Value(), nullptr,
                                                   [weakSelf](const fnd::Notification& note) {
                                                       if (auto s = weakSelf.lock()) s->keyboardWillShow(note.userInfo);
                                                   });
    keyboardWillBeHiddenObserver_ = center.addObserver(ui::Keyboard::kWillHideNotification, fnd::Value(), nullptr,
                                                       [weakSelf](const fnd::Notification&) {
                                                           if (auto s = weakSelf.lock()) s->keyboardWillHide();
                                                       });
}

// Makes the keyboard's height the bottom inset, so that the last sections can be scrolled clear of
// it. The size is kept for the focus check in collectionViewCellDidChangeFirstResponder. A
// notification without a frame changes nothing.
void TQKFormViewController::keyboardWillShow(const fnd::Value& userInfo) {
    auto frame = fnd::unboxRect(userInfo[ui::Keyboard::kFrameEndKey]);
    if (!frame) return;
    keyboardSize_ = frame->size;
    if (auto accordion = accordionView()) {
        accordion->setContentInset({0, 0, frame->height(), 0});
        accordion->setScrollIndicatorInsets({0, 0, frame->height(), 0});
    }
}

void TQKFormViewController::keyboardWillHide() {
    // With no size stored, a change of focus no longer scrolls the accordion.
    keyboardSize_.reset();
    if (auto accordion = accordionView()) {
        accordion->setContentInset({});
        accordion->setScrollIndicatorInsets({});
    }
}

// Rebuilds the sections from the definition, then sets the edit mode, applies create options and
// lays out, in that order. setEditing walks sections_ to give the cells their transaction id and
// mode, so the list has to be complete by then. A null form leaves no sections and no Delete
// button.
void TQKFormViewController::loadConfiguration(const std::shared_ptr<TQMItem>& form) {
    if (disableEdit()) {
        if (auto height = toolbarHeightConstraint()) height->setConstant(0);
        if (auto bar = toolbar()) bar->setHidden(true);
    }
    deleteButtonEnabled_ = form ? FormKeys::boolean(form->valueForKey("showDelete")).value_or(false) : false;
    sections_.clear();
    if (form) FormKeys::logSectionsLeftOut(*form);
    if (form)
        if (auto items = FormKeys::sectionItems(*form))
            for (const auto& sectionItem : *items) {
                // An entry without a type is passed over. One with a type that gives no view still
                // gets a section from createSection.
                if (sectionItem->valueForKey("type").isNilOrNull()) continue;
                auto section = createSection(sectionItem);
                // The definition entry stays with the section because configForSection hands it to
                // the cell and didPressTitle reads its touchAction.
                section->config = fnd::Value(sectionItem);
                sections_.push_back(section);
                if (section->view) {
                    section->view->sizeToFit();
                    // Keyed by position in the built list; the first size
                    // report of each visible section corrects it.
                    heightNeededByIndex_[static_cast<std::int64_t>(sections_.size() - 1)] =
                        section->view->bounds().height();
                }
            }
    // Pending create options start the form in edit mode even when autoEdit_ is off.
    setEditing(autoEdit_ || executeCreateOptions_, false);
    if (executeCreateOptions_) {
        // Cleared before the options are applied, so loading a configuration again does not
        // overwrite the item with them a second time.
        executeCreateOptions_ = false;
        ExecuteInsightDecisions::setFieldsFromOptions(item_, form, "createOptions");
    }
    reloadData(false);
}

// Makes a new view for each call. An unknown kind gives null, which createSection takes as the
// sign for a navigation section.
std::shared_ptr<ui::View> TQKFormViewController::getView(const std::string& kind) {
    if (kind == "FieldValue") return std::make_shared<TQKFieldValueCollectionViewCell>();
    if (kind == "DataGrid") return formViewCellFromInterface("TQKDataGridCollectionViewCell");
    if (kind == "Discussion") return formViewCellFromInterface("TQKEditDiscussionCollectionViewCell");
    if (kind == "MultiLineText") return TQKMultiLineTextCollectionViewCell::fromInterface();
    if (kind == "BlockFieldValue") return TQKBlockFieldValueCollectionViewCell::fromInterface();
    return nullptr;
}

namespace {

// Any value that is there goes to the visibility manager as given: a list,
// its JSON text, or something that is neither and so hides the section.
void setVisibilityRules(TQKAccordionSectionConfig& section, const fnd::Value& given) {
    if (!given.isNilOrNull()) section.visibilityRules = given;
}

}  // namespace

// Has three outcomes. Without a readable type or a config dictionary the section comes back bare;
// a kind that gives no view becomes a navigation section with just a title and visibility rules;
// otherwise the view is set up and the section is collapsable if it has a label, or fixed if it
// has none.
std::shared_ptr<TQKAccordionSectionConfig> TQKFormViewController::createSection(const std::shared_ptr<TQMItem>& sectionItem) {
    auto section = std::make_shared<TQKAccordionSectionConfig>();
    auto type = FormKeys::sectionType(*sectionItem);
    auto config = FormKeys::dictionary(sectionItem->valueForKey("config"));
    if (!type || !config) return section;
    const std::string kind = type->element();
    auto view = kind.empty() ? nullptr : getView(kind);
    // A missing key reads as an empty value, so the readers below treat it like a value that was
    // never given.
    auto key = [&](const char* name) -> fnd::Value {
        auto found = config->find(name);
        return found != config->end() ? found->second : fnd::Value();
    };
    // visibleSections leaves this type out while editing; in view mode a press on its title can
    // run the touchAction from its config.
    if (!view) {
        setVisibilityRules(*section, key("visibilityClause"));
        if (auto label = FormKeys::text(key("label"))) section->title = label;
        section->type = TQKAccordionSectionTypeNavigation;
        return section;
    }
    auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(view);
    if (cell) {
        cell->setTransactionId(transactionId_);
        cell->setPerformLocalQueries(performLocalQueries_);
    }
    section->view = view;
    // The column header is hidden unless displayColumnHeaders reads as true, so a missing key
    // hides it.
    if (kind == "DataGrid")
        if (auto grid = FormSeams::gridHeader())
            grid->setHideHeader(*view, !FormKeys::boolean(key("displayColumnHeaders")).value_or(false));
    if (cell) {
        cell->setDrawerMode(drawerMode_);
        // The label goes to the section's title below, so the cell's own title is turned off to
        // avoid showing it twice.
        cell->setTitleLabelDisabled(true);
    }
    if (auto label = FormKeys::text(key("label"))) {
        section->type = TQKAccordionSectionTypeCollapsable;
        section->title = label;
    } else {
        section->type = TQKAccordionSectionTypeFixed;
    }
    // A section starts open unless its config holds a readable "expanded" that says otherwise.
    section->expanded = true;
    if (auto expanded = FormKeys::boolean(key("expanded"))) section->expanded = *expanded;
    if (auto mode = FormKeys::text(key("modeVisibility"))) section->modeVisibility = mode;
    // The order matters when both keys are given: visibilityClause is set last and replaces
    // visibilityRules. An absent clause leaves the rules as they are.
    setVisibilityRules(*section, key("visibilityRules"));
    setVisibilityRules(*section, key("visibilityClause"));
    return section;
}

// Filters sections_ afresh on each call, so an index holds only for the mode and item values it
// was read under. Take sections A, B and C, where B has the modeVisibility "edit": in view mode
// the result is A, C and index 1 means C, while in edit mode index 1 means B.
std::vector<std::shared_ptr<TQKAccordionSectionConfig>> TQKFormViewController::visibleSections() {
    std::vector<std::shared_ptr<TQKAccordionSectionConfig>> out;
    const bool editing = isEditing();
    for (const auto& section : sections_) {
        if (editing && section->type == TQKAccordionSectionTypeNavigation) continue;
        // Lowercased so that "Edit" and "edit" count alike. A missing or different word hides the
        // section in neither mode.
        const std::string mode = section->modeVisibility ? fnd::text::lowercase(*section->modeVisibility) : "";
        if (!editing && mode == "edit") continue;
        if (editing && mode == "view") continue;
        if (section->visibilityRules &&
            !TQCVisibilityManager::evaluateVisibility(*section->visibilityRules, item_))
            continue;
        out.push_back(section);
    }
    return out;
}

std::int64_t TQKFormViewController::numberOfSections() { return static_cast<std::int64_t>(visibleSections().size()); }

// Brings a section's cell up to date just before the accordion uses it: item, definition entry,
// navigation controller, mode and delegate. An index outside the visible list gives null, and a
// section without a cell is returned as it stands.
std::shared_ptr<TQKAccordionSectionConfig> TQKFormViewController::configForSection(std::int64_t index) {
    const auto visible = visibleSections();
    if (index < 0 || index >= static_cast<std::int64_t>(visible.size())) return nullptr;
    auto section = visible[static_cast<std::size_t>(index)];
    auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(section->view);
    if (!cell) return section;
    if (item_) cell->setItem(item_);
    if (auto sectionItem = section->config.objectAs<TQMItem>()) cell->setSection(sectionItem);
    if (auto* nav = navigationController())
        cell->setNavigationController(std::static_pointer_cast<ui::NavigationController>(nav->shared_from_this()));
    cell->setEditing(isEditing());
    cell->setDelegate(cellDelegate_);
    cell->setBackgroundColor(gfx::Color::white(1));
    cell->setClipsToBounds(true);
    // Applies the last known height for this position, and skips setFrame when the cell already
    // has it.
    auto height = heightNeededByIndex_.find(index);
    if (height != heightNeededByIndex_.end()) {
        const fnd::Rect f = cell->frame();
        if (f.height() != height->second) cell->setFrame({f.origin.x, f.origin.y, f.width(), height->second});
    }
    return section;
}

// One press can do two things: a collapsable section opens or closes, and in view mode the
// section's touchAction runs as well. While editing, a press goes no further than the toggle.
void TQKFormViewController::didPressTitle(std::int64_t index) {
    const auto visible = visibleSections();
    if (index < 0 || index >= static_cast<std::int64_t>(visible.size())) return;
    auto section = visible[static_cast<std::size_t>(index)];
    if (section->type == TQKAccordionSectionTypeCollapsable) {
        section->expanded = !section->expanded;
        // Toggling does not affect which sections are visible, so the index still names the same
        // section when reloadRow looks it up again.
        ui::Animator::animate(kAnimationSeconds, [this, index] {
            reloadRow(index);
            if (auto accordion = accordionView()) accordion->layoutSubviews();
        });
    }
    if (isEditing()) return;
    auto sectionItem = section->config.objectAs<TQMItem>();
    if (!sectionItem) return;
    auto config = FormKeys::dictionary(sectionItem->valueForKey("config"));
    if (!config) return;
    auto touch = config->find("touchAction");
    if (touch == config->end() || !touch->second.isDictionary()) return;
    if (!item_) return;
    TQKContext::context()->addItem(fnd::Value(item_));
    const fnd::Dictionary& action = touch->second.dictionary();
    auto name = action.find("action");
    if (name == action.end() || !name->second.isString()) return;
    auto gadgets = TQCGadgetController::sharedInstance();
    // A named action runs from the form itself; a full touch action from the
    // form's view, where a presented screen can be anchored.
    if (action.size() == 1) {
        // A dictionary with one entry, such as {"action": "name"}, counts as a named action; one
        // more key makes it a full touch action. An item without a header passes an empty type.
        const std::string type = item_->header() ? item_->header()->type() : std::string();
        gadgets->executeActionForType(type, name->second, fnd::Value(item_),
                                      fnd::Value(TQKObjectHolder::with(shared_from_this())));
        return;
    }
    // The item and function type are added to a copy, so the dictionary in the form definition
    // keeps its own content.
    fnd::Dictionary copy = action;
    copy["item"] = fnd::Value(item_);
    if (functionType_) copy["functionType"] = fnd::Value(*functionType_);
    gadgets->executeTouchActionForItemWithSender(copy, item_, fnd::Value(TQKObjectHolder::with(view())));
}

// Lays the accordion out without rebuilding sections or refreshing cells; loadConfiguration and
// refresh do that. Without an accordion, as before the view is loaded, it does nothing.
void TQKFormViewController::reloadData(bool animated) {
    auto accordion = accordionView();
    if (!accordion) return;
    if (animated)
        ui::Animator::animate(kAnimationSeconds, [accordion] { accordion->layoutSubviews(); });
    else
        accordion->layoutSubviews();
}

// Walks sections_ rather than the visible ones, so a cell hidden now already holds the current
// item and transaction id when it comes into view.
void TQKFormViewController::refresh() {
    for (const auto& section : sections_)
        if (auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(section->view)) {
            cell->setItem(item_);
            cell->setTransactionId(transactionId_);
            cell->refresh();
        }
}

// Takes a position in the visible list. It only marks the accordion as needing layout, so
// didPressTitle calls layoutSubviews itself to get the change inside its animation.
void TQKFormViewController::reloadRow(std::int64_t index) {
    const auto visible = visibleSections();
    if (index < 0 || index >= static_cast<std::int64_t>(visible.size())) return;
    if (auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(visible[static_cast<std::size_t>(index)]->view))
        cell->refresh();
    if (auto accordion = accordionView()) accordion->setNeedsLayout();
}

// Stores the height a cell asks for under its visible position and lays the accordion out again. A
// cell that is not visible now changes no stored height, but the layout still runs.
void TQKFormViewController::collectionViewCellDidChangeSizeNeeded(TQKEditDetailCollectionViewCell& cell, fnd::Size size,
                                                                  bool) {
    // One reading of the visible sections serves the whole walk.
    const auto visible = visibleSections();
    const auto count = static_cast<std::int64_t>(visible.size());
    bool loaded = false;
    for (std::int64_t i = 0; i < count; ++i) {
        if (visible[static_cast<std::size_t>(i)]->view.get() != &cell) continue;
        // The reported height is kept whatever the expansion, so a section
        // that starts collapsed opens at its size; the accordion lays a
        // collapsed section at 0 by itself.
        const double height = size.height;
        const fnd::Rect f = cell.frame();
        // The width comes from the form's view and not from the report, so a cell always spans the
        // form.
        cell.setFrame({f.origin.x, f.origin.y, view()->bounds().width(), height});
        // The first report for a position leaves loaded false and is laid out at once; later ones
        // are animated. If position 2 reports 120 and then 180, the form opens directly at 120 and
        // glides to 180.
        auto was = wasLoadedByIndex_.find(i);
        if (was != wasLoadedByIndex_.end())
            loaded = was->second;
        else
            wasLoadedByIndex_[i] = true;
        heightNeededByIndex_[i] = height;
    }
    auto accordion = accordionView();
    if (!accordion) return;
    if (loaded)
        ui::Animator::animate(kAnimationSeconds, [accordion] { accordion->layoutSubviews(); });
    else
        accordion->layoutSubviews();
}

// Remembers the focused view and scrolls it into sight if the keyboard would cover it. A null view
// clears the memory and ends there.
void TQKFormViewController::collectionViewCellDidChangeFirstResponder(TQKEditDetailCollectionViewCell&,
                                                                      const std::shared_ptr<ui::View>& view) {
    currentFirstResponder_ = view;
    if (!view) return;
    auto accordion = accordionView();
    if (!accordion || !view->superview()) return;
    // The focused view's frame is relative to its superview, so it is converted before being
    // compared with the accordion's scrolled area.
    const fnd::Rect frame = view->superview()->convertRectTo(view->frame(), accordion.get());
    if (!keyboardSize_) return;
    const fnd::Point offset = accordion->contentOffset();
    // With an offset of 100, an accordion 436 high and a keyboard of 216, the visible band runs
    // from 100 to 100 + 220 = 320. A field from 300 to 340 ends below it and is scrolled to; one
    // from 250 to 290 stays where it is.
    const fnd::Rect visible{offset.x, offset.y, accordion->frame().width(),
                            accordion->frame().height() - keyboardSize_->height};
    const bool inside = frame.minX() >= visible.minX() && frame.maxX() <= visible.maxX() &&
                        frame.minY() >= visible.minY() && frame.maxY() <= visible.maxY();
    if (!inside) accordion->scrollRectToVisible(frame, true);
}

void TQKFormViewController::collectionViewCellDidModifyItem(TQKEditDetailCollectionViewCell&, const std::shared_ptr<TQMItem>&,
                                                            const std::vector<std::string>&) {
    // Stays set until a save goes through or the user cancels.
    hasUserModified_ = true;
}

// Builds a fresh set of buttons for the mode: Edit alone for viewing, or Cancel and Save with an
// optional Delete between them. The flexible spaces push Cancel and Save to the two ends.
std::vector<std::shared_ptr<ui::BarButtonItem>> TQKFormViewController::toolBarButtons(bool editing) {
    std::weak_ptr<TQKFormViewController> weakSelf = self();
    // Wraps a member function as a button handler. The weak pointer is there because the form's
    // toolbar holds the buttons, and a strong one would close a cycle back to the form.
    auto act = [weakSelf](void (TQKFormViewController::*action)(ui::BarButtonItem*)) {
        return [weakSelf, action](ui::BarButtonItem& item) {
            if (auto s = weakSelf.lock()) ((*s).*action)(&item);
        };
    };
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    if (!editing) {
        items.push_back(std::make_shared<ui::BarButtonItem>(ui::SystemItem::Edit, act(&TQKFormViewController::editButtonPressed)));
    } else {
        items.push_back(std::make_shared<ui::BarButtonItem>(ui::SystemItem::Cancel, act(&TQKFormViewController::cancelButtonPressed)));
        items.push_back(std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace));
        if (deleteButtonEnabled_) {
            items.push_back(std::make_shared<ui::BarButtonItem>("Delete", ui::BarButtonItemStyle::Plain,
                                                                act(&TQKFormViewController::deleteButtonPressed)));
            items.push_back(std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace));
        }
        items.push_back(std::make_shared<ui::BarButtonItem>(ui::SystemItem::Save, act(&TQKFormViewController::saveButtonPressed)));
    }
    if (auto blue = TQKStyleManager::standardColorForKey(8))
        for (const auto& item : items) item->setTintColor(*blue);
    return items;
}

// Switches the mode of the toolbar and the cells, and opens a transaction when editing starts.
// Leaving edit mode does not close the transaction; save, cancel and delete do that themselves
// before or without calling here.
void TQKFormViewController::setEditing(bool editing, bool animated) {
    ui::ViewController::setEditing(editing, animated);
    // A second call while a transaction is open keeps its id, so writes already queued under it
    // stay together. The new id must be drawn before the loop below hands it to the cells.
    if (editing && !transactionOpen_) {
        transactionId_ = FormSupport::nextTransactionId();
        TQMDataManager::installedOrSharedInstance()->beginTransaction(transactionId_);
        transactionOpen_ = true;
    }
    if (auto bar = toolbar()) bar->setItems(toolBarButtons(editing), animated);
    for (const auto& section : sections_)
        if (auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(section->view)) {
            cell->setTransactionId(transactionId_);
            cell->setEditing(editing);
            if (auto fieldValue = std::dynamic_pointer_cast<TQKFieldValueCollectionViewCell>(cell))
                fieldValue->setEditDisabled(!editing);
            cell->setNeedsLayout();
        }
}

// Fixed and navigation sections keep their state, as a press on their title does not toggle them
// either.
void TQKFormViewController::setAllExpanded(bool expanded) {
    for (const auto& section : sections_)
        if (section->type == TQKAccordionSectionTypeCollapsable) section->expanded = expanded;
    refresh();
}

void TQKFormViewController::editButtonPressed(ui::BarButtonItem*) {
    // An editTouchAction in the definition replaces editing in place: the action gets the base
    // item and the form stays in view mode. Without an item or such an action, the form itself
    // starts editing.
    if (form_ && item_)
        if (auto action = FormKeys::dictionary(form_->valueForKey("editTouchAction"))) {
            TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(*action, item_->baseItem(), fnd::Value());
            return;
        }
    setEditing(true, false);
    setAllExpanded(true);
    reloadData(true);
}

// Blocks input while a save runs. The save, cancel and delete handlers also test saving_, so a
// press that still gets through is ignored. Every way out of a save that leaves the form in use
// has to call this with false.
void TQKFormViewController::setBusy(bool busy) {
    saving_ = busy;
    if (auto save = toolbarItem("Save")) save->setEnabled(!busy);
    if (isViewLoaded()) view()->setUserInteractionEnabled(!busy);
}

void TQKFormViewController::showCommitFailure() {
    auto alert = ui::Alert::alertController("Error", "The changes could not be saved.", ui::AlertControllerStyle::Alert);
    alert->addButton("Ok", ui::AlertActionStyle::Cancel);
    alert->presentFrom(*this);
}

// Lets the cells check and hand over their entries, then saves at once or, for an appointment,
// after the calendar has answered.
void TQKFormViewController::saveButtonPressed(ui::BarButtonItem* sender) {
    if (saving_) return;
    setBusy(true);
    std::string message = TQKEditDetailCollectionViewCell::kInvalidEntryHeading;
    // The call stands before "&& accepted" so that each cell is asked even after one has refused;
    // the other way round, the first refusal would skip the rest. The same message string goes
    // through the whole walk.
    bool accepted = true;
    for (const auto& section : sections_)
        if (auto cell = std::dynamic_pointer_cast<TQKEditDetailCollectionViewCell>(section->view))
            accepted = cell->editDetailViewController(nullptr, transactionId_, message) && accepted;
    if (!accepted) {
        auto alert = ui::Alert::alertController("Invalid Entry", message, ui::AlertControllerStyle::Alert);
        alert->addButton("ok", ui::AlertActionStyle::Cancel);
        alert->presentFrom(*this);
        setBusy(false);
        return;
    }
    if (!item_) {
        setBusy(false);
        return;
    }
    // performTransactAndSave applies blocksToBaseItems to the loaded copy too, so both sides of
    // the comparison have been through the same step.
    auto toSave = item_->baseItem();
    toSave->blocksToBaseItems();
    if (!FormSupport::isAppointment(*toSave, false)) {
        performTransactAndSave(toSave, sender);
        return;
    }
    // The calendar may answer after the form is gone; the callback then returns without touching
    // it. Until the answer comes, the form stays busy.
    std::weak_ptr<TQKFormViewController> weakSelf = self();
    std::weak_ptr<ui::BarButtonItem> weakSender =
        toolbarItem("Save");
    FormSeams::addOrUpdateActivityInCalendar(toSave, [weakSelf, weakSender, toSave](bool success) {
        auto s = weakSelf.lock();
        if (!s) return;
        if (success) {
            // The event id is written to the base item, so it is copied to the form's item before
            // performTransactAndSave takes a new baseline from that item. A calendar failure is
            // logged and the save goes on.
            if (s->item_) s->item_->setValueForKey("appleEventId", toSave->valueForKey("appleEventId"));
        } else {
            fnd::Console::standardOutput("Error: Unable to save activity to local calendar!");
        }
        auto button = weakSender.lock();
        s->performTransactAndSave(toSave, button.get());
    });
}

// Writes the item to the store when transact_ is set, then renews the baseline, tells the owner
// and returns the form to view mode. With transact_ off the store is left alone and didSave_ is
// the one to learn of the edit.
void TQKFormViewController::performTransactAndSave(const std::shared_ptr<TQMItem>& itemToSave, ui::BarButtonItem* sender) {
    auto toSave = itemToSave;
    // The performOnSave statement may return another item to be saved in place of this one; a
    // result that is not an item is ignored.
    if (form_)
        if (auto statement = FormKeys::text(form_->valueForKey("performOnSave")))
            if (auto result = FormSupport::valueForStatement(toSave, *statement).objectAs<TQMItem>()) toSave = result;
    // Declared outside the store block because the notice at the end reads it. It stays empty when
    // no comparison was made.
    fnd::Dictionary changes;
    if (transact_) {
        auto store = TQMDataManager::installedOrSharedInstance();
        // The item as loaded (or last saved) against the item as edited: only
        // what the user changed goes onto the row the store holds now, so a
        // newer copy synced meanwhile keeps what the user did not touch.
        auto loaded = originalItem_ ? originalItem_->baseItem() : nullptr;
        const std::string clientId = toSave->header()->clientId();
        // True when the loaded copy and the item to save share a non-empty client id. "A1" against
        // "A1" sends just the differences; a statement's item "B7", or one with an empty id, is
        // written whole.
        const bool held = loaded && !clientId.empty() && loaded->header()->clientId() == clientId;
        if (held) {
            loaded->blocksToBaseItems();
            changes = TQMDataManager::fieldsChanged(*loaded, *toSave);
            store->transactChangesToItemInTransaction(toSave, changes, transactionId_, true);
        } else {
            // A statement's item other than the form's: nothing of it was loaded here.
            store->transactCreateOrUpdateWithItemInTransaction(toSave, transactionId_);
        }
        // A failed commit returns before the baseline, the callback and the mode are touched, so
        // the user's entries stay on screen in edit mode.
        if (!store->commitTransaction(transactionId_)) {
            showCommitFailure();
            setBusy(false);
            return;
        }
        transactionOpen_ = false;
        // The form's blocks go on as the row holds them, under the ids the
        // store gave them, which the next save matches its user's blocks by.
        if (held && item_)
            if (auto written = store->itemOfType(toSave->header()->type(), clientId))
                TQMFieldChange::takeWrittenBlocks(*item_, *written);
    }
    // Taken after the written blocks were brought into item_, so the next save compares with what
    // the store now holds.
    if (item_) originalItem_ = item_->copy();
    if (didSave_ && item_) didSave_(sender, item_);
    // Has to come before setEditing, which replaces the buttons: setBusy looks up the Save button
    // that it turned off.
    setBusy(false);
    setEditing(false, false);
    hasUserModified_ = false;
    refresh();
    // Comes after the save is complete, since the rest of the changes have been written and the
    // user is just told about the lines left out.
    if (TQMFieldChange::blocksLeftOut(changes) > 0) {
        auto alert = ui::Alert::alertController(TQKEditDetailCollectionViewCell::kLinesChangedElsewhereTitle,
                                                TQKEditDetailCollectionViewCell::kLinesChangedElsewhere,
                                                ui::AlertControllerStyle::Alert);
        alert->addButton("Ok", ui::AlertActionStyle::Cancel);
        alert->presentFrom(*this);
    }
    // Without a navigation controller the form stays where it is, even with autoDismiss_ on.
    if (autoDismiss_)
        if (auto* nav = navigationController()) {
            nav->pop(true);
            dismiss(true);
        }
}

// Drops the queued writes, tells the owner and then restores the item. didCancel_ runs before the
// fields go back, so the owner still sees the edited values in the item.
void TQKFormViewController::cancelButtonPressed(ui::BarButtonItem* sender) {
    if (saving_) return;
    if (transact_) {
        TQMDataManager::installedOrSharedInstance()->rollbackTransaction(transactionId_);
        transactionOpen_ = false;
    }
    if (didCancel_ && item_) didCancel_(sender, item_);
    // Only the fields the form changed go back: the others keep the very
    // values (blocks included) the caller's item holds.
    if (originalItem_ && item_) TQMFieldChange::putBackChangedFields(*item_, *originalItem_);
    // The fields are already back at this point, so refresh shows the cells the restored values.
    setEditing(false, false);
    hasUserModified_ = false;
    refresh();
    if (autoDismiss_)
        if (auto* nav = navigationController()) nav->pop(true);
}

// Asks first and does the work in the handler of "Yes". The form and the button are held weakly
// there, as either may be gone when the user answers.
void TQKFormViewController::deleteButtonPressed(ui::BarButtonItem* sender) {
    if (saving_) return;
    std::weak_ptr<TQKFormViewController> weakSelf = self();
    std::weak_ptr<ui::BarButtonItem> weakSender = toolbarItem("Delete");
    (void)sender;
    auto alert = ui::Alert::alertController("Warning", "Are you sure you want to delete the item?",
                                            ui::AlertControllerStyle::Alert);
    alert->addButton("Yes", ui::AlertActionStyle::Default, [weakSelf, weakSender](ui::Alert&, int) {
        auto s = weakSelf.lock();
        if (!s || !s->item_) return;
        // With transact_ off nothing is removed from the store here, and didDelete_ is what tells
        // the owner.
        if (s->transact_) {
            auto store = TQMDataManager::installedOrSharedInstance();
            store->transactDeleteWithItemInTransaction(s->item_, s->transactionId_);
            // After a failed commit neither the callback nor the pop takes place, so the owner is
            // not told of a deletion that did not happen.
            if (!store->commitTransaction(s->transactionId_)) {
                s->showCommitFailure();
                return;
            }
            // Marks the transaction as finished, so the destructor does not roll it back when the
            // form is popped.
            s->transactionOpen_ = false;
        }
        // May be null if the toolbar has been rebuilt since, so didDelete_ has to accept a null
        // sender.
        auto button = weakSender.lock();
        if (s->didDelete_) s->didDelete_(button.get(), s->item_);
        if (s->autoDismiss_)
            if (auto* nav = s->navigationController()) nav->pop(true);
    });
    alert->addButton("No", ui::AlertActionStyle::Cancel);
    alert->presentFrom(*this);
}

// Leaves closing to the owner: the form does not dismiss itself here, and without an item the
// owner is not called.
void TQKFormViewController::closeButtonPressed(ui::BarButtonItem* sender) {
    if (shouldClose_ && item_) shouldClose_(sender, item_);
}

// Like closing, this does nothing without both a callback and an item.
void TQKFormViewController::menuButtonPressed(ui::BarButtonItem* sender) {
    if (didPressMenu_ && item_) didPressMenu_(sender, item_);
}

}  // namespace tq
