/*
 * Builds a screen with a header bar and a content area in code, and puts another controller's view
 * in that area. The constructor registers the builder; when it runs for a screen of this class, it
 * hands over the pieces through setOutlets, which keeps them weakly, so the view tree owns them.
 * viewDidLoad sets the look and then calls reloadData, the step that copies the title and embeds
 * the content. A title or content controller set later needs another reloadData.
 */
#include "forms/views/DetailFormViewController.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

DetailFormViewController::DetailFormViewController() : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

void DetailFormViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        Outlets o;
        o.header = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, kHeaderHeight});
        o.header->setAutoresizingMask(ui::FlexibleWidth);
        o.image = std::make_shared<ui::ImageView>(fnd::Rect{8, 6, 32, 32});
        o.header->addSubview(o.image);
        o.imageWidth = std::make_shared<ui::LayoutConstraint>(o.image.get(), ui::LayoutAttribute::Width, 32);
        o.image->addConstraint(o.imageWidth);
        o.title = std::make_shared<ui::Label>(fnd::Rect{48, 0, 184, kHeaderHeight});
        o.title->setAutoresizingMask(ui::FlexibleWidth);
        o.title->setTextColor(gfx::Color::white(1));
        o.header->addSubview(o.title);
        // The title ends at 48 + 184 = 232, 4 points before this button; the close button follows
        // at 236 + 40 = 276 and ends 4 points before the right edge. When the header widens, the
        // title takes the extra width.
        o.action = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{236, 0, 40, kHeaderHeight});
        o.close = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{276, 0, 40, kHeaderHeight});
        for (const auto& button : {o.action, o.close}) {
            button->setAutoresizingMask(ui::FlexibleLeftMargin);
            o.header->addSubview(button);
        }
        root->addSubview(o.header);
        o.content = std::make_shared<ui::View>(fnd::Rect{0, kHeaderHeight, 320, 480 - kHeaderHeight});
        o.content->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(o.content);
        // An owner of another type still gets the view, only without outlets.
        if (auto* screen = dynamic_cast<DetailFormViewController*>(owner)) screen->setOutlets(o);
        return root;
    });
}

void DetailFormViewController::setOutlets(const Outlets& o) {
    headerView_ = o.header;
    headerImageView_ = o.image;
    imageViewWidthConstraint_ = o.imageWidth;
    titleLabel_ = o.title;
    actionButton_ = o.action;
    closeButton_ = o.close;
    contentView_ = o.content;
}

void DetailFormViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto content = contentView()) content->setBackgroundColor(gfx::Color::white(1));
    if (auto header = headerView()) header->setBackgroundColor(TQKStyleManager::standardColorForKey(8));
    if (auto button = actionButton()) button->setHidden(true);
    if (auto button = closeButton()) button->setHidden(true);
    // Constraint and frame both go to zero width, so neither way of placing the image brings it
    // back.
    if (auto width = imageViewWidthConstraint()) width->setConstant(0);
    if (auto image = headerImageView()) {
        const fnd::Rect f = image->frame();
        image->setFrame({f.origin.x, f.origin.y, 0, f.height()});
    }
    // Lays out at once, so the content area has its current frame before reloadData embeds into
    // it.
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    reloadData();
}

void DetailFormViewController::reloadData() {
    if (!isViewLoaded()) return;
    if (auto label = titleLabel()) label->setText(title());
    if (!contentViewController_) return;
    // The list of children is the record of what is embedded, so no separate flag has to be kept
    // in step.
    const auto& current = children();
    if (std::find(current.begin(), current.end(), contentViewController_) != current.end()) return;
    if (auto content = contentView()) ViewControllerTQKExtensions::safeAddChildViewController(*this, contentViewController_, *content);
}

}  // namespace tq
