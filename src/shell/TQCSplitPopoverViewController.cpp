/*
 * Shows a sectioned list and, beside it, the screen that belongs to the chosen row. A text key
 * ties the parts together: setText gives a key its row, and the other setters file a screen, touch
 * handler, width, disclosure mark or disabled state under the same key. The setters only store and
 * do not reload the table. A tap goes through willSelectRow to didSelectRow, which shows or hides
 * the screen and calls the handler.
 */
#include "shell/TQCSplitPopoverViewController.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "graphics/Font.h"
#include "ui/Device.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {
bool listsKey(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}
}  // namespace

TQCSplitPopoverViewController::TQCSplitPopoverViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

void TQCSplitPopoverViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, kListWidth + kDefaultWidth, kHeight});
        auto tableView = std::make_shared<ui::TableView>(fnd::Rect{0, 0, kListWidth, kHeight});
        auto contentView = std::make_shared<ui::View>(fnd::Rect{kListWidth, 0, kDefaultWidth, kHeight});
        root->addSubview(tableView);
        root->addSubview(contentView);
        if (auto* screen = dynamic_cast<TQCSplitPopoverViewController*>(owner)) {
            screen->setTableView(tableView);
            screen->setContentView(contentView);
        }
        return root;
    });
}

void TQCSplitPopoverViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The content view is only a placeholder: it stays hidden and lends its frame and resizing
    // mask to the screen that showViewController puts there.
    if (contentView_) contentView_->setHidden(true);
    // Taken from the loaded view first, because this and every later preferred size uses it.
    height_ = view()->frame().size.height;
    setPreferredContentSize({kListWidth, height_});
    if (tableView_) {
        tableView_->setBackgroundColor(gfx::Color::white(0, 0));
        tableView_->setBackgroundView(nullptr);
        // The controller must already be owned by a shared_ptr when its view loads, or
        // shared_from_this fails.
        auto self = std::static_pointer_cast<TQCSplitPopoverViewController>(shared_from_this());
        tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    }
}

// ---- Configuration

void TQCSplitPopoverViewController::setText(const std::string& text, const std::string& key, std::size_t section) {
    // With sections 0 and 1 present, a call with 7 makes section 2. A second call with 7 makes
    // section 3, as 7 still lies past the end.
    if (section >= sections_.size()) {
        // Sections are made in order: a number past the end makes the next one.
        sections_.push_back(std::vector<std::string>{});
        section = sections_.size() - 1;
    }
    // A key already in the section keeps its row and only gets the new text. Listed in two
    // sections, it has two rows sharing one text, screen and handler.
    if (!listsKey(sections_[section], key)) sections_[section].push_back(key);
    textsByKey_[key] = text;
}

void TQCSplitPopoverViewController::setViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                      const std::string& key) {
    // A null controller is ignored and does not remove one set earlier. An empty handler and a
    // width of zero are treated the same way in their setters.
    if (controller) viewControllersByKey_[key] = controller;
}

void TQCSplitPopoverViewController::setTouchHandler(TouchHandler handler, const std::string& key) {
    if (handler) touchHandlersByKey_[key] = std::move(handler);
}

void TQCSplitPopoverViewController::setDisclosure(bool disclosure, const std::string& key) {
    // Removing the key first keeps it listed at most once, however often it is set.
    disclosureKeys_.erase(std::remove(disclosureKeys_.begin(), disclosureKeys_.end(), key), disclosureKeys_.end());
    if (disclosure) disclosureKeys_.push_back(key);
}

void TQCSplitPopoverViewController::setWidth(float width, const std::string& key) {
    if (width != 0) widthsByKey_[key] = width;
}

void TQCSplitPopoverViewController::setEnabled(bool enabled, const std::string& key) {
    if (!enabled) {
        if (!isDisabled(key)) disabledKeys_.push_back(key);
    } else {
        disabledKeys_.erase(std::remove(disabledKeys_.begin(), disabledKeys_.end(), key), disabledKeys_.end());
    }
}

// ---- Queries and actions

std::string TQCSplitPopoverViewController::keyForIndexPath(const fnd::IndexPath& path) const {
    const auto section = static_cast<std::size_t>(path.section());
    const auto row = static_cast<std::size_t>(path.row());
    // Also catches negative numbers, which the casts turn into very large ones. A path out of
    // range gives an empty key.
    if (section >= sections_.size() || row >= sections_[section].size()) return {};
    return sections_[section][row];
}

float TQCSplitPopoverViewController::widthForKey(const std::string& key) const {
    auto it = widthsByKey_.find(key);
    return it == widthsByKey_.end() ? static_cast<float>(kDefaultWidth) : it->second;
}

bool TQCSplitPopoverViewController::hasScreenOrHandler(const std::string& key) const {
    return viewControllersByKey_.count(key) || touchHandlersByKey_.count(key);
}

bool TQCSplitPopoverViewController::isDisabled(const std::string& key) const { return listsKey(disabledKeys_, key); }

void TQCSplitPopoverViewController::removeVisibleViewController() {
    // The screen is held weakly and may already be gone; then only the pointer is reset.
    if (auto shown = visibleViewController_.lock()) {
        shown->view()->removeFromSuperview();
        shown->removeFromParent();
    }
    visibleViewController_.reset();
}

// Puts the screen in the placeholder's position, or pushes it on a phone. A pushed screen is not
// recorded as visible, so the toggle in didSelectRow works only for a screen shown beside the
// list.
void TQCSplitPopoverViewController::showViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                       const std::string& key) {
    removeVisibleViewController();
    const double width = widthForKey(key);
    if (ui::Device::current().idiom() != ui::Idiom::Phone) {
        view();
        const fnd::Rect place = contentView_ ? contentView_->frame() : fnd::Rect{kListWidth, 0, width, height_};
        // Only the width comes from the key; origin and height are the placeholder's.
        controller->view()->setFrame({place.origin.x, place.origin.y, width, place.size.height});
        if (contentView_) controller->view()->setAutoresizingMask(contentView_->autoresizingMask());
        controller->willMoveToParent(this);
        view()->addSubview(controller->view());
        addChild(controller);
        controller->didMoveToParent(this);
        visibleViewController_ = controller;
    } else if (auto* navigation = navigationController()) {
        navigation->push(controller, true);
    }
    // With a width of 300 set for the key, the preferred width is kListWidth + 300.
    setPreferredContentSize({kListWidth + width, height_});
}

void TQCSplitPopoverViewController::hideViewController() {
    setPreferredContentSize({kListWidth, height_});
    removeVisibleViewController();
}

// ---- Table

std::uint64_t TQCSplitPopoverViewController::implements() const {
    // These flags match the optional table callbacks overridden below and have to be kept in step
    // with them.
    return HeightForRow | WillDisplayCell | WillSelectRow | DidSelectRow;
}

int TQCSplitPopoverViewController::numberOfSections(ui::TableView&) { return static_cast<int>(sections_.size()); }

int TQCSplitPopoverViewController::numberOfRows(ui::TableView&, int section) {
    if (section < 0 || static_cast<std::size_t>(section) >= sections_.size()) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].size());
}

std::shared_ptr<ui::TableViewCell> TQCSplitPopoverViewController::cellForRow(ui::TableView& table,
                                                                             const fnd::IndexPath& path) {
    auto cell = table.dequeue("cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    const std::string key = keyForIndexPath(path);
    auto text = textsByKey_.find(key);
    // Cells are reused, so text and accessory are set on every pass, even to nothing; otherwise a
    // row could show what an earlier one left behind.
    cell->textLabel().setText(text == textsByKey_.end() ? std::string() : text->second);
    cell->textLabel().setFont(gfx::Font::system(15));
    cell->setAccessoryType(listsKey(disclosureKeys_, key) ? ui::TableViewCellAccessory::DisclosureIndicator
                                                          : ui::TableViewCellAccessory::None);
    return cell;
}

double TQCSplitPopoverViewController::heightForRow(ui::TableView&, const fnd::IndexPath&) { return kRowHeight; }

void TQCSplitPopoverViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                                    const fnd::IndexPath& path) {
    const std::string key = keyForIndexPath(path);
    cell.setSelectionStyle(hasScreenOrHandler(key) ? ui::TableViewCellSelectionStyle::Blue
                                                   : ui::TableViewCellSelectionStyle::None);
    // A reused cell may still carry the cover of an earlier row. Finding it by tag keeps a second
    // one from being stacked on top and lets an enabled row take it off.
    ui::View* overlay = cell.viewWithTag(kDisabledOverlayTag);
    if (isDisabled(key)) {
        if (!overlay) {
            auto cover = std::make_shared<ui::View>(cell.bounds());
            cover->setBackgroundColor(gfx::Color::white(1, 0.5));
            cover->setTag(kDisabledOverlayTag);
            cell.addSubview(cover);
            cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
    } else if (overlay) {
        overlay->removeFromSuperview();
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    }
}

std::optional<fnd::IndexPath> TQCSplitPopoverViewController::willSelectRow(ui::TableView&,
                                                                           const fnd::IndexPath& path) {
    // Refuses a row with neither screen nor handler. A disabled row that has one passes here and
    // is turned away in didSelectRow.
    if (!hasScreenOrHandler(keyForIndexPath(path))) return std::nullopt;
    return path;
}

void TQCSplitPopoverViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    const std::string key = keyForIndexPath(path);
    if (isDisabled(key)) {
        table.deselectRow(path, true);
        return;
    }
    auto screen = viewControllersByKey_.find(key);
    auto handler = touchHandlersByKey_.find(key);
    if (screen != viewControllersByKey_.end()) {
        // Compares controllers, not keys: tapping the row of the screen now shown closes it and
        // clears the selection.
        if (screen->second == visibleViewController_.lock()) {
            hideViewController();
            table.deselectRow(path, true);
        } else {
            showViewController(screen->second, key);
        }
        // A plain one-point border with square corners (float arguments: the
        // integer form strokes only the sides it is given).
        if (showContentViewBorder_)
            TQKLayerEffects::borderOnLayer(screen->second->view()->layer(), gfx::Color::white(0.8), 1.0f, 0.0f);
    }
    // Comes after the screen is shown or hidden, so a key with both gets both. The handler takes
    // the cell itself and is not called when the table returns none for the path.
    if (handler != touchHandlersByKey_.end()) {
        if (auto* cell = table.cellForRow(path)) handler->second(*cell);
    }
    if (screen == viewControllersByKey_.end() && handler == touchHandlersByKey_.end()) table.deselectRow(path, true);
}

}  // namespace tq
