// The login form's interface, built in code. Frames on a 320 x 480 root that
// stretches with the window (numbers in points):
//   background image     fills the root
//   card                 (20, 72, 280, 336), keeps its size and stays centred
//                        in whatever the root stretches to; it holds
//   logo panel           (40, 0, 200, 120), logo inside at (10, 10, 180, 100),
//                        scaled to fit
//   sign-in panel        (0, 140, 280, 196): status (10, 8, 260, 24),
//                        user name (10, 40, 260, 36), password (10, 84, 260, 36),
//                        password-manager button (10, 128, 40, 44),
//                        Sign In (60, 128, 210, 44, border width 1)
//   toolbar panel        (0, 436, 320, 44) behind the toolbar of the same frame,
//                        whose one item wraps the info button (0, 0, 44, 44)
#include "foundation/Bundle.h"
#include "login/LoginInfoToolbar.h"
#include "login/TQKSimpleLoginViewController.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"

namespace tq {

namespace {

std::shared_ptr<ui::TextField> loginInterfaceField(const fnd::Rect& frame, const char* placeholder,
                                                   ui::ReturnKeyType returnKey) {
    auto field = std::make_shared<ui::TextField>(frame);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setPlaceholder(placeholder);
    field->setAutocorrectionType(ui::AutocorrectionType::No);
    field->setReturnKeyType(returnKey);
    return field;
}

}  // namespace

void TQKSimpleLoginViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        const unsigned stretch = ui::FlexibleWidth | ui::FlexibleHeight;
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        root->setBackgroundColor(gfx::Color::white(0));
        root->setAutoresizingMask(stretch);

        Outlets o;
        o.backgroundImage = std::make_shared<ui::ImageView>(fnd::Rect{0, 0, 320, 480});
        o.backgroundImage->setAutoresizingMask(stretch);
        root->addSubview(o.backgroundImage);

        // Equal margins on all four sides: stretching the root keeps the card
        // in the middle of the screen.
        auto card = std::make_shared<ui::View>(fnd::Rect{20, 72, 280, 336});
        card->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                  ui::FlexibleBottomMargin);
        root->addSubview(card);

        o.logoBackgroundView = std::make_shared<ui::View>(fnd::Rect{40, 0, 200, 120});
        o.applicationLogo = std::make_shared<ui::ImageView>(fnd::Rect{10, 10, 180, 100});
        o.applicationLogo->setContentMode(ui::ContentMode::ScaleAspectFit);  // a logo keeps its shape
        o.logoBackgroundView->addSubview(o.applicationLogo);
        card->addSubview(o.logoBackgroundView);

        o.signInAreaView = std::make_shared<ui::View>(fnd::Rect{0, 140, 280, 196});
        o.statusLabel = std::make_shared<ui::Label>(fnd::Rect{10, 8, 260, 24});
        o.statusLabel->setTextColor(gfx::Color::white(1));
        o.emailField = loginInterfaceField({10, 40, 260, 36}, "User name", ui::ReturnKeyType::Next);
        o.passwordField = loginInterfaceField({10, 84, 260, 36}, "Password", ui::ReturnKeyType::Go);
        o.passwordManagerButton = std::make_shared<ui::Button>();
        o.passwordManagerButton->setFrame({10, 128, 40, 44});
        o.passwordManagerButton->setAccessibilityLabel("Password Manager");
        o.loginButton = std::make_shared<ui::Button>();
        o.loginButton->setFrame({60, 128, 210, 44});
        o.loginButton->layer().setBorderWidth(1);
        o.loginButton->layer().setCornerRadius(5);
        for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
                 o.statusLabel, o.emailField, o.passwordField, o.passwordManagerButton, o.loginButton})
            o.signInAreaView->addSubview(view);
        card->addSubview(o.signInAreaView);

        o.toolbarBackgroundView = std::make_shared<ui::View>(fnd::Rect{0, 436, 320, 44});
        o.toolbarBackgroundView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        root->addSubview(o.toolbarBackgroundView);
        const LoginInfoToolbar bar = LoginInfoToolbar::addTo(*root);
        o.toolBar = bar.toolBar;
        o.infoButton = bar.infoButton;
        o.infoBarButtonItem = bar.infoBarButtonItem;

        if (auto* screen = dynamic_cast<TQKSimpleLoginViewController*>(owner)) screen->connectOutlets(o);
        return root;
    });
}

}  // namespace tq
