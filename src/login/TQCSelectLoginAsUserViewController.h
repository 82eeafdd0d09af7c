#pragma once
// The login-as picker the application delegate shows to a user whose roles
// allow working as another user. It lists the sync client's login-as users,
// with the user's own entry first unless the host hides it, searches them by
// prefix, and hands the chosen user id to TZCSyncController::loginAsUserSelected.
//
// The server's list is outside input: only entries that name a user (a
// non-empty text, or an object whose "data" holds a "userId" of text or a
// number) are listed or searched, so no press logs in as the empty user; a
// field that is an object or a list shows as empty, not as its description.
//
// Interface "TQCSelectLoginAsUserViewController" built in code in the
// framework bundle (frames in TQCSelectLoginAsUserInterface.cpp). Main
// thread only.
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "login/LoginInfoToolbarOutlets.h"
#include "login/TQKInfoPopoverPresenter.h"
#include "shell/LoginScreens.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"

namespace ui {
class BarButtonItem;
class Button;
class Toolbar;
}  // namespace ui

namespace tq {

class TQCSelectLoginAsUserViewController : public LoginScreens::LoginAsPicker,
      public ui::SearchBarDelegate,
      public LoginInfoToolbarOutlets<TQCSelectLoginAsUserViewController> {
  public:
    static constexpr const char* kInterfaceName = "TQCSelectLoginAsUserViewController";
    enum ButtonMode { kButtonModeMe = 0, kButtonModeOther = 1 };

    struct Outlets {
        std::shared_ptr<ui::TableView> tableView;
        std::shared_ptr<ui::SearchBar> searchBar;
        std::shared_ptr<ui::Button> loginAsUserButton;
        LoginInfoToolbar infoToolbar;
    };

    TQCSelectLoginAsUserViewController();
    static void registerInterface();
    void connectOutlets(const Outlets& outlets);

    // The sync client's list without the user's own server entry, and (unless
    // the host hides it) the user's own entry built from the system user,
    // marked "loginDirectly", first.
    void fetchLoginAsList();
    // Selects the first row, when there is one, as a tap would.
    void autoSelectUserRow();
    // "firstName lastName", else the first non-empty of name, firstName, lastName.
    static std::string nameFromDict(const fnd::Value& entry);
    // 0: "Login as me directly"; 1 (any other value counts as 0): "Login as selected user".
    void updateButtonForMode(int mode);
    int buttonMode() const { return buttonMode_; }

    // ---- Actions
    // Hands the selected (else the first) entry's user id to the sync client,
    // then makes the store forget its cached user. An empty list does nothing.
    void loginAsUserPressed();
    // Back to the community choice.
    void communityPressed();
    // Opens or closes the information popover, on every device from the info
    // bar item, with the host's disabled options.
    void infoButtonPressed();
    const std::shared_ptr<TQCInfoViewController>& infoViewController() const {
        return infoPopover_.infoViewController();
    }

    // ---- Table (answered through its data source and delegate) and search:
    // one section, rows 88 high.
    static constexpr double kRowHeight = 88;
    int numberOfRows(ui::TableView& table, int section);
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path);
    // Sets the button mode: "me" for the user's own entry, else "other".
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path);
    // Non-empty text: the server's entries whose user id or names begin with
    // it, ignoring case and diacritics (a plain-string entry by its own text).
    void textDidChange(ui::SearchBar& bar, const std::string& text) override;

    const fnd::Array& filteredData() const { return filteredData_; }
    std::shared_ptr<ui::TableView> tableView();
    std::shared_ptr<ui::SearchBar> searchBar();
    std::shared_ptr<ui::Button> loginAsUserButton();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    // The table holds both weakly; the screen keeps them.
    std::shared_ptr<ui::TableViewDataSource> tableSource_;
    std::shared_ptr<ui::TableViewDelegate> tableDelegate_;
    fnd::Array filteredData_;
    int buttonMode_ = kButtonModeMe;
    std::weak_ptr<ui::TableView> tableView_;
    std::weak_ptr<ui::SearchBar> searchBar_;
    std::weak_ptr<ui::Button> loginAsUserButton_;
    TQKInfoPopoverPresenter infoPopover_;
};

}  // namespace tq
