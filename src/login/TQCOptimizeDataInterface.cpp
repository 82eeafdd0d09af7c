// The data-optimization screen's interface, built in code. Frames on a
// 320 x 480 root that stretches with the window (numbers in points):
//   message label (20, 180, 280, 60), centred, two lines
//   spinner       (150, 250, 20, 20)
#include "foundation/Bundle.h"
#include "login/TQCOptimizeDataViewController.h"
#include "store/TQMDataManager.h"
#include "ui/ActivityIndicator.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

// The constructor calls this for each screen, so the check on the registry keeps the builder from
// being added twice. The builder makes a new view tree with its own outlets on each run.
void TQCOptimizeDataViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->setBackgroundColor(gfx::Color::white(1));
        Outlets o;
        o.messageLabel = std::make_shared<ui::Label>(fnd::Rect{20, 180, 280, 60});
        o.messageLabel->setTextAlignment(gfx::TextAlignment::Center);
        o.messageLabel->setNumberOfLines(2);
        o.messageLabel->setText("Optimizing your data. This may take a moment.");
        o.activityIndicatorView = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
        // Both subviews share the root's centre line: 150 + 20 / 2 and 20 + 280 / 2 are each 160,
        // half of 320. The label ends at 180 + 60 = 240, 10 points above the spinner.
        o.activityIndicatorView->setFrame({150, 250, 20, 20});
        root->addSubview(o.messageLabel);
        root->addSubview(o.activityIndicatorView);
        // Outlets are handed over only once all are filled. An owner of another class, or none,
        // still gets the view, just unconnected.
        if (auto* screen = dynamic_cast<TQCOptimizeDataViewController*>(owner)) screen->connectOutlets(o);
        return root;
    });
}

}  // namespace tq
