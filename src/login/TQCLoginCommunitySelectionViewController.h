#pragma once
// The community picker the application delegate shows after a login when the
// user has several communities and none chosen. It greets the user, lists the
// "Community" items of the local store by "name", and hands the chosen one's
// name to TZCSyncController::communitySelected; the sync client then moves
// the window on.
//
// Its interface "TQCLoginCommunitySelectionViewController" and the row cell
// "TQCLoginCustomCommunityCell" (reuse identifier "CommunityCell"; tags 100
// text, 101 hidden label, 102 hidden view, 120 check button) are built in code
// in the framework bundle (frames in TQCLoginCommunitySelectionInterface.cpp).
// Main thread only.
#include <memory>
#include <optional>

#include "foundation/IndexPath.h"
#include "foundation/Value.h"
#include "login/LoginInfoToolbarOutlets.h"
#include "login/TQKInfoPopoverPresenter.h"
#include "shell/LoginScreens.h"
#include "ui/TableView.h"

namespace ui {
class BarButtonItem;
class Button;
class Toolbar;
class View;
}  // namespace ui

namespace tq {

class TQCAnchoredLabel;

class TQCLoginCommunitySelectionViewController : public LoginScreens::CommunityPicker,
      public LoginInfoToolbarOutlets<TQCLoginCommunitySelectionViewController> {
  public:
    static constexpr const char* kInterfaceName = "TQCLoginCommunitySelectionViewController";
    static constexpr const char* kCellInterfaceName = "TQCLoginCustomCommunityCell";
    static constexpr const char* kCellIdentifier = "CommunityCell";
    enum CellTag { kTextTag = 100, kNameTag = 101, kMarkerTag = 102, kCheckTag = 120 };

    struct Outlets {
        std::shared_ptr<TQCAnchoredLabel> nameLabel;
        std::shared_ptr<TQCAnchoredLabel> communityStaticLabel;
        std::shared_ptr<ui::TableView> tableView;
        std::shared_ptr<ui::View> headerView;
        std::shared_ptr<ui::Button> clearButton, refreshButton, continueButton;
        LoginInfoToolbar infoToolbar;
    };

    TQCLoginCommunitySelectionViewController();
    static void registerInterface();
    void connectOutlets(const Outlets& outlets);

    // Reads every "Community" item of the store, sorted by "name", leaving out
    // those whose name is missing, empty or no text (an object or a list):
    // choosing one would hand on an empty name. A description that is no text
    // shows as empty.
    void getAvailableCommunityNames();

    // ---- Actions
    // Toggles the row's choice; enables Continue (for good).
    void cellButtonPressed(ui::Button* button, const ui::IndexPath& path);
    // Hands the chosen community to the sync client under a loading overlay;
    // without a choice, alerts.
    void continueButtonPressed();
    void clearButtonPressed();
    // Disables itself: the list is read again each time the screen shows.
    void refreshButtonPressed();
    // Opens or closes the information popover, on every device from the info
    // bar item; every entry is offered here (the host's mask is not applied).
    void infoButtonPressed();
    const std::shared_ptr<TQCInfoViewController>& infoViewController() const {
        return infoPopover_.infoViewController();
    }

    // ---- Table (the screen answers through its data source and delegate):
    // one section with an empty title, one row 60 high per community.
    static constexpr double kRowHeight = 60;
    int numberOfRows(ui::TableView& table, int section);
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& path);
    void didSelectRow(ui::TableView& table, const ui::IndexPath& path);
    // Fills a row: "description (name)", the check mark on the chosen row only.
    std::shared_ptr<ui::TableViewCell> existingCommunityCellForRow(ui::TableView& table, const ui::IndexPath& path);

    // ---- State and outlets
    const fnd::Array& communities() const { return communities_; }
    const std::optional<ui::IndexPath>& selectedPath() const { return selectedPath_; }
    std::shared_ptr<TQCAnchoredLabel> nameLabel();
    std::shared_ptr<TQCAnchoredLabel> communityStaticLabel();
    std::shared_ptr<ui::TableView> tableView();
    std::shared_ptr<ui::View> headerView();
    std::shared_ptr<ui::Button> clearButton();
    std::shared_ptr<ui::Button> refreshButton();
    std::shared_ptr<ui::Button> continueButton();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    void updateGreeting();

    // The table holds both weakly; the screen keeps them.
    std::shared_ptr<ui::TableViewDataSource> tableSource_;
    std::shared_ptr<ui::TableViewDelegate> tableDelegate_;

    fnd::Array communities_;
    std::optional<ui::IndexPath> selectedPath_;
    std::weak_ptr<TQCAnchoredLabel> nameLabel_, communityStaticLabel_;
    std::weak_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> headerView_;
    std::weak_ptr<ui::Button> clearButton_, refreshButton_, continueButton_;
    TQKInfoPopoverPresenter infoPopover_;
    // Continue was pressed; the screen waits for the sync client.
    bool handedOver_ = false;
};

}  // namespace tq
