/*
 * Lets a signed-in user pick another user to log in as, or go on as themselves. Each appearance
 * takes the list from the sync controller, moves the user's own row to the front, reloads the
 * table and selects the first row. The selection decides the button's title and colours, and a
 * press hands the chosen row's user id to the sync controller. Typing in the search bar replaces
 * the rows with matches. Table, selection and press all read the same filtered list by row number,
 * so a change to it has to be followed by a table reload.
 */
#include "login/TQCSelectLoginAsUserViewController.h"

#include "datamodel/TQMItem.h"
#include "foundation/Bundle.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "graphics/Image.h"
#include "login/LoginEntryText.h"
#include "login/TQCLoginAsUserTableViewCell.h"
#include "shell/TQCAbstractAppDelegate.h"
#include "store/TQMDataManager.h"
#include "ui/Application.h"
#include "ui/Appearance.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/ImageTQKExtensions.h"
#include "uikit/TQKStyleManager.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

constexpr std::size_t kLoginAsTitleStandardColor = 3;

// Gives a reference into the entry, so the entry has to outlive it.
const fnd::Value& loginAsData(const fnd::Value& entry) { return entry["data"]; }

std::string loginAsText(const fnd::Value& value) { return loginEntryText(value); }

// The user id a press would hand on: a plain-text entry is its own id.
std::string loginAsUserId(const fnd::Value& entry) {
    // A dictionary keeps its id one level down: {data: {userId: "u7"}} gives "u7", and the plain
    // entry "u7" gives the same.
    return entry.isString() ? entry.string() : loginAsText(loginAsData(entry)["userId"]);
}

// Only entries that name a user can be chosen: a press on any other would log
// in as the empty user.
fnd::Array loginAsUsable(const fnd::Array& entries) {
    // Keeps the order of the list. Entries that are neither text nor a dictionary are dropped
    // along with those whose id is empty.
    fnd::Array usable;
    for (const auto& entry : entries)
        if ((entry.isString() || entry.isDictionary()) && !loginAsUserId(entry).empty()) usable.push_back(entry);
    return usable;
}

std::optional<gfx::Image> loginAsImage(const char* name) {
    // Without a main bundle there is no image, and the callers pass that absence on to the search
    // bar.
    const auto bundle = fnd::Bundle::main();
    return bundle ? gfx::Image::named(name, *bundle) : std::nullopt;
}

// A key the style manager has no value for leaves that part of the label as it was.
void loginAsStyleLabel(ui::Label& label, const char* fontKey, const char* colorKey) {
    if (auto font = TQKStyleManager::fontForKey(fontKey)) label.setFont(*font);
    if (auto color = TQKStyleManager::colorForKey(colorKey)) label.setTextColor(*color);
}

// The table's data source and delegate, answering for the screen.
class LoginAsTableSource : public ui::TableViewDataSource {
  public:
    explicit LoginAsTableSource(TQCSelectLoginAsUserViewController& screen) : screen_(screen) {}
    int numberOfRows(ui::TableView& table, int section) override { return screen_.numberOfRows(table, section); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path) override {
        return screen_.cellForRow(table, path);
    }

  private:
    // A plain reference, because the screen owns this object through tableSource_ and a shared
    // pointer back would be a cycle. It must not be used once the screen is gone.
    TQCSelectLoginAsUserViewController& screen_;
};

class LoginAsTableDelegate : public ui::TableViewDelegate {
  public:
    explicit LoginAsTableDelegate(TQCSelectLoginAsUserViewController& screen) : screen_(screen) {}
    // Names the delegate methods answered here. A further override needs its flag added to this
    // mask.
    std::uint64_t implements() const override { return HeightForRow | DidSelectRow; }
    double heightForRow(ui::TableView&, const ui::IndexPath&) override {
        return TQCSelectLoginAsUserViewController::kRowHeight;
    }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path) override { screen_.didSelectRow(table, path); }

  private:
    TQCSelectLoginAsUserViewController& screen_;
};

}  // namespace

TQCSelectLoginAsUserViewController::TQCSelectLoginAsUserViewController() {
    // Registered first, so that the name set on the next line can be found when the view loads.
    registerInterface();
    setInterface(kInterfaceName, TQMDataManager::TPKBundle());
}

void TQCSelectLoginAsUserViewController::connectOutlets(const Outlets& o) {
    tableView_ = o.tableView;
    searchBar_ = o.searchBar;
    loginAsUserButton_ = o.loginAsUserButton;
    connectInfoToolbar(o.infoToolbar);
    // Weak, since the button holding the handler belongs to the screen's own view. The cast back
    // is needed because the pointer is to the base class, and it gives null once the screen is
    // gone.
    const std::weak_ptr<ViewController> weakSelf = weak_from_this();
    if (o.loginAsUserButton)
        o.loginAsUserButton->addHandler(ui::ControlEventTouchUpInside, [weakSelf](ui::Control&) {
            if (auto screen = std::dynamic_pointer_cast<TQCSelectLoginAsUserViewController>(weakSelf.lock()))
                screen->loginAsUserPressed();
        });
}

void TQCSelectLoginAsUserViewController::infoButtonPressed() {
    infoPopover_.toggle(*this, infoBarButtonItem(), TQKInfoPopoverPresenter::hostDisabledOptions(),
                        TQKInfoPopoverPresenter::Presentation::AlwaysPopover);
}

void TQCSelectLoginAsUserViewController::viewDidLoad() {
    LoginScreens::LoginAsPicker::viewDidLoad();
    auto screen = std::dynamic_pointer_cast<TQCSelectLoginAsUserViewController>(shared_from_this());
    if (auto table = tableView_.lock()) {
        // If the interface cannot be found or is not a table cell, the factory gives null, and
        // cellForRow makes a bare cell instead.
        table->registerCell(TQCLoginAsUserTableViewCell::kReuseIdentifier, [] {
            const auto* nib = ui::InterfaceRegistry::shared().find(TQMDataManager::TPKBundle(),
                                                                   TQCLoginAsUserTableViewCell::kInterfaceName);
            return nib ? std::dynamic_pointer_cast<ui::TableViewCell>(nib->instantiate(nullptr)) : nullptr;
        });
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        // Kept in members so that both objects live as long as the screen, whatever hold the table
        // has on them.
        tableSource_ = std::make_shared<LoginAsTableSource>(*this);
        tableDelegate_ = std::make_shared<LoginAsTableDelegate>(*this);
        table->setDataSource(tableSource_);
        table->setDelegate(tableDelegate_);
    }
    // This goes into the shared appearance under the cell's interface name, so it is not a setting
    // of this one table.
    if (auto color = TQKStyleManager::colorForKey("TQKLoginAsRowHighlightColor"))
        ui::Appearance::shared().tableCells[TQCLoginAsUserTableViewCell::kInterfaceName].selectedBackgroundColor =
            *color;
    if (auto button = loginAsUserButton_.lock()) {
        // The button starts in the colours of the direct login; updateButtonForMode swaps them
        // when a row is selected.
        if (auto color = TQKStyleManager::colorForKey("TQKLoginAsButtonBackgroundMeColor")) {
            button->setBackgroundColor(*color);
            button->layer().setBorderColor(*color);
        }
        button->setTitleColor(TQKStyleManager::standardColorForKey(kLoginAsTitleStandardColor, gfx::Color::white(1)));
        if (auto font = TQKStyleManager::fontForKey("TQKLoginAsButtonTextFont")) button->titleLabel().setFont(*font);
        button->layer().setBorderWidth(0.5);
        button->layer().setCornerRadius(5);
    }
    if (auto bar = searchBar_.lock()) {
        // This pointer shares ownership with the screen but points at its search bar delegate
        // part, so no separate delegate object is needed.
        bar->setDelegate(std::shared_ptr<ui::SearchBarDelegate>(screen, this));
        bar->setBackgroundImage(loginAsImage("UISearchBarBackground"));
        bar->setSearchFieldBackgroundImage(loginAsImage("UISearchBarTextFieldBackground"), ui::ControlStateNormal);
        bar->setPlaceholder("Search for a user");
        bar->setIconImage(loginAsImage("search-icon"), ui::SearchBarIcon::Search, ui::ControlStateNormal);
        std::optional<gfx::Image> clear = loginAsImage("x-icon");
        // Scaled only when the image exists; a missing one is passed on as none for both states
        // below.
        if (clear) clear = ImageTQKExtensions::imageScaledToFitSize(*clear, {13, 13});
        bar->setIconImage(clear, ui::SearchBarIcon::Clear, ui::ControlStateHighlighted);
        bar->setIconImage(clear, ui::SearchBarIcon::Clear, ui::ControlStateNormal);
    }
}

void TQCSelectLoginAsUserViewController::viewWillAppear(bool animated) {
    LoginScreens::LoginAsPicker::viewWillAppear(animated);
    // Off, then on: the device does not lock while the user chooses.
    ui::Application::shared().setIdleTimerDisabled(false);
    ui::Application::shared().setIdleTimerDisabled(true);
    // The order matters: the rows must be in the list before the table reloads, and in the table
    // before the first one can be selected.
    fetchLoginAsList();
    if (auto table = tableView_.lock()) table->reloadData();
    autoSelectUserRow();
}

void TQCSelectLoginAsUserViewController::viewWillDisappear(bool animated) {
    LoginScreens::LoginAsPicker::viewWillDisappear(animated);
    // Undoes the setting made on appearing; without it the device would stay awake after the
    // screen is left.
    ui::Application::shared().setIdleTimerDisabled(false);
}

void TQCSelectLoginAsUserViewController::fetchLoginAsList() {
    // No list counts as an empty one, so the user's own row can still be added below.
    fnd::Array list = loginAsUsable(TZCSyncController::sharedInstance().loginAsUserList().value_or(fnd::Array{}));
    const std::string me = TZCSyncController::sharedInstance().zelmoreUserName().value_or("");
    // Removes the user's own entry, which would otherwise show twice once the store's version is
    // put in front. Only the first match goes, and the loop must stop there because erasing
    // invalidates the iterator. With no user name, me is empty and matches nothing, as entries
    // with empty ids are already gone.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (loginAsUserId(*it) == me) {
            list.erase(it);
            break;
        }
    auto* host = dynamic_cast<TQCAbstractAppDelegate*>(ui::Application::shared().delegate());
    // A host delegate of another class counts as not hiding the row. With it, [A, me, B] becomes
    // [me, A, B]; when hidden, [A, B].
    if (!(host && host->shouldHideLoginAsDirectly())) {
        auto store = TQMDataManager::sharedInstance();
        // Dropped before the lookup, so that the row is not built from a user cached earlier.
        store->clearCachcedUser();
        if (auto user = store->getSystemUser()) {
            fnd::Value own = user->toJSONSeralizableObject();
            if (own.isDictionary()) {
                fnd::Dictionary entry = own.dictionary();
                // Marks the row as the user's own; didSelectRow looks for this key to offer the
                // direct login.
                entry["loginDirectly"] = fnd::Value(1);
                list.insert(list.begin(), fnd::Value(std::move(entry)));
            }
        }
    }
    filteredData_ = std::move(list);
}

void TQCSelectLoginAsUserViewController::autoSelectUserRow() {
    if (filteredData_.empty()) return;
    auto table = tableView_.lock();
    if (!table) return;
    const auto first = ui::IndexPath::forRow(0, 0);
    table->selectRow(first, true, ui::TableViewScrollPosition::Top);
    // Called by hand so that the button's mode follows a selection made in code as it does one
    // made by touch.
    didSelectRow(*table, first);
}

// First and last name together win over the name field: "Ann" and "Lee" give "Ann Lee" whatever
// name holds. If either is missing, name comes next, then whichever part there is: last "Lee" with
// name "A. Lee" gives "A. Lee", and without a name just "Lee". With none of them the result is
// empty.
std::string TQCSelectLoginAsUserViewController::nameFromDict(const fnd::Value& entry) {
    const fnd::Value& data = loginAsData(entry);
    const std::string first = loginAsText(data["firstName"]), last = loginAsText(data["lastName"]),
                      name = loginAsText(data["name"]);
    if (!first.empty() && !last.empty()) return first + " " + last;
    for (const auto* candidate : {&name, &first, &last})
        if (!candidate->empty()) return *candidate;
    return {};
}

void TQCSelectLoginAsUserViewController::updateButtonForMode(int mode) {
    // A value other than kButtonModeOther is taken as the direct login. The mode is stored before
    // the button is looked up, so it is kept even without one.
    buttonMode_ = mode == kButtonModeOther ? kButtonModeOther : kButtonModeMe;
    auto button = loginAsUserButton_.lock();
    if (!button) return;
    const bool other = buttonMode_ == kButtonModeOther;
    button->setTitle(other ? "Login as selected user" : "Login as me directly");
    if (auto color = TQKStyleManager::colorForKey(other ? "TQKLoginAsButtonBackgroundOtherColor"
                                                        : "TQKLoginAsButtonBackgroundMeColor")) {
        button->setBackgroundColor(*color);
        button->layer().setBorderColor(*color);
    }
}

void TQCSelectLoginAsUserViewController::loginAsUserPressed() {
    // Nothing to log in as: the press is ignored rather than sending no user.
    if (filteredData_.empty()) return;
    auto table = tableView_.lock();
    // Row 0 stands in when there is no table, no selection, or a selected row past the end: row 5
    // selected with three matches left uses the first match. The list is known not to be empty
    // here, so row 0 exists.
    std::size_t row = 0;
    if (table)
        if (auto selected = table->indexPathForSelectedRow(); selected && selected->row() < filteredData_.size())
            row = selected->row();
    const fnd::Value& entry = filteredData_[row];
    // A copy, so the id does not depend on the list entry while the sync controller handles the
    // choice.
    const std::string userId = loginAsUserId(entry);
    TZCSyncController::sharedInstance().loginAsUserSelected(userId);
    // The cached user belongs to the login before the choice, so it is dropped once the new one
    // has been handed on.
    TQMDataManager::sharedInstance()->clearCachcedUser();
}

void TQCSelectLoginAsUserViewController::communityPressed() {
    TZCSyncController::sharedInstance().communitySelected("");
}

int TQCSelectLoginAsUserViewController::numberOfRows(ui::TableView&, int) {
    // The section is ignored, so the table has to have just one.
    return static_cast<int>(filteredData_.size());
}

std::shared_ptr<ui::TableViewCell> TQCSelectLoginAsUserViewController::cellForRow(ui::TableView& table,
                                                                               const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<TQCLoginAsUserTableViewCell>(
        table.dequeue(TQCLoginAsUserTableViewCell::kReuseIdentifier, path));
    // A bare cell made here may lack its labels, hence the null checks on them below.
    if (!cell) cell = std::make_shared<TQCLoginAsUserTableViewCell>();
    auto idLabel = cell->emailLabel();
    auto nameLabel = cell->nameLabel();
    if (idLabel) loginAsStyleLabel(*idLabel, "TQKLoginAsRowSubTextFont", "TQKLoginAsRowSubTextColor");
    if (nameLabel) loginAsStyleLabel(*nameLabel, "TQKLoginAsRowTextFont", "TQKLoginAsRowTextColor");
    if (auto color = TQKStyleManager::colorForKey("TQKLoginAsRowBorderColor")) cell->layer().setBorderColor(*color);
    cell->layer().setBorderWidth(1);
    // The row is not checked against the list. It fits because both places that change the list
    // reload the table straight after.
    const fnd::Value& entry = filteredData_[path.row()];
    std::string userId, name;
    if (entry.isDictionary()) {
        userId = loginAsText(loginAsData(entry)["userId"]);
        name = nameFromDict(entry);
    } else if (entry.isString()) {
        userId = entry.string();
    }
    // Set even when empty: a reused cell would otherwise keep the text of its earlier row, such as
    // a name above a plain-text entry, which has none.
    if (idLabel) idLabel->setText(userId);
    if (nameLabel) nameLabel->setText(name);
    cell->updateAvatarImageForRow(static_cast<long>(path.row()));
    return cell;
}

void TQCSelectLoginAsUserViewController::didSelectRow(ui::TableView&, const ui::IndexPath& path) {
    const fnd::Value& entry = filteredData_[path.row()];
    // Needs both the marker from fetchLoginAsList and an id equal to the current user name. An
    // unmarked entry, or a marked one with another id, gets the button for another user.
    const bool me = !entry["loginDirectly"].isNilOrNull() && entry["loginDirectly"].boolValue() &&
                    loginAsText(loginAsData(entry)["userId"]) ==
                        TZCSyncController::sharedInstance().zelmoreUserName().value_or("");
    updateButtonForMode(me ? kButtonModeMe : kButtonModeOther);
}

void TQCSelectLoginAsUserViewController::textDidChange(ui::SearchBar&, const std::string& text) {
    auto table = tableView_.lock();
    // Clearing the search brings back the full list with the user's own row and selects the first
    // row again, as on appearing.
    if (text.empty()) {
        fetchLoginAsList();
        if (table) table->reloadData();
        autoSelectUserRow();
        return;
    }
    // The matches come from the sync controller's list, which lacks the marked row that
    // fetchLoginAsList adds, so the button leaves the direct login mode.
    updateButtonForMode(kButtonModeOther);
    fnd::Array matches;
    // Starts from the whole list on each change, not from the last matches, so deleting a letter
    // can widen the result again.
    for (const auto& entry : loginAsUsable(TZCSyncController::sharedInstance().loginAsUserList().value_or(fnd::Array{}))) {
        bool match = false;
        if (entry.isString()) {
            match = fnd::text::hasPrefixIgnoringCaseAndDiacritics(entry.string(), text);
        } else {
            const fnd::Value& data = loginAsData(entry);
            // Each field is compared on its own and from its start: "le" finds the last name "Lee"
            // but not "Ashlee". Typing "Ann Lee" matches only if a single field begins that way,
            // usually name. One hit is enough, so an entry is added once.
            for (const char* key : {"userId", "name", "firstName", "lastName"})
                if (fnd::text::hasPrefixIgnoringCaseAndDiacritics(loginAsText(data[key]), text)) {
                    match = true;
                    break;
                }
        }
        if (match) matches.push_back(entry);
    }
    filteredData_ = std::move(matches);
    if (table) table->reloadData();
}

std::shared_ptr<ui::TableView> TQCSelectLoginAsUserViewController::tableView() {
    // Asks for the view first, so that the outlets are connected before they are read; the two
    // accessors below do the same.
    view();
    return tableView_.lock();
}
std::shared_ptr<ui::SearchBar> TQCSelectLoginAsUserViewController::searchBar() {
    view();
    return searchBar_.lock();
}
std::shared_ptr<ui::Button> TQCSelectLoginAsUserViewController::loginAsUserButton() {
    view();
    return loginAsUserButton_.lock();
}

}  // namespace tq
