/*
 * Keeps three records of one selection in step: the chosen members, the list of their paths, and a
 * set of the same paths for quick lookup. Each way to start a selection stores the blocks and the
 * screen to return to, then builds a screen that has this object as its delegate. Taps and Done
 * come back through the delegate methods, which change the records and then call the blocks. Mode
 * flags, blocks and the return screen are shared state, so they must be set before a screen is
 * built or pushed, and a new start replaces those of the previous one.
 */
#include "controls/TQKDimensionSelectManager.h"

#include <algorithm>

#include "controls/TQKTextSelectViewController.h"
#include "core/PathHelpers.h"
#include "datamodel/ItemArrayHelpers.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/Format.h"
#include "foundation/Text.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// Null stands for an empty selection, so a single-selection block must accept null, for example
// after the chosen member was tapped again and so deselected.
DimensionMember firstDimensionOrNone(const DimensionMembers& members) {
    return members.empty() ? nullptr : members.front();
}

}  // namespace

TQKDimensionSelectManager::TQKDimensionSelectManager(const std::shared_ptr<ui::NavigationController>& navigation)
    : navigationController_(navigation) {}

// ---- Preloading

void TQKDimensionSelectManager::loadSelected(const fnd::Array& selection) {
    // Only dimension objects are passed on, so a text that resolves to no dimension leaves neither
    // a member nor a path. Calling loadSelectedDimensions directly with that text would still
    // record its path.
    fnd::Array kept;
    for (const auto& element : selection) {
        if (element.isObject() && std::dynamic_pointer_cast<TQMDimension>(element.object()))
            kept.push_back(element);
        else if (element.isString())
            if (auto dimension = TQMDimension::dimensionForPath(element.stringValue())) kept.emplace_back(dimension);
    }
    loadSelectedDimensions(kept);
}

// Members are replaced but paths accumulate, so after a load the two lists need not match in
// length or position.
void TQKDimensionSelectManager::loadSelectedDimensions(const std::optional<fnd::Array>& selection) {
    if (!selection) return;
    selectedDimensions_.clear();
    for (const auto& element : *selection) {
        DimensionMember member;
        if (element.isString())
            member = TQMDimension::dimensionForPath(element.stringValue());
        else if (element.isObject())
            member = element.object();
        // A text with no dimension, or an element that is neither text nor object, leaves the
        // member null and is skipped.
        if (member) selectedDimensions_.push_back(member);
    }
    for (const auto& element : *selection) {
        const std::string path = element.isString() ? element.stringValue()
                                 : element.isObject() ? dimensionMemberPath(element.object())
                                                      : std::string();
        // The insert succeeds only for a text not seen before, which keeps the list free of
        // repeats in a single lookup. Loading the same path twice in one array records it once.
        if (!path.empty() && selectedPathIndex_.insert(path).second) selectedDimensionPaths_.push_back(path);
    }
}

// Removes every entry with the member's path, not just one. A member may have been appended twice,
// and dropping all copies keeps the list in agreement with the set, which holds each text once.
void TQKDimensionSelectManager::removeSelectedDimension(const DimensionMember& member) {
    const std::string path = dimensionMemberPath(member);
    std::erase(selectedDimensionPaths_, path);
    selectedPathIndex_.erase(path);
    // The same item may be held as a different object, so an equal path counts as a match too.
    // Without a path only the identical object matches; otherwise one pathless member would take
    // all the others with it.
    std::erase_if(selectedDimensions_, [&](const DimensionMember& m) {
        return m == member || (!path.empty() && dimensionMemberPath(m) == path);
    });
}

void TQKDimensionSelectManager::removeAllSelectedDimensions() {
    selectedDimensions_.clear();
    selectedDimensionPaths_.clear();
    selectedPathIndex_.clear();
}

// Scans the list because the set answers only exact matches. An empty level text matches as soon
// as one path is recorded.
bool TQKDimensionSelectManager::isLevelSelected(const std::string& level) const {
    return std::any_of(selectedDimensionPaths_.begin(), selectedDimensionPaths_.end(),
                       [&](const std::string& path) { return path.starts_with(level); });
}

bool TQKDimensionSelectManager::isPathSelected(const std::string& path) const {
    return selectedPathIndex_.contains(path);
}

// Adds without checking for an earlier entry; the tap handler tests isPathSelected first. The path
// goes into the set before it is moved into the list, since the move leaves the local string
// unusable.
void TQKDimensionSelectManager::appendMember(const DimensionMember& member) {
    selectedDimensions_.push_back(member);
    std::string path = dimensionMemberPath(member);
    selectedPathIndex_.insert(path);
    selectedDimensionPaths_.push_back(std::move(path));
}

// ---- Starting a selection

std::shared_ptr<ui::ViewController> TQKDimensionSelectManager::visibleScreen() const {
    auto navigation = navigationController();
    // The controller hands out a raw pointer; shared_from_this turns it into an owner that can be
    // kept weakly.
    ui::ViewController* visible = navigation ? navigation->visibleViewController() : nullptr;
    return visible ? visible->shared_from_this() : nullptr;
}

// Without a navigation controller nothing is shown, but the callers still return the screen they
// built.
void TQKDimensionSelectManager::pushScreen(const std::shared_ptr<ui::ViewController>& screen) const {
    if (auto navigation = navigationController()) navigation->push(screen, true);
}

std::shared_ptr<TQKDimensionSelectViewController> TQKDimensionSelectManager::selectDimensionsForLevels(
    const std::vector<std::string>& levels, const TQMDimension::Ptr& parent) {
    auto screen = std::make_shared<TQKDimensionSelectViewController>();
    screen->setLevels(levels);
    // shared_from_this needs a manager that is already owned by a shared_ptr; for one on the stack
    // it throws.
    screen->setDelegate(shared_from_this());
    // The flags are copied when the screen is built, so changing them on the manager later does
    // not reach this screen.
    screen->setMultiSelectDisabled(multiSelectDisabled_);
    screen->setShouldDrillDownToChildLevel(!disableDrillDown_);
    screen->setQueryFilter(queryFilter_);
    if (parent) {
        screen->setParentDimension(parent);
        // A parent with the text "North" and the path "/r/1" gives "North: /r/1".
        screen->setPathText(fnd::formatPrintf("%@: %@", {fnd::Value(parent->stringValue()), fnd::Value(parent->path())}));
    }
    return screen;
}

std::shared_ptr<TQKDimensionSelectViewController> TQKDimensionSelectManager::selectDimensionsForLevels(
    const std::vector<std::string>& levels, const TQMDimension::Ptr& parent, SelectionBlock selectedBlock,
    SelectionBlock completedBlock) {
    // Returns before any state changes, so an empty call leaves the blocks and mode of an earlier
    // selection intact.
    if (levels.empty()) return nullptr;
    multiSelectDisabled_ = false;
    selectedBlock_ = std::move(selectedBlock);
    selectionFinishedBlock_ = std::move(completedBlock);
    if (auto navigation = navigationController()) {
        navigation->navigationBar().setTranslucent(false);
        // Must be read before the push below; afterwards the visible screen would be the selection
        // screen itself and Done would have nowhere to go back to.
        rootViewController_ = visibleScreen();
    }
    auto screen = selectDimensionsForLevels(levels, parent);
    pushScreen(screen);
    return screen;
}

std::shared_ptr<TQKDimensionSelectViewController> TQKDimensionSelectManager::selectDimensionForLevel(
    const std::string& level, const TQMDimension::Ptr& parent, MemberBlock selectedBlock, MemberBlock completedBlock) {
    multiSelectDisabled_ = true;
    // Cleared first so that a block left out by the caller does not leave the one from an earlier
    // selection in place.
    selectedBlock_ = nullptr;
    selectionFinishedBlock_ = nullptr;
    // Wrapping an empty block would produce a non-empty selectedBlock_ that throws when called, so
    // only a real block is wrapped.
    if (selectedBlock)
        selectedBlock_ = [block = std::move(selectedBlock)](const DimensionMembers& s) { block(firstDimensionOrNone(s)); };
    if (completedBlock)
        selectionFinishedBlock_ = [block = std::move(completedBlock)](const DimensionMembers& s) {
            block(firstDimensionOrNone(s));
        };
    rootViewController_ = visibleScreen();
    auto screen = selectDimensionsForLevels({level}, parent);
    pushScreen(screen);
    return screen;
}

std::shared_ptr<TQKDimensionSelectViewController> TQKDimensionSelectManager::selectDimensionForLevel(
    const std::string& level, MemberBlock selectedBlock, MemberBlock completedBlock) {
    return selectDimensionForLevel(level, nullptr, std::move(selectedBlock), std::move(completedBlock));
}

std::shared_ptr<ui::ViewController> TQKDimensionSelectManager::selectDimensionsForLevels(
    const std::vector<std::string>& levels, const std::vector<std::string>& labels, SelectionBlock selectedBlock,
    SelectionBlock completedBlock) {
    // Unequal lists would pair a label with no level.
    if (levels.empty() || labels.empty() || levels.size() != labels.size()) return nullptr;
    multiSelectDisabled_ = false;
    selectedBlock_ = std::move(selectedBlock);
    selectionFinishedBlock_ = std::move(completedBlock);
    rootViewController_ = visibleScreen();
    std::vector<TQKTextSelectViewController::Row> rows(labels.begin(), labels.end());
    // The list keeps the manager alive until a screen of its own takes over.
    auto list = TQKTextSelectViewController::selectViewControllerWithStrings(
        std::move(rows), [manager = shared_from_this(), levels, labels](const std::string& chosen) {
            // The list reports only the chosen text, so its position is looked up again. With
            // levels {"a", "b"} and labels {"X", "Y"}, choosing "Y" finds position 1 and opens
            // "b". If a label occurs twice, the first position wins.
            const auto at = std::find(labels.begin(), labels.end(), chosen);
            if (at == labels.end()) return;
            const std::string level = levels[std::size_t(at - labels.begin())];
            manager->pushScreen(manager->selectDimensionsForLevels(std::vector<std::string>{level}, nullptr));
        });
    pushScreen(list);
    return list;
}

std::shared_ptr<TQKDimensionSelectManager> TQKDimensionSelectManager::presentDimensionSelectWithLevel(
    const std::string& level, const fnd::Rect& rect, const std::shared_ptr<ui::View>& view, unsigned arrows,
    MemberBlock completedBlock) {
    auto manager = std::make_shared<TQKDimensionSelectManager>();
    // Has to precede building the screen, which copies this flag.
    manager->setMultiSelectDisabled(true);
    auto screen = manager->selectDimensionsForLevels({level});
    // The block captures only the caller's block and not the manager, which stores it; capturing
    // the manager would make it own itself and never be freed.
    manager->setSelectionFinishedBlock([block = std::move(completedBlock)](const DimensionMembers& selected) {
        LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
        if (block) block(firstDimensionOrNone(selected));
    });
    auto navigation = std::make_shared<ui::NavigationController>(screen);
    navigation->toolbar().setTranslucent(false);
    // The selection screen is itself the root here, so Done on a deeper screen pops back to it.
    manager->setRootViewController(screen);
    manager->setNavigationController(navigation);
    auto popovers = LRPopoverManager::sharedManager();
    // The earlier popover is dismissed before the new one is registered as current, so the call
    // cannot hit the new one.
    popovers->dismissCurrentPopoverController(true);
    auto popover = std::make_shared<ui::PopoverController>(navigation);
    popover->setBackgroundColor(TQKStyleManager::colorForKey("defaultModalHeaderColor"));
    popovers->setCurrentPopoverController(popover);
    popovers->presentPopoverController(popover, rect, view, arrows, true);
    return manager;
}

// ---- The screens' delegate

void TQKDimensionSelectManager::selectAllDimensionsForLevel(const std::string&, const DimensionMembers& members) {
    // Members without a path are left out, since the selection is looked up by path.
    for (const auto& member : members)
        if (!dimensionMemberPath(member).empty()) appendMember(member);
}

void TQKDimensionSelectManager::removeAllDimensionsForLevel(const std::string& level) {
    std::unordered_set<std::string> removedPaths;
    // A dimension is matched by its "level" value, an enumeration by its "parent" value or its own
    // name, all ignoring case. Members of other types stay.
    std::erase_if(selectedDimensions_, [&](const DimensionMember& member) {
        bool remove = false;
        if (auto dimension = std::dynamic_pointer_cast<TQMDimension>(member))
            remove = fnd::text::equalsIgnoringCase(dimension->valueForKey("level").stringValue(), level);
        else if (auto value = std::dynamic_pointer_cast<TQMEnumeration>(member))
            remove = fnd::text::equalsIgnoringCase(value->valueForKey("parent").stringValue(), level) ||
                     fnd::text::equalsIgnoringCase(value->name(), level);
        if (remove) removedPaths.insert(dimensionMemberPath(member));
        return remove;
    });
    // Paths are dropped only for members removed above, so a path that was preloaded without a
    // member stays recorded.
    std::erase_if(selectedDimensionPaths_, [&](const std::string& path) { return removedPaths.contains(path); });
    for (const auto& path : removedPaths) selectedPathIndex_.erase(path);
}

void TQKDimensionSelectManager::dimensionSelectViewControllerDidSelectLevelAndDimension(
    TQKDimensionSelectViewController& screen, const std::string& level, const DimensionMember& member) {
    const auto& stopLevel = screen.dimensionSelectLevel();
    // With drill-down off, a stop level still lets taps descend until it is reached. If it is
    // "city", a "region" member with children opens its child levels, while a "city" member is
    // toggled.
    const bool drillDown = dimensionMemberHasChildren(member) &&
                           (screen.shouldDrillDownToChildLevel() || (stopLevel && *stopLevel != level));
    auto dimension = std::dynamic_pointer_cast<TQMDimension>(member);
    // Only a dimension can be opened; an enumeration member with children falls through to the
    // toggle.
    if (drillDown && dimension) {
        // The callback holds the manager weakly, so if the manager is gone when the levels arrive,
        // no screen is pushed.
        std::weak_ptr<TQKDimensionSelectManager> weakSelf = shared_from_this();
        TQMDimension::childLevelsForParentDimension(dimension, [weakSelf, dimension](std::vector<std::string> levels) {
            if (auto manager = weakSelf.lock())
                manager->pushScreen(manager->selectDimensionsForLevels(levels, dimension));
        });
    } else {
        const std::string path = dimensionMemberPath(member);
        // Tested before the single-selection case, so tapping the chosen member again clears it in
        // both modes.
        if (isPathSelected(path)) {
            removeSelectedDimension(member);
        } else if (multiSelectDisabled_ || screen.multiSelectDisabled()) {
            removeAllSelectedDimensions();
            appendMember(member);
        } else {
            appendMember(member);
        }
    }
    // Also runs when the tap only drilled down, with the selection unchanged.
    if (selectedBlock_) selectedBlock_(selectedDimensions_);
}

void TQKDimensionSelectManager::dimensionSelectViewControllerDoneButtonPressed(TQKDimensionSelectViewController& screen,
                                                                              const void*,
                                                                              const TQMDimension::Ptr& parent) {
    // The parent is added only if none of the members on this screen is selected; a selection
    // elsewhere does not prevent it.
    if (parent && !containsAnyDimensionInArray(dimensionMembersArray(selectedDimensions_),
                                               dimensionMembersArray(screen.dimensions()))) {
        // Opening a member and pressing Done without choosing below it
        // chooses the member itself.
        appendMember(parent);
        if (selectedBlock_) selectedBlock_(selectedDimensions_);
    }
    if (selectionFinishedBlock_) selectionFinishedBlock_(selectedDimensions_);
    // The weak references are read after the block has run, because it may dismiss the interface;
    // if either object is gone, the pop is skipped.
    auto navigation = navigationController();
    auto root = rootViewController();
    if (navigation && root) navigation->popTo(root.get(), true);
}

std::string TQKDimensionSelectManager::dimensionSelectViewControllerLabelForDimensionLevel(
    TQKDimensionSelectViewController&, const std::string& level) {
    // A label set by the host wins over the text derived from the level name.
    if (const auto found = labelsByLevel_.find(level); found != labelsByLevel_.end()) return found->second;
    return path::displayForLevel(level);
}

bool TQKDimensionSelectManager::dimensionSelectViewControllerIsDimensionSelected(TQKDimensionSelectViewController&,
                                                                               const DimensionMember& member) {
    const std::string path = dimensionMemberPath(member);
    if (isPathSelected(path)) return true;
    // Every text starts with the empty text, so without this check a pathless member would show as
    // selected whenever anything is.
    if (path.empty()) return false;
    // A member whose descendant is selected shows as selected.
    return std::any_of(selectedDimensionPaths_.begin(), selectedDimensionPaths_.end(),
                       [&](const std::string& selected) { return selected.starts_with(path); });
}

}  // namespace tq
