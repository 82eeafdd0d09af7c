#include "login/TQKLoginScreens.h"

#include "login/TQKInfoPopoverProvider.h"
#include "login/TQKSimpleLoginViewController.h"

namespace tq {

std::shared_ptr<LoginScreens::Login> TQKLoginScreens::makeLogin() {
    return std::make_shared<TQKSimpleLoginViewController>();
}

void TQKLoginScreens::install() {
    LoginScreens::setShared(std::make_shared<TQKLoginScreens>());
    TQKInfoPopoverSource::setShared(std::make_shared<TQKInfoPopoverProvider>());
}

}  // namespace tq
