#pragma once
// What a screen on the shell's main stack tells the shell about itself, and
// how it receives the shell's actions. A screen adopts any subset; the shell
// finds the adopter with a dynamic_cast on the top screen, or on the child a
// container names (one level only). Optional methods report whether they are
// implemented, so the shell can tell "not asked" from a default answer.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "navigation/TQKDrawerMode.h"

namespace ui {
class Button;
class ViewController;
}  // namespace ui

namespace tq {

class TQKNavigationViewController;
class TQKSearchFilterScreen;
class TQMItem;
class TQMQueryFilter;

class TQCNavigationCreateDelegate {
  public:
    virtual ~TQCNavigationCreateDelegate() = default;
    virtual bool createSupported() = 0;
    virtual void createButtonPressed(TQKNavigationViewController& shell, ui::Button& sender) = 0;
};

// The search configuration: "itemType" (names the "cellDef"),
// "contentIdentifier" (the filter screen's identifier), optional
// "performOnlineQueries" (Boolean), "queryFilter" (a TQMQueryFilter) and
// "identifier" (whose stored search text the shell clears). None: no search.
class TQCNavigationSearchDelegate {
  public:
    virtual ~TQCNavigationSearchDelegate() = default;
    virtual std::optional<fnd::Dictionary> searchSupportedForConfig() = 0;
    virtual void didSubmitSearch(TQKNavigationViewController& shell, TQKSearchFilterScreen& filterViewController,
                                 const std::optional<std::string>& searchText,
                                 const std::shared_ptr<TQMItem>& searchItem,
                                 const std::shared_ptr<TQMQueryFilter>& queryFilter) = 0;
};

class TQCNavigationScanDelegate {
  public:
    virtual ~TQCNavigationScanDelegate() = default;
    virtual bool scanSupported() = 0;
    virtual void scanButtonPressed(TQKNavigationViewController& shell, ui::Button& sender) = 0;
};

class TQCNavigationExportDelegate {
  public:
    virtual ~TQCNavigationExportDelegate() = default;
    virtual bool exportSupported() = 0;
    virtual void exportButtonPressed(TQKNavigationViewController& shell, ui::Button& sender) = 0;
};

// A screen that wraps the one that answers the shell.
class NavigationViewControllerContainer {
  public:
    virtual ~NavigationViewControllerContainer() = default;
    virtual std::shared_ptr<ui::ViewController> childViewController(TQKNavigationViewController& shell) = 0;
};

class TQKDetailForm {
  public:
    virtual ~TQKDetailForm() = default;
    virtual std::shared_ptr<TQMItem> currentFunctionItem() = 0;
};

class TQCNavigationDetailFormDelegate {
  public:
    virtual ~TQCNavigationDetailFormDelegate() = default;
    virtual std::shared_ptr<TQKDetailForm> currentDetailForm() = 0;
};

// Every method optional: implements() names the ones the screen has.
class TQCNavigationEventDelegate {
  public:
    enum Optional : unsigned { BackEvent = 1, WillOpenRightDrawer = 2, DidOpenRightDrawer = 4 };
    virtual ~TQCNavigationEventDelegate() = default;
    virtual unsigned implements() const = 0;
    virtual void backEvent() {}
    virtual void willOpenRightDrawer(ui::ViewController& controller, bool animated, TQKDrawerMode mode,
                                     double width) {
        (void)controller, (void)animated, (void)mode, (void)width;
    }
    virtual void didOpenRightDrawer(ui::ViewController& controller, bool animated, TQKDrawerMode mode,
                                    double width) {
        (void)controller, (void)animated, (void)mode, (void)width;
    }
};

}  // namespace tq
