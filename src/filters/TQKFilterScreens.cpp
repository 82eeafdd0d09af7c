#include "filters/TQKFilterScreens.h"

#include <memory>

#include "controls/FilterScreenFactory.h"
#include "filters/TQKFilterBannerView.h"

namespace tq {

void TQKFilterScreens::install() {
    FilterScreenFactory::setBannerMaker(
        [](const fnd::Rect& frame) -> std::shared_ptr<TQKFilterView> {
            return std::make_shared<TQKFilterBannerView>(frame);
        });
}

}  // namespace tq
