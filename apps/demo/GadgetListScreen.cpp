/*
 * Shows a bar of gadget buttons over a table of the stored items of one type. loadView builds both
 * views, fills the bar from the gadget registry, copies the items' two fields into rows_ and then
 * becomes the table's data source. The table is answered from rows_, without going back to the
 * store. A touched button runs its action through the shared gadget controller, not through this
 * screen.
 */
#include "GadgetListScreen.h"

#include "CustomersScreen.h"
#include "DemoGadgets.h"
#include "datamodel/TQMItem.h"
#include "shell/TQCGadgetController.h"
#include "store/TQMDataManager.h"
#include "ui/Autoresizing.h"
#include "uikit/TQKStyleManager.h"

namespace demo {

std::string gadgetLabel(const tq::TQCGadget& gadget) {
    // A missing definition and an empty label both lead to the gadget's name.
    const std::string label = gadget.appDef() ? gadget.appDef()->valueForKey("label").stringValue() : std::string();
    return label.empty() ? gadget.name() : label;
}

GadgetListScreen::GadgetListScreen(std::string itemType, std::string titleField, std::string detailField)
    : itemType_(std::move(itemType)), titleField_(std::move(titleField)), detailField_(std::move(detailField)) {}

void GadgetListScreen::loadView() {
    auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 768, 1024});
    root->setBackgroundColor(gfx::Color::white(1));
    // The bar and the table follow the size the navigation controller gives the screen.
    bar_ = std::make_shared<tq::TQCHorizontalButtonBarView>(fnd::Rect{0, 0, 768, kBarHeight});
    bar_->setAutoresizingMask(ui::FlexibleWidth);
    bar_->setBackgroundColor(tq::TQKStyleManager::colorForKey("demoHeaderColor", gfx::Color::rgba(0.17, 0.23, 0.29)));
    root->addSubview(bar_);
    table_ = std::make_shared<ui::TableView>(fnd::Rect{0, kBarHeight, 768, 1024 - kBarHeight});
    table_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    table_->registerCell(kRowIdentifier, [] { return makeDemoRowCell(kRowIdentifier); });
    root->addSubview(table_);
    setView(root);
    fillGadgetBar();
    readRows();
    // Connected last, when rows_ is already filled. shared_from_this needs the screen to be owned
    // by a shared_ptr before its view loads.
    table_->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
}

void GadgetListScreen::viewWillAppear(bool) {
    // The active gadget may have changed while another screen showed.
    if (auto registry = tq::TQCGadgetController::existingInstance(); registry && bar_) {
        bar_->setHighlightedKey(registry->activeGadgetName());
        bar_->setNeedsLayout();
    }
}

void GadgetListScreen::fillGadgetBar() {
    auto registry = tq::TQCGadgetController::existingInstance();
    if (!registry) return;
    for (const auto& [name, gadget] : registry->gadgetsByName()) {
        // A gadget without a definition still gets a button; a true "hideInNavBar" keeps one out.
        if (!gadget || (gadget->appDef() && gadget->appDef()->valueForKey("hideInNavBar").boolValue())) continue;
        auto* listGadget = dynamic_cast<DemoListGadget*>(gadget.get());
        // For other kinds of gadget the type stays empty, and their button does nothing when
        // touched. The handler holds its own copy of the type, not the gadget.
        const std::string type = listGadget ? listGadget->itemType() : std::string();
        bar_->addButtonWithTitle(
            gadgetLabel(*gadget),
            [type](tq::TQCButton&) {
                if (type.empty()) return;
                tq::TQCGadgetController::sharedInstance()->executeActionForType(
                    type, fnd::Value(DemoListGadget::kListAction));
            },
            name);
    }
    // Buttons were added under the gadget's name as key, so the active name finds its button.
    bar_->setHighlightedKey(registry->activeGadgetName());
    bar_->setNeedsLayout();
}

void GadgetListScreen::readRows() {
    rows_.clear();
    auto store = tq::TQMDataManager::sharedInstance();
    if (!store) return;
    for (const auto& value : store->allItemsOfType(itemType_, nullptr, {titleField_})) {
        auto item = value.objectAs<tq::TQMItem>();
        // Values that are not items are skipped, so rows_ can be shorter than the store's answer.
        if (!item) continue;
        rows_.push_back(Row{item->valueForKey(titleField_).stringValue(), item->valueForKey(detailField_).stringValue()});
    }
    if (table_) table_->reloadData();
}

int GadgetListScreen::numberOfRows(ui::TableView&, int section) {
    return section == 0 ? static_cast<int>(rows_.size()) : 0;
}

std::shared_ptr<ui::TableViewCell> GadgetListScreen::cellForRow(ui::TableView& table, const fnd::IndexPath& path) {
    auto cell = table.dequeue(kRowIdentifier, path);
    // at() throws on a row outside rows_ instead of reading past its end.
    const Row& row = rows_.at(static_cast<std::size_t>(path.row()));
    cell->textLabel().setText(row.title);
    if (auto* detail = cell->detailTextLabel()) detail->setText(row.detail);
    return cell;
}

}  // namespace demo
