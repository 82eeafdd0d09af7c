// The community picker's interface and its row cell, built in code. Frames on
// a 320 x 480 root that stretches with the window (numbers in points):
//   header view (table header) (0, 0, 320, 88): greeting (16, 12, 288, 28),
//                              instruction (16, 48, 288, 28)
//   table                      (0, 20, 320, 360), rows 60 high
//   Clear Selection (10, 388, 96, 40), Refresh (112, 388, 96, 40),
//   Continue (214, 388, 96, 40)
//   toolbar                    (0, 436, 320, 44), one item wrapping the info
//                              button (0, 0, 44, 44)
// Row cell "TQCLoginCustomCommunityCell" (320 x 60): text label tag 100
// (16, 8, 240, 44), hidden label tag 101 (16, 36, 240, 20), hidden view
// tag 102 (0, 59, 320, 1), check button tag 120 (268, 8, 44, 44).
#include "foundation/Bundle.h"
#include "login/LoginInfoToolbar.h"
#include "login/TQCLoginCommunitySelectionViewController.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/TableViewCell.h"
#include "ui/View.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "uikit/TQCAnchoredLabel.h"

namespace tq {

namespace {

// Pins the button to the foot: with only the top margin flexible, a taller window moves it down
// and leaves its size alone. The callers' x values 10, 112 and 214 with a width of 96 leave gaps
// of 6 and end at 310, so the margin is 10 on both sides of the 320 root.
std::shared_ptr<ui::Button> communityInterfaceButton(const fnd::Rect& frame) {
    auto button = std::make_shared<ui::Button>();
    button->setFrame(frame);
    button->setAutoresizingMask(ui::FlexibleTopMargin);
    button->layer().setBorderWidth(1);
    button->layer().setCornerRadius(5);
    return button;
}

}  // namespace

// Each of the two interfaces has its own check, so a repeated call, one per constructed screen,
// adds neither twice. The cell comes first because the second check returns early.
void TQCLoginCommunitySelectionViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (!registry.contains(bundle, kCellInterfaceName))
        registry.add(bundle, kCellInterfaceName, [](ui::Responder*) -> std::shared_ptr<ui::View> {
            auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
            cell->setFrame({0, 0, 320, 60});
            auto text = std::make_shared<ui::Label>(fnd::Rect{16, 8, 240, 44});
            // The tags are the link to existingCommunityCellForRow, which finds these views by tag
            // and casts them to the type it expects. With a changed tag or type that part of the
            // row is silently left unfilled.
            text->setTag(kTextTag);
            auto name = std::make_shared<ui::Label>(fnd::Rect{16, 36, 240, 20});
            name->setTag(kNameTag);
            auto marker = std::make_shared<ui::View>(fnd::Rect{0, 59, 320, 1});
            marker->setTag(kMarkerTag);
            auto check = std::make_shared<ui::Button>();
            check->setFrame({268, 8, 44, 44});
            check->setTitle("\u2713");
            check->setAccessibilityLabel("Selected");
            check->setTag(kCheckTag);
            // The list type is spelled out because the four pointers have different types, from
            // which a plain braced list could not be deduced.
            for (const std::shared_ptr<ui::View>& view :
                 std::initializer_list<std::shared_ptr<ui::View>>{text, name, marker, check})
                cell->contentView().addSubview(view);
            return cell;
        });
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->setBackgroundColor(gfx::Color::white(0.15));

        Outlets o;
        // Not added to the root: viewDidLoad makes it the table's header. Until then no view holds
        // it, which is why the screen keeps this outlet strongly.
        o.headerView = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 88});
        o.nameLabel = std::make_shared<TQCAnchoredLabel>(fnd::Rect{16, 12, 288, 28});
        o.communityStaticLabel = std::make_shared<TQCAnchoredLabel>(fnd::Rect{16, 48, 288, 28});
        o.headerView->addSubview(o.nameLabel);
        o.headerView->addSubview(o.communityStaticLabel);

        // Ends at 20 + 360 = 380, 8 above the buttons at 388.
        o.tableView = std::make_shared<ui::TableView>(fnd::Rect{0, 20, 320, 360});
        o.tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(o.tableView);

        o.clearButton = communityInterfaceButton({10, 388, 96, 40});
        o.refreshButton = communityInterfaceButton({112, 388, 96, 40});
        o.continueButton = communityInterfaceButton({214, 388, 96, 40});
        for (const auto& button : {o.clearButton, o.refreshButton, o.continueButton}) root->addSubview(button);

        o.infoToolbar = LoginInfoToolbar::addTo(*root);

        // Comes last, when all outlets are filled, because connectOutlets copies them. An owner of
        // another type, or none, still gets the view tree, but its three buttons have no handlers.
        if (auto* screen = dynamic_cast<TQCLoginCommunitySelectionViewController*>(owner)) screen->connectOutlets(o);
        return root;
    });
}

}  // namespace tq
