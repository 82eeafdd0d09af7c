#include "tqkit/TQKit.h"

#include <memory>

#include "controls/ControlsPickerScreens.h"
#include "datamodel/TQCItemProperty.h"
#include "deviceservices/TQKRemoteImageCache.h"
#include "deviceservices/TQLMediaCache.h"
#include "discussions/TQKDiscussions.h"
#include "filters/TQKFilterScreens.h"
#include "grid/TQKDataGridCollectionViewCell.h"
#include "grid/TQKDictionaryParsing.h"
#include "grid/TQMDataGridStyle.h"
#include "login/TQKLoginScreens.h"
#include "navigation/TQKInfoPopoverSource.h"
#include "results/StoreMakers.h"
#include "results/TQMFunctionRunner.h"
#include "statements/TQMFunction.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/model/TQMEdge.h"
#include "tqkit/ControlsWebScreens.h"
#include "tqkit/DeviceDefaultCalendarScreens.h"
#include "tqkit/DiscussionDeviceServices.h"
#include "tqkit/FormsDeviceServices.h"
#include "tqkit/TQKInfoPopoverProvider.h"
#include "zelmore/TQMLoggingAPI.h"

namespace tq {

void TQKit::install() {
    // Data: the item classes no store opening registers, the statement
    // language where items and filters evaluate statements, the log items.
    TQMFunction::registerClasses();
    TQMEdge::registerClasses();
    TQCItemProperty::registerClasses();
    TQMStatementEvaluator::installHooks();
    TQMLoggingAPI::registerClasses();
    // Results: the store's result makers (and its online lookups), every
    // function kind a grid, list or report reads through.
    results::registerStoreMakers();
    results::registerFunctionRunner();

    // Screens, each library's own hook: the hamburger menu's pickers, the
    // grid's style class, cell interface and definition chooser (and the
    // forms' grid-header seam), the filter screens, the login flow, the
    // discussions with the shell's unread badge.
    ControlsPickerScreens::install();
    TQMDataGridStyle::registerClasses();
    TQKDataGridCollectionViewCell::registerClasses();
    TQKDictionaryParsing::install();
    TQKFilterScreens::install();
    TQKLoginScreens::install();
    TQKDiscussions::install();

    // Seams between neighbours that do not link each other.
    ControlsWebScreens::install();
    TQKInfoPopoverSource::setShared(std::make_shared<TQKInfoPopoverProvider>());
    TQKDefaultCalendarScreens::setShared(std::make_shared<DeviceDefaultCalendarScreens>());
    FormsDeviceServices::install();
    DiscussionDeviceServices::install();

    // A reset removes the device caches of the store's data with the store,
    // the one at launch included, before any cache is made.
    TQLMediaCache::installStoreDroppedHook();
    TQKRemoteImageCache::installStoreDroppedHook();
}

}  // namespace tq
