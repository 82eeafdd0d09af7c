/*
 * Runs the community choice from loading the screen to handing over a name. The interface builder
 * passes its views to connectOutlets, viewDidLoad then styles them and attaches the table, and
 * viewWillAppear refreshes the greeting and the list. The table's source and delegate forward to
 * the screen, which answers from two pieces of shared state: the filtered list and the chosen
 * index path. Row taps and check button presses both end in cellButtonPressed, which changes that
 * path. Continue turns the path into a name and gives it to the sync client.
 */
#include "login/TQCLoginCommunitySelectionViewController.h"

#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMItem.h"
#include "foundation/Format.h"
#include "foundation/UserDefaults.h"
#include "login/LoginEntryText.h"
#include "shell/TQCHelpManager.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/View.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQCAnchoredLabel.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

// Font and colour are applied independently: a key the style sheet does not answer leaves that
// property of the label as it was.
void communityStyleLabel(ui::Label& label, const char* fontKey, const char* colorKey) {
    if (auto font = TQKStyleManager::fontForKey(fontKey)) label.setFont(*font);
    if (auto color = TQKStyleManager::colorForKey(colorKey)) label.setTextColor(*color);
}

// An item field as text; empty for a missing value or one that is no text.
std::string communityField(const fnd::Value& item, const char* key) {
    // Items come in two forms. A store object is asked by key; otherwise the field is looked up
    // under "data", so {"data": {"name": "north"}} gives "north" for "name".
    if (auto object = item.objectAs<fnd::Object>()) return loginEntryText(object->valueForKey(key));
    return loginEntryText(item["data"][key]);
}

// The table's data source and delegate, answering for the screen.
class CommunityTableSource : public ui::TableViewDataSource {
  public:
    // Keeps a plain reference, so the source must not be used after the screen is gone. The screen
    // owns it through tableSource_.
    explicit CommunityTableSource(TQCLoginCommunitySelectionViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override { return TitleForHeader; }
    int numberOfRows(ui::TableView& table, int section) override { return screen_.numberOfRows(table, section); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override {
        return screen_.cellForRow(table, path);
    }
    // Returns a present but empty string, not an empty optional.
    std::optional<std::string> titleForHeader(ui::TableView&, int) override { return std::string(); }

  private:
    TQCLoginCommunitySelectionViewController& screen_;
};

class CommunityTableDelegate : public ui::TableViewDelegate {
  public:
    explicit CommunityTableDelegate(TQCLoginCommunitySelectionViewController& screen) : screen_(screen) {}
    // One flag for each of the two optional methods overridden below; keep the mask and the
    // overrides in step.
    std::uint64_t implements() const override { return HeightForRow | DidSelectRow; }
    double heightForRow(ui::TableView&, const ui::IndexPath&) override {
        return TQCLoginCommunitySelectionViewController::kRowHeight;
    }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override { screen_.didSelectRow(table, path); }

  private:
    TQCLoginCommunitySelectionViewController& screen_;
};

}  // namespace

// The interface is registered before it is named, so the name can be found once the view is built.
TQCLoginCommunitySelectionViewController::TQCLoginCommunitySelectionViewController() {
    registerInterface();
    setInterface(kInterfaceName, TQMDataManager::TPKBundle());
}

// Called by the interface builder while the view is being made, so it runs before viewDidLoad uses
// the outlets. The views under the root are kept weakly, as the root holds them; the header view
// is kept strongly.
void TQCLoginCommunitySelectionViewController::connectOutlets(const Outlets& o) {
    nameLabel_ = o.nameLabel;
    communityStaticLabel_ = o.communityStaticLabel;
    tableView_ = o.tableView;
    headerView_ = o.headerView;
    clearButton_ = o.clearButton;
    refreshButton_ = o.refreshButton;
    continueButton_ = o.continueButton;
    connectInfoToolbar(o.infoToolbar);

    // Needs the screen to be owned by a shared_ptr already. Otherwise this pointer is empty and
    // the button handlers do nothing, so the view must not be loaded from the constructor.
    const std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Wraps a member function as a button handler. The weak capture keeps a button from holding
    // its own screen alive, and a press after the screen is gone is ignored. The cast is needed
    // because the weak pointer has the base type.
    const auto action = [weakSelf](void (TQCLoginCommunitySelectionViewController::*method)()) {
        return [weakSelf, method](ui::Control&) {
            if (auto screen = std::dynamic_pointer_cast<TQCLoginCommunitySelectionViewController>(weakSelf.lock()))
                ((*screen).*method)();
        };
    };
    if (o.clearButton)
        o.clearButton->addHandler(ui::ControlEventTouchUpInside,
                                  action(&TQCLoginCommunitySelectionViewController::clearButtonPressed));
    if (o.refreshButton)
        o.refreshButton->addHandler(ui::ControlEventTouchUpInside,
                                    action(&TQCLoginCommunitySelectionViewController::refreshButtonPressed));
    if (o.continueButton)
        o.continueButton->addHandler(ui::ControlEventTouchUpInside,
                                     action(&TQCLoginCommunitySelectionViewController::continueButtonPressed));
}

void TQCLoginCommunitySelectionViewController::infoButtonPressed() {
    infoPopover_.toggle(*this, infoBarButtonItem(), 0, TQKInfoPopoverPresenter::Presentation::AlwaysPopover);
}

// Prepares the parts in dependency order: the cell builder first, then texts and styles, then the
// table's source and delegate, and finally the list and the reload that reads it.
void TQCLoginCommunitySelectionViewController::viewDidLoad() {
    LoginScreens::CommunityPicker::viewDidLoad();
    auto table = tableView_.lock();
    if (table) {
        // Builds a row cell from the registered interface, without an owner since that builder
        // ignores it. The result is null if the interface is not found or its view is no table
        // cell.
        table->registerCell(kCellIdentifier, [] {
            const auto* nib = ui::InterfaceRegistry::shared().find(TQMDataManager::TPKBundle(), kCellInterfaceName);
            return nib ? std::dynamic_pointer_cast<ui::TableViewCell>(nib->instantiate(nullptr)) : nullptr;
        });
    }
    if (auto label = nameLabel_.lock()) label->setAnchorSide(0);
    if (auto button = clearButton_.lock()) button->setTitle(TQKLocalizationTool::localizedString("Clear Selection"));
    if (auto button = continueButton_.lock()) button->setTitle(TQKLocalizationTool::localizedString("Continue"));
    if (auto button = refreshButton_.lock()) button->setTitle(TQKLocalizationTool::localizedString("Refresh"));
    if (auto label = communityStaticLabel_.lock()) {
        label->setText(TQKLocalizationTool::localizedString("Select your community to get started"));
        communityStyleLabel(*label, "LoginViewLargeLabelFont", "LoginViewLargeLabelFontColor");
    }
    if (auto label = nameLabel_.lock())
        communityStyleLabel(*label, "LoginCommunityViewNameLabelFont", "LoginCommunityViewNameLabelFontColor");
    if (table) {
        table->setBackgroundView(nullptr);
        table->setTableHeaderView(headerView_);
        tableSource_ = std::make_shared<CommunityTableSource>(*this);
        tableDelegate_ = std::make_shared<CommunityTableDelegate>(*this);
        table->setDataSource(tableSource_);
        table->setDelegate(tableDelegate_);
    }
    selectedPath_.reset();
    if (auto bar = loadedToolBar()) ToolbarTQKExtensions::setTransparentBackground(*bar);
    // Must come before the reload, because the row count and the row contents are answered from
    // communities_.
    getAvailableCommunityNames();
    if (table) table->reloadData();
    // The choice was reset above, so Continue starts disabled; cellButtonPressed enables it.
    if (auto button = continueButton_.lock()) button->setEnabled(false);
}

void TQCLoginCommunitySelectionViewController::viewWillAppear(bool animated) {
    LoginScreens::CommunityPicker::viewWillAppear(animated);
    // A screen shown again after a Continue would otherwise keep its overlay
    // and disabled buttons, and the user could not choose again.
    if (handedOver_) {
        handedOver_ = false;
        if (auto table = tableView_.lock()) TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(table, false);
        if (auto button = clearButton_.lock()) button->setEnabled(true);
        if (auto button = refreshButton_.lock()) button->setEnabled(true);
        // The choice outlives the hand-over, so Continue normally comes back enabled with the same
        // row still marked.
        if (auto button = continueButton_.lock()) button->setEnabled(selectedPath_.has_value());
    }
    // Read again on each appearance, since the user and the stored communities may have changed
    // since the view was loaded.
    updateGreeting();
    getAvailableCommunityNames();
    if (auto table = tableView_.lock()) table->reloadData();
    TQCHelpManager::sharedInstance().setCurrentLayout(std::string("CommunitySelection"));
}

// Builds the greeting and copies the name parts to the user defaults. In English, "Ann" and "Lee"
// give "Hello Ann Lee,", and "Ann" alone gives "Hello Ann,". Without a user, or with both parts
// missing, it is the plain "Hello" and the defaults are not touched.
void TQCLoginCommunitySelectionViewController::updateGreeting() {
    auto user = TQMDataManager::sharedInstance()->getSystemUser();
    const fnd::Value first = user ? user->valueForKey("firstName") : fnd::Value();
    const fnd::Value last = user ? user->valueForKey("lastName") : fnd::Value();
    std::string greeting;
    if (first.isNilOrNull() && last.isNilOrNull()) {
        greeting = TQKLocalizationTool::localizedString("Hello");
    } else {
        auto& defaults = fnd::UserDefaults::standard();
        std::string fullName;
        // The order matters, because the parts are joined as they come. A missing part is also
        // removed from the defaults, so that no earlier value stays beside the new one.
        for (const auto& [key, value] : {std::pair<const char*, const fnd::Value&>{"firstName", first},
                                         std::pair<const char*, const fnd::Value&>{"lastName", last}}) {
            if (value.isNilOrNull()) {
                defaults.removeObjectForKey(key);
                continue;
            }
            defaults.setObject(key, value);
            // The blank is added only after existing text, so a last name alone, or one after an
            // empty first name, gets no leading blank.
            if (!fullName.empty()) fullName += " ";
            fullName += value.stringValue();
        }
        defaults.synchronize();
        // The numbered placeholder lets a translation put the name wherever its sentence needs it.
        greeting = fnd::formatPrintf(TQKLocalizationTool::localizedString("Hello %1$@,"), {fnd::Value(fullName)});
    }
    if (auto label = nameLabel_.lock()) label->setText(greeting);
}

void TQCLoginCommunitySelectionViewController::getAvailableCommunityNames() {
    // A community without a name cannot be chosen: handing on an empty name
    // asks the sync client for the choice again.
    communities_.clear();
    // Filtering here, not while drawing, keeps table row n equal to communities_[n], which the row
    // filling and Continue rely on.
    for (auto& community : TQMDataManager::sharedInstance()->allItemsOfType("Community", nullptr, {"name"}))
        if (!communityField(community, "name").empty()) communities_.push_back(std::move(community));
}

int TQCLoginCommunitySelectionViewController::numberOfRows(ui::TableView&, int) {
    return static_cast<int>(communities_.size());
}

std::shared_ptr<ui::TableViewCell> TQCLoginCommunitySelectionViewController::cellForRow(ui::TableView& table,
                                                                                     const ui::IndexPath& path) {
    // Never null, as existingCommunityCellForRow makes a plain cell when the table has none to
    // give, so the result is used unchecked.
    auto cell = existingCommunityCellForRow(table, path);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(gfx::Color::white(0, 0));
    cell->contentView().setBackgroundColor(gfx::Color::white(0, 0));
    return cell;
}

// Reuses or makes a cell and sets its parts by tag. Each lookup is checked, so a plain fallback
// cell without the tagged views passes through unfilled. The path's row must lie within
// communities_; it is not checked here.
std::shared_ptr<ui::TableViewCell> TQCLoginCommunitySelectionViewController::existingCommunityCellForRow(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = table.dequeue(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    const fnd::Value& community = communities_[path.row()];
    if (auto* label = dynamic_cast<ui::Label*>(cell->viewWithTag(kTextTag))) {
        communityStyleLabel(*label, "LoginCommunityCellHeaderFont", "LoginCommunityCellHeaderFontColor");
        // Description "North Shop" and name "north" show as "North Shop (north)". Without a
        // description the text is " (north)", with its leading blank.
        label->setText(fnd::formatPrintf("%@ (%@)", {fnd::Value(communityField(community, "description")),
                                                    fnd::Value(communityField(community, "name"))}));
    }
    // The name is already part of the text above, and this label's frame (36 to 56) overlaps the
    // text label's (8 to 52), so it stays hidden.
    if (auto* label = dynamic_cast<ui::Label*>(cell->viewWithTag(kNameTag))) {
        communityStyleLabel(*label, "LoginCommunityCellCommunityNameFont", "LoginCommunityCellCommunityNameFontColor");
        label->setHidden(true);
    }
    if (auto* marker = cell->viewWithTag(kMarkerTag)) marker->setHidden(true);
    if (auto* button = dynamic_cast<ui::Button*>(cell->viewWithTag(kCheckTag))) {
        // A reused cell gets its one handler anew; the row is looked up at the press.
        button->removeHandlers(ui::ControlEventTouchUpInside);
        const std::weak_ptr<ViewController> weakSelf = weak_from_this();
        button->addHandler(ui::ControlEventTouchUpInside, [weakSelf](ui::Control& sender) {
            auto screen = std::dynamic_pointer_cast<TQCLoginCommunitySelectionViewController>(weakSelf.lock());
            auto table = screen ? screen->tableView_.lock() : nullptr;
            // The button sits in the cell's content view, so the cell is not its direct parent and
            // is found by climbing. The climb ends at the first cell, even if the table knows no
            // row for it.
            for (ui::View* view = sender.superview(); table && view; view = view->superview())
                if (auto* owner = dynamic_cast<ui::TableViewCell*>(view)) {
                    if (auto row = table->indexPathForCell(*owner))
                        screen->cellButtonPressed(dynamic_cast<ui::Button*>(&sender), *row);
                    return;
                }
        });
        // Set on every fill, because a reused cell still carries its last row's state: a cell
        // marked for row 1 must lose the mark when it returns as row 7.
        button->setHidden(!(selectedPath_ && *selectedPath_ == path));
    }
    return cell;
}

// The table may have no cell for the path; the button is then null and the choice is still
// recorded.
void TQCLoginCommunitySelectionViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& path) {
    auto* cell = table.cellForRow(path);
    cellButtonPressed(cell ? dynamic_cast<ui::Button*>(cell->viewWithTag(kCheckTag)) : nullptr, path);
}

// Keeps at most one row chosen. With row 2 chosen, a press on row 4 shows the mark on 4, hides it
// on 2 and stores 4; another press on 4 hides its mark and leaves nothing chosen.
void TQCLoginCommunitySelectionViewController::cellButtonPressed(ui::Button* button, const ui::IndexPath& path) {
    if (auto cont = continueButton_.lock()) cont->setEnabled(true);
    if (selectedPath_ && *selectedPath_ == path) {
        if (button) button->setHidden(true);
        selectedPath_.reset();
        return;
    }
    if (button) button->setHidden(false);
    auto table = tableView_.lock();
    // Uses the old path, so it must run before the path is replaced. If the old row has no cell at
    // the moment, nothing needs hiding: its mark is set from selectedPath_ when the row is next
    // filled.
    if (selectedPath_ && table)
        if (auto* previous = table->cellForRow(*selectedPath_))
            if (auto* check = previous->viewWithTag(kCheckTag)) check->setHidden(true);
    selectedPath_ = path;
}

void TQCLoginCommunitySelectionViewController::continueButtonPressed() {
    // Tested here because Continue stays enabled after a second press takes the choice back. The
    // bound covers a list that became shorter when read again: row 3 of three communities, counted
    // from 0, leads to the alert.
    if (!selectedPath_ || selectedPath_->row() >= communities_.size()) {
        ui::Alert::alertView(TQKLocalizationTool::localizedString("Please Select a Community"),
                             TQKLocalizationTool::localizedString("Please select a community before continuing"),
                             TQKLocalizationTool::localizedString("Ok"), {})
            ->show();
        return;
    }
    const std::string name = communityField(communities_[selectedPath_->row()], "name");
    // The buttons are disabled and the overlay is laid before the hand-over, so that a second
    // press cannot send another choice while the sync client works.
    for (const auto& button : {continueButton_.lock(), clearButton_.lock(), refreshButton_.lock()})
        if (button) button->setEnabled(false);
    if (auto table = tableView_.lock()) TQCLoadingViewManager::sharedInstance().loadingViewInView(table, 1.0f);
    // Set before the call, so that viewWillAppear finds it whatever the sync client sets off. It
    // is what tells that method to undo the overlay and the disabled buttons.
    handedOver_ = true;
    TZCSyncController::sharedInstance().communitySelected(name);
}

void TQCLoginCommunitySelectionViewController::clearButtonPressed() {
    // Reset before the reload, which refills the rows from this state and so hides the old mark
    // without looking for its cell.
    selectedPath_.reset();
    if (auto table = tableView_.lock()) table->reloadData();
}

void TQCLoginCommunitySelectionViewController::refreshButtonPressed() {
    if (auto button = refreshButton_.lock()) button->setEnabled(false);
}

// ---- Outlets: each loads the view first, as an outlet read does.

std::shared_ptr<TQCAnchoredLabel> TQCLoginCommunitySelectionViewController::nameLabel() {
    // Before the view is loaded the weak outlets are empty, since connectOutlets runs only when
    // the interface is built; without this call the lock would give null.
    view();
    return nameLabel_.lock();
}
std::shared_ptr<TQCAnchoredLabel> TQCLoginCommunitySelectionViewController::communityStaticLabel() {
    view();
    return communityStaticLabel_.lock();
}
std::shared_ptr<ui::TableView> TQCLoginCommunitySelectionViewController::tableView() {
    view();
    return tableView_.lock();
}
std::shared_ptr<ui::View> TQCLoginCommunitySelectionViewController::headerView() {
    view();
    // Held strongly, so it is returned without a lock.
    return headerView_;
}
std::shared_ptr<ui::Button> TQCLoginCommunitySelectionViewController::clearButton() {
    view();
    return clearButton_.lock();
}
std::shared_ptr<ui::Button> TQCLoginCommunitySelectionViewController::refreshButton() {
    view();
    return refreshButton_.lock();
}
std::shared_ptr<ui::Button> TQCLoginCommunitySelectionViewController::continueButton() {
    view();
    return continueButton_.lock();
}

}  // namespace tq
