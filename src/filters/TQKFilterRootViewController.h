#pragma once
// A grouped filter screen for one item type, created by hosts. The user taps
// a configured entry, picks a value on a sub-screen pushed onto the same
// navigation controller, and the pick lands as a row of "Current Filters".
// "Done" (and "Clear All Filters") turn those rows into a flat list of
// filters plus the picked dimension members, handed to the delegate; the
// screen builds no query filter of its own.
//
// Sections: 0 the built-in "Clear All Filters" row; 1 "Current Filters"
// (one "None" row while empty); then the configured groups, from the
// configuration's "filterGroups", else "Filter By Dimension" and "Filter By
// Date" built from its "filters".
//
// Rows of "Current Filters" are dictionaries whose keys depend on how they
// were made: "type", "field", "label", "value", and "filterOption" (dates),
// "listElementType" (members, items), "filters" (items: [item value, entry];
// options: the option's filters).
//
// Date values put into filters are the store's stored date form (seconds
// since 1970), so that they compare with the stored dates.
//
// Its interface, "TQKFilterRootViewController" in the framework bundle, is
// built in code: a 400 x 1000 root holding the table. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/DimensionMember.h"
#include "controls/TQKDimensionSelectManager.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/DateFormatter.h"
#include "foundation/Value.h"
#include "shell/TQCReusableViewCache.h"
#include "statements/TQMFilter.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKFilterItemPickerActions;

class TQKFilterRootViewController;

class TQKFilterRootViewControllerDelegate {
  public:
    virtual ~TQKFilterRootViewControllerDelegate() = default;
    virtual void filterRootViewControllerDidSelectDimensionsAndFilters(TQKFilterRootViewController& screen,
                                                                       const DimensionMembers& dimensions,
                                                                       const std::vector<TQMFilter::Ptr>& filters) = 0;
};

class TQKFilterRootViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKFilterRootViewController";
    static constexpr const char* kCellIdentifier = "DefaultCell";
    static constexpr const char* kHeaderIdentifier = "SectionHeader";
    static constexpr int kCurrentFiltersSection = 1;

    // A section: its header text (none when empty) and its entries in row order.
    struct Group {
        std::string label;
        std::vector<fnd::Dictionary> filters;
    };

    explicit TQKFilterRootViewController(const char* interfaceName = kInterfaceName);
    static void registerInterface();

    const std::string& itemType() const { return itemType_; }
    void setItemType(std::string type) { itemType_ = std::move(type); }
    const fnd::Dictionary& config() const { return config_; }
    void setConfig(fnd::Dictionary config) { config_ = std::move(config); }
    void setDelegate(std::weak_ptr<TQKFilterRootViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::optional<std::vector<Group>>& groups() const { return groups_; }
    // The rows of "Current Filters" (empty before loadConfig).
    const std::vector<fnd::Dictionary>& currentFilters() const;
    const DimensionMembers& selectedDimensions() const { return selectedDimensions_; }
    const fnd::Dictionary& selectedFiltersByGroupLabel() const { return selectedFiltersByGroupLabel_; }
    const fnd::Dictionary& levelToFieldLookUp() const { return levelToFieldLookUp_; }
    bool isLoadingSelection() const { return isLoadingSelection_; }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& table) { tableView_ = table; }
    const std::shared_ptr<TQKDimensionSelectManager>& selectManager() const { return selectManager_; }

    // Builds the groups from the configuration; without a schema for the
    // item type or a configuration the groups stay as they were.
    void loadConfig();
    // Reports the rows as filters and members to the delegate (none: nothing).
    void updateDelegate();
    void update() { updateDelegate(); }
    // Dismisses the current popover, reports, and dismisses the screen.
    void donePressed();
    void updateContentSize();

    // The entry at (section, row); none past the group's entries.
    std::optional<fnd::Dictionary> filterForIndexPath(const fnd::IndexPath& path) const;
    // The text after the last "/", split at camel case; none for "".
    static std::optional<std::string> labelForFieldName(const std::string& field);
    std::optional<std::string> labelForFieldFromFilterGroup(const std::string& field) const;
    // The first entry of that field in the first configured group.
    std::optional<fnd::Dictionary> filterDictForFieldName(const std::string& field) const;
    std::optional<std::string> labelForDimensionLevel(const std::string& level, std::size_t section) const;
    std::optional<std::string> labelForDimensionLevel(const std::string& level) const;
    // A field of the item type; "block/sub" is the sub-field in the block's schema.
    TQMSchemaFieldPtr schemaFieldForFieldName(const std::string& field) const;
    // Exactly two parts around "/" reach the block; anything else gets two nones.
    static void parseFieldString(const std::string& text,
                                 const std::function<void(const std::optional<std::string>&,
                                                          const std::optional<std::string>&)>& block);
    TQMSchemaFieldPtr schemaFieldForDimension(const DimensionMember& dimension) const;
    // Removes the rows of the type ("list" rows only of that element type).
    void removeAllFiltersOfType(const std::string& type, const std::optional<std::string>& elementType = std::nullopt);
    void removeAllListFilterOfElementType(const std::string& elementType) {
        removeAllFiltersOfType("list", elementType);
    }

    // A tap on (section, row), as the table reports it.
    void selectRowAtIndexPath(const fnd::IndexPath& path);
    // Deletes a row of "Current Filters"; the delegate hears of it at the next report.
    void deleteRowAtIndexPath(const fnd::IndexPath& path);
    // The item picker's answer for the item entry it was opened for.
    void itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry);
    // The text of a row (for tests and the cells); "None" for the empty "Current Filters".
    std::string rowText(const fnd::IndexPath& path) const;

    // Adds rows restored from a reported filter list to those held; members
    // come after a background lookup, with the loading overlay meanwhile.
    void loadSelectionsFromFilters(const std::vector<TQMFilter::Ptr>& filters);
    // The entry's "Summary" of the first matching item, else the filter's value.
    std::string valueDisplayForItemFilter(const TQMFilter& filter) const;
    std::optional<std::string> fieldFromDimensionFiltersForLevel(const std::string& level) const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

  protected:
    // A hook for derived screens, called at construction.
    virtual void setup() {}

  private:
    class TableSource;
    class TableActions;

    std::vector<fnd::Dictionary>& currentRows();
    std::shared_ptr<TQMItemSchema> itemSchema() const;
    void reloadTable();
    void clearAll();
    void pushNumericEntry(const fnd::Dictionary& entry, const std::string& label);
    void pushDimensionSelection(const fnd::Dictionary& entry, const std::string& level, std::size_t section);
    void dimensionsSelected(const fnd::Dictionary& entry, std::size_t section, const DimensionMembers& chosen);
    void pushDateEntry(const fnd::Dictionary& entry, const std::string& label);
    void pushItemPicker(const fnd::Dictionary& entry);
    void pickOption(const fnd::Dictionary& entry, std::size_t section);
    void popBack();
    void ensureSelectManager();
    void membersRestored(const std::vector<std::shared_ptr<TQMDimension>>& members,
                         const std::map<std::string, TQMSchemaFieldPtr>& schemaFieldByPath);

    std::string itemType_;
    fnd::Dictionary config_;
    std::weak_ptr<TQKFilterRootViewControllerDelegate> delegate_;
    std::weak_ptr<ui::TableView> tableView_;
    std::optional<std::vector<Group>> groups_;
    DimensionMembers selectedDimensions_;
    fnd::Dictionary selectedFiltersByGroupLabel_;
    fnd::Dictionary levelToFieldLookUp_;
    bool isLoadingSelection_ = false;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_;
    std::shared_ptr<TQKDimensionSelectManager> selectManager_;
    std::unique_ptr<TQCReusableViewCache> sectionHeaderCache_;
    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::shared_ptr<TQKFilterItemPickerActions> itemPickerActions_;
};

}  // namespace tq
