/*
 * Keeps two replaceable maker functions behind one mutex and calls them on request to build a
 * filter banner or a filter screen. Setting a maker replaces the earlier one, and setting an empty
 * one brings back the behaviour without a maker.
 */
#include "controls/FilterScreenFactory.h"

#include <mutex>

namespace tq {

namespace {

struct FilterScreenMakers {
    std::mutex mutex;
    FilterScreenFactory::BannerMaker banner;
    FilterScreenFactory::ScreenMaker screen;
};

FilterScreenMakers& filterScreenMakers() {
    // Allocated once and not deleted, so the makers stay usable while other static objects are
    // destroyed at exit.
    static auto* makers = new FilterScreenMakers();
    return *makers;
}

}  // namespace

void FilterScreenFactory::setBannerMaker(BannerMaker maker) {
    auto& makers = filterScreenMakers();
    std::lock_guard lock(makers.mutex);
    makers.banner = std::move(maker);
}

void FilterScreenFactory::setScreenMaker(ScreenMaker maker) {
    auto& makers = filterScreenMakers();
    std::lock_guard lock(makers.mutex);
    makers.screen = std::move(maker);
}

std::shared_ptr<TQKFilterView> FilterScreenFactory::makeBanner(const fnd::Rect& frame) {
    BannerMaker maker;
    {
        auto& makers = filterScreenMakers();
        std::lock_guard lock(makers.mutex);
        // Copied so that the maker runs after the lock is released; one that calls back into this
        // factory would otherwise block on the mutex.
        maker = makers.banner;
    }
    if (maker) {
        // A maker that answers null also leads to the plain view below.
        if (auto banner = maker(frame)) return banner;
    }
    return std::make_shared<TQKFilterView>(frame);
}

std::shared_ptr<ui::ViewController> FilterScreenFactory::makeFilterScreen(
    const fnd::Dictionary& cellDef, const std::string& identifier, std::weak_ptr<TQKFilterDelegate> delegate,
    const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    ScreenMaker maker;
    {
        auto& makers = filterScreenMakers();
        std::lock_guard lock(makers.mutex);
        maker = makers.screen;
    }
    if (!maker) return nullptr;
    return maker(cellDef, identifier, std::move(delegate), queryFilter);
}

}  // namespace tq
