#pragma once
// The filter screen of a host's chart: it edits named variables, each picked
// from a list of texts ("values"), on the month wheel ("monthYear"), among
// dimension members ("dimension") or items ("item"). "Done" hands the
// variables to the delegate; the screen never dismisses itself. It is the
// root of a navigation controller: its pickers pop back to the root.
//
// Configuration: "type" (the item type whose schema gives a variable's level
// when it names a field) and "filterGroups", each group's "filters" the
// variable entries of one section. Entry keys: "name", "label", "field",
// "type", "default" ("now()" or a statement the delegate answers), "clear"
// (names removed when the row is tapped), "visibility" (conditions
// {"field", "value", "comparison"}; the row shows while every "Equals" one
// holds), "values", "level"/"dimensionLevel", "parentDimension"
// ("usersOrgPath": members under the user's positions only; a user with no
// position holding a non-empty "orgPath" is offered no member, and the
// member screen's path text says so with kNoPositionText), "itemType",
// "itemField", "itemDisplay" (an item's shown text, kept under
// "<name>Display").
//
// Its interface, "TQKChartFilterViewController" in the framework bundle, is
// built in code: a 400 x 1000 root holding the table. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/DimensionMember.h"
#include "controls/TQKDimensionSelectManager.h"
#include "datamodel/TQMItem.h"
#include "foundation/DateFormatter.h"
#include "foundation/Value.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKFilterItemPickerActions;

class TQKChartFilterViewController;

class TQKChartFilterViewControllerDelegate {
  public:
    virtual ~TQKChartFilterViewControllerDelegate() = default;
    // The value of a "default" statement, or nil.
    virtual fnd::Value valueForStatement(const std::string& statement) = 0;
    virtual void chartFilterViewControllerDidSelectFilterValues(TQKChartFilterViewController& screen,
                                                                const fnd::Dictionary& varDict) = 0;
};

class TQKChartFilterViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKChartFilterViewController";
    static constexpr const char* kCellIdentifier = "DefaultCell";
    static constexpr double kRowHeight = 44;
    static constexpr const char* kNoPositionText = "No position of yours has an org path: no member can be offered.";

    using StatementValue = std::function<fnd::Value(const std::string& statement)>;

    TQKChartFilterViewController(fnd::Dictionary config, std::string identifier);
    static void registerInterface();

    // The default of every entry with one; entries without drop their name.
    static fnd::Dictionary defaultsFromConfig(const fnd::Dictionary& config, const StatementValue& valueForStatement);
    // Items as their JSON objects, dates as seconds since 1970; none on failure.
    static std::optional<fnd::Data> configToJSONData(const fnd::Dictionary& vars);
    // Objects with a typed "headers" become items, every number a date; none
    // for data that is not a JSON object.
    static std::optional<fnd::Dictionary> configFromJSONData(const fnd::Data& data);

    const fnd::Dictionary& config() const { return config_; }
    void setConfig(fnd::Dictionary config) { config_ = std::move(config); }
    const std::string& identifier() const { return identifier_; }
    // None until the view loads (which then applies the defaults), unless the host set it.
    const std::optional<fnd::Dictionary>& varDict() const { return varDict_; }
    void setVarDict(std::optional<fnd::Dictionary> vars) { varDict_ = std::move(vars); }
    void setDelegate(std::weak_ptr<TQKChartFilterViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& table) { tableView_ = table; }
    const std::shared_ptr<TQKDimensionSelectManager>& selectManager() const { return selectManager_; }

    void setDefaults();
    void clearValues(const fnd::Dictionary& entry);
    bool visibilityCheck(const fnd::Value& conditions) const;
    void pushDimensionControl(const fnd::Dictionary& entry, std::function<void(const DimensionMember&)> didSelect);
    // The item picker's answer for the item entry it was opened for.
    void itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry);

    // The entry of (section, row), section 0 being "Clear All Filters".
    std::optional<fnd::Dictionary> entryForIndexPath(const fnd::IndexPath& path) const;
    std::string rowText(const fnd::IndexPath& path) const;
    double rowHeight(const fnd::IndexPath& path) const;
    void selectRowAtIndexPath(const fnd::IndexPath& path);
    void donePressed();

    void viewDidLoad() override;

  private:
    class TableSource;
    class TableActions;

    static fnd::Value defaultValue(const std::string& text, const StatementValue& valueForStatement);
    std::string shownValue(const fnd::Dictionary& entry) const;
    void store(const std::string& name, fnd::Value value);
    void popToRootAndReload();
    void ensureSelectManager();
    std::vector<fnd::Dictionary> entriesOfGroup(std::size_t group) const;

    fnd::Dictionary config_;
    std::string identifier_;
    std::optional<fnd::Dictionary> varDict_;
    std::weak_ptr<TQKChartFilterViewControllerDelegate> delegate_;
    std::weak_ptr<ui::TableView> tableView_;
    std::shared_ptr<TQKDimensionSelectManager> selectManager_;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_;
    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::shared_ptr<TQKFilterItemPickerActions> itemPickerActions_;
};

}  // namespace tq
