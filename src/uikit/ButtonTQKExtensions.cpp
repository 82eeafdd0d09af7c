/*
 * Makes ready-to-use buttons and switches a loading overlay on existing ones. The system-item
 * buttons come from one builder that lays a toolbar inside a clear button, and its interactive
 * flag decides where touches go. With the flag off they reach the button, and the caller adds the
 * handlers; with it on, the bar item and the button both run the same block. The confirm button
 * keeps its progress in a flag shared by its two touch handlers.
 */
#include "uikit/ButtonTQKExtensions.h"

#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

std::shared_ptr<TQCButton> buttonWithToolbar(ui::SystemItem item, const fnd::Rect& frame,
                                             const std::optional<std::string>& text, bool interactive,
                                             ui::BarButtonItem::Handler itemHandler) {
    auto button = std::make_shared<TQCButton>(frame);
    // The toolbar becomes a subview, so it takes the button's bounds. Using the frame would apply
    // the button's origin twice: a button at x 20 would have its toolbar another 20 to the right.
    auto toolbar = std::make_shared<ui::Toolbar>(button->bounds());
    const auto tint = TQKStyleManager::colorForKey("appleTintColor");

    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    // This flexible space and the one added last share the free width, which keeps the item and
    // its title centred between them.
    items.push_back(std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace));
    auto systemItem = std::make_shared<ui::BarButtonItem>(item, std::move(itemHandler));
    systemItem->setTintColor(tint);
    items.push_back(systemItem);
    if (text && !text->empty()) {
        auto titleItem = std::make_shared<ui::BarButtonItem>(*text, ui::BarButtonItemStyle::Plain);
        titleItem->setTintColor(tint);
        items.push_back(titleItem);
    }
    items.push_back(std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace));
    toolbar->setItems(items);

    toolbar->setBarTintColor(gfx::Color::white(1));
    toolbar->setBackgroundColor(gfx::Color::white(1));
    toolbar->setUserInteractionEnabled(interactive);
    // Lets the toolbar follow when the button is resized later; otherwise it would keep the size
    // it was created with.
    toolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    toolbar->setBackgroundImage(gfx::Image(), ui::BarPosition::Any, ui::BarMetrics::Default);
    toolbar->setShadowImage(gfx::Image(), ui::BarPosition::Any);

    button->addSubview(toolbar);
    // At the back, the toolbar cannot cover the button's other subviews.
    button->sendSubviewToBack(toolbar.get());
    button->setTitle(std::string(), ui::ControlStateNormal);
    button->setBackgroundColor(gfx::Color::white(0, 0));
    return button;
}

}  // namespace

std::shared_ptr<TQCButton> ButtonTQKExtensions::stopButtonWithFrame(const fnd::Rect& frame) {
    return systemItem(ui::SystemItem::Stop, frame, std::nullopt);
}

std::shared_ptr<TQCButton> ButtonTQKExtensions::addButtonWithFrame(const fnd::Rect& frame,
                                                                   const std::optional<std::string>& text) {
    return systemItem(ui::SystemItem::Add, frame, text);
}

std::shared_ptr<TQCButton> ButtonTQKExtensions::systemItem(ui::SystemItem item, const fnd::Rect& frame,
                                                           const std::optional<std::string>& text) {
    // The toolbar takes no touches and the bar item has no handler, so the button does nothing
    // when pressed until the caller adds a handler to it.
    return buttonWithToolbar(item, frame, text, false, {});
}

std::shared_ptr<TQCButton> ButtonTQKExtensions::buttonWithSystemItem(ui::SystemItem item, const fnd::Rect& frame,
                                                                     ButtonBlock pressed) {
    // The bar item's handler has to be made before the button exists, so it captures this shared
    // box, which is filled as soon as the builder returns. The pointer inside is weak because the
    // button holds the toolbar, which holds the item and its handler; a strong pointer would close
    // that ring and the button would never be freed.
    auto weakButton = std::make_shared<std::weak_ptr<TQCButton>>();
    auto button = buttonWithToolbar(item, frame, std::nullopt, true, [weakButton, pressed](ui::BarButtonItem&) {
        if (auto b = weakButton->lock(); b && pressed) pressed(*b);
    });
    *weakButton = button;
    // Covers touches that land on the button itself and not on the bar item. The sender is the
    // button, so nothing has to be captured to reach it.
    button->addHandler(ui::ControlEventTouchUpInside, [pressed](ui::Control& sender) {
        if (auto* b = dynamic_cast<ui::Button*>(&sender); b && pressed) pressed(*b);
    });
    return button;
}

std::shared_ptr<TQCButton> ButtonTQKExtensions::standardAlertButtonWithFrame(const fnd::Rect& frame,
                                                                             const std::string& title) {
    auto button = std::make_shared<TQCButton>(frame);
    button->setTag(kStandardAlertButtonTag);
    auto red = TQKStyleManager::standardColorForKey(0);
    // Title and colour are set for the normal, selected and highlighted states alike, so the
    // button reads the same while it is pressed.
    for (unsigned state : {ui::ControlStateNormal, ui::ControlStateSelected, ui::ControlStateHighlighted})
        button->setTitleColor(red, state);
    // The style manager may have no such colour or font; the label then keeps the one it already
    // has.
    if (red) button->titleLabel().setTextColor(*red);
    if (auto font = TQKStyleManager::standardFontForKey(0)) button->titleLabel().setFont(*font);
    for (unsigned state : {ui::ControlStateNormal, ui::ControlStateSelected, ui::ControlStateHighlighted})
        button->setTitle(title, state);
    return button;
}

std::shared_ptr<ui::Button> ButtonTQKExtensions::confirmButtonWithTitle(const std::string& title,
                                                                        const std::string& confirmMessage,
                                                                        ButtonBlock willConfirm,
                                                                        ButtonBlock didConfirm) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
    button->setTitle(title, ui::ControlStateNormal);
    // The flag lives on the heap because both handlers outlive this call and must see the same
    // value; a plain bool captured by copy would give each its own. The first tap sets it and only
    // a touch lifted outside clears it, so after didConfirm has run the button is still waiting
    // for confirmation.
    auto awaitingConfirmation = std::make_shared<bool>(false);
    button->addHandler(ui::ControlEventTouchUpInside,
                       [awaitingConfirmation, confirmMessage, willConfirm, didConfirm](ui::Control& sender) {
                           // The cast holds because this handler is only added to the ui::Button
                           // made above.
                           auto& b = static_cast<ui::Button&>(sender);
                           if (!*awaitingConfirmation) {
                               *awaitingConfirmation = true;
                               b.setTitle(confirmMessage, ui::ControlStateNormal);
                               // The block runs after the confirm message is in place, so it can
                               // still replace that title, and before the highlight, which
                               // therefore has the last word.
                               if (willConfirm) willConfirm(b);
                               b.setHighlighted(true);
                           } else if (didConfirm) {
                               didConfirm(b);
                           }
                       });
    button->addHandler(ui::ControlEventTouchUpOutside, [awaitingConfirmation, title](ui::Control& sender) {
        *awaitingConfirmation = false;
        static_cast<ui::Button&>(sender).setTitle(title, ui::ControlStateNormal);
    });
    return button;
}

void ButtonTQKExtensions::setSpin(const std::shared_ptr<ui::Button>& button, bool spin) {
    if (!button) return;
    // The overlay is kept by the shared manager and looked up by the button, so a later call can
    // remove it with nothing but the button at hand.
    if (spin)
        TQCLoadingViewManager::sharedInstance().loadingViewInView(button, 0.0f);
    else
        TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(button);
}

}  // namespace tq
