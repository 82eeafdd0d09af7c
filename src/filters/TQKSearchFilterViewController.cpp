/*
 * Runs the search drawer's screen, from building its views to handing the result to the delegate.
 * A tap on Submit, the search bar's button and the shell's own submit all end in
 * submitButtonPressed, which makes sure there is a current Search, stores the search text and
 * hands over, or with a name typed first looks that name up and saves. The steps after the lookup
 * run in callbacks that hold the screen weakly and stop when it is gone. They share
 * currentSearch_, read afresh at each step, while the search text and query filter travel with
 * them as they were at the submit.
 */
#include "filters/TQKSearchFilterViewController.h"

#include "core/TQCLog.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/Alert.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

// Forwards the search bar's button to the screen's submit. The screen owns this object through
// searchBarActions_, and the plain reference back requires that the screen is still there when the
// bar calls.
class TQKSearchFilterViewController::SearchBarActions : public ui::SearchBarDelegate {
  public:
    explicit SearchBarActions(TQKSearchFilterViewController& screen) : screen_(screen) {}
    void searchButtonClicked(ui::SearchBar&) override { screen_.submitButtonPressed(); }

  private:
    TQKSearchFilterViewController& screen_;
};

TQKSearchFilterViewController::TQKSearchFilterViewController(fnd::Dictionary cellDef, std::string identifier,
                                                             TQKFilterModel::Lookups lookups)
    : TQKFilterTableScreen(kInterfaceName, std::move(cellDef), std::move(identifier), TQKFilterModel::Policy::drawer(),
                           std::move(lookups)),
      searchBarActions_(std::make_shared<SearchBarActions>(*this)) {
    registerInterface();
}

void TQKSearchFilterViewController::registerInterface() {
    // The factory captures nothing and gets its screen as `owner`, so one registration can serve
    // any number of screens.
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 400, 1000));
        auto searchBar = std::make_shared<ui::SearchBar>(fnd::Rect(0, 0, 400, 44));
        searchBar->setAutoresizingMask(ui::FlexibleWidth);
        // The field ends at 10 + 280 = 290, ten points before the button at 300. Neither gets a
        // resizing mask here, unlike the bar and the table.
        auto name = std::make_shared<ui::TextField>(fnd::Rect(10, 52, 280, 32));
        name->setPlaceholder(std::string("Name"));
        auto submit = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect(300, 52, 90, 32));
        submit->setTitle(std::string("Submit"));
        // The row above ends at 52 + 32 = 84; the table starts 8 points below it and fills the
        // root, as 92 + 908 = 1000.
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 92, 400, 908));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        // The root has to take the views, because the screen keeps its button and search bar only
        // as weak pointers and the local pointers end with this call.
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{searchBar, name, submit, table})
            root->addSubview(view);
        // An owner of another type still gets the views, but nothing is wired to them.
        if (auto* screen = dynamic_cast<TQKSearchFilterViewController*>(owner))
            screen->setOutlets(searchBar, name, submit, table);
        return root;
    });
}

void TQKSearchFilterViewController::setOutlets(const std::shared_ptr<ui::SearchBar>& searchBar,
                                               const std::shared_ptr<ui::TextField>& nameField,
                                               const std::shared_ptr<ui::Button>& submitButton,
                                               const std::shared_ptr<ui::TableView>& table) {
    setTableOutlets(nameField, table);
    searchBar_ = searchBar;
    submitButton_ = submitButton;
    if (searchBar) searchBar->setDelegate(searchBarActions_);
    if (submitButton)
        submitButton->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { submitButtonPressed(); });
}

// An identifier "orders" gives "TQKFilterViewController.searchText.orders". Screens with the same
// identifier share the stored text, and a changed prefix would lose the texts already stored.
std::string TQKSearchFilterViewController::searchTextKey() const {
    return "TQKFilterViewController.searchText." + identifier_;
}

void TQKSearchFilterViewController::willOpenEditor() {
    if (auto bar = searchBar()) bar->resignFirstResponder();
}

void TQKSearchFilterViewController::clearCurrentSearch() {
    auto& defaults = fnd::UserDefaults::standard();
    // Otherwise the next loadCurrentSearch would put the old text back into the search bar.
    defaults.removeObjectForKey(searchTextKey());
    defaults.synchronize();
    choseCurrentSearch(nullptr);
    clearPicks();
}

// Starts from the filter of the present picks, or a new one when there is none, so the chosen
// search adds to the picks instead of replacing them. A search without a stored filter just sets
// the present picks up again.
void TQKSearchFilterViewController::selectSearch(const std::shared_ptr<TQMItem>& search) {
    if (!search) return;
    auto merged = model_.currentQueryFilter();
    if (!merged) merged = TQMQueryFilter::queryFilter();
    if (auto stored = storedQueryFilter(*search)) merged->mergeWith(stored);
    // Undoes the disabling that an earlier choice of another user's search may have left behind;
    // the ownership test below may disable the field again.
    if (auto name = nameField()) name->setEnabled(true);
    model_.setupFromQueryFilter(merged);
    filtersAreNowEmpty(model_.currentFilters().count() == 0);
    if (!ownsSearch(*search)) {
        runOnMainWhileAlive([](TQKFilterTableScreen& screen) {
            if (auto name = screen.nameField()) name->setEnabled(false);
        });
    }
    // With no current Search, the next submit generates a new one from the merged picks instead of
    // reusing the chosen item.
    choseCurrentSearch(nullptr);
    if (auto table = tableView()) table->reloadData();
}

void TQKSearchFilterViewController::loadCurrentSearch() {
    const auto text = fnd::UserDefaults::standard().stringForKey(searchTextKey());
    // A missing or empty stored text leaves the bar as it is.
    if (text && !text->empty())
        if (auto bar = searchBar()) bar->setText(*text);
    TQKFilterTableScreen::loadCurrentSearch();
}

void TQKSearchFilterViewController::submit() {
    submitButtonPressed();
}

void TQKSearchFilterViewController::submitButtonPressed() {
    // Without a delegate the submit ends before anything is generated or stored.
    if (!delegate_.lock()) return;
    // A current Search that is already there is kept; only a missing one is built from the picks.
    if (!currentSearch_) generateSearchFromFilters();
    auto queryFilter = model_.currentQueryFilter();
    persistCurrentSearch();
    TQLog("Created filter with %lu conditions",
          static_cast<unsigned long>(queryFilter ? queryFilter->allFilters().size() : 0));
    const std::string searchText = searchBar() ? searchBar()->text() : std::string();
    auto& defaults = fnd::UserDefaults::standard();
    // An empty text removes the key, so a text from an earlier submit does not return at the next
    // load.
    if (!searchText.empty())
        defaults.setObject(searchTextKey(), fnd::Value(searchText));
    else
        defaults.removeObjectForKey(searchTextKey());
    defaults.synchronize();
    const std::string name = nameField() ? nameField()->text() : std::string();
    // A name alone is not enough: if there is still no current Search to carry it, the submit is
    // handed over unsaved.
    if (!name.empty() && currentSearch_)
        saveCurrentSearchNamed(name, searchText, queryFilter);
    else
        handOver(searchText, queryFilter);
}

void TQKSearchFilterViewController::handOver(const std::string& searchText,
                                             const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    // Locked again because the delegate may have gone while a lookup, an alert or a save was
    // pending.
    if (auto delegate = delegate_.lock())
        delegate->filterViewControllerDidSubmitSearchText(*this, searchText, currentSearch_, queryFilter);
}

// Needs a current Search, which submitButtonPressed has tested. The lookup has three answers: no
// value hands over without saving, a null item means the name is free and saves at once, and an
// item leads to the ownership test and then the overwrite question.
void TQKSearchFilterViewController::saveCurrentSearchNamed(const std::string& name, const std::string& searchText,
                                                           const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    currentSearch_->setValueForKey("name", fnd::Value(name));
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    findSearchNamed(name, [weakSelf, searchText, queryFilter](const std::optional<std::shared_ptr<TQMItem>>& found) {
        // The static cast holds because the weak pointer was made from this same screen.
        auto self = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
        if (!self) return;
        // Unsaved, handed over as after a failed save.
        if (!found) return self->handOver(searchText, queryFilter);
        const auto& existing = *found;
        if (!existing) return self->storeAndSave(searchText, queryFilter);
        // Another user's search ends the submit here: nothing is saved and the delegate is not
        // called, so the user can choose another name.
        if (!self->ownsSearch(*existing)) {
            ui::Alert::alertView("Error", "Unable to overwrite a search that you do not own.", std::string("Ok"), {})
                ->show();
            return;
        }
        auto alert = ui::Alert::alertView("Already Exists",
                                          "A search with this name already exists.  Do you want to overwrite?",
                                          std::nullopt, {});
        alert->addButton("Overwrite", ui::AlertActionStyle::Default,
                         [weakSelf, existing, searchText, queryFilter](ui::Alert&, int) {
                             auto screen = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
                             // The current Search is tested again because it may have been cleared
                             // while the alert was open.
                             if (!screen || !screen->currentSearch_) return;
                             // The found search is updated in place: one change of its ids.
                             screen->takeIdsOf(*existing);
                             screen->storeAndSave(searchText, queryFilter);
                         });
        // Has no handler, so cancelling neither saves nor calls the delegate.
        alert->addButton("Cancel", ui::AlertActionStyle::Cancel);
        alert->show();
    });
}

void TQKSearchFilterViewController::storeAndSave(const std::string& searchText,
                                                 const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    // The save comes first; then the current Search is kept and the delegate
    // hears of it, whatever the save answered.
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    saveCurrentSearch([weakSelf, searchText, queryFilter](bool) {
        auto self = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
        if (!self) return;
        // Repeats the persist made at the submit, which ran before an overwrite could change the
        // current Search's ids.
        self->persistCurrentSearch();
        self->handOver(searchText, queryFilter);
    });
}

}  // namespace tq
