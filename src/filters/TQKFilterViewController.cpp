/*
 * Runs a popover filter screen whose picks live in model_ and whose chosen Search lives in
 * currentSearch_, and moves data between the two. Selecting a search loads its stored filter into
 * the picks, while Done and Save go the other way and build a Search from them. Saving is a chain:
 * name check, lookup by name, a question if the name is taken, store, then persist. The callbacks
 * in that chain lock a weak pointer and stop if the screen is gone, so a shared_ptr must own the
 * screen before its view loads.
 */
#include "filters/TQKFilterViewController.h"

#include <algorithm>

#include "core/TQCLog.h"
#include "foundation/UserDefaults.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "controls/ItemPickerSources.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kPopoverEquals = 8;

}  // namespace

// Save is enabled exactly while the name the change leaves is not empty.
class TQKFilterViewController::NameFieldActions : public ui::TextFieldDelegate {
  public:
    explicit NameFieldActions(TQKFilterViewController& screen) : screen_(screen) {}
    // Works out the text as it will be after the edit, because the field still holds the old text
    // here. With "Bay" in the field, range (0, 3) and an empty replacement, the result is empty
    // and Save goes off; the edit itself is always allowed.
    bool shouldChangeCharacters(ui::TextField& field, fnd::Range range, const std::string& replacement) override {
        const std::string& text = field.text();
        // Both ends are clamped to the text, since substr throws when its start lies past the end.
        // For "Bay" and location 5, start and end become 3 and the replacement is appended.
        const std::size_t start = std::min<std::size_t>(range.location, text.size());
        const std::size_t end = std::min<std::size_t>(start + range.length, text.size());
        const std::string result = text.substr(0, start) + replacement + text.substr(end);
        if (auto save = screen_.saveButton()) save->setEnabled(!result.empty());
        return true;
    }

  private:
    TQKFilterViewController& screen_;
};

TQKFilterViewController::TQKFilterViewController(fnd::Dictionary cellDef, std::string identifier,
                                                 TQKFilterModel::Lookups lookups)
    : TQKFilterTableScreen(kInterfaceName, std::move(cellDef), std::move(identifier),
                           TQKFilterModel::Policy::popover(), std::move(lookups)),
      nameFieldActions_(std::make_shared<NameFieldActions>(*this)) {
    registerInterface();
}

void TQKFilterViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 400, 1000));
        auto name = std::make_shared<ui::TextField>(fnd::Rect(10, 8, 280, 32));
        name->setPlaceholder(std::string("Name"));
        auto save = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect(300, 8, 90, 32));
        save->setTitle(std::string("Save"));
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 48, 400, 952));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{name, save, table}) root->addSubview(view);
        // An owner of another type still gets the views, but no outlets are wired. The screen
        // keeps the button only weakly, so the view tree has to keep it alive once this builder
        // returns.
        if (auto* screen = dynamic_cast<TQKFilterViewController*>(owner)) screen->setOutlets(name, save, table);
        return root;
    });
}

void TQKFilterViewController::setOutlets(const std::shared_ptr<ui::TextField>& nameField,
                                         const std::shared_ptr<ui::Button>& saveButton,
                                         const std::shared_ptr<ui::TableView>& table) {
    setTableOutlets(nameField, table);
    saveButton_ = saveButton;
    if (nameField) nameField->setDelegate(nameFieldActions_);
    if (saveButton)
        saveButton->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { saveButtonPressed(); });
}

void TQKFilterViewController::viewDidLoad() {
    // Switched off before the base class runs, so that a state set during the base's viewDidLoad
    // is not overwritten here.
    if (auto save = saveButton()) save->setEnabled(false);
    TQKFilterTableScreen::viewDidLoad();
    // The button item belongs to this screen's navigation item, so a strong capture would make the
    // screen keep itself alive.
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<TQKFilterViewController>(weakSelf.lock())) self->donePressed();
        }));
}

// Hiding also wipes the typed name, while showing leaves the text as it is. Save's enabled state
// is not touched here; saveButtonPressed checks the name again for itself.
void TQKFilterViewController::showNamingControls(bool empty) {
    auto name = nameField();
    if (name) {
        name->setEnabled(!empty);
        name->setHidden(empty);
        if (empty) name->setText(std::string());
    }
    if (auto save = saveButton()) save->setHidden(empty);
}

// The entry's own flag wins even when it is false: an entry with "useRDSResults" set to No stays
// offline although performOnlineQueries_ is true. The screen's setting counts only when the key is
// absent.
bool TQKFilterViewController::itemEditorOnline(const fnd::Dictionary& entry) const {
    auto flag = entry.find("useRDSResults");
    return flag != entry.end() ? flag->second.boolValue() : performOnlineQueries_;
}

void TQKFilterViewController::clearCurrentSearch() {
    clearPicks();
}

// Leaves the picks untouched when there is no current Search or it has no stored filter. It does
// not clear old picks itself, which is why selectSearch empties the model first.
void TQKFilterViewController::generateFiltersFromSearch() {
    if (!currentSearch_) return;
    if (auto stored = storedQueryFilter(*currentSearch_)) setupFromQueryFilter(stored);
}

void TQKFilterViewController::selectSearch(const std::shared_ptr<TQMItem>& search) {
    if (!search) return;
    // Has to come before generateFiltersFromSearch, which reads currentSearch_ and not the
    // argument.
    choseCurrentSearch(search);
    if (auto name = nameField()) {
        name->setText(search->valueForKey("name").stringValue());
        name->setEnabled(true);
    }
    if (auto save = saveButton()) save->setEnabled(true);
    // The search's values replace the picks.
    model_.clear();
    // If the search has no stored filter, the model stays empty, so the reloaded table shows no
    // picks left over from the previous search.
    generateFiltersFromSearch();
    if (auto table = tableView()) table->reloadData();
    // Name and Save were enabled above for any search; for one the user does not own, this turns
    // both off again. The block fetches the controls from the screen it is given and does nothing
    // for a control that is gone.
    if (!ownsSearch(*search)) {
        runOnMainWhileAlive([](TQKFilterTableScreen& screen) {
            auto& popover = static_cast<TQKFilterViewController&>(screen);
            if (auto save = popover.saveButton()) save->setEnabled(false);
            if (auto name = popover.nameField()) name->setEnabled(false);
        });
    }
}

void TQKFilterViewController::loadCurrentSearch() {
    // Only the presence of a stored string is tested here; reading it is left to the base class.
    // Without one, the default search is looked up by sort, item type and identifier together.
    if (fnd::UserDefaults::standard().stringForKey(filterKey())) return TQKFilterTableScreen::loadCurrentSearch();
    auto manager = TQMDataManager::installedOrSharedInstance();
    if (!manager) return;
    auto defaultSearch = TQMQueryFilter::queryFilterWithClausesForFilters(
        {TQMFilter::filterWithField("sort", "0", kPopoverEquals),
         TQMFilter::filterWithField("itemType", TQKFilterModel::entryText(model_.config(), "type"), kPopoverEquals),
         TQMFilter::filterWithField("useIdentifier", identifier_, kPopoverEquals)});
    const auto found = manager->allItemsOfTypeOrFailure(TQMSearch::kType, defaultSearch, {});
    // An empty optional passes on that the read failed, whereas the null pointer below says that
    // the read worked and found nothing. The two must stay distinct for tookCurrentSearch. If
    // several searches match, the first is taken.
    if (!found) return tookCurrentSearch(std::nullopt);
    tookCurrentSearch(found->empty() ? nullptr : found->front().objectAs<TQMItem>());
}

void TQKFilterViewController::donePressed() {
    // A Search that is already current is handed over as it is, and one is built only when there
    // is none. The query filter is read from the model in both cases.
    if (!currentSearch_) generateSearchFromFilters();
    auto queryFilter = model_.currentQueryFilter();
    persistCurrentSearch();
    TQLog("Created filter with %lu conditions",
          static_cast<unsigned long>(queryFilter ? queryFilter->allFilters().size() : 0));
    LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
    // Handed over unsaved: Done keeps nothing in the store.
    if (auto delegate = delegate_.lock()) delegate->filterViewController(*this, currentSearch_, queryFilter);
}

void TQKFilterViewController::saveButtonPressed() {
    const std::string name = nameField() ? nameField()->text() : std::string();
    if (name.empty()) {
        ui::Alert::alertView("Error", "A name for the search is required.", std::string("OK"), {})->show();
        return;
    }
    // Unlike Done, this rebuilds the Search even when one is current, so that the present picks
    // and name are what gets saved.
    generateSearchFromFilters();
    if (!currentSearch_) return;
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    findSearchNamed(currentSearch_->valueForKey("name").stringValue(),
                    [weakSelf](const std::optional<std::shared_ptr<TQMItem>>& found) {
                        auto self = std::static_pointer_cast<TQKFilterViewController>(weakSelf.lock());
                        // Two levels of "nothing" arrive here. An empty optional means the lookup
                        // failed, and nothing is stored, since a search of that name might exist;
                        // a null pointer inside means the name is free, and saveAfterLookup stores
                        // at once.
                        if (self && found) self->saveAfterLookup(*found);
                    });
}

void TQKFilterViewController::saveAfterLookup(const std::shared_ptr<TQMItem>& existing) {
    if (!existing) return storeAndSave();
    // Another user's search is theirs to change, as on the drawer.
    if (!ownsSearch(*existing)) {
        ui::Alert::alertView("Error", "Unable to overwrite a search that you do not own.", std::string("Ok"), {})
            ->show();
        return;
    }
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    auto alert = ui::Alert::alertView("Already Exists",
                                      "A search with this name already exists.  Do you want to overwrite?",
                                      std::nullopt, {});
    alert->addButton("Overwrite", ui::AlertActionStyle::Default, [weakSelf, existing](ui::Alert&, int) {
        auto self = std::static_pointer_cast<TQKFilterViewController>(weakSelf.lock());
        // Checked again because the current Search may have changed while the alert was up. The
        // ids must be taken before storing, or the save would go out under the new Search's own
        // ids.
        if (!self || !self->currentSearch_) return;
        // The found search is updated in place: one change of its ids.
        self->takeIdsOf(*existing);
        self->storeAndSave();
    });
    alert->addButton("Cancel", ui::AlertActionStyle::Cancel);
    alert->show();
}

void TQKFilterViewController::storeAndSave() {
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // Persisting waits for the save to report back, and then happens whichever bool it reports.
    saveCurrentSearch([weakSelf](bool) {
        if (auto self = std::static_pointer_cast<TQKFilterViewController>(weakSelf.lock())) self->persistCurrentSearch();
    });
}

}  // namespace tq
