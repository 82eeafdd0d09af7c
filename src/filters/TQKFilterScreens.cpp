/*
 * Hands creation functions for filter views to hooks held by lower-level code, which can then ask
 * for a banner, a popover screen or a drawer screen without including their classes. The first two
 * go to FilterScreenFactory as lambdas, the third to TQKSearchFilterScreens as a shared maker
 * object. Nothing is built at installation; a view comes into being when its maker is called.
 */
#include "filters/TQKFilterScreens.h"

#include <memory>

#include "controls/FilterScreenFactory.h"
#include "filters/TQKFilterBannerView.h"
#include "filters/TQKFilterViewController.h"
#include "filters/TQKSearchFilterViewController.h"
#include "navigation/TQKSearchFilterScreens.h"

namespace tq {

namespace {

// The navigation shell's maker of its right drawer's search screen.
class FilterScreensDrawerMaker : public TQKSearchFilterScreens {
  public:
    std::shared_ptr<ui::ViewController> makeSearchFilterScreen(const fnd::Dictionary& cellDef,
                                                               const std::string& identifier) override {
        return std::make_shared<TQKSearchFilterViewController>(cellDef, identifier);
    }
};

}  // namespace

void TQKFilterScreens::install() {
    FilterScreenFactory::setBannerMaker(
        [](const fnd::Rect& frame) -> std::shared_ptr<TQKFilterView> {
            return std::make_shared<TQKFilterBannerView>(frame);
        });
    FilterScreenFactory::setScreenMaker([](const fnd::Dictionary& cellDef, const std::string& identifier,
                                           std::weak_ptr<TQKFilterDelegate> delegate,
                                           const std::shared_ptr<TQMQueryFilter>& queryFilter)
                                            -> std::shared_ptr<ui::ViewController> {
        auto screen = std::make_shared<TQKFilterViewController>(cellDef, identifier);
        screen->setDelegate(std::move(delegate));
        // Null means there are no earlier criteria to show, so the screen is returned as
        // constructed.
        if (queryFilter) screen->setupFromQueryFilter(queryFilter);
        return screen;
    });
    TQKSearchFilterScreens::setShared(std::make_shared<FilterScreensDrawerMaker>());
}

}  // namespace tq
