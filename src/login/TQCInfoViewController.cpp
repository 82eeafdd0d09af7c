/*
 * Builds the popover's views in code, fills its labels and menu from a data source and passes
 * presses on to a delegate. Loading the view sets up the scroll view, styles and fills the labels,
 * starts listening for the end of a network test and builds the footer. Each appearance then asks
 * for the menu entries again; an answer goes through configureEntry, which stores it under a
 * string key in the base class and redraws its row if that is on screen. Callbacks hold the screen
 * weakly, since they may run after it is gone.
 */
#include "login/TQCInfoViewController.h"

#include <cstdio>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/TableView.h"
#include "ui/View.h"
#include "ui/controllers/Alert.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

// The interface is registered before its name is set, so that loading the view can find the
// builder. A constructor cannot use shared_from_this(), so work that needs a weak reference to the
// screen waits for viewDidLoad.
TQCInfoViewController::TQCInfoViewController() {
    registerInterface();
    setInterface(kInterfaceName, fnd::Bundle::framework());
    setup();
}

// Without this the notification center would keep the block after the screen is gone; it would
// then do nothing, as its weak reference is empty.
TQCInfoViewController::~TQCInfoViewController() {
    fnd::NotificationCenter::defaultCenter().removeObservers(observers_);
}

void TQCInfoViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        const double width = kListWidth + kDefaultWidth;
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, width, kHeight});
        Outlets o;
        o.scrollView = std::make_shared<ui::ScrollView>(fnd::Rect{0, 0, width, kHeight});
        o.mainView = std::make_shared<ui::View>(fnd::Rect{0, 0, width, kHeight});
        o.internetDelayLabel = std::make_shared<ui::Label>(fnd::Rect{10, 6, 300, 20});
        o.connectionQualityLabel = std::make_shared<ui::Label>(fnd::Rect{10, 28, 300, 20});
        o.copyrightLabel = std::make_shared<ui::Label>(fnd::Rect{10, 456, 300, 20});
        o.copyrightLabel->setText("Tarvex Labs. All rights reserved.");
        auto table = std::make_shared<ui::TableView>(fnd::Rect{0, 52, kListWidth, 400});
        auto content = std::make_shared<ui::View>(fnd::Rect{kListWidth, 0, kDefaultWidth, kHeight});
        for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
                 o.internetDelayLabel, o.connectionQualityLabel, table, o.copyrightLabel, content})
            o.mainView->addSubview(view);
        o.scrollView->addSubview(o.mainView);
        root->addSubview(o.scrollView);
        // Only an owner of this type gets the outlets. They are held weakly, so it is the view
        // tree under the returned root that keeps the labels and the scroll view alive once the
        // builder ends.
        if (auto* screen = dynamic_cast<TQCInfoViewController*>(owner)) screen->connectOutlets(o, table, content);
        return root;
    });
}

void TQCInfoViewController::connectOutlets(const Outlets& o, const std::shared_ptr<ui::TableView>& table,
                                           const std::shared_ptr<ui::View>& content) {
    internetDelayLabel_ = o.internetDelayLabel;
    connectionQualityLabel_ = o.connectionQualityLabel;
    copyrightLabel_ = o.copyrightLabel;
    scrollView_ = o.scrollView;
    mainView_ = o.mainView;
    setTableView(table);
    setContentView(content);
}

void TQCInfoViewController::setup() {
    setShowContentViewBorder(true);
    // These are strong references because the buttons exist before any footer does, and the third
    // may never be placed in one.
    logoutButton_ = std::make_shared<ui::Button>(ui::ButtonType::System);
    deviceResetButton_ = std::make_shared<ui::Button>(ui::ButtonType::System);
    switchUserButton_ = std::make_shared<ui::Button>(ui::ButtonType::System);
}

// Runs the two numbers together: section 1, row 2 gives "index12". The longest result is 5
// letters, two ints of up to 11 characters and the closing zero, 28 bytes, so 32 are enough.
std::string TQCInfoViewController::keyForSection(int section, int row) {
    char key[32];
    std::snprintf(key, sizeof key, "index%i%i", section, row);
    return key;
}

void TQCInfoViewController::viewDidLoad() {
    TQCSplitPopoverViewController::viewDidLoad();
    // The sizes are measured once, here, and reused for the popover size later. At the built size
    // collapsedWidth_ is 570 - 250 = 320, the list alone; with no content view it is the full
    // width.
    const fnd::Rect frame = view()->frame();
    maxWidth_ = frame.size.width;
    height_ = frame.size.height;
    collapsedWidth_ = frame.size.width - (contentView() ? contentView()->frame().size.width : 0);

    if (auto scroll = scrollView()) {
        scroll->setScrollEnabled(false);
        scroll->setAutoresizingMask(scroll->autoresizingMask() | ui::FlexibleHeight);
        // The scroll callbacks are the table delegate's (empty) ones.
        scroll->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(shared_from_this()));
    }
    const auto font = TQKStyleManager::fontForKey("InfoViewLabelFont");
    const auto color = TQKStyleManager::colorForKey("LoginViewTextLabelFontColor");
    // A label keeps its own font or color when the style has no entry for the key.
    for (const auto& label : {internetDelayLabel(), connectionQualityLabel(), copyrightLabel()}) {
        if (!label) continue;
        if (font) label->setFont(*font);
        if (color) label->setTextColor(*color);
    }

    updateConnectionQuality();
    std::weak_ptr<TQCInfoViewController> weakSelf =
        std::static_pointer_cast<TQCInfoViewController>(shared_from_this());
    // Delivery is on the main queue because the block changes labels. The token is kept so that
    // the destructor can unregister it.
    observers_.push_back(fnd::NotificationCenter::defaultCenter().addObserver(
        kNetworkTestEndNotification, fnd::Value(), fnd::DispatchQueue::main(), [weakSelf](const fnd::Notification&) {
            if (auto self = weakSelf.lock()) self->updateConnectionQuality();
        }));

    buildFooter();
    view()->layer().setCornerRadius(10);
    view()->layer().setBorderWidth(1);
}

void TQCInfoViewController::buildFooter() {
    auto table = tableView();
    if (!table) return;
    const double tableWidth = table->frame().size.width;
    const auto credentialed = TZCSyncController::sharedInstance().credentialedUserId();
    const int count = credentialed && !credentialed->empty() ? 3 : 2;
    // With a 320-point table, 290 points are shared out: two buttons of 145 at x 10 and 155, or
    // three of about 96.7. The number of buttons is settled when the footer is built, so a later
    // change of the credentialed user shows only after another build.
    const double w = (tableWidth - 30) / count;
    auto footer = std::make_shared<ui::View>(fnd::Rect{0, 0, tableWidth, kFooterHeight});
    footer->setBackgroundColor(gfx::Color::white(0, 0));

    std::weak_ptr<TQCInfoViewController> weakSelf =
        std::static_pointer_cast<TQCInfoViewController>(shared_from_this());
    using Press = void (TQCInfoViewControllerDelegate::*)(TQCInfoViewController&, ui::Button&);
    auto place = [&](const std::shared_ptr<ui::Button>& button, const char* title, int index, Press press) {
        button->setFrame({10 + w * index, 5, w, kFooterButtonHeight});
        button->setTitle(std::string(title));
        // Old handlers go first, or a second build of the footer would report each press twice.
        button->removeHandlers(ui::ControlEventTouchUpInside);
        // The button owns its handler, so a strong reference to the button inside it would be a
        // cycle that keeps both alive.
        std::weak_ptr<ui::Button> weakButton = button;
        button->addHandler(ui::ControlEventTouchUpInside, [weakSelf, weakButton, press](auto&&...) {
            auto self = weakSelf.lock();
            auto pressed = weakButton.lock();
            if (!self || !pressed) return;
            // The delegate is looked up at the press, so one set after the footer was built still
            // gets it.
            if (auto delegate = self->delegate()) ((*delegate).*press)(*self, *pressed);
        });
        footer->addSubview(button);
    };
    place(logoutButton_, "Log Out", 0, &TQCInfoViewControllerDelegate::infoViewControllerLogoutButtonPressed);
    place(deviceResetButton_, "Reset", 1, &TQCInfoViewControllerDelegate::infoViewControllerResetButtonPressed);
    if (count == 3)
        place(switchUserButton_, "Switch User", 2,
              &TQCInfoViewControllerDelegate::infoViewControllerSwitchUserButtonPressed);
    table->setTableFooterView(footer);
}

void TQCInfoViewController::fetchMenuItems() {
    auto source = datasource();
    if (!source) return;
    std::weak_ptr<TQCInfoViewController> weakSelf =
        std::static_pointer_cast<TQCInfoViewController>(shared_from_this());
    const int sections = source->numberOfSectionsForInfoViewController(*this);
    for (int section = 0; section < sections; ++section) {
        const int rows = source->numberOfOptionsInSection(section, *this);
        for (int row = 0; row < rows; ++row) {
            // Section and row are captured by value because the block may run long after these
            // loops have ended, and may run more than once.
            source->infoViewControllerForIndexPath(
                *this, fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(section)),
                [weakSelf, section, row](const std::shared_ptr<ui::ViewController>& controller,
                                         const std::string& text, unsigned flags, float width) {
                    if (auto self = weakSelf.lock()) self->configureEntry(section, row, controller, text, flags, width);
                });
        }
    }
}

void TQCInfoViewController::configureEntry(int section, int row, const std::shared_ptr<ui::ViewController>& controller,
                                           const std::string& text, unsigned flags, float width) {
    const std::string key = keyForSection(section, row);
    setViewController(controller, key);
    setText(text, key, static_cast<std::size_t>(section));
    // The flags are tested bit by bit: 5 (1 + 4) gives an enabled entry with a disclosure mark and
    // no touch handler from here.
    setDisclosure((flags & kTQCInfoOptionDisclosure) != 0, key);
    setWidth(width, key);
    setEnabled((flags & kTQCInfoOptionEnabled) != 0, key);
    // The delegate must be set before the entry is configured, otherwise no handler is installed.
    // The handler still looks it up again at each touch, as it may have gone by then.
    if ((flags & kTQCInfoOptionCallsDelegate) && delegate()) {
        std::weak_ptr<TQCInfoViewController> weakSelf =
            std::static_pointer_cast<TQCInfoViewController>(shared_from_this());
        const auto path = fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(section));
        setTouchHandler(
            [weakSelf, text, path](ui::TableViewCell&) {
                auto self = weakSelf.lock();
                if (!self) return;
                if (auto delegate = self->delegate()) delegate->infoViewControllerDidSelectOptionText(*self, text, path);
            },
            key);
    }
    auto table = tableView();
    if (!table) return;
    // An entry configured late (after a background query) changes in place.
    for (const auto& visible : table->indexPathsForVisibleRows()) {
        // Keys are compared rather than index paths, because table rows close up over entries
        // never configured and so can differ from the data source's rows.
        if (keyForIndexPath(visible) == key) {
            table->reloadRows({visible}, ui::TableViewRowAnimation::Fade);
            break;
        }
    }
}

void TQCInfoViewController::updateConnectionQuality() {
    auto source = datasource();
    if (!source) return;
    std::weak_ptr<TQCInfoViewController> weakSelf =
        std::static_pointer_cast<TQCInfoViewController>(shared_from_this());
    source->infoViewControllerConnectionInfo(*this, [weakSelf](const std::string& delay, const std::string& quality) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto label = self->internetDelayLabel()) label->setText(delay);
        if (auto label = self->connectionQualityLabel()) label->setText(quality);
    });
}

void TQCInfoViewController::setContentSizeForViewInPopover() {
    // The second view is measured live, while the collapsed width and the height come from
    // viewDidLoad, so the view must be loaded before this is called.
    const double width = splitIsViewDisplayingSecondView() ? view()->frame().size.width : collapsedWidth_;
    setPreferredContentSize({width, height_});
}

void TQCInfoViewController::dismissAllAlertViews() {
    for (const auto& alert : ui::Alert::visibleAlerts()) {
        // Other kinds of alert are left alone, and so is an alert view without a cancel button,
        // whose index is negative.
        if (alert->kind() != ui::AlertKind::AlertView) continue;
        if (alert->cancelButtonIndex() >= 0) alert->dismissWithClickedButton(alert->cancelButtonIndex(), true);
    }
}

void TQCInfoViewController::viewWillAppear(bool animated) {
    TQCSplitPopoverViewController::viewWillAppear(animated);
    if (auto scroll = scrollView()) scroll->setContentSize(view()->frame().size);
    setContentSizeForViewInPopover();
    fetchMenuItems();
}

// With only the list showing there is nothing to undo. Otherwise the selection is cleared along
// with the second screen, so the list does not come back with a row marked for a screen no longer
// shown.
void TQCInfoViewController::viewWillDisappear(bool animated) {
    TQCSplitPopoverViewController::viewWillDisappear(animated);
    if (!splitIsViewDisplayingSecondView()) return;
    if (auto table = tableView()) {
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, true);
    }
    hideViewController();
}

}  // namespace tq
