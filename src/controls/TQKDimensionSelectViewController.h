#pragma once
// The dimension screen: the levels offered (one row each, with "Clear" and
// "Select All" while selected), the members of the chosen level with a
// search over them, and a path text over both. Every action goes to the
// delegate, the selection manager, which the screen keeps alive. Members
// are read on the store's background queue under a loading overlay, which
// only the newest level's (or search's) answer takes away; an older answer
// changes nothing.
//
// Its interface, "TQKDimensionSelectViewController" in the framework bundle,
// is built in code: a root 320 x 568; the path text view (0, 0, 320, 44);
// the level table from y 44; the member search bar (44 high); the member
// table below it. layoutViews() places the last three from the level
// table's content height (at most 200 unless searching). Section headers
// are the kit's grey header, 22 high, titled "Levels" and "Members"; rows
// are 44 high. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/DimensionMember.h"
#include "controls/TQKDimensionSelectViewControllerDelegate.h"
#include "datamodel/TQMDimension.h"
#include "graphics/Color.h"
#include "statements/TQMQueryFilter.h"
#include "ui/TableView.h"
#include "ui/TextView.h"
#include "ui/controllers/ViewController.h"
#include "uikit/TQCSearchBarController.h"
#include "uikit/TQKLabelWithButtonsCell.h"
#include "uikit/TQKListNotReadNotice.h"
#include "uikit/TQKSearchBar.h"

namespace tq {

class TQKDimensionSelectViewController : public ui::ViewController,
                                         public TQCSearchBarControllerDelegate,
                                         public TQKLabelWithButtonsCellDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQKDimensionSelectViewController";
    static constexpr const char* kMemberTableLabel = "dimensionSelectMemberTable";
    static constexpr const char* kLevelTableLabel = "dimensionSelectLevelTable";
    static constexpr const char* kSearchBarLabel = "MemberSearchBar";
    static constexpr double kHeaderHeight = 22;
    static constexpr double kMaxLevelTableHeight = 200;
    static constexpr double kPopoverHeight = 1000;
    // The platform's accessibility traits the search bar carries.
    static constexpr std::uint64_t kTraitStaticText = 1u << 6;
    static constexpr std::uint64_t kTraitSearchField = 1u << 10;

    TQKDimensionSelectViewController();
    ~TQKDimensionSelectViewController() override;
    static void registerInterface();

    // --- what it shows
    const std::vector<std::string>& levels() const { return levels_; }
    void setLevels(std::vector<std::string> levels) { levels_ = std::move(levels); }
    const DimensionMembers& dimensions() const { return dimensions_; }
    const std::string& currentLevel() const { return currentLevel_; }
    const TQMDimension::Ptr& parentDimension() const { return parentDimension_; }
    void setParentDimension(TQMDimension::Ptr parent) { parentDimension_ = std::move(parent); }
    const std::string& pathText() const { return pathText_; }
    // Shown at once when the view is in a window.
    void setPathText(std::string text);
    const TQMQueryFilter::Ptr& queryFilter() const { return queryFilter_; }
    void setQueryFilter(const TQMQueryFilter::Ptr& filter) { queryFilter_ = filter ? filter->copy() : nullptr; }

    // --- behaviour
    const std::shared_ptr<TQKDimensionSelectViewControllerDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<TQKDimensionSelectViewControllerDelegate> d) { delegate_ = std::move(d); }
    bool multiSelectDisabled() const { return multiSelectDisabled_; }
    void setMultiSelectDisabled(bool v) { multiSelectDisabled_ = v; }
    bool shouldDrillDownToChildLevel() const { return shouldDrillDownToChildLevel_; }
    void setShouldDrillDownToChildLevel(bool v) { shouldDrillDownToChildLevel_ = v; }
    // A level at which drill-down is not offered; set only by host applications.
    const std::optional<std::string>& dimensionSelectLevel() const { return dimensionSelectLevel_; }
    void setDimensionSelectLevel(std::optional<std::string> level) { dimensionSelectLevel_ = std::move(level); }
    bool searchActive() const { return searchActive_; }
    bool didAppear() const { return didAppear_; }
    const gfx::Color& selectBackgroundColor() const { return selectBackgroundColor_; }
    const std::shared_ptr<TQCSearchBarController>& searchController() const { return searchController_; }
    // Carried for callers; the screen does not read them.
    const fnd::Value& depth() const { return depth_; }
    void setDepth(fnd::Value depth) { depth_ = std::move(depth); }
    const std::string& dimensionLevel() const { return dimensionLevel_; }
    void setDimensionLevel(std::string level) { dimensionLevel_ = std::move(level); }

    // --- outlets
    std::shared_ptr<ui::TextView> pathTextView() const { return pathTextView_.lock(); }
    std::shared_ptr<ui::TableView> levelTableView() const { return levelTableView_.lock(); }
    std::shared_ptr<ui::TableView> memberTableView() const { return memberTableView_.lock(); }
    std::shared_ptr<TQKSearchBar> searchBar() const { return searchBar_.lock(); }
    void connectOutlets(const std::shared_ptr<ui::TextView>& path, const std::shared_ptr<ui::TableView>& levels,
                        const std::shared_ptr<ui::TableView>& members, const std::shared_ptr<TQKSearchBar>& bar);

    // --- operations
    void loadMembersForLevel(const std::string& level, const TQMDimension::Ptr& parent = nullptr,
                             const TQMQueryFilter::Ptr& searchFilter = nullptr);
    // Tells the delegate; `sender` none when the screen presses Done itself.
    void donePressed(const void* sender);
    void layoutViews();
    // Whether the member shows as selected (the delegate decides).
    bool isMemberSelected(const DimensionMember& member);

    // --- life cycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // --- search bar controller
    // Lists the level's members whose display holds the text, every
    // character as typed. A text the store cannot match
    // (TQMFilter::typedTextRefusal) is not read: no members, and
    // searchNotice() says why until the next search or level.
    void searchBarControllerPerformSearchWithText(TQCSearchBarController& controller,
                                                  const std::string& text) override;
    // The reason shown over the members for a refused search text; "" while none is.
    std::string searchNotice() const { return searchNotice_.shownText(); }
    bool implementsSearchBarShouldBeginEditing() const override { return true; }
    bool searchBarControllerSearchBarShouldBeginEditing(TQCSearchBarController& controller,
                                                        ui::SearchBar& bar) override;
    bool implementsSearchBarDidEndEditing() const override { return true; }
    void searchBarControllerSearchBarDidEndEditing(TQCSearchBarController& controller, ui::SearchBar& bar) override;

    // --- level cells
    std::uint64_t implements() const override { return DidLoad | ButtonTapped; }
    void labelWithButtonsCellDidLoad(TQKLabelWithButtonsCell& cell) override;
    void labelWithButtonsCellButtonTapped(TQKLabelWithButtonsCell& cell, ui::Button& button,
                                          std::int64_t index) override;

  private:
    class TableSource;
    class TableActions;
    friend class TableSource;
    friend class TableActions;

    std::string labelForLevel(const std::string& level);
    std::shared_ptr<ui::TableViewCell> levelCell(ui::TableView& table, const fnd::IndexPath& path);
    std::shared_ptr<ui::TableViewCell> memberCell(ui::TableView& table, const fnd::IndexPath& path);
    void willDisplayMember(ui::TableViewCell& cell, const fnd::IndexPath& path);
    void didSelectLevelRow(const fnd::IndexPath& path);
    void didSelectMemberRow(const fnd::IndexPath& path);
    std::optional<std::string> selectedLevel() const;
    void clearSearchText();

    std::shared_ptr<TableSource> levelSource_;
    std::shared_ptr<TableActions> levelActions_;
    std::shared_ptr<TableSource> memberSource_;
    std::shared_ptr<TableActions> memberActions_;
    std::vector<std::string> levels_;
    DimensionMembers dimensions_;
    std::string currentLevel_;
    TQMDimension::Ptr parentDimension_;
    std::string pathText_;
    TQMQueryFilter::Ptr queryFilter_;
    std::shared_ptr<TQKDimensionSelectViewControllerDelegate> delegate_;
    bool multiSelectDisabled_ = false;
    bool shouldDrillDownToChildLevel_ = true;
    std::optional<std::string> dimensionSelectLevel_;
    bool searchActive_ = false;
    bool didAppear_ = false;
    gfx::Color selectBackgroundColor_ = gfx::Color::white(1);
    std::shared_ptr<TQCSearchBarController> searchController_;
    fnd::Value depth_;
    std::string dimensionLevel_;
    std::weak_ptr<ui::TextView> pathTextView_;
    std::weak_ptr<ui::TableView> levelTableView_;
    std::weak_ptr<ui::TableView> memberTableView_;
    std::weak_ptr<TQKSearchBar> searchBar_;
    // Which load is the newest: an older one that completes, early or late, is dropped.
    std::uint64_t loadGeneration_ = 0;
    TQKListNotReadNotice searchNotice_;
};

}  // namespace tq
