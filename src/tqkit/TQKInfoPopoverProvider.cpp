/*
 * Forwards the disabled-item options unchanged to the login screens' own factory, keeping no state
 * between calls.
 */
#include "tqkit/TQKInfoPopoverProvider.h"

#include "login/TQKInfoDelegateDatasource.h"

namespace tq {

std::shared_ptr<ui::ViewController> TQKInfoPopoverProvider::makeInfoViewController(
    unsigned disabledPopoverItemOptions) {
    return TQKInfoDelegateDatasource::makeInfoViewController(disabledPopoverItemOptions);
}

}  // namespace tq
