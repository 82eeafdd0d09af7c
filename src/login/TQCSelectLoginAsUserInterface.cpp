// The login-as picker's interface and its row cell, built in code. Frames on a
// 320 x 480 root that stretches with the window (numbers in points):
//   search bar          (0, 20, 320, 44)
//   table               (0, 64, 320, 316), rows 88 high, no separators
//   login button        (20, 388, 280, 40)
//   toolbar             (0, 436, 320, 44), one item wrapping the info button
//                       (0, 0, 44, 44)
// Row cell "TQCLoginAsUserTableViewCell" (320 x 88): avatar (12, 8, 72, 72),
// name label (96, 16, 212, 28), user-id label (96, 48, 212, 24).
#include "foundation/Bundle.h"
#include "login/LoginInfoToolbar.h"
#include "login/TQCLoginAsUserTableViewCell.h"
#include "login/TQCSelectLoginAsUserViewController.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

// Registers two interfaces, each behind its own check. The cell comes first because the return for
// an already registered screen would otherwise skip it.
void TQCSelectLoginAsUserViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (!registry.contains(bundle, TQCLoginAsUserTableViewCell::kInterfaceName))
        registry.add(bundle, TQCLoginAsUserTableViewCell::kInterfaceName, [](ui::Responder*) -> std::shared_ptr<ui::View> {
            auto cell = std::make_shared<TQCLoginAsUserTableViewCell>();
            // The parts fill the row exactly: 8 + 72 + 8 = 88 in height, and 96 + 212 = 308 in
            // width, which leaves 12 points on the right as on the left of the avatar.
            cell->setFrame({0, 0, 320, 88});
            auto avatar = std::make_shared<ui::ImageView>(fnd::Rect{12, 8, 72, 72});
            auto name = std::make_shared<ui::Label>(fnd::Rect{96, 16, 212, 28});
            auto email = std::make_shared<ui::Label>(fnd::Rect{96, 48, 212, 24});
            cell->contentView().addSubview(avatar);
            cell->contentView().addSubview(name);
            cell->contentView().addSubview(email);
            // The label called email is the one that shows the user id.
            cell->setOutlets(name, email, avatar);
            return cell;
        });
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->setBackgroundColor(gfx::Color::white(0.15));

        Outlets o;
        o.searchBar = std::make_shared<ui::SearchBar>(fnd::Rect{0, 20, 320, 44});
        o.searchBar->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(o.searchBar);
        o.tableView = std::make_shared<ui::TableView>(fnd::Rect{0, 64, 320, 316});
        // The table takes up the extra height and the button below keeps its distance from the
        // bottom. On a root 568 high, 88 more than here, the table grows from 316 to 404 and ends
        // at 468, and the button moves from 388 to 476, still 8 points below it.
        o.tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(o.tableView);
        o.loginAsUserButton = std::make_shared<ui::Button>();
        o.loginAsUserButton->setFrame({20, 388, 280, 40});
        o.loginAsUserButton->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        root->addSubview(o.loginAsUserButton);

        // Puts the toolbar into the root and returns its parts, which travel to the screen with
        // the other outlets.
        o.infoToolbar = LoginInfoToolbar::addTo(*root);

        // Comes last, since connecting attaches the button's handler and so needs the finished
        // controls.
        if (auto* screen = dynamic_cast<TQCSelectLoginAsUserViewController*>(owner)) screen->connectOutlets(o);
        return root;
    });
}

}  // namespace tq
