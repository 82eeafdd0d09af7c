/*
 * Builds the concrete screens of the login flow behind the abstract LoginScreens factory, a new
 * instance on each call. Code using the seam sees only the base types, and install() has to run
 * before the shared factory can hand out these screens.
 */
#include "login/TQKLoginScreens.h"

#include "login/TQCLoginCommunitySelectionViewController.h"
#include "login/TQCLoginSyncViewController.h"
#include "login/TQCSelectLoginAsUserViewController.h"
#include "login/TQKSimpleLoginViewController.h"

namespace tq {

std::shared_ptr<LoginScreens::Login> TQKLoginScreens::makeLogin() {
    return std::make_shared<TQKSimpleLoginViewController>();
}

std::shared_ptr<LoginScreens::Progress> TQKLoginScreens::makeProgress() {
    return std::make_shared<TQCLoginSyncViewController>();
}

std::shared_ptr<LoginScreens::CommunityPicker> TQKLoginScreens::makeCommunityPicker() {
    return std::make_shared<TQCLoginCommunitySelectionViewController>();
}

std::shared_ptr<LoginScreens::LoginAsPicker> TQKLoginScreens::makeLoginAsPicker() {
    return std::make_shared<TQCSelectLoginAsUserViewController>();
}

void TQKLoginScreens::install() {
    LoginScreens::setShared(std::make_shared<TQKLoginScreens>());
}

}  // namespace tq
