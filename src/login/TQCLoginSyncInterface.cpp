// The first-sync screen's interface, built in code. Frames on a 320 x 480 root
// that stretches with the window (numbers in points):
//   scroll view (slideshow)  fills the root, paging, no indicators
//   page control             (0, 300, 320, 20)
//   status panel             (20, 326, 280, 96), centred across the root, keeps
//                            its distance from the foot: status label (10, 8, 260, 44),
//                            spinner (130, 56, 20, 20), progress bar (10, 66, 260, 4)
//   toolbar                  (0, 436, 320, 44), one item wrapping the info
//                            button (0, 0, 44, 44)
#include "foundation/Bundle.h"
#include "login/LoginInfoToolbar.h"
#include "login/TQCLoginSyncViewController.h"
#include "store/TQMDataManager.h"
#include "ui/ActivityIndicator.h"
#include "ui/Button.h"
#include "ui/PageControl.h"
#include "ui/ProgressView.h"
#include "ui/View.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "uikit/TQCAnchoredLabel.h"

namespace tq {

void TQCLoginSyncViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->setBackgroundColor(gfx::Color::white(0));

        Outlets o;
        o.scrollView = std::make_shared<ui::ScrollView>(fnd::Rect{0, 0, 320, 480});
        o.scrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(o.scrollView);
        o.pageControl = std::make_shared<ui::PageControl>(fnd::Rect{0, 300, 320, 20});
        o.pageControl->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        root->addSubview(o.pageControl);

        o.statusBackgroundView = std::make_shared<ui::View>(fnd::Rect{20, 326, 280, 96});
        o.statusBackgroundView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                                    ui::FlexibleTopMargin);
        o.syncStatusLabel = std::make_shared<TQCAnchoredLabel>(fnd::Rect{10, 8, 260, 44});
        o.syncStatusLabel->setTextColor(gfx::Color::white(1));
        o.progressSpinner = std::make_shared<ui::ActivityIndicator>();
        o.progressSpinner->setFrame({130, 56, 20, 20});
        o.progressView = std::make_shared<ui::ProgressView>(fnd::Rect{10, 66, 260, 4});
        o.statusBackgroundView->addSubview(o.syncStatusLabel);
        o.statusBackgroundView->addSubview(o.progressSpinner);
        o.statusBackgroundView->addSubview(o.progressView);
        root->addSubview(o.statusBackgroundView);

        o.infoToolbar = LoginInfoToolbar::addTo(*root);

        if (auto* screen = dynamic_cast<TQCLoginSyncViewController*>(owner)) screen->connectOutlets(o);
        return root;
    });
}

}  // namespace tq
