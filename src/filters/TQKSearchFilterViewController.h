#pragma once
// The search screen of the navigation shell's right drawer: a search text,
// the filter table (picks, saved searches, editors), and Submit, which hands
// the search text, the current Search item and the built query filter to the
// delegate. A named submit saves the picks as a Search item first; a search
// of another user is not overwritten.
//
// Besides the current Search key it keeps, per identifier I,
// "TQKFilterViewController.searchText.<I>": the submitted search text.
//
// Its interface, "TQKSearchFilterViewController" in the framework bundle, is
// built in code: a 400 x 1000 root; the search bar (0, 0, 400 x 44); the name
// field (10, 52, 280 x 32); the submit button (300, 52, 90 x 32); the table
// (0, 92, 400 x 908), stretching with the root. Main thread only.
#include <memory>
#include <string>

#include "filters/TQKFilterTableScreen.h"
#include "navigation/TQKSearchFilterScreen.h"
#include "ui/Button.h"
#include "ui/SearchBar.h"

namespace tq {

class TQKSearchFilterViewController : public TQKFilterTableScreen, public TQKSearchFilterScreen {
  public:
    static constexpr const char* kInterfaceName = "TQKSearchFilterViewController";

    TQKSearchFilterViewController(fnd::Dictionary cellDef, std::string identifier,
                                  TQKFilterModel::Lookups lookups = TQKFilterModel::Lookups::dataManager());
    static void registerInterface();

    // TQKSearchFilterScreen
    void setDelegate(std::weak_ptr<TQKSearchFilterDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setPerformOnlineQueries(bool v) override { TQKFilterTableScreen::setPerformOnlineQueries(v); }
    void setupFromQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter) override {
        TQKFilterTableScreen::setupFromQueryFilter(queryFilter);
    }
    void submit() override;

    std::string searchTextKey() const;
    std::shared_ptr<ui::Button> submitButton() const { return submitButton_.lock(); }
    std::shared_ptr<ui::SearchBar> searchBar() const { return searchBar_.lock(); }
    void setOutlets(const std::shared_ptr<ui::SearchBar>& searchBar, const std::shared_ptr<ui::TextField>& nameField,
                    const std::shared_ptr<ui::Button>& submitButton, const std::shared_ptr<ui::TableView>& table);

    void submitButtonPressed();
    // Forgets the search text and the current Search, and clears the picks.
    void clearCurrentSearch() override;
    // Merges the search's stored filter into the picks; no current Search.
    void selectSearch(const std::shared_ptr<TQMItem>& search) override;
    // The stored search text into the search bar, then the current Search.
    void loadCurrentSearch() override;

  protected:
    void willOpenEditor() override;

  private:
    class SearchBarActions;

    void saveCurrentSearchNamed(const std::string& name, const std::string& searchText,
                                const std::shared_ptr<TQMQueryFilter>& queryFilter);
    void handOver(const std::string& searchText, const std::shared_ptr<TQMQueryFilter>& queryFilter);
    void storeAndSave(const std::string& searchText, const std::shared_ptr<TQMQueryFilter>& queryFilter);

    std::shared_ptr<SearchBarActions> searchBarActions_;
    std::weak_ptr<TQKSearchFilterDelegate> delegate_;
    std::weak_ptr<ui::Button> submitButton_;
    std::weak_ptr<ui::SearchBar> searchBar_;
};

}  // namespace tq
