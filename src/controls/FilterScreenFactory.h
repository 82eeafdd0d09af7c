#pragma once
// How the pickers reach the filter screens, which are built above them: the
// filter screens register a banner maker and a popover screen maker at
// start-up. Without a banner maker the plain TQKFilterView serves; without
// a screen maker there is no filter screen to open (none is answered).
#include <functional>
#include <memory>
#include <string>

#include "controls/TQKFilterDelegate.h"
#include "controls/TQKFilterView.h"
#include "foundation/Value.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQMQueryFilter;

class FilterScreenFactory {
  public:
    using BannerMaker = std::function<std::shared_ptr<TQKFilterView>(const fnd::Rect& frame)>;
    // (screen configuration with its "filterGroups", identifier, delegate,
    // the filter to load into it or none) -> the popover filter screen.
    using ScreenMaker = std::function<std::shared_ptr<ui::ViewController>(
        const fnd::Dictionary& cellDef, const std::string& identifier, std::weak_ptr<TQKFilterDelegate> delegate,
        const std::shared_ptr<TQMQueryFilter>& queryFilter)>;

    static void setBannerMaker(BannerMaker maker);
    static void setScreenMaker(ScreenMaker maker);

    static std::shared_ptr<TQKFilterView> makeBanner(const fnd::Rect& frame);
    // None when no filter screen is registered.
    static std::shared_ptr<ui::ViewController> makeFilterScreen(const fnd::Dictionary& cellDef,
                                                                const std::string& identifier,
                                                                std::weak_ptr<TQKFilterDelegate> delegate,
                                                                const std::shared_ptr<TQMQueryFilter>& queryFilter);
};

}  // namespace tq
