#include "login/LoginInfoToolbar.h"

#include "ui/Button.h"
#include "ui/View.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/Toolbar.h"

namespace tq {

LoginInfoToolbar LoginInfoToolbar::addTo(ui::View& root) {
    LoginInfoToolbar bar;
    bar.toolBar = std::make_shared<ui::Toolbar>(fnd::Rect{0, 436, 320, 44});
    bar.toolBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    bar.infoButton = std::make_shared<ui::Button>();
    bar.infoButton->setFrame({0, 0, 44, 44});
    bar.infoButton->setAccessibilityLabel("Info");
    bar.infoBarButtonItem = std::make_shared<ui::BarButtonItem>(bar.infoButton);
    bar.toolBar->setItems({bar.infoBarButtonItem});
    root.addSubview(bar.toolBar);
    return bar;
}

}  // namespace tq
