#pragma once
// The filter screen that list screens open in a popover from their search
// bar's filter button: the filter table, a name field with Save, and Done,
// which hands the current Search and the built query filter to the
// delegate. Save keeps the picks as a named Search and calls nobody; the name
// is required, and a search of another user is not overwritten.
//
// Differences from the drawer: dates compare whole days, a boolean No reads
// "nil", clearing keeps the current Search, an applied saved search replaces
// the picks and fills the name, and without a stored current Search the
// identifier's default search ("sort" "0") is current.
//
// Its interface, "TQKFilterViewController" in the framework bundle, is built
// in code: a 400 x 1000 root; the name field (10, 8, 280 x 32); the Save
// button (300, 8, 90 x 32); the table (0, 48, 400 x 952), stretching with the
// root. Main thread only.
#include <memory>
#include <string>

#include "controls/TQKFilterDelegate.h"
#include "filters/TQKFilterTableScreen.h"
#include "ui/Button.h"

namespace tq {

class TQKFilterViewController : public TQKFilterTableScreen {
  public:
    static constexpr const char* kInterfaceName = "TQKFilterViewController";

    TQKFilterViewController(fnd::Dictionary cellDef, std::string identifier,
                            TQKFilterModel::Lookups lookups = TQKFilterModel::Lookups::dataManager());
    static void registerInterface();

    void setDelegate(std::weak_ptr<TQKFilterDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ui::Button> saveButton() const { return saveButton_.lock(); }
    void setOutlets(const std::shared_ptr<ui::TextField>& nameField, const std::shared_ptr<ui::Button>& saveButton,
                    const std::shared_ptr<ui::TableView>& table);

    void viewDidLoad() override;
    void donePressed();
    void saveButtonPressed();
    // Loads the current Search's stored filter into the picks.
    void generateFiltersFromSearch();
    // Clears the picks; the current Search stays.
    void clearCurrentSearch() override;
    // Makes the search current, names it in the name field and replaces the
    // picks with its filter; Save and the name follow ownership.
    void selectSearch(const std::shared_ptr<TQMItem>& search) override;
    // The stored current Search, else the identifier's default search.
    void loadCurrentSearch() override;

  protected:
    void showNamingControls(bool empty) override;
    bool itemEditorOnline(const fnd::Dictionary& entry) const override;
    bool numericDoneOnDismiss() const override { return true; }

  private:
    class NameFieldActions;

    void saveAfterLookup(const std::shared_ptr<TQMItem>& existing);
    void storeAndSave();

    std::shared_ptr<NameFieldActions> nameFieldActions_;
    std::weak_ptr<TQKFilterDelegate> delegate_;
    std::weak_ptr<ui::Button> saveButton_;
};

}  // namespace tq
