/*
 * Fills and drives a two-table picker: one table lists levels, the other the members of the
 * current level. A level tap, a search and the first view load all end in loadMembersForLevel(),
 * which replaces dimensions_ when its background read comes back; the member table's callbacks
 * draw from that vector by row index. Which members are selected is not stored here: cells ask the
 * delegate while being drawn, so a change of selection shows once rows are reloaded. The interface
 * builder must have connected the outlets before viewDidLoad() runs, and levels set before then
 * get their first entry loaded automatically.
 */
#include "controls/TQKDimensionSelectViewController.h"

#include <algorithm>

#include "core/PathHelpers.h"
#include "datamodel/ReferenceDataSupport.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "statements/TQMFilter.h"
#include "ui/Animator.h"
#include "ui/Autoresizing.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKGreySectionHeaderView.h"
#include "uikit/TableViewTQKExtensions.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// The cell identifiers tie viewDidLoad(), which registers a factory under each, to memberCell()
// and levelCell(), which dequeue by the same string.
constexpr const char* kDimensionDefaultCell = "DefaultCell";
constexpr const char* kDimensionLevelCell = "LevelCell";
constexpr double kDimensionPathHeight = 44;
constexpr double kDimensionSearchHeight = 44;

// The y just below a rectangle: a frame at y 44 with height 132 gives 176, where the next view
// down begins.
double dimensionBottomOf(const fnd::Rect& r) { return r.origin.y + r.size.height; }

}  // namespace

// One object per table and role: the table keeps its data source's and its
// delegate's optional methods apart.
class TQKDimensionSelectViewController::TableSource : public ui::TableViewDataSource {
  public:
    TableSource(TQKDimensionSelectViewController& screen, bool members) : screen_(screen), members_(members) {}
    // The mask tells the table which optional methods are present, so a further optional override
    // here needs its bit added too.
    std::uint64_t implements() const override { return TitleForHeader; }
    int numberOfRows(ui::TableView&, int) override {
        // The counts are read live from the screen's vectors and the section is ignored. After
        // dimensions_ is replaced or cleared the member table must therefore be reloaded, or it
        // would go on using the old row count.
        return int(members_ ? screen_.dimensions_.size() : screen_.levels_.size());
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return members_ ? screen_.memberCell(table, path) : screen_.levelCell(table, path);
    }
    // The title also makes the header count in the level table's content height.
    std::optional<std::string> titleForHeader(ui::TableView&, int) override {
        return std::string(members_ ? "Members" : "Levels");
    }

  private:
    // A plain reference, because the screen owns this object through a shared_ptr and owning it
    // back would form a cycle. It is valid just as long as the screen lives.
    TQKDimensionSelectViewController& screen_;
    bool members_;
};

class TQKDimensionSelectViewController::TableActions : public ui::TableViewDelegate {
  public:
    TableActions(TQKDimensionSelectViewController& screen, bool members) : screen_(screen), members_(members) {}
    std::uint64_t implements() const override {
        // One bit for each of the five overrides below; keep the two in step.
        return HeightForRow | HeightForHeader | ViewForHeader | WillDisplayCell | DidSelectRow;
    }
    double heightForRow(ui::TableView&, const fnd::IndexPath&) override { return 44; }
    double heightForHeader(ui::TableView&, int) override { return kHeaderHeight; }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int) override {
        auto header = TQKGreySectionHeaderView::fromInterface();
        // With no header view to be had, the table gets null here, while heightForHeader() still
        // reserves its 22 points.
        if (!header) return nullptr;
        header->setFrame(fnd::Rect(0, 0, header->frame().size.width, kHeaderHeight));
        if (auto title = header->titleLabel()) title->setText(members_ ? "Members" : "Levels");
        return header;
    }
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const fnd::IndexPath& path) override {
        // Only member rows are tinted by selection; level rows keep the background they have.
        if (members_) screen_.willDisplayMember(cell, path);
    }
    void didSelectRow(ui::TableView&, const fnd::IndexPath& path) override {
        if (members_)
            screen_.didSelectMemberRow(path);
        else
            screen_.didSelectLevelRow(path);
    }

  private:
    TQKDimensionSelectViewController& screen_;
    bool members_;
};

// The same two helper classes serve both tables; the flag picks the role, false for levels and
// true for members. They take *this by reference since shared_from_this() cannot be used until
// construction is over and a shared_ptr owns the screen.
TQKDimensionSelectViewController::TQKDimensionSelectViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      levelSource_(std::make_shared<TableSource>(*this, false)),
      levelActions_(std::make_shared<TableActions>(*this, false)),
      memberSource_(std::make_shared<TableSource>(*this, true)),
      memberActions_(std::make_shared<TableActions>(*this, true)) {
    // Done in the constructor so that the builder is known under kInterfaceName before anyone can
    // ask this screen for its view.
    registerInterface();
}

TQKDimensionSelectViewController::~TQKDimensionSelectViewController() = default;

void TQKDimensionSelectViewController::registerInterface() {
    TQKGreySectionHeaderView::registerInterface();
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        // The starting frames stack without gaps: path 0 to 44, levels 44 to 176, search bar 176
        // to 220, members 220 to 568. layoutViews() later keeps the level table's y and works out
        // the rest from it.
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 568));
        const double width = root->bounds().size.width;
        auto path = std::make_shared<ui::TextView>(fnd::Rect(0, 0, width, kDimensionPathHeight));
        path->setEditable(false);
        path->setAutoresizingMask(ui::FlexibleWidth);
        auto levels = std::make_shared<ui::TableView>(fnd::Rect(0, kDimensionPathHeight, width, 132));
        levels->setAutoresizingMask(ui::FlexibleWidth);
        auto bar = std::make_shared<TQKSearchBar>(fnd::Rect(0, 176, width, kDimensionSearchHeight));
        bar->setAutoresizingMask(ui::FlexibleWidth);
        auto members = std::make_shared<ui::TableView>(fnd::Rect(0, 220, width, 568 - 220));
        members->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(path);
        root->addSubview(levels);
        root->addSubview(members);
        // Added after both tables so that the bar lies over them where layoutViews() lets it
        // overlap a table by one point.
        root->addSubview(bar);
        // Another kind of owner still gets the view tree, just with no outlets connected.
        if (auto* screen = dynamic_cast<TQKDimensionSelectViewController*>(owner))
            screen->connectOutlets(path, levels, members, bar);
        return root;
    });
}

// The outlets are weak pointers; the views stay alive through the root view that holds them. Each
// accessor can therefore return null, which is why callers test the result every time.
void TQKDimensionSelectViewController::connectOutlets(const std::shared_ptr<ui::TextView>& path,
                                                      const std::shared_ptr<ui::TableView>& levels,
                                                      const std::shared_ptr<ui::TableView>& members,
                                                      const std::shared_ptr<TQKSearchBar>& bar) {
    pathTextView_ = path;
    levelTableView_ = levels;
    memberTableView_ = members;
    searchBar_ = bar;
}

void TQKDimensionSelectViewController::setPathText(std::string text) {
    // Stored before the early return, so text set while the view is off screen is not lost:
    // viewWillAppear() puts it in place. isViewLoaded() comes first so that view() is not called
    // on a screen that has no view yet.
    pathText_ = std::move(text);
    if (!isViewLoaded() || !view()->window()) return;
    if (auto path = pathTextView()) path->setText(pathText_);
}

// ---- Life cycle

void TQKDimensionSelectViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto path = pathTextView()) path->setText("");
    // shared_from_this() needs an owner, so the screen must already be held by a shared_ptr when
    // its view loads.
    auto self = std::dynamic_pointer_cast<TQKDimensionSelectViewController>(shared_from_this());
    searchController_ = std::make_shared<TQCSearchBarController>();
    // Search events travel from the bar to this controller and from there to the screen's
    // searchBarController methods.
    searchController_->setDelegate(std::static_pointer_cast<TQCSearchBarControllerDelegate>(self));
    auto bar = searchBar();
    if (bar) bar->setDelegate(searchController_);
    if (auto* navigation = navigationController()) navigation->navigationBar().setTranslucent(false);
    // The light green that willDisplayMember() gives selected rows; until this line the colour is
    // white.
    selectBackgroundColor_ = gfx::Color::rgba(200.0 / 255.0, 250.0 / 255.0, 212.0 / 255.0, 1);

    auto levels = levelTableView();
    auto members = memberTableView();
    const auto plainCell = [] {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kDimensionDefaultCell);
    };
    if (levels) {
        levels->registerCell(kDimensionDefaultCell, plainCell);
        // Level rows need this cell type for their buttons: levelCell() casts to it and leaves any
        // other cell unconfigured.
        levels->registerCell(kDimensionLevelCell, [] {
            return std::make_shared<TQKLabelWithButtonsCell>(ui::TableViewCellStyle::Default, kDimensionLevelCell);
        });
        levels->setAccessibilityLabel(kLevelTableLabel);
        levels->setDelegate(levelActions_);
        levels->setDataSource(levelSource_);
    }
    if (members) {
        members->registerCell(kDimensionDefaultCell, plainCell);
        members->setAccessibilityLabel(kMemberTableLabel);
        members->setDelegate(memberActions_);
        members->setDataSource(memberSource_);
    }
    // The button belongs to the screen's own navigation item, so a strong capture would make the
    // screen keep itself alive.
    std::weak_ptr<TQKDimensionSelectViewController> weakSelf = self;
    navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakSelf](ui::BarButtonItem& item) {
            if (auto screen = weakSelf.lock()) screen->donePressed(&item);
        }));
    if (bar) bar->setAccessibilityTraits(kTraitSearchField | kTraitStaticText);
    layoutViews();
    if (!levels_.empty()) {
        // The load is started directly, and the row is then selected so that selectedLevel() and
        // the visible highlight agree with it.
        loadMembersForLevel(levels_.front(), parentDimension_);
        if (levels) levels->selectRow(fnd::IndexPath::forRow(0, 0), false, ui::TableViewScrollPosition::None);
    }
    if (levels) levels->setBackgroundColor(gfx::Color::white(1));
    if (members) members->setBackgroundColor(gfx::Color::white(1));
}

void TQKDimensionSelectViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The selection may have changed while the screen was hidden, so the rows ask the delegate
    // again for their checkmarks and colours.
    if (auto members = memberTableView()) members->reloadData();
    if (!pathText_.empty())
        if (auto path = pathTextView()) path->setText(pathText_);
}

void TQKDimensionSelectViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Laid out a second time because the bounds, and whether the screen sits in a popover, may
    // differ from what they were in viewDidLoad().
    layoutViews();
    didAppear_ = true;
}

void TQKDimensionSelectViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    didAppear_ = false;
}

void TQKDimensionSelectViewController::layoutViews() {
    if (!isViewLoaded()) return;
    ui::Animator::performWithoutAnimation([this] {
        auto bar = searchBar();
        auto levels = levelTableView();
        auto members = memberTableView();
        auto path = pathTextView();
        // The path view is the one optional outlet here; without it the searching layout starts at
        // y 0.
        if (!bar || !levels || !members) return;
        bar->setAccessibilityTraits(kTraitSearchField | kTraitStaticText);
        bar->setAccessibilityLabel(kSearchBarLabel);
        const fnd::Rect bounds = view()->bounds();
        double levelHeight = TableViewTQKExtensions::calculateHeightWithDataSource(*levels, *levelSource_, -1);
        double available = bounds.size.height;
        if (ViewControllerTQKExtensions::isInPopOverController(*this)) {
            available = kPopoverHeight;
            setPreferredContentSize(fnd::Size{bounds.size.width, kPopoverHeight});
        }
        const double barHeight = bar->frame().size.height;
        // While searching, the bar moves up under the path view and the members take the rest,
        // lying over the level table, whose frame is left alone. With the path ending at 44 and a
        // bar 44 high, the bar spans 44 to 88 and the members start at 87; in a height of 568 they
        // get 481, in a popover 1000 - 87 = 913.
        if (searchActive_) {
            const double top = path ? dimensionBottomOf(path->frame()) : 0;
            bar->setFrame(fnd::Rect(0, top, bounds.size.width, barHeight));
            const double memberTop = dimensionBottomOf(bar->frame()) - 1;
            members->setFrame(fnd::Rect(0, memberTop, bounds.size.width, std::max(0.0, available - memberTop)));
        } else {
            // With a content height of 154 and the level table at y 44, the bar goes to 44 + 154 -
            // 1 = 197 and the members start at 241, leaving 327 of 568. A content height of 242 is
            // cut to 200, which puts the bar at 243 and the members at 287. As everything follows
            // from the level table's unchanged y, repeated calls give the same result.
            levelHeight = std::min(levelHeight, kMaxLevelTableHeight);
            const fnd::Rect levelFrame = levels->frame();
            bar->setFrame(fnd::Rect(0, levelFrame.origin.y + levelHeight - 1, bounds.size.width, barHeight));
            levels->setFrame(fnd::Rect(levelFrame.origin.x, levelFrame.origin.y, levelFrame.size.width, levelHeight));
            const double memberTop = dimensionBottomOf(bar->frame());
            members->setFrame(
                fnd::Rect(0, memberTop, bounds.size.width, std::max(0.0, bounds.size.height - memberTop)));
        }
        bar->setHidden(false);
        members->setAutoresizingMask(members->autoresizingMask() | ui::FlexibleHeight);
    });
}

// ---- Members

void TQKDimensionSelectViewController::loadMembersForLevel(const std::string& level,
                                                           const TQMDimension::Ptr& parent,
                                                           const TQMQueryFilter::Ptr& searchFilter) {
    // The effective filter joins the search filter with the screen's own queryFilter_. Both are
    // copied, so merging alters neither the caller's object nor the stored one, and the background
    // read gets a filter of its own. With neither set, it stays null and the read is unfiltered.
    TQMQueryFilter::Ptr filter;
    if (searchFilter) filter = searchFilter->copy();
    if (queryFilter_) {
        if (!filter) filter = TQMQueryFilter::queryFilter();
        filter->mergeWith(queryFilter_->copy());
    }
    // Set at once, ahead of the answer, so a search typed while the load is running already
    // applies to the new level.
    currentLevel_ = level;
    searchNotice_.hide();
    auto members = memberTableView();
    if (members) TQCLoadingViewManager::sharedInstance().loadingViewInView(members);
    // If load 1 is still reading when load 2 starts, the counter stands at 2; the answer carrying
    // 1 no longer matches and is dropped, whichever of them finishes first.
    const std::uint64_t generation = ++loadGeneration_;
    // Held weakly so that a slow read does not keep a closed screen alive.
    std::weak_ptr<TQKDimensionSelectViewController> weakSelf =
        std::dynamic_pointer_cast<TQKDimensionSelectViewController>(shared_from_this());
    const bool searching = searchFilter != nullptr;
    // The first function runs off the main thread and works from its captures alone, never from
    // the screen. The second one touches views and members, so it belongs on the main thread.
    refdata::runAsync<DimensionMembers>(
        [level, parent, filter] {
            DimensionMembers found;
            // A leading slash marks a dimension level: "/A/B" is read as dimensions under the
            // parent, "Colour" as an enumeration, for which the parent is not used. The empty test
            // must come first, since front() on an empty string is undefined; an empty level takes
            // the enumeration branch.
            if (!level.empty() && level.front() == '/') {
                for (auto& member : TQMDimension::decoratedDimensionsForLevel(level, parent, filter.get()))
                    found.push_back(member);
            } else {
                // Any other level names an enumeration.
                for (auto& member : TQMEnumeration::enumerationsNamedWithParent(level, nullptr, filter.get()))
                    found.push_back(member);
            }
            return found;
        },
        [weakSelf, generation, searching](DimensionMembers found) {
            auto screen = weakSelf.lock();
            if (!screen) return;
            // A replaced level's answer changes nothing: the overlay stays
            // for the answer of the level now loading.
            if (generation != screen->loadGeneration_) return;
            auto table = screen->memberTableView();
            // A plain level load leaves no search in force, so the bar is emptied to match. A
            // search keeps its text so the user can go on typing.
            if (!searching) screen->clearSearchText();
            screen->dimensions_ = std::move(found);
            if (table) table->reloadData();
            if (!table) return;
            TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(table);
            // Brings a new list to its top instead of leaving the old scroll position. The count
            // is checked because an empty list has no row 0 to scroll to.
            if (table->numberOfRows(0) > 0)
                table->scrollToRow(fnd::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, false);
        });
}

void TQKDimensionSelectViewController::clearSearchText() {
    if (auto bar = searchBar()) bar->setText("");
}

bool TQKDimensionSelectViewController::isMemberSelected(const DimensionMember& member) {
    // The method is optional, so its bit is tested before the call. With no delegate, or one
    // lacking the bit, no member shows as selected.
    return delegate_ && (delegate_->implements() & TQKDimensionSelectViewControllerDelegate::IsDimensionSelected) &&
           delegate_->dimensionSelectViewControllerIsDimensionSelected(*this, member);
}

std::shared_ptr<ui::TableViewCell> TQKDimensionSelectViewController::memberCell(ui::TableView& table,
                                                                               const fnd::IndexPath& path) {
    auto cell = table.dequeue(kDimensionDefaultCell, path);
    // A row beyond the current members gets its cell back as dequeued rather than reading past the
    // vector.
    if (!cell || path.row() >= dimensions_.size()) return cell;
    const auto& member = dimensions_[path.row()];
    cell->textLabel().setText(dimensionMemberDisplay(member));
    const bool drills = dimensionMemberHasChildren(member) &&
                        (shouldDrillDownToChildLevel_ || dimensionSelectLevel_ != currentLevel_);
    // Each branch sets the accessory because cells are reused and would otherwise keep a former
    // row's mark. The arrow wins over the checkmark, so a selected member that shows the arrow is
    // told apart by its background colour alone.
    if (drills)
        cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
    else if (isMemberSelected(member))
        cell->setAccessoryType(ui::TableViewCellAccessory::Checkmark);
    else
        cell->setAccessoryType(ui::TableViewCellAccessory::None);
    return cell;
}

void TQKDimensionSelectViewController::willDisplayMember(ui::TableViewCell& cell, const fnd::IndexPath& path) {
    const bool selected = path.row() < dimensions_.size() && isMemberSelected(dimensions_[path.row()]);
    const gfx::Color color = selected ? selectBackgroundColor_ : gfx::Color::white(1);
    // The colour goes on the cell, its content view and its label, so that none of them covers the
    // tint with its own background. White is set explicitly to clear the tint from a reused cell.
    cell.setBackgroundColor(color);
    cell.contentView().setBackgroundColor(color);
    cell.textLabel().setBackgroundColor(color);
}

void TQKDimensionSelectViewController::didSelectMemberRow(const fnd::IndexPath& path) {
    if (!delegate_ || path.row() >= dimensions_.size()) return;
    // A copy, not a reference: the delegate may start a load or otherwise cause dimensions_ to be
    // replaced, and the member is used again after the call.
    const auto member = dimensions_[path.row()];
    // The highlighted level row decides; when none is selected, the level last loaded stands in.
    const std::string level = selectedLevel().value_or(currentLevel_);
    // Keep the screen alive through the delegate's work (it may pop it).
    auto self = shared_from_this();
    delegate_->dimensionSelectViewControllerDidSelectLevelAndDimension(*this, level, member);
    // Drilling down needs a member with children, the setting switched on, and a current level
    // other than dimensionSelectLevel_. With that level set to "/A", a parent member tapped in
    // "/A" counts as a plain pick, while one in "/B" drills. After a drill-down the row is not
    // refreshed and Done is not sent.
    const bool drilledDown = dimensionMemberHasChildren(member) && shouldDrillDownToChildLevel_ &&
                             (!dimensionSelectLevel_ || *dimensionSelectLevel_ != currentLevel_);
    if (drilledDown) return;
    // With single selection one pick completes the task, so Done follows at once. Otherwise the
    // screen stays and the tapped row is redrawn with its new state.
    if (multiSelectDisabled_) {
        donePressed(nullptr);
        return;
    }
    if (auto members = memberTableView()) members->reloadRows({path}, ui::TableViewRowAnimation::Automatic);
}

// ---- Levels

std::string TQKDimensionSelectViewController::labelForLevel(const std::string& level) {
    // The delegate's wording takes precedence when it offers any; otherwise the label is derived
    // from the level string itself.
    if (delegate_ && (delegate_->implements() & TQKDimensionSelectViewControllerDelegate::LabelForDimensionLevel))
        return delegate_->dimensionSelectViewControllerLabelForDimensionLevel(*this, level);
    return path::displayForLevel(level);
}

std::shared_ptr<ui::TableViewCell> TQKDimensionSelectViewController::levelCell(ui::TableView& table,
                                                                              const fnd::IndexPath& path) {
    auto cell = table.dequeue(kDimensionLevelCell, path);
    auto levelCell = std::dynamic_pointer_cast<TQKLabelWithButtonsCell>(cell);
    if (!levelCell || path.row() >= levels_.size()) return cell;
    levelCell->setAccessoryType(ui::TableViewCellAccessory::None);
    levelCell->setTqkDelegate(std::dynamic_pointer_cast<TQKLabelWithButtonsCellDelegate>(
        std::dynamic_pointer_cast<TQKDimensionSelectViewController>(shared_from_this())));
    // Keeps the buttons to the selected level, the one whose members are listed, since "Select
    // All" acts on that list.
    levelCell->setHideButtonsWhenNotSelected(true);
    levelCell->textLabel().setText(labelForLevel(levels_[path.row()]));
    return cell;
}

void TQKDimensionSelectViewController::labelWithButtonsCellDidLoad(TQKLabelWithButtonsCell& cell) {
    // The order of adding matters: the tap handler takes index 1 to be "Select All", so "Clear"
    // has to come first. With multiple selection disabled, there is no second button.
    cell.addButtonWithTitle("Clear");
    if (!multiSelectDisabled_) cell.addButtonWithTitle("Select All");
}

void TQKDimensionSelectViewController::labelWithButtonsCellButtonTapped(TQKLabelWithButtonsCell& cell, ui::Button&,
                                                                       std::int64_t index) {
    if (!delegate_) return;
    auto levels = levelTableView();
    // The row is looked up from the cell at the time of the tap, because a reused cell may stand
    // for a different level than it first did. A cell no longer in the table is ignored.
    const auto path = levels ? levels->indexPathForCell(cell) : std::nullopt;
    if (!path || path->row() >= levels_.size()) return;
    const std::string level = levels_[path->row()];
    // Both buttons clear the level first; index 1 then passes on the members now listed. If a
    // search has narrowed ten members to three, those three are what the delegate is asked to
    // select.
    delegate_->removeAllDimensionsForLevel(level);
    if (index == 1) delegate_->selectAllDimensionsForLevel(level, dimensions_);
    if (auto members = memberTableView()) members->reloadData();
}

// Gives nothing when the table is gone, no row is selected, or the selected row lies beyond
// levels_, as it can after a shorter list is set.
std::optional<std::string> TQKDimensionSelectViewController::selectedLevel() const {
    auto levels = levelTableView();
    const auto path = levels ? levels->indexPathForSelectedRow() : std::nullopt;
    if (!path || path->row() >= levels_.size()) return std::nullopt;
    return levels_[path->row()];
}

void TQKDimensionSelectViewController::didSelectLevelRow(const fnd::IndexPath& path) {
    if (path.row() >= levels_.size()) return;
    // Emptied straight away so the old text does not stand beside the new level while its members
    // load.
    clearSearchText();
    loadMembersForLevel(levels_[path.row()], parentDimension_);
}

// ---- Search and Done

void TQKDimensionSelectViewController::searchBarControllerPerformSearchWithText(TQCSearchBarController&,
                                                                              const std::string& text) {
    if (const auto refusal = TQMFilter::typedTextRefusal(text)) {
        // Nothing is read for a text the store cannot match: no members, and
        // why; a load still running is answered into nothing.
        ++loadGeneration_;
        dimensions_.clear();
        if (auto members = memberTableView()) {
            // Raising the generation means a running load will be dropped before it can take its
            // overlay away, so the overlay is removed here.
            TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(members);
            members->reloadData();
            searchNotice_.show(members, 0, *refusal);
        }
        return;
    }
    TQMQueryFilter::Ptr filter;
    // Empty text leaves the filter null, which turns the call below into a plain load of the whole
    // level, not a search.
    if (!text.empty()) {
        auto typed = TQMFilter::filterWithField("display", fnd::Value(text), TQMFilter::comparisonforName("Like"));
        typed->setValueIsTyped(true);
        filter = TQMQueryFilter::queryFilterAndFilters({typed});
    }
    // Searches the level last loaded under the same parent, so search and level list cannot drift
    // apart.
    loadMembersForLevel(currentLevel_, parentDimension_, filter);
}

bool TQKDimensionSelectViewController::searchBarControllerSearchBarShouldBeginEditing(TQCSearchBarController&,
                                                                                    ui::SearchBar&) {
    // The flag chooses the branch layoutViews() takes. The member table is brought to the front
    // because in the searching layout it lies over the level table.
    searchActive_ = true;
    if (auto members = memberTableView()) view()->bringSubviewToFront(members.get());
    return true;
}

void TQKDimensionSelectViewController::searchBarControllerSearchBarDidEndEditing(TQCSearchBarController&,
                                                                               ui::SearchBar&) {
    // From here on layoutViews() uses the stacked layout again, with the level table visible
    // between the path and the bar.
    searchActive_ = false;
    if (auto members = memberTableView()) view()->bringSubviewToFront(members.get());
}

void TQKDimensionSelectViewController::donePressed(const void* sender) {
    // Only reports; closing the screen is left to the delegate, and without one nothing happens.
    // The sender is the bar button for a real press and null after a single-selection pick.
    if (delegate_) delegate_->dimensionSelectViewControllerDoneButtonPressed(*this, sender, parentDimension_);
}

}  // namespace tq
