/*
 * Gathers figures for item and block types in passes and shows them in a table with totals.
 * Loading the view takes the type lists from the data source; a refresh then marks the entries as
 * not loaded, sets the number of answers to wait for and asks once per listed type. Each answer is
 * stored and redraws its row, and the last one settles the totals and opens the screen to another
 * refresh. The table and column callbacks read the same stored entries, so a row scrolled into
 * view in mid-pass shows what has arrived so far. Answers return by section and row, so the lists
 * must not change during a pass.
 */
#include "login/TQCDeviceManifestViewController.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/Locale.h"
#include "foundation/Text.h"
#include "login/LoginEntryText.h"
#include "login/TQCMultiColumnHeaderView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/View.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {
constexpr double kEntryFontSize = 13;
// False for a type without an entry and for an entry without the flag, so a row counts as loading
// until an answer has been stored.
bool manifestInfoLoaded(const std::map<std::string, fnd::Dictionary>& infos, const std::string& type) {
    auto it = infos.find(type);
    if (it == infos.end()) return false;
    auto loaded = it->second.find("loaded");
    return loaded != it->second.end() && loaded->second.boolValue();
}
// An entry without a count adds 0 to a total.
std::int32_t manifestCount(const fnd::Dictionary& info) {
    auto count = info.find("count");
    return count == info.end() ? 0 : count->second.intValue();
}
// The text colour of the rows' figures, the type rows' and the totals'.
gfx::Color manifestEntryColor() {
    return TQKStyleManager::colorForKey("ManifestViewEntryFontColor", gfx::Color::white(0));
}
}  // namespace

TQCDeviceManifestViewController::TQCDeviceManifestViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

// The builder connects the controls only when the owner is this screen class. It calls
// shared_from_this, so a shared pointer must own the screen before its view loads. The button's
// handler holds the screen weakly, because the screen's view holds the button and a strong
// reference would close a cycle.
void TQCDeviceManifestViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        // The top row: Refresh on the left, the screen's title in the middle;
        // the column titles and the table below stretch with the view.
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 525, 480});
        auto button = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{10, 8, 120, 32});
        button->setTitle(std::string("Refresh"));
        auto title = std::make_shared<ui::Label>(fnd::Rect{140, 8, 245, 32});
        title->setText("Device Manifest");
        title->setFont(gfx::Font::boldSystem(17));
        title->setTextAlignment(gfx::TextAlignment::Center);
        title->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        auto header = std::make_shared<TQCMultiColumnHeaderView>(fnd::Rect{0, 48, 525, 30});
        header->setAutoresizingMask(ui::FlexibleWidth);
        // The heights add up: the titles end at 48 + 30 = 78, where the table begins, and 78 + 402
        // fills the 480 points. Taller roots give the extra height to the table.
        auto table = std::make_shared<ui::TableView>(fnd::Rect{0, 78, 525, 402});
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(button);
        root->addSubview(title);
        root->addSubview(header);
        root->addSubview(table);
        if (auto* screen = dynamic_cast<TQCDeviceManifestViewController*>(owner)) {
            screen->refreshButton_ = button;
            screen->headerView_ = header;
            screen->tableView_ = table;
            std::weak_ptr<TQCDeviceManifestViewController> weakScreen =
                std::static_pointer_cast<TQCDeviceManifestViewController>(screen->shared_from_this());
            button->addHandler(ui::ControlEventTouchUpInside, [weakScreen](ui::Control&) {
                if (auto self = weakScreen.lock()) self->refreshButtonPressed();
            });
        }
        return root;
    });
}

// The lists have to be in place before reset(), which creates an entry for each listed type.
// Without a source they stay as they were.
void TQCDeviceManifestViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    infoByType_.clear();
    auto self = std::static_pointer_cast<TQCDeviceManifestViewController>(shared_from_this());
    if (auto table = tableView()) {
        table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        table->registerCell(kResultCellIdentifier, [] {
            return std::make_shared<TQCColumnCell>(ui::TableViewCellStyle::Default, kResultCellIdentifier);
        });
    }
    if (auto header = headerView()) {
        header->setBackgroundColor(gfx::Color::rgba(0.2, 0.5, 0.9, 1.0));
        header->setTitles({"Type", "Last Updated At", "Count"});
    }
    totalItemCount_ = totalBlockCount_ = 0;
    isItemCountLoaded_ = isBlockCountLoaded_ = false;
    if (auto source = datasource()) {
        itemTypes_ = source->itemTypesForDeviceManifestViewController(*this);
        blockTypes_ = source->blockTypesForDeviceManifestViewController(*this);
        // One locale for the whole sort: read once, not at every comparison.
        const auto locale = fnd::Locale::current();
        // Only the item types are sorted; the block types keep the source's order. Row numbers
        // come from the sorted list, so sorting has to precede any request.
        std::sort(itemTypes_.begin(), itemTypes_.end(), [&locale](const std::string& a, const std::string& b) {
            return fnd::text::compareLocalizedCaseInsensitive(a, b, locale) < 0;
        });
    }
    reset();
}

// Each appearance starts a pass unless one is still running, and the source hears of the
// appearance after the requests have gone out.
void TQCDeviceManifestViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    refresh();
    if (auto source = datasource()) source->deviceManifestViewControllerViewWillAppear(*this, true);
}

// Tells the source and leaves the pass alone: answers arriving after this are still taken while
// the screen lives.
void TQCDeviceManifestViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (auto source = datasource()) source->deviceManifestViewControllerViewWillDisappear(*this, true);
}

// Starts a pass, or does nothing if one is running or the lock is taken; a refused call is not
// queued for later.
void TQCDeviceManifestViewController::refresh() {
    {
        // The inner block gives the lock back before fetchData(), which takes it again.
        std::unique_lock lock(refreshLock_, std::try_to_lock);
        if (!lock.owns_lock() || isLoading_) return;
        isLoading_ = true;
    }
    if (auto button = refreshButton()) button->setEnabled(false);
    reset();
    fetchData();
}

void TQCDeviceManifestViewController::refreshButtonPressed() { refresh(); }

// Prepares the entries for a pass without dropping old figures: a type last counted at 12 keeps 12
// in its row under the loading overlay, while a type seen for the first time starts at 0. Clearing
// the two flags turns the total rows back to "Calculating...".
void TQCDeviceManifestViewController::reset() {
    for (const auto* types : {&itemTypes_, &blockTypes_}) {
        for (const auto& type : *types) {
            fnd::Dictionary info = infoByType_.count(type) ? infoByType_[type]
                                                           : fnd::Dictionary{{"count", fnd::Value(0)}};
            info["loaded"] = fnd::Value(false);
            infoByType_[type] = std::move(info);
        }
    }
    totalItemCount_ = totalBlockCount_ = 0;
    isItemCountLoaded_ = isBlockCountLoaded_ = false;
    if (auto table = tableView()) table->reloadData();
}

// Asks the source once for each type. The callbacks hold the screen weakly, so an answer that
// outlives it is dropped.
void TQCDeviceManifestViewController::fetchData() {
    {
        std::lock_guard lock(refreshLock_);
        isLoading_ = true;
    }
    totalItemCount_ = totalBlockCount_ = 0;
    auto source = datasource();
    // The full number is set before the first request, so a source that answers within the call
    // cannot end the pass early. With 4 item types and 2 block types it is 6, and the sixth answer
    // ends the pass.
    awaitedAnswers_ = source ? itemTypes_.size() + blockTypes_.size() : 0;
    // Nothing to wait for: the pass is over before it starts.
    if (awaitedAnswers_ == 0) {
        passEnded();
        return;
    }
    std::weak_ptr<TQCDeviceManifestViewController> weakSelf =
        std::static_pointer_cast<TQCDeviceManifestViewController>(shared_from_this());
    for (int section : {0, 1}) {
        // The loop walks a copy of the list, so its bounds and names hold even while answers are
        // handled inside the call.
        const auto types = section == 0 ? itemTypes_ : blockTypes_;
        for (std::size_t row = 0; row < types.size(); ++row) {
            const std::string type = types[row];
            source->deviceManifestViewControllerInfoDictForItemType(
                *this, type, [weakSelf, section, row, type](const fnd::Dictionary& info) {
                    if (auto self = weakSelf.lock()) self->answered(section, row, type, info);
                });
        }
    }
}

// Stores the answer before redrawing, because reloadRow() reads the row's contents back from the
// stored entry. The loaded flag is set on the copy, so it replaces any "loaded" value the source
// sent.
void TQCDeviceManifestViewController::answered(int section, std::size_t row, const std::string& type,
                                               const fnd::Dictionary& info) {
    // An answer is the type's last word for this pass, whatever it holds.
    fnd::Dictionary shown = info;
    shown["loaded"] = fnd::Value(true);
    infoByType_[type] = std::move(shown);
    reloadRow(section, static_cast<int>(row));
    if (section == 0)
        addItemTotal(info);
    else
        addBlockTotal(info);
    // An answer that comes when none is awaited stops here, so the counter does not drop below
    // zero and the pass does not end again.
    if (awaitedAnswers_ == 0) return;
    if (--awaitedAnswers_ == 0) passEnded();
}

// Settles the totals before the button is enabled. Until the flag is cleared at the end, refresh()
// turns calls away.
void TQCDeviceManifestViewController::passEnded() {
    calculateTotal();
    if (auto button = refreshButton()) button->setEnabled(true);
    isLoading_ = false;
}

void TQCDeviceManifestViewController::reloadRow(int section, int row) {
    // Only a row on screen has a cell to change, and it changes in place: a
    // table reload per answer would cost every row's height for each type.
    // The other rows read the figures when they come into view.
    const auto path = fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(section));
    auto table = tableView();
    // cellForRow() yields null for a row off screen, and then nothing needs doing.
    if (auto* cell = table ? table->cellForRow(path) : nullptr) fillCell(*cell, path);
}

// Keeps a running sum; during the pass the total row still reads "Calculating...", as its flag is
// not yet set. The total sits right after the types, so its row number equals the number of types.
void TQCDeviceManifestViewController::addItemTotal(const fnd::Dictionary& info) {
    totalItemCount_ += static_cast<std::uint32_t>(manifestCount(info));
    reloadRow(0, static_cast<int>(itemTypes_.size()));
}

void TQCDeviceManifestViewController::addBlockTotal(const fnd::Dictionary& info) {
    totalBlockCount_ += static_cast<std::uint32_t>(manifestCount(info));
    reloadRow(1, static_cast<int>(blockTypes_.size()));
}

// Blocks go first because the item step also redraws the grand total, which needs both flags. With
// item counts 3 and 4 and a block count of 2, the rows end at 7, 2 and 9.
void TQCDeviceManifestViewController::calculateTotal() {
    if (!isBlockCountLoaded_) calculateBlockTotal();
    if (!isItemCountLoaded_) calculateItemTotal();
}

// Sums the stored entries afresh and replaces the running sum. The arithmetic is unsigned, so it
// wraps instead of overflowing: counts of -1 and 5 add as 4294967295 + 5 and give 4, the same as
// the signed sum.
void TQCDeviceManifestViewController::calculateItemTotal() {
    std::uint32_t total = 0;
    for (const auto& type : itemTypes_) total += static_cast<std::uint32_t>(manifestCount(infoByType_[type]));
    totalItemCount_ = total;
    isItemCountLoaded_ = true;
    reloadRow(0, static_cast<int>(itemTypes_.size()));
    reloadRow(2, 0);
}

// Leaves the grand total row to calculateItemTotal(), which runs after it.
void TQCDeviceManifestViewController::calculateBlockTotal() {
    std::uint32_t total = 0;
    for (const auto& type : blockTypes_) total += static_cast<std::uint32_t>(manifestCount(infoByType_[type]));
    totalBlockCount_ = total;
    isBlockCountLoaded_ = true;
    reloadRow(1, static_cast<int>(blockTypes_.size()));
}

// ---- Table

int TQCDeviceManifestViewController::numberOfSections(ui::TableView&) { return 3; }

// The extra row is the section's total, so an empty list still has one row.
int TQCDeviceManifestViewController::numberOfRows(ui::TableView&, int section) {
    if (section == 0) return static_cast<int>(itemTypes_.size()) + 1;
    if (section == 1) return static_cast<int>(blockTypes_.size()) + 1;
    if (section == 2) return 1;
    return 0;
}

std::optional<std::string> TQCDeviceManifestViewController::titleForHeader(ui::TableView&, int section) {
    if (section == 0) return std::string("Items");
    if (section == 1) return std::string("Blocks");
    return std::nullopt;
}

// With 4 item types, rows 0 to 3 of section 0 are types and row 4 is the total. The last section
// holds nothing but the grand total.
bool TQCDeviceManifestViewController::isTotalRow(const fnd::IndexPath& path) const {
    return path.section() >= 2 || (path.section() == 0 && path.row() == itemTypes_.size()) ||
           (path.section() == 1 && path.row() == blockTypes_.size());
}

// Fills both new cells and cells already on screen, so cellForRow() and reloadRow() cannot drift
// apart. Cells are reused, so whatever depends on the row has to be set again on each call.
void TQCDeviceManifestViewController::fillCell(ui::TableViewCell& cell, const fnd::IndexPath& path) {
    if (isTotalRow(path)) {
        const std::string calculating = "Calculating...";
        std::string text, detail;
        if (path.section() == 0) {
            text = "Item Total:";
            detail = isItemCountLoaded_ ? std::to_string(static_cast<std::int32_t>(totalItemCount_)) : calculating;
        } else if (path.section() == 1) {
            text = "Block Total:";
            detail = isBlockCountLoaded_ ? std::to_string(static_cast<std::int32_t>(totalBlockCount_)) : calculating;
        } else {
            text = "Grand Total:";
            detail = isItemCountLoaded_ && isBlockCountLoaded_
                         ? std::to_string(static_cast<std::int32_t>(totalItemCount_ + totalBlockCount_))
                         : calculating;
        }
        // The totals are read like the type rows' figures, and in their colour:
        // the platform's grey detail text fades into the grey of odd rows.
        const auto color = manifestEntryColor();
        cell.textLabel().setText(text);
        cell.textLabel().setTextColor(color);
        // Clear label backgrounds let the row's own colour, set in willDisplayCell(), show
        // through.
        cell.textLabel().setBackgroundColor(gfx::Color::white(0, 0));
        if (auto* label = cell.detailTextLabel()) {
            label->setText(detail);
            label->setTextColor(color);
            label->setBackgroundColor(gfx::Color::white(0, 0));
        }
        return;
    }
    auto* columns = dynamic_cast<TQCColumnCell*>(&cell);
    if (!columns) return;
    columns->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    columns->setDatasource(std::dynamic_pointer_cast<TQCColumnCellDataSource>(shared_from_this()));
    columns->configureForIndexPath(path);
    const std::string* type = typeAt(path);
    // The overlay stays until the type's answer is stored, even if an older count is still drawn
    // beneath it.
    columns->setLoading(!(type && manifestInfoLoaded(infoByType_, *type)));
}

// Null for total rows and for rows past the list. The pointer leads into the list itself, so it
// must not be kept across a change to it.
const std::string* TQCDeviceManifestViewController::typeAt(const fnd::IndexPath& path) const {
    const auto& types = path.section() == 0 ? itemTypes_ : blockTypes_;
    if (path.section() > 1 || path.row() >= types.size()) return nullptr;
    return &types[path.row()];
}

// Total rows and type rows use separate identifiers because their cell classes differ; fillCell()
// relies on a type row being a TQCColumnCell to draw its columns.
std::shared_ptr<ui::TableViewCell> TQCDeviceManifestViewController::cellForRow(ui::TableView& table,
                                                                               const fnd::IndexPath& path) {
    std::shared_ptr<ui::TableViewCell> cell;
    if (isTotalRow(path)) {
        cell = table.dequeue(kTotalCellIdentifier);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, kTotalCellIdentifier);
    } else {
        cell = std::dynamic_pointer_cast<TQCColumnCell>(table.dequeue(kResultCellIdentifier, path));
        if (!cell) cell = std::make_shared<TQCColumnCell>(ui::TableViewCellStyle::Default, kResultCellIdentifier);
    }
    fillCell(*cell, path);
    return cell;
}

// Rows count from 0, so the first is white and the second takes the alternating colour. Selected
// cells keep the background they have.
void TQCDeviceManifestViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                                      const fnd::IndexPath& path) {
    if (cell.isSelected()) return;
    cell.setBackgroundColor(path.row() % 2 == 1
                                ? TQKStyleManager::colorForKey("CartsGadgetAlternatingCellColor", gfx::Color::white(2.0 / 3.0))
                                : gfx::Color::white(1));
}

// ---- Columns

int TQCDeviceManifestViewController::columnCellNumberOfColumns(TQCColumnCell&, const fnd::IndexPath&) { return 3; }

// The three shares add up to the whole width: 525 points split into 236.25, 173.25 and 115.5.
float TQCDeviceManifestViewController::columnCellWidthForColumn(TQCColumnCell& cell, int column) {
    const float width = static_cast<float>(cell.contentView().frame().size.width);
    switch (column) {
        case 0: return width * 0.45f;
        case 1: return width * 0.33f;
        case 2: return width * 0.22f;
        default: return width / 3.0f;
    }
}

// Supplies one column's text from the stored entry. It returns without calling configure for a
// total row or a column outside 0 to 2.
void TQCDeviceManifestViewController::columnCellConfigure(TQCColumnCell&, const fnd::IndexPath& path, int column,
                                                          const ConfigureBlock& configure) {
    const std::string* type = typeAt(path);
    if (!type || column < 0 || column > 2) return;
    // Without a style sheet font a short date with its time ("12/14/26 06:02
    // AM") still fits on one line of the date column of the popover's width.
    const auto font = TQKStyleManager::fontForKey("ManifestViewEntryFont").value_or(gfx::Font::system(kEntryFontSize));
    const auto color = manifestEntryColor();
    const auto info = infoByType_.find(*type);
    // A missing entry and a missing key both give an empty value, so a type not yet answered can
    // still be drawn.
    auto field = [&](const char* key) -> fnd::Value {
        if (info == infoByType_.end()) return {};
        auto it = info->second.find(key);
        return it == info->second.end() ? fnd::Value() : it->second;
    };
    std::string text;
    if (column == 0) text = *type;
    if (column == 1) text = loginEntryText(field("updatedAt"));
    if (column == 2) text = std::to_string(field("count").integerValue());
    // The column number doubles as the alignment value, giving the three columns 0, 1 and 2.
    configure(text, font, 0, column, color);
}

}  // namespace tq
