#pragma once
// Owns a selection of dimension or enumeration members and their paths,
// pushes the dimension screens on a navigation controller, decides what a
// tap on a member does (drill into its child levels, or toggle it) and
// reports through two blocks: selectedBlock after every member tap,
// selectionFinishedBlock on Done, which then pops back to the screen that
// was visible when the selection started.
//
// The screens keep the manager alive (they hold their delegate); the
// manager holds the navigation controller and the root screen weakly. A
// preloaded selection persists across selections until
// removeAllSelectedDimensions. Main thread only.
//
// A level may hold as many members as a sync brings (100,000 and more): the
// recorded paths are indexed, so preloading, Select All and Clear each take
// one pass over the members, never one pass per member.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "controls/DimensionMember.h"
#include "controls/TQKDimensionSelectViewController.h"
#include "controls/TQKDimensionSelectViewControllerDelegate.h"
#include "datamodel/TQMDimension.h"
#include "foundation/Geometry.h"
#include "statements/TQMQueryFilter.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKDimensionSelectManager : public TQKDimensionSelectViewControllerDelegate,
                                  public std::enable_shared_from_this<TQKDimensionSelectManager> {
  public:
    using SelectionBlock = std::function<void(const DimensionMembers& selected)>;
    using MemberBlock = std::function<void(const DimensionMember& member)>;

    TQKDimensionSelectManager() = default;
    explicit TQKDimensionSelectManager(const std::shared_ptr<ui::NavigationController>& navigationController);

    // --- state
    std::shared_ptr<ui::NavigationController> navigationController() const { return navigationController_.lock(); }
    void setNavigationController(const std::shared_ptr<ui::NavigationController>& n) { navigationController_ = n; }
    std::shared_ptr<ui::ViewController> rootViewController() const { return rootViewController_.lock(); }
    void setRootViewController(const std::shared_ptr<ui::ViewController>& root) { rootViewController_ = root; }
    const DimensionMembers& selectedDimensions() const { return selectedDimensions_; }
    const std::vector<std::string>& selectedDimensionPaths() const { return selectedDimensionPaths_; }
    bool multiSelectDisabled() const { return multiSelectDisabled_; }
    void setMultiSelectDisabled(bool v) { multiSelectDisabled_ = v; }
    bool disableDrillDown() const { return disableDrillDown_; }
    void setDisableDrillDown(bool v) { disableDrillDown_ = v; }
    const TQMQueryFilter::Ptr& queryFilter() const { return queryFilter_; }
    void setQueryFilter(const TQMQueryFilter::Ptr& filter) { queryFilter_ = filter ? filter->copy() : nullptr; }
    // Level name to display label; set by the host application only.
    const std::map<std::string, std::string>& labelsByLevel() const { return labelsByLevel_; }
    void setLabelsByLevel(std::map<std::string, std::string> labels) { labelsByLevel_ = std::move(labels); }
    const SelectionBlock& selectedBlock() const { return selectedBlock_; }
    void setSelectedBlock(SelectionBlock block) { selectedBlock_ = std::move(block); }
    const SelectionBlock& selectionFinishedBlock() const { return selectionFinishedBlock_; }
    void setSelectionFinishedBlock(SelectionBlock block) { selectionFinishedBlock_ = std::move(block); }

    // --- preloading
    // Dimensions kept, path texts turned into their dimensions, anything else dropped.
    void loadSelected(const fnd::Array& selection);
    // Members and path texts (a path without a dimension is left out); every
    // non-empty path not yet recorded is appended. Recorded paths are never
    // emptied here. None does nothing.
    void loadSelectedDimensions(const std::optional<fnd::Array>& selection);
    void removeSelectedDimension(const DimensionMember& member);
    void removeAllSelectedDimensions();
    // Whether any selected path begins with the level text.
    bool isLevelSelected(const std::string& level) const;
    bool isPathSelected(const std::string& path) const;

    // --- starting a selection
    // A screen for the levels, not pushed.
    std::shared_ptr<TQKDimensionSelectViewController> selectDimensionsForLevels(
        const std::vector<std::string>& levels, const TQMDimension::Ptr& parent = nullptr);
    // Multiple selection, pushed when there is a navigation controller; none
    // for no levels.
    std::shared_ptr<TQKDimensionSelectViewController> selectDimensionsForLevels(
        const std::vector<std::string>& levels, const TQMDimension::Ptr& parent, SelectionBlock selectedBlock,
        SelectionBlock completedBlock);
    // Single selection of one level: each block gets the first selected
    // member, or none.
    std::shared_ptr<TQKDimensionSelectViewController> selectDimensionForLevel(const std::string& level,
                                                                              const TQMDimension::Ptr& parent,
                                                                              MemberBlock selectedBlock,
                                                                              MemberBlock completedBlock);
    std::shared_ptr<TQKDimensionSelectViewController> selectDimensionForLevel(const std::string& level,
                                                                              MemberBlock selectedBlock,
                                                                              MemberBlock completedBlock);
    // A text list of the labels whose choice pushes the screen of the level
    // at the same position. None, showing nothing, unless both lists are
    // non-empty and of equal length.
    std::shared_ptr<ui::ViewController> selectDimensionsForLevels(const std::vector<std::string>& levels,
                                                                  const std::vector<std::string>& labels,
                                                                  SelectionBlock selectedBlock,
                                                                  SelectionBlock completedBlock);
    // Single selection of the level in a navigation controller in a new
    // current popover; Done dismisses it and hands over the first member.
    static std::shared_ptr<TQKDimensionSelectManager> presentDimensionSelectWithLevel(
        const std::string& level, const fnd::Rect& rect, const std::shared_ptr<ui::View>& view, unsigned arrows,
        MemberBlock completedBlock);

    // --- the screens' delegate
    std::uint64_t implements() const override { return LabelForDimensionLevel | IsDimensionSelected; }
    void selectAllDimensionsForLevel(const std::string& level, const DimensionMembers& members) override;
    void removeAllDimensionsForLevel(const std::string& level) override;
    void dimensionSelectViewControllerDidSelectLevelAndDimension(TQKDimensionSelectViewController& screen,
                                                                 const std::string& level,
                                                                 const DimensionMember& member) override;
    void dimensionSelectViewControllerDoneButtonPressed(TQKDimensionSelectViewController& screen, const void* sender,
                                                        const TQMDimension::Ptr& parent) override;
    std::string dimensionSelectViewControllerLabelForDimensionLevel(TQKDimensionSelectViewController& screen,
                                                                    const std::string& level) override;
    bool dimensionSelectViewControllerIsDimensionSelected(TQKDimensionSelectViewController& screen,
                                                          const DimensionMember& member) override;

  private:
    void appendMember(const DimensionMember& member);
    std::shared_ptr<ui::ViewController> visibleScreen() const;
    void pushScreen(const std::shared_ptr<ui::ViewController>& screen) const;

    std::weak_ptr<ui::NavigationController> navigationController_;
    std::weak_ptr<ui::ViewController> rootViewController_;
    DimensionMembers selectedDimensions_;
    std::vector<std::string> selectedDimensionPaths_;
    // The distinct texts of selectedDimensionPaths_, for lookups.
    std::unordered_set<std::string> selectedPathIndex_;
    bool multiSelectDisabled_ = false;
    bool disableDrillDown_ = false;
    TQMQueryFilter::Ptr queryFilter_;
    std::map<std::string, std::string> labelsByLevel_;
    SelectionBlock selectedBlock_;
    SelectionBlock selectionFinishedBlock_;
};

}  // namespace tq
