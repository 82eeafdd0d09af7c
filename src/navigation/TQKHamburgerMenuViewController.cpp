/*
 * Draws the left drawer's menu and turns its taps into calls on the shell, the screen on top, the
 * gadget controller or a picker. The registered interface builds the views and hands them to the
 * controller as outlets; viewDidLoad then attaches two small adapters that pass the table's
 * questions and selections back to the controller. Table section 0 describes the top screen's
 * function map, section 1 lists the definitions. The top screen is looked up through the shell at
 * each use, but the perspective buttons keep the state of the last updateDelegateState call.
 * Picker and popover callbacks run later, so they hold the menu, screen, context and button
 * weakly.
 */
#include "navigation/TQKHamburgerMenuViewController.h"

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "navigation/TQCHamburgerMenuDelegate.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "navigation/TQKPickerScreens.h"
#include "navigation/TQKSubtitleTableViewCell.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQKContext.h"
#include "statements/TQKContextEntry.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/TQKObjectHolder.h"

namespace tq {

namespace {

std::shared_ptr<TQKNavigationViewController> hamburgerShell() {
    return TQKNavigationViewController::sharedInstance();
}

// A statement evaluated against an item, when it yields text.
std::optional<std::string> hamburgerEvaluatedText(const std::shared_ptr<TQMItem>& item, const fnd::Value& statement) {
    // A missing item, a statement that is not text and a result that is not text all give nullopt,
    // so each caller picks its own fallback: the "Views:" row stays blank, a picker copy keeps its
    // label as it was, and a context entry gets one line fewer.
    if (!item || !statement.isString()) return std::nullopt;
    const fnd::Value result = TQMStatementEvaluator::valueForStatement(item, statement.string());
    if (!result.isString()) return std::nullopt;
    return result.string();
}

}  // namespace

// The controller owns this adapter through source_, so the way back is a plain reference; a shared
// pointer here would make a cycle. The adapter must not be called once the controller is gone.
class TQKHamburgerMenuViewController::MenuSource : public ui::TableViewDataSource {
  public:
    explicit MenuSource(TQKHamburgerMenuViewController& owner) : owner_(owner) {}
    std::uint64_t implements() const override { return NumberOfSections; }
    // Section 0 has at most the function map row and section 1 the definitions. numberOfRows,
    // cellForRow and didSelectRow all rely on this numbering, so change them together.
    int numberOfSections(ui::TableView&) override { return 2; }
    int numberOfRows(ui::TableView&, int section) override { return owner_.numberOfRows(section); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return owner_.cellForRow(table, path);
    }

  private:
    TQKHamburgerMenuViewController& owner_;
};

// Kept by actions_ on the same terms as the data source: a plain reference to the owner, valid
// only while the controller lives.
class TQKHamburgerMenuViewController::MenuActions : public ui::TableViewDelegate {
  public:
    explicit MenuActions(TQKHamburgerMenuViewController& owner) : owner_(owner) {}
    std::uint64_t implements() const override { return DidSelectRow; }
    void didSelectRow(ui::TableView&, const fnd::IndexPath& path) override { owner_.didSelectRow(path); }

  private:
    TQKHamburgerMenuViewController& owner_;
};

TQKHamburgerMenuViewController::TQKHamburgerMenuViewController(AppDefs appDefs)
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()), appDefs_(std::move(appDefs)) {
    // Registered in the constructor so that the interface exists before the view is loaded by
    // name. A second menu finds it present and registerInterface returns at once.
    registerInterface();
    TQKSubtitleTableViewCell::registerInterface();
}

TQKHamburgerMenuViewController::~TQKHamburgerMenuViewController() = default;

// Gives null when there is no shell, no main stack, or a top screen without the protocol. The
// pointer does not keep the screen alive, so use it at once and do not store it; chooseFunctionMap
// takes a weak pointer for its later callback.
TQCHamburgerMenuDelegate* TQKHamburgerMenuViewController::menuDelegate() const {
    auto shell = hamburgerShell();
    auto stack = shell ? shell->mainNavigationController() : nullptr;
    if (!stack) return nullptr;
    return dynamic_cast<TQCHamburgerMenuDelegate*>(stack->topViewController());
}

void TQKHamburgerMenuViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto table = tableView()) {
        // Both cell identifiers have to be known to the table before it gets its data source,
        // because cellForRow dequeues by them.
        table->registerCell(kDefaultCell, [] {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kDefaultCell);
        });
        table->registerCell(kViewCell, [] { return TQKSubtitleTableViewCell::make(kViewCell); });
        // The members keep both adapters alive as long as the menu; local pointers would leave
        // that to the table alone.
        source_ = std::make_shared<MenuSource>(*this);
        actions_ = std::make_shared<MenuActions>(*this);
        table->setDelegate(actions_);
        table->setDataSource(source_);
    }
    if (auto bar = perspectiveView())
        TQKLayerEffects::borderOnLayer(bar->layer(), gfx::Color::white(2.0 / 3.0), 1.0f, std::int32_t{2});
    // Sets the buttons for the screen on top at load time. Nothing else in this class calls it, so
    // a later change of screen needs a call from outside.
    updateDelegateState();
}

void TQKHamburgerMenuViewController::updateDelegateState() {
    auto card = cardViewButton();
    auto grid = gridViewButton();
    auto map = mapViewButton();
    // All three go off first, so that either early return below leaves them disabled instead of
    // showing what the previous screen supported.
    for (const auto& button : {card, grid, map})
        if (button) button->setEnabled(false);
    auto* screen = menuDelegate();
    if (!screen) return;
    const auto perspectives = screen->supportedPerspectives();
    if (!perspectives) return;
    // Names are compared exactly. A screen answering {"CardPerspective", "MapPerspective"} gets
    // card and map enabled, while grid stays off.
    auto has = [&](const std::string& name) {
        return std::find(perspectives->begin(), perspectives->end(), name) != perspectives->end();
    };
    if (card) card->setEnabled(has(cardPerspective()));
    if (grid) grid->setEnabled(has(gridPerspective()));
    if (map) map->setEnabled(has(mapPerspective()));
}

void TQKHamburgerMenuViewController::appDefForIndex(std::size_t index,
                                                    const std::function<void(const AppDefValues&)>& consumer) const {
    // The consumer runs before this method returns, once or not at all: an index past the end, a
    // null definition or a value of the wrong type ends the call silently. Callers therefore set
    // their fallback first, as cellForRow does by blanking the cell.
    if (index >= appDefs_.size() || !appDefs_[index]) return;
    const auto& appDef = appDefs_[index];
    const fnd::Value label = appDef->valueForKey("label");
    const fnd::Value gadgetId = appDef->valueForKey("gadgetId");
    const fnd::Value hidden = appDef->valueForKey("hideInNavBar");
    if (!label.isString() || !gadgetId.isString() || !hidden.isBoolean()) return;
    consumer(AppDefValues{appDef, label.string(), gadgetId.string(), hidden.boolValue()});
}

int TQKHamburgerMenuViewController::numberOfRows(int section) const {
    // Unreadable and null definitions count too, so a row number is also an index into appDefs_.
    // Filtering them out here alone would make cellForRow and didSelectRow pick the wrong
    // definition.
    if (section == 1) return static_cast<int>(appDefs_.size());
    auto* screen = menuDelegate();
    // The delegate wants a menu it may change, while the count is a const method; the cast bridges
    // the two.
    auto* self = const_cast<TQKHamburgerMenuViewController*>(this);
    return screen && screen->currentFunctionMap(*self) ? 1 : 0;
}

std::shared_ptr<ui::TableViewCell> TQKHamburgerMenuViewController::cellForRow(ui::TableView& table,
                                                                             const fnd::IndexPath& path) {
    // Finish for rows that can be acted on. The zero margins hold only because the cell also stops
    // taking over its superview's margins.
    auto configure = [](ui::TableViewCell& cell) {
        cell.setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
        cell.setLayoutMargins({});
        cell.setPreservesSuperviewLayoutMargins(false);
    };
    if (path.section() == 0) {
        auto cell = table.dequeue(kViewCell, path);
        auto subtitleCell = std::dynamic_pointer_cast<TQKSubtitleTableViewCell>(cell);
        // The cast fails for a null cell as well, so past this line cell can be dereferenced, as
        // the configure call further down does.
        if (!subtitleCell) return cell;
        if (auto title = subtitleCell->titleLabel()) title->setText("Views:");
        // A reused cell may still name another map.
        if (auto subtitle = subtitleCell->subTitleLabel()) subtitle->setText("");
        if (auto* screen = menuDelegate()) {
            if (auto map = screen->currentFunctionMap(*this)) {
                // The map's label is a statement, evaluated here against the map itself; when it
                // gives no text the blank set above remains.
                if (auto text = hamburgerEvaluatedText(map, map->valueForKey("label")))
                    if (auto subtitle = subtitleCell->subTitleLabel()) subtitle->setText(*text);
            }
        }
        configure(*cell);
        return cell;
    }
    auto cell = table.dequeue(kDefaultCell, path);
    if (!cell) return cell;
    // A reused cell may still show another definition; one that cannot be
    // read stays blank.
    cell->textLabel().setText("");
    // The arrow is cleared here and comes back only through configure inside the consumer, so an
    // unreadable definition shows no arrow even if the reused cell had one.
    cell->setAccessoryType(ui::TableViewCellAccessory::None);
    appDefForIndex(path.row(), [&](const AppDefValues& values) {
        cell->textLabel().setText(values.label);
        configure(*cell);
    });
    return cell;
}

void TQKHamburgerMenuViewController::didSelectRow(const fnd::IndexPath& path) {
    if (path.section() == 1) {
        // Opening the gadget and closing the drawer both sit inside the consumer, so a tap on an
        // unreadable definition leaves the drawer open.
        appDefForIndex(path.row(), [](const AppDefValues& values) {
            TQCGadgetController::sharedInstance()->showGadgetNamed(values.gadgetId);
            if (auto shell = hamburgerShell()) shell->hideLeftDrawer(true);
        });
        return;
    }
    chooseFunctionMap();
}

// Works in two stages: this call collects the maps and pushes a picker onto the menu's own
// navigation stack, and the picker's callback applies the choice later. Without a screen, a picker
// source or a navigation controller nothing is pushed.
void TQKHamburgerMenuViewController::chooseFunctionMap() {
    auto* screen = menuDelegate();
    if (!screen) return;
    const std::vector<ItemPtr> maps = screen->avalibleFunctionMaps(*this);
    // Display copies with fresh ids, so the picker never holds stored items.
    std::vector<ItemPtr> copies;
    fnd::Array copyValues;
    for (const auto& map : maps) {
        if (!map) continue;
        ItemPtr copy = map->copy();
        if (!copy) copy = map;
        if (copy->header()) copy->header()->setClientId(TQMItem::generateId());
        // Puts the evaluated text in place of the label statement, so the copy carries its
        // finished label. If evaluation gives no text the statement stays.
        if (auto label = hamburgerEvaluatedText(copy, copy->valueForKey("label"))) copy->setValueForKey("label", *label);
        copies.push_back(copy);
        copyValues.emplace_back(copy);
    }
    auto pickers = TQKPickerScreens::shared();
    auto* nav = navigationController();
    if (!pickers || !nav) return;
    auto results = std::make_shared<TQMSearchResultsStatic>(copyValues);
    // Held weakly so that the callback, which lives with the picker, does not keep the menu alive.
    std::weak_ptr<ui::ViewController> weakMenu = shared_from_this();
    // The screen is kept weakly: it may leave the stack while the picker shows.
    std::weak_ptr<ui::ViewController> weakScreen =
        dynamic_cast<ui::ViewController*>(screen) ? dynamic_cast<ui::ViewController*>(screen)->shared_from_this()
                                                  : nullptr;
    auto picker = pickers->makeItemPicker(
        results, "FunctionMap", [weakMenu, weakScreen, copies, maps](ui::ViewController&, const ItemPtr& chosen) {
            auto shell = hamburgerShell();
            // With no choice the screen's map and the drawers stay as they are, and only the
            // shell's update at the end runs.
            if (chosen) {
                ItemPtr functionMap = chosen;
                for (std::size_t i = 0; i < copies.size() && i < maps.size(); ++i)
                    if (copies[i] == chosen || copies[i]->isEqual(*chosen)) {
                        functionMap = maps[i];
                        break;
                    }
                // weakScreen holds the screen as a plain view controller, so the protocol has to
                // be found again by a cast. If the menu or the screen has gone, the choice is
                // dropped but the drawers still close.
                auto menu = std::static_pointer_cast<TQKHamburgerMenuViewController>(weakMenu.lock());
                auto target = weakScreen.lock();
                if (menu && target)
                    if (auto* delegate = dynamic_cast<TQCHamburgerMenuDelegate*>(target.get()))
                        delegate->selectFunctionMap(*menu, functionMap);
                if (shell) {
                    shell->hideLeftDrawer(true);
                    shell->hideRightDrawer(true);
                }
            }
            if (shell) shell->update();
        });
    if (picker) nav->push(picker, true);
}

void TQKHamburgerMenuViewController::changePerspective(const std::string& perspective, bool closeRightDrawer) {
    // The screen gets the change before the drawers move. With no screen to take it the drawers
    // are closed all the same.
    if (auto* screen = menuDelegate()) screen->changePerspective(perspective);
    auto shell = hamburgerShell();
    if (!shell) return;
    shell->hideLeftDrawer(true);
    if (closeRightDrawer) shell->hideRightDrawer(true);
}

void TQKHamburgerMenuViewController::cardViewButtonPressed(ui::Button&) {
    changePerspective(cardPerspective(), false);
}
void TQKHamburgerMenuViewController::gridViewButtonPressed(ui::Button&) {
    changePerspective(gridPerspective(), false);
}
void TQKHamburgerMenuViewController::mapViewButtonPressed(ui::Button&) {
    // Card and grid leave the right drawer as it is; the map passes true and closes it too.
    changePerspective(mapPerspective(), true);
}

void TQKHamburgerMenuViewController::infoButtonPressed(ui::Button& sender) {
    if (auto shell = hamburgerShell()) shell->infoButtonPressed(sender);
}

// Shows the context's entries in a popover at the button. The list is a snapshot taken at the tap,
// but each callback looks the item up again by entry name, so an item that has left the context
// meanwhile is not described or acted on.
void TQKHamburgerMenuViewController::contextButtonPressed(ui::Button& sender) {
    auto pickers = TQKPickerScreens::shared();
    if (!pickers) return;
    auto context = TQKContext::context();
    if (!context) return;
    std::vector<ItemPtr> entries;
    for (const auto& entry : context->contextEntries()) entries.push_back(entry);
    std::weak_ptr<TQKContext> weakContext = context;
    std::weak_ptr<ui::View> weakButton = std::static_pointer_cast<ui::View>(sender.shared_from_this());
    // The "entry" text is the name under which the context finds the item. The callbacks below
    // share this reader, and a null entry or a name that is not text gives them nullopt.
    auto entryName = [](const ItemPtr& entry) -> std::optional<std::string> {
        if (!entry) return std::nullopt;
        const fnd::Value name = entry->valueForKey("entry");
        if (!name.isString()) return std::nullopt;
        return name.string();
    };
    TQKPickerScreens::MultiLineAnswers answers;
    // Two lines match the two label rows read in configForItem; a third row there needs a higher
    // number here.
    answers.numberOfLinesForItem = [](const ItemPtr&) { return 2; };
    answers.configForItem = [weakContext, entryName](const ItemPtr& entry) -> std::optional<TQKPickerScreens::MultiLineConfig> {
        auto context = weakContext.lock();
        auto name = entryName(entry);
        if (!context || !name) return std::nullopt;
        auto item = context->itemForEntryNamed(*name);
        if (!item) return std::nullopt;
        TQKPickerScreens::MultiLineConfig config;
        // A row without text is skipped, not left blank: if labelRow1 yields nothing and labelRow2
        // yields "Open", then lines holds just "Open", which moves up to first place.
        for (const char* row : {"labelRow1", "labelRow2"})
            if (auto text = hamburgerEvaluatedText(item, entry->valueForKey(row))) config.lines.push_back(*text);
        config.disableDelete = entry->valueForKey("disableRemove").boolValue();
        return config;
    };
    answers.didSelectItem = [weakContext, weakButton, entryName](const ItemPtr& entry) {
        // A null entry means nothing was chosen, so the popover closes without running an action.
        if (!entry) {
            LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
            return;
        }
        const fnd::Value touchAction = entry->valueForKey("touchAction");
        // A malformed action does nothing; the list stays up for another choice.
        if (!touchAction.isNil() && !touchAction.isDictionary()) return;
        auto context = weakContext.lock();
        auto name = entryName(entry);
        if (context && name) {
            if (auto item = context->itemForEntryNamed(*name)) {
                fnd::Value sender;
                // The button travels wrapped in an object holder and only while it still exists;
                // otherwise the action gets an empty sender.
                if (auto button = weakButton.lock()) sender = fnd::Value(TQKObjectHolder::with(button));
                TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(touchAction.dictionary(),
                                                                                           item, sender);
            }
        }
        // Reached also when the context or the item has gone and no action ran, so a choice does
        // not leave a dead list on screen.
        LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
    };
    answers.shouldDeleteItem = [weakContext, entryName](const ItemPtr& entry) {
        auto context = weakContext.lock();
        if (auto name = entryName(entry); context && name) context->removeItemForEntryNamed(*name);
        return true;
    };
    // The answers are moved into the list, so each callback has to be set before this line.
    auto list = pickers->makeMultiLineList(entries, std::move(answers));
    if (!list) return;
    list->setPreferredContentSize({320, 1000});
    auto popover = std::make_shared<ui::PopoverController>(list);
    // A view's frame is in its superview's coordinates, so the popover is presented from the
    // superview and not from the button itself.
    if (auto* superview = sender.superview())
        popover->presentFromRect(sender.frame(), superview->shared_from_this(), ui::PopoverArrowAny, true);
    // This makes it the manager's current popover, which is how the dismiss calls in didSelectItem
    // reach it.
    LRPopoverManager::sharedManager()->setCurrentPopoverController(popover);
}

}  // namespace tq

#include "ui/controllers/InterfaceRegistry.h"
#include "uikit/TQCButton.h"
#include "uikit/TQKDrawnIcons.h"

namespace tq {

namespace {

constexpr double kHamburgerIconSide = 24;

// A bar button showing a drawn icon (blue, grey while disabled); the name is
// what accessibility reads.
template <class B = ui::Button>
std::shared_ptr<B> hamburgerButton(ui::View& bar, const std::string& name, std::optional<TQKDrawnIcons::Icon> icon,
                                   fnd::Rect frame, const std::weak_ptr<TQKHamburgerMenuViewController>& owner,
                                   void (TQKHamburgerMenuViewController::*action)(ui::Button&)) {
    auto button = std::make_shared<B>(frame);
    // The connection-quality button passes neither an icon nor an action, so it gets no images and
    // no handler.
    if (icon) {
        button->setImage(TQKDrawnIcons::iconImage(*icon, kHamburgerIconSide, gfx::Color::systemBlue()),
                         ui::ControlStateNormal);
        button->setImage(TQKDrawnIcons::iconImage(*icon, kHamburgerIconSide, gfx::Color::white(0.75)),
                         ui::ControlStateDisabled);
    }
    button->setAccessibilityLabel(name);
    if (action)
        button->addHandler(ui::ControlEventTouchUpInside, [owner, action](ui::Control& sender) {
            // The owner is weak because the button keeps this handler: a strong pointer would let
            // the menu's own view hold the menu. After the menu has gone a press does nothing.
            if (auto menu = owner.lock()) (menu.get()->*action)(static_cast<ui::Button&>(sender));
        });
    bar.addSubview(button);
    return button;
}

}  // namespace

void TQKHamburgerMenuViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (registry.contains(bundle, kInterfaceName)) return;
    // Runs when the interface is loaded, not when it is registered, so each load builds its own
    // views. An owner that is not this menu still gets them, but weak stays empty and the buttons
    // do nothing.
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 341, 704));
        // The drawer's stack places the menu at its own size first and
        // shrinks to the drawer after: the root follows, so the table's last
        // rows stay within the drawer and can be scrolled to.
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->setBackgroundColor(gfx::Color::white(1));
        auto bar = std::make_shared<ui::View>(fnd::Rect(0, 0, 341, 44));
        bar->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(bar);
        // The table starts where the bar ends and takes the rest of the root: 704 - 44 = 660. A
        // change to the bar's height has to move both numbers.
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 44, 341, 660));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        auto* menu = dynamic_cast<TQKHamburgerMenuViewController*>(owner);
        std::weak_ptr<TQKHamburgerMenuViewController> weak;
        // shared_from_this needs a menu already held by a shared pointer, so the view must not be
        // loaded from the menu's constructor.
        if (menu) weak = std::static_pointer_cast<TQKHamburgerMenuViewController>(menu->shared_from_this());
        using M = TQKHamburgerMenuViewController;
        using Icon = TQKDrawnIcons::Icon;
        // The three perspective buttons sit 2 apart: 4 + 56 + 2 = 62, and 62 + 56 + 2 = 120.
        auto card = hamburgerButton<TQCButton>(*bar, "Card", Icon::Cards, {4, 4, 56, 36}, weak,
                                               &M::cardViewButtonPressed);
        auto grid = hamburgerButton<TQCButton>(*bar, "Grid", Icon::Grid, {62, 4, 56, 36}, weak,
                                               &M::gridViewButtonPressed);
        auto map = hamburgerButton<TQCButton>(*bar, "Map", Icon::MapPin, {120, 4, 56, 36}, weak,
                                              &M::mapViewButtonPressed);
        // The right-hand group has gaps of 4: context ends at 197 + 52 = 249, info runs from 253
        // to 293, and the last button from 297 to 337, which leaves 4 up to the edge at 341.
        auto context = hamburgerButton<TQCButton>(*bar, "Context", Icon::List, {197, 4, 52, 36}, weak,
                                                  &M::contextButtonPressed);
        auto info = hamburgerButton<TQCButton>(*bar, "Info", Icon::Info, {253, 4, 40, 36}, weak,
                                               &M::infoButtonPressed);
        auto quality = hamburgerButton<TQCButton>(*bar, "", std::nullopt, {297, 4, 40, 36}, weak, nullptr);
        if (menu) {
            // The menu's outlets are weak, so the view tree under root is what keeps these views
            // alive; a view taken out of it makes its outlet null.
            menu->setTableView(table);
            menu->setPerspectiveView(bar);
            menu->setCardViewButton(card);
            menu->setGridViewButton(grid);
            menu->setMapViewButton(map);
            menu->setContextButton(context);
            menu->setInfoButton(info);
            menu->setConnectionQualityButton(quality);
        }
        return root;
    });
}

}  // namespace tq
