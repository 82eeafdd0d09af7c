#pragma once
// The menu of the shell's left drawer: one row per application definition
// (choosing one opens its gadget), a "Views:" row naming the function map of
// the screen on top and offering its others through the item picker, card,
// grid and map perspective buttons enabled for what that screen supports, a
// context button listing the context entries in a popover, and an info
// button. Everything about the screen on top is asked afresh, each time,
// through TQCHamburgerMenuDelegate; the menu keeps only its definitions.
// A definition that cannot be read (no text "label" or "gadgetId", no
// Boolean "hideInNavBar") gets a blank row that does nothing, never the text
// of the definition a reused cell showed before; the "Views:" subtitle is
// blank likewise when the map's label yields no text. Only the rows in
// view have cells, so the menu's work does not grow with the definitions.
//
// Interface "TQKHamburgerMenuViewController" (framework bundle), 341×704:
// perspective bar (0, 0, 341, 44) holding card, grid and map buttons
// (4/62/120, 4, 56, 36); context (197, 4, 52, 36), info and
// connection-quality (253/297, 4, 40, 36) buttons on the right of the bar;
// the table below (0, 44, 341, 660), flexible width and height, as is the
// root, which takes the size of the drawer it is shown in.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "foundation/Value.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class Button;
class TableView;
class TableViewCell;
class View;
}  // namespace ui

namespace tq {

class TQCButton;
class TQCHamburgerMenuDelegate;
class TQMItem;

class TQKHamburgerMenuViewController : public ui::ViewController {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;
    using AppDefs = std::vector<ItemPtr>;
    static constexpr const char* kInterfaceName = "TQKHamburgerMenuViewController";
    static constexpr const char* kDefaultCell = "default";
    static constexpr const char* kViewCell = "view";

    static std::string cardPerspective() { return "CardPerspective"; }
    static std::string gridPerspective() { return "GridPerspective"; }
    static std::string mapPerspective() { return "MapPerspective"; }

    explicit TQKHamburgerMenuViewController(AppDefs appDefs);
    ~TQKHamburgerMenuViewController() override;

    // --- outlets
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(const std::shared_ptr<ui::TableView>& v) { tableView_ = v; }
    std::shared_ptr<TQCButton> connectionQualityButton() const { return connectionQualityButton_.lock(); }
    void setConnectionQualityButton(const std::shared_ptr<TQCButton>& b) { connectionQualityButton_ = b; }
    std::shared_ptr<ui::View> perspectiveView() const { return perspectiveView_.lock(); }
    void setPerspectiveView(const std::shared_ptr<ui::View>& v) { perspectiveView_ = v; }
    std::shared_ptr<ui::Button> cardViewButton() const { return cardViewButton_.lock(); }
    void setCardViewButton(const std::shared_ptr<ui::Button>& b) { cardViewButton_ = b; }
    std::shared_ptr<ui::Button> gridViewButton() const { return gridViewButton_.lock(); }
    void setGridViewButton(const std::shared_ptr<ui::Button>& b) { gridViewButton_ = b; }
    std::shared_ptr<ui::Button> mapViewButton() const { return mapViewButton_.lock(); }
    void setMapViewButton(const std::shared_ptr<ui::Button>& b) { mapViewButton_ = b; }
    std::shared_ptr<ui::Button> infoButton() const { return infoButton_.lock(); }
    void setInfoButton(const std::shared_ptr<ui::Button>& b) { infoButton_ = b; }
    std::shared_ptr<ui::Button> contextButton() const { return contextButton_.lock(); }
    void setContextButton(const std::shared_ptr<ui::Button>& b) { contextButton_ = b; }

    const AppDefs& appDefs() const { return appDefs_; }
    void setAppDefs(AppDefs appDefs) { appDefs_ = std::move(appDefs); }
    // The top screen of the main stack when it adopts the delegate protocol.
    TQCHamburgerMenuDelegate* menuDelegate() const;

    void viewDidLoad() override;
    void updateDelegateState();
    void cardViewButtonPressed(ui::Button& sender);
    void gridViewButtonPressed(ui::Button& sender);
    void mapViewButtonPressed(ui::Button& sender);
    void infoButtonPressed(ui::Button& sender);
    void contextButtonPressed(ui::Button& sender);

    static void registerInterface();

  private:
    class MenuSource;
    class MenuActions;
    struct AppDefValues {
        ItemPtr appDef;
        std::string label;
        std::string gadgetId;
        bool hideInNavBar = false;
    };
    // The one reader of a definition for rows and choices alike.
    void appDefForIndex(std::size_t index, const std::function<void(const AppDefValues&)>& consumer) const;
    int numberOfRows(int section) const;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path);
    void didSelectRow(const fnd::IndexPath& path);
    void chooseFunctionMap();
    void changePerspective(const std::string& perspective, bool closeRightDrawer);

    std::weak_ptr<ui::TableView> tableView_;
    std::weak_ptr<TQCButton> connectionQualityButton_;
    std::weak_ptr<ui::View> perspectiveView_;
    std::weak_ptr<ui::Button> cardViewButton_, gridViewButton_, mapViewButton_, infoButton_, contextButton_;
    AppDefs appDefs_;
    std::shared_ptr<MenuSource> source_;
    std::shared_ptr<MenuActions> actions_;
};

}  // namespace tq
