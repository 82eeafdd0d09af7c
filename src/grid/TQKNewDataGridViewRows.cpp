// Rows of the grid view: counting, drawing text, image and gauge cells,
// taps, selection mirrored across the blocks, deletion, scroll
// synchronisation and pull to refresh.
#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "grid/TQKDataGridPullToRefreshView.h"
#include "statements/functions/TQMImageObject.h"
#include "ui/ImageView.h"
#include "grid/TQKNewDataGridView.h"
#include "uikit/TQCColorFamilyFinder.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKInsetLabel.h"

namespace tq {

namespace {
// Shared by createProgressWithFrame and mirrorCellState, so that a gauge gets its first text
// colour back when a highlight ends.
const char* const kGaugeTextColor = "#777777";

std::optional<gfx::Image> gridRowImageNamed(const std::string& name) {
    // The main bundle is tried only when there is no framework bundle, not when the framework
    // bundle lacks the image.
    auto bundle = fnd::Bundle::framework();
    if (!bundle) bundle = fnd::Bundle::main();
    if (!bundle) return std::nullopt;
    return gfx::Image::named(name, *bundle);
}

// The number a text starts with; none when it starts with no number.
std::optional<double> gridLeadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = fnd::strtodC(begin, &end);
    // An unmoved end pointer is what tells "no number" from a real zero: "0%" gives 0, while "abc"
    // gives none.
    if (end == begin) return std::nullopt;
    return value;
}

// The first subview with the tag that is of the kind T. Tags alone do not
// tell the kinds apart (the gauge's tag is also a text tag).
template <typename T>
std::shared_ptr<T> gridViewWithTag(ui::View& parent, int tag) {
    for (const auto& sub : parent.subviews())
        if (sub->tag() == tag)
            if (auto typed = std::dynamic_pointer_cast<T>(sub)) return typed;
    return nullptr;
}

// The filler is a plain view: any view of a subclass with its tag is
// something else (a picture's tag can equal it).
bool gridIsFiller(const ui::View& view) {
    // typeid on a reference yields the type of the actual object, so a subclass fails this test,
    // where a dynamic_cast would accept it.
    return view.tag() == TQKNewDataGridView::kFillerTag && typeid(view) == typeid(ui::View);
}

// The views of one row's content, indexed by column and kind in one pass
// over its subviews, so a wide row is drawn without a search per column.
struct GridRowViews {
    // Slot i holds the view that draws column i, or null if the cell has none yet. drawGridRow
    // takes references to these slots and fills them as it creates views.
    std::vector<std::shared_ptr<TQKInsetLabel>> labels;
    std::vector<std::shared_ptr<ui::ImageView>> images;
    // Views whose tag is valid but lies past the row's column count, left in a reused cell that
    // once drew more columns.
    std::vector<std::shared_ptr<TQKInsetLabel>> labelsBeyond;
    std::vector<std::shared_ptr<ui::ImageView>> imagesBeyond;
    std::shared_ptr<ui::CircularProgressView> gauge;
    std::shared_ptr<ui::View> filler;

    // Sorts by kind first and by tag second, because the tag ranges of the kinds overlap. With
    // columns at 3, labels tagged kTextTag to kTextTag + 4 split into slots 0 to 2 and two entries
    // in labelsBeyond. Subviews with no matching kind and tag are ignored, so foreign views in the
    // cell stay untouched.
    GridRowViews(ui::View& content, std::size_t columns) : labels(columns), images(columns) {
        const auto slot = [](int tag, int base, std::size_t& column) {
            if (tag < base || tag >= base + static_cast<int>(TQKNewDataGridView::kMaxDrawnColumns)) return false;
            column = static_cast<std::size_t>(tag - base);
            return true;
        };
        for (const auto& sub : content.subviews()) {
            std::size_t column = 0;
            if (auto label = std::dynamic_pointer_cast<TQKInsetLabel>(sub)) {
                if (!slot(label->tag(), TQKNewDataGridView::kTextTag, column)) continue;
                if (column >= columns)
                    labelsBeyond.push_back(label);
                else if (!labels[column])
                    labels[column] = label;
            } else if (auto image = std::dynamic_pointer_cast<ui::ImageView>(sub)) {
                if (!slot(image->tag(), TQKNewDataGridView::kImageTag, column)) continue;
                if (column >= columns)
                    imagesBeyond.push_back(image);
                else if (!images[column])
                    images[column] = image;
            } else if (auto ring = std::dynamic_pointer_cast<ui::CircularProgressView>(sub)) {
                if (!gauge && ring->tag() == TQKNewDataGridView::kGaugeTag) gauge = ring;
            } else if (!filler && gridIsFiller(*sub)) {
                filler = sub;
            }
        }
    }
};
}  // namespace

std::uint64_t TQKNewDataGridView::implements() const {
    // Every optional method of the table data source, the table delegate
    // (below 1 << 7) and the event cell.
    return 0x7F;
}

// ---- Counting -------------------------------------------------------------------

int TQKNewDataGridView::numberOfSections(ui::TableView&) {
    auto d = delegate();
    if (!d || !(d->implements() & TQKNewDataGridViewDelegate::NumberOfSections)) return 1;
    return static_cast<int>(d->numberOfSectionsForDataGridView(*this));
}

int TQKNewDataGridView::numberOfRows(ui::TableView& table, int section) {
    auto d = delegate();
    if (!d) return 0;
    // With three sections and 10 host rows in the last one, the spinner makes that section 11 rows
    // long, and drawGridRow recognises row 10 as the spinner. The count does not depend on the
    // table asked about, which keeps the rows of the blocks aligned.
    int rows = static_cast<int>(d->dataGridViewNumberOfRowsInSection(*this, section));
    if (showLastRowSpinner_ && section == numberOfSections(table) - 1) ++rows;
    return rows;
}

std::optional<std::string> TQKNewDataGridView::titleForHeader(ui::TableView&, int section) {
    auto d = delegate();
    if (!d || !(d->implements() & TQKNewDataGridViewDelegate::TitleForHeaderInSection)) return std::nullopt;
    return d->dataGridViewTitleForHeaderInSection(*this, section);
}

double TQKNewDataGridView::heightForHeader(ui::TableView& table, int section) {
    // The height follows from whether a title exists, not from its text: an empty string still
    // gets the full header height, while no title gives 0.
    return titleForHeader(table, section) ? table.sectionHeaderHeight() : 0.0;
}

double TQKNewDataGridView::heightForRow(ui::TableView&, const fnd::IndexPath&) { return rowHeight_; }

std::vector<std::string> TQKNewDataGridView::sectionIndexTitles(ui::TableView& table) {
    auto d = delegate();
    // Only the paged table supplies index titles; otherwise each block would offer an index of its
    // own.
    if (indexOfTable(&table) != kPagedTable || !d ||
        !(d->implements() & TQKNewDataGridViewDelegate::SectionIndexTitles))
        return {};
    return d->sectionIndexTitlesForDataGridView(*this);
}

int TQKNewDataGridView::sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) {
    auto d = delegate();
    if (!d || !(d->implements() & TQKNewDataGridViewDelegate::SectionForSectionIndexTitle)) return 0;
    return static_cast<int>(d->dataGridViewSectionForSectionIndexTitleAtIndex(*this, title, index));
}

// ---- Drawing --------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell> TQKNewDataGridView::cellForRow(ui::TableView& table, const fnd::IndexPath& path) {
    // The multi-select table uses its own reuse identifier, so its cells do not mix with those
    // that drawGridRow fills. A "cell" that is not a TQKTableViewEventCell makes the cast fail,
    // and the result is null.
    const std::size_t index = indexOfTable(&table);
    if (index == kMultiSelectTable) {
        auto cell = table.dequeue("multi", path);
        if (cell) drawMultiSelectRow(*cell, path);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TQKTableViewEventCell>(table.dequeue("cell", path));
    if (cell) drawGridRow(*cell, index, path);
    return cell;
}

void TQKNewDataGridView::drawMultiSelectRow(ui::TableViewCell& cell, const fnd::IndexPath& path) {
    cell.setLayoutMargins(fnd::EdgeInsets{0, 0, 0, 0});
    cell.setPreservesSuperviewLayoutMargins(false);
    auto& content = cell.contentView();
    // The image view is searched by tag and kind, so a reused cell keeps the one it has instead of
    // gaining another at each draw.
    auto image = gridViewWithTag<ui::ImageView>(content, kTextTag);
    if (!image) {
        image = std::make_shared<ui::ImageView>();
        image->setTag(kTextTag);
        image->setContentMode(ui::ContentMode::Center);
        image->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        content.addSubview(image);
    }
    image->setFrame(content.bounds());
    auto d = delegate();
    // The grid keeps no list of multi-selected rows. The host is asked at each draw, so after its
    // answer changes the row must be reloaded, for example through
    // reloadMultiSelectedRowsAtIndexPaths.
    const bool selected = d && (d->implements() & TQKNewDataGridViewDelegate::IsMultiSelectedForRow) &&
                          d->dataGridViewIsMultiSelectedForRowAtIndexPath(*this, path);
    image->setImage(selected ? multiSelectSelectedImage_ : multiSelectNotSelectedImage_);
}

// Fills one cell of a column block. It first settles whether the row shows a spinner, then walks
// the drawn columns from left to right with x as the running edge, reusing the views of a recycled
// cell, and finally hides or removes what this row did not use. Without a host the cell keeps its
// contents.
void TQKNewDataGridView::drawGridRow(TQKTableViewEventCell& cell, std::size_t table, const fnd::IndexPath& path) {
    cell.setLayoutMargins(fnd::EdgeInsets{0, 0, 0, 0});
    cell.setPreservesSuperviewLayoutMargins(false);
    auto d = delegate();
    if (!d) return;
    auto& contentView = cell.contentView();
    auto content = contentView.shared_from_this();

    bool loading = false;
    const auto& tableView = *tableViews_[table];
    const int lastSection = tableView.numberOfSections() - 1;
    // The extra spinner row has the index one past the host's last row: with 10 rows it is row 10.
    // It is tested first so that the host is not asked about a row it does not have.
    if (showLastRowSpinner_ && static_cast<int>(path.section()) == lastSection &&
        path.row() == d->dataGridViewNumberOfRowsInSection(*this, static_cast<long>(path.section())))
        loading = true;
    else if (d->implements() & TQKNewDataGridViewDelegate::ShowSpinnerForRow)
        loading = d->dataGridViewShowSpinnerForRowAtIndexPath(*this, path);
    // Removed before the decision is acted on, because a recycled cell may still carry the spinner
    // of an earlier row.
    TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(content, false);
    if (loading) {
        TQCLoadingViewManager::sharedInstance().loadingViewInView(content, 1.0f);
        // Leaving here also keeps the value request below from reaching the host for the extra
        // spinner row.
        return;
    }

    // Makes the cell report highlight and selection changes to the grid, which mirrors them to the
    // other blocks.
    cell.setDelegate(std::weak_ptr<TQKTableViewEventCellDelegate>(
        std::static_pointer_cast<TQKTableViewEventCellDelegate>(self())));
    if (highlightBackgroundColor_) {
        auto selectedBackground = std::make_shared<ui::View>(cell.frame());
        selectedBackground->setBackgroundColor(*highlightBackgroundColor_);
        cell.setSelectedBackgroundView(selectedBackground);
    }
    const Configs configs = drawnConfigsForTable(table);
    if (!configs.empty()) cell.setBackgroundColor(configs.front()->backgroundColor());

    const float h = rowHeight_;
    const float tableWidth = static_cast<float>(tableView.bounds().size.width);
    GridRowViews views(contentView, configs.size());
    bool gaugeDrawn = false;
    float x = 0;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const auto& config = configs[i];
        const float w = config->width();
        const int textTag = kTextTag + static_cast<int>(i);
        const int imageTag = kImageTag + static_cast<int>(i);
        // The filler runs from the left edge of the last column to the right edge of the table and
        // lies behind the other views. With a table 320 wide and a last column from 250 to 290, it
        // carries that column's colour over the remaining 30 as well.
        if (i + 1 == configs.size()) {
            auto& filler = views.filler;
            if (!filler) {
                filler = std::make_shared<ui::View>();
                filler->setTag(kFillerTag);
                contentView.insertSubviewAt(filler, 0);
            }
            filler->setFrame(fnd::Rect{x, 0, tableWidth - x, h});
            filler->setBackgroundColor(config->backgroundColor());
            filler->setHidden(false);
        }
        // The host is asked by its own column number; i counts only the columns drawn in this
        // block.
        fnd::Value value =
            d->dataGridViewValueForRowAtIndexPathAndColumn(*this, path, originalIndexOf(config));
        // Numbers show as their text, so a reused cell never keeps an
        // earlier row's value in this column.
        if (value.isNumber()) value = fnd::Value(value.stringValue());
        auto& label = views.labels[i];
        auto& imageView = views.images[i];

        if (config->type() && *config->type() == "progressView") {
            if (label) label->setHidden(true);
            if (imageView) imageView->setHidden(true);
            // A numeric value has become text above, so the numbers 40 and "40%" both arrive here
            // as strings. Nil, text without a leading number and values outside 0 to 100 draw no
            // gauge, and the check after the loop then hides a recycled one.
            const auto number = value.isString() ? gridLeadingNumber(value.string()) : std::nullopt;
            if (number && *number >= 0 && *number <= 100) {
                auto& gauge = views.gauge;
                if (!gauge) {
                    gauge = createProgressWithFrame(fnd::Rect{x, 0, w, h});
                    gauge->setTag(kGaugeTag);
                    contentView.addSubview(gauge);
                }
                gauge->setHidden(false);
                // The three uses take different scales: 66.6 sets the ring to 0.666, while the
                // colour choice gets 66.6 and the text is rounded to "67%".
                gauge->setProgress(*number / 100.0);
                gauge->fillColor = colorForProgress(*number);
                gauge->centredText = fnd::formatPrintf("%.0f%%", {fnd::Value(*number)});
                gauge->setNeedsDisplay();
                gaugeDrawn = true;
            }
        } else if (value.isString()) {
            if (!label) {
                label = std::make_shared<TQKInsetLabel>();
                label->setTag(textTag);
                contentView.addSubview(label);
            }
            if (imageView) imageView->setHidden(true);
            label->setHidden(false);
            label->setHighlightedTextColor(highlightTextColor_);
            label->setBackgroundColor(config->backgroundColor());
            label->setTextEdgeInsets(cellEdgeInsets_);
            label->setTextAlignment(static_cast<gfx::TextAlignment>(config->textAlignment()));
            gfx::Color color = config->textColor().value_or(gfx::Color::white(0));
            if (config->numericHighlighting()) {
                // The sign of the leading number picks the colour: "1.5%" turns green and "-3.2%"
                // red. Zero and text without a number, such as "n/a", keep the column's own
                // colour.
                const double number = gridLeadingNumber(value.string()).value_or(0);
                if (number > 0) color = gfx::Color::rgba(0.392156869, 0.709803939, 0.070588239, 1);
                if (number < 0) color = gfx::Color::rgba(1, 0, 0, 1);
            }
            label->setTextColor(color);
            if (labelFont_) label->setFont(*labelFont_);
            label->setFrame(fnd::Rect{x, 0, w, h});
            label->setText(value.string());
        } else if (!value.isNil() && !value.objectAs<TQMImageObject>()) {
            // Neither text nor image: nothing of an earlier row may show.
            if (label) label->setHidden(true);
            if (imageView) imageView->setHidden(true);
        } else {
            // Reached for an image and for nil. With nil the image view is still shown but its
            // image is cleared, so that a recycled cell does not display the picture of an earlier
            // row.
            if (!imageView) {
                imageView = std::make_shared<ui::ImageView>();
                imageView->setTag(imageTag);
                imageView->setContentMode(ui::ContentMode::Center);
                contentView.addSubview(imageView);
            }
            if (label) label->setHidden(true);
            imageView->setHidden(false);
            imageView->setFrame(fnd::Rect{x, 0, w, h});
            auto image = value.objectAs<TQMImageObject>();
            imageView->setImage(image ? std::optional<gfx::Image>(image->image()) : std::nullopt);
        }
        x += w;
    }
    // Views of positions beyond this row's columns go or hide.
    for (const auto& stale : views.labelsBeyond) stale->removeFromSuperview();
    for (const auto& stale : views.imagesBeyond) stale->setHidden(true);
    // The loop places the filler at the last column, so with no columns it never runs and an old
    // filler has to be hidden here.
    if (configs.empty() && views.filler) views.filler->setHidden(true);
    if (!gaugeDrawn && views.gauge) views.gauge->setHidden(true);

    if ((d->implements() & TQKNewDataGridViewDelegate::ShowTapPrompt) && d->dataGridViewShowTapPrompt(*this, path))
        addTapPrompt(cell, path);
}

// Puts a confirm and a cancel button behind the left edge of the cell. didSelectRow opens them
// instead of reporting the tap, and confirm then makes the report to the host. As a side effect,
// isDeleteEnabled_ is switched off for the whole grid, not just for this row.
void TQKNewDataGridView::addTapPrompt(TQKTableViewEventCell& cell, const fnd::IndexPath& path) {
    isDeleteEnabled_ = false;
    // The callback lives in a cell inside the grid's own tables, so a strong pointer would keep
    // the grid alive through itself.
    std::weak_ptr<TQKNewDataGridView> weak = self();
    ui::SwipeButton confirm;
    confirm.icon = gridRowImageNamed("DecisionConfirm44x44");
    confirm.backgroundColor = gfx::Color::white(1);
    confirm.callback = [weak, path](ui::SwipeableCell& swiped) {
        auto grid = weak.lock();
        auto d = grid ? grid->delegate() : nullptr;
        if (d && (d->implements() & TQKNewDataGridViewDelegate::DidSelectColumn)) {
            // The column is worked out when the button is pressed, from the cell's last recorded
            // touch. The path is a copy of the one the cell was drawn for.
            auto [column, point] = grid->columnAndPointForCell(&swiped);
            d->dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(*grid, static_cast<long>(column), path,
                                                                            point, &swiped);
        }
        return true;
    };
    ui::SwipeButton cancel;
    cancel.icon = gridRowImageNamed("DecisionCancel44x44");
    cancel.backgroundColor = gfx::Color::white(1);
    cancel.callback = [](ui::SwipeableCell&) { return true; };
    cell.leftButtons = {confirm, cancel};
    cell.transition = "border";
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

std::shared_ptr<ui::CircularProgressView> TQKNewDataGridView::createProgressWithFrame(const fnd::Rect& frame) {
    auto gauge = std::make_shared<ui::CircularProgressView>(frame);
    gauge->thicknessRatio = 0.15;
    gauge->preferredDrawingBox = fnd::Rect{0, 5, 35, 35};
    gauge->showsShadow = true;
    gauge->curvedHead = true;
    gauge->innerBackgroundColor = gfx::Color::white(1);
    gauge->outerBackgroundColor = gfx::Color::rgba(0, 0, 0, 0);
    gauge->textColor = TQCColorFamilyFinder::colorForString(std::string(kGaugeTextColor));
    return gauge;
}

gfx::Color TQKNewDataGridView::colorForProgress(double percent) {
    // Takes a percentage, not a fraction. The upper bounds belong to the lower band: 25 gets the
    // first colour, 25.1 and 50 the second, 75 the third, and anything above 75 the last.
    const char* text = percent <= 25 ? "#d45c52" : percent <= 50 ? "#fdcc55" : percent <= 75 ? "#7295dd" : "#73ba62";
    return TQCColorFamilyFinder::colorForString(std::string(text));
}

// ---- Taps -----------------------------------------------------------------------

std::pair<std::size_t, fnd::Point> TQKNewDataGridView::columnAndPointForCell(ui::TableViewCell* cell) const {
    auto* eventCell = dynamic_cast<TQKTableViewEventCell*>(cell);
    // A null cell, a cell of another kind and a cell without a recorded touch all give kNotFound
    // and a zero point. Callers that cast the column to long pass it to the host as -1.
    if (!eventCell || !eventCell->lastTouch()) return {TQKNewDataGridViewDelegate::kNotFound, fnd::Point{0, 0}};
    const fnd::Point point = eventCell->lastTouch()->location(eventCell);
    const std::size_t table = indexOfTable(eventCell->tableView());
    // The point is matched against the columns drawn, not the block's full list. If the page shows
    // the host's columns 5 to 8 in order, a touch in the second one gives 6.
    const auto config = columnForColumnConfigs(drawnConfigsForTable(table), point);
    return {config ? originalIndexOf(config) : TQKNewDataGridViewDelegate::kNotFound, point};
}

std::optional<fnd::IndexPath> TQKNewDataGridView::willSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    auto d = delegate();
    if (!d || !(d->implements() & TQKNewDataGridViewDelegate::WillSelectColumn)) return path;
    auto [column, point] = columnAndPointForCell(table.cellForRow(path));
    // The host may return another row, or none to refuse the selection. Without the option, the
    // tapped row is returned unchanged.
    return d->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(*this, static_cast<long>(column), path, point);
}

// Reports a tap to the host and carries the selection over to the other blocks. Taps in the
// multi-select table and taps that open the prompt leave early, so neither changes
// indexPathForSelectedRow_.
void TQKNewDataGridView::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    auto d = delegate();
    ui::TableViewCell* cell = table.cellForRow(path);
    auto [column, point] = columnAndPointForCell(cell);
    const std::size_t index = indexOfTable(&table);
    // A tap in another table takes the delete table out of editing mode and puts it straight back,
    // so it ends in editing mode. A tap in the delete table itself leaves its state alone.
    if (index != kDeleteTable && tableViews_.size() > kDeleteTable) {
        tableViews_[kDeleteTable]->setEditing(false, true);
        tableViews_[kDeleteTable]->setEditing(true, false);
    }
    if (index == kMultiSelectTable) {
        // The row is deselected at once, because its mark comes from the host through
        // drawMultiSelectRow and not from the table's selection.
        table.deselectRow(path, true);
        if (d && (d->implements() & TQKNewDataGridViewDelegate::DidMultiSelectForRow))
            d->dataGridViewDidMultiSelectForRowAtIndexPath(*this, path);
        return;
    }
    const bool prompt = d && (d->implements() & TQKNewDataGridViewDelegate::ShowTapPrompt) &&
                        d->dataGridViewShowTapPrompt(*this, path);
    if (prompt) {
        // With the buttons open, the host hears of the selection only through the confirm
        // callback. If the cell is not an event cell, the row is selected in the blocks but the
        // host is not told.
        if (auto* eventCell = dynamic_cast<TQKTableViewEventCell*>(cell)) {
            eventCell->openButtons(ui::SwipeSide::Left, true);
            return;
        }
    }
    indexPathForSelectedRow_ = path;
    // The blocks are separate tables that together look like one row, so the same path is selected
    // in the others. The multi-select table stays out, since it keeps no selection of its own.
    for (std::size_t i = 0; i < tableViews_.size(); ++i)
        if (i != kMultiSelectTable && i != index)
            tableViews_[i]->selectRow(path, false, ui::TableViewScrollPosition::None);
    if (prompt) return;
    if (d && (d->implements() & TQKNewDataGridViewDelegate::DidSelectColumn))
        d->dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(*this, static_cast<long>(column), path, point,
                                                                        cell);
}

// ---- Highlight and selection across the blocks -----------------------------------

bool TQKNewDataGridView::cellShouldChangeSelected(TQKTableViewEventCell&, bool) { return true; }

bool TQKNewDataGridView::cellShouldChangeHighlighted(TQKTableViewEventCell& cell, bool) {
    auto* table = cell.tableView();
    auto d = delegate();
    // When there is no table, no host, no such option or no path for the cell, highlighting is
    // allowed. The host is asked only once the row is known.
    if (!table || !d || !(d->implements() & TQKNewDataGridViewDelegate::ShouldHighlightRow)) return true;
    auto path = table->indexPathForCell(cell);
    if (!path) return true;
    auto [column, point] = columnAndPointForCell(&cell);
    return d->dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(*this, *path, column, point);
}

void TQKNewDataGridView::cellDidChangeSelected(TQKTableViewEventCell& cell, bool selected) {
    mirrorCellState(cell, selected, true);
}

void TQKNewDataGridView::cellDidChangeHighlighted(TQKTableViewEventCell& cell, bool highlighted) {
    auto* table = cell.tableView();
    // A table outside the view tree passes no highlight on; selection changes are mirrored without
    // this check.
    if (!table || !table->superview()) return;
    mirrorCellState(cell, highlighted, false);
}

// Brings the cells of the same row in the other blocks to the given state. The flag selected
// chooses between selection and highlight. A block without a cell for that row at the moment is
// skipped, and so are the multi-select table and the cell's own table.
void TQKNewDataGridView::mirrorCellState(TQKTableViewEventCell& cell, bool state, bool selected) {
    auto* own = cell.tableView();
    if (!own) return;
    auto path = own->indexPathForCell(cell);
    if (!path) return;
    for (std::size_t i = 0; i < tableViews_.size(); ++i) {
        if (i == kMultiSelectTable || tableViews_[i].get() == own) continue;
        auto* other = dynamic_cast<TQKTableViewEventCell*>(tableViews_[i]->cellForRow(*path));
        if (!other) continue;
        if (selected)
            other->setStateSelected(state, false);
        else
            other->setStateHighlighted(state, false);
        // The gauge draws its text itself, so its colour is switched by hand and a redraw is
        // requested: white while the state is on, kGaugeTextColor once it ends.
        if (auto gauge = gridViewWithTag<ui::CircularProgressView>(other->contentView(), kGaugeTag)) {
            gauge->textColor = state ? gfx::Color::white(1)
                                     : TQCColorFamilyFinder::colorForString(std::string(kGaugeTextColor));
            gauge->setNeedsDisplay();
        }
    }
}

// ---- Deletion ---------------------------------------------------------------------

bool TQKNewDataGridView::canEditRow(ui::TableView& table, const fnd::IndexPath&) {
    return indexOfTable(&table) == kDeleteTable;
}

ui::TableViewCellEditingStyle TQKNewDataGridView::editingStyleForRow(ui::TableView& table, const fnd::IndexPath&) {
    return indexOfTable(&table) == kDeleteTable ? ui::TableViewCellEditingStyle::Delete
                                                : ui::TableViewCellEditingStyle::None;
}

void TQKNewDataGridView::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                            const fnd::IndexPath& path) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    auto d = delegate();
    if (!d || !(d->implements() & TQKNewDataGridViewDelegate::DidDeleteRow)) return;
    // The host removes the row from its own data before it returns true. numberOfRows reads the
    // count from the host, so with 10 rows it must answer 9 by the time the tables delete theirs.
    if (!d->dataGridViewDidDeleteRowAtIndexPath(*this, path)) return;
    deleteRowsAtIndexPaths({path}, ui::TableViewRowAnimation::Automatic);
}

// ---- Row operations for hosts -------------------------------------------------------

void TQKNewDataGridView::reloadRowsAtIndexPaths(const std::vector<fnd::IndexPath>& paths,
                                                ui::TableViewRowAnimation animation) {
    for (const auto& table : tableViews_) table->reloadRows(paths, animation);
}

void TQKNewDataGridView::selectRowAtIndexPath(const fnd::IndexPath& path, bool animated,
                                              ui::TableViewScrollPosition position) {
    // Covers the multi-select table too, which didSelectRow leaves out when it mirrors a tap.
    for (const auto& table : tableViews_) table->selectRow(path, animated, position);
}

void TQKNewDataGridView::deselectRowAtIndexPath(const fnd::IndexPath& path, bool animated) {
    for (const auto& table : tableViews_) table->deselectRow(path, animated);
}

void TQKNewDataGridView::deleteRowsAtIndexPaths(const std::vector<fnd::IndexPath>& paths,
                                                ui::TableViewRowAnimation animation) {
    // The same paths go to each table, each within its own update block. Deleting from just some
    // of them would shift the rows of the blocks against each other.
    for (const auto& table : tableViews_) {
        table->beginUpdates();
        table->deleteRows(paths, animation);
        table->endUpdates();
    }
}

void TQKNewDataGridView::reloadMultiSelectedRowsWithRowAnimation(ui::TableViewRowAnimation animation) {
    if (tableViews_.empty()) return;
    // Only section 0 is reloaded here; reloadMultiSelectedRowsAtIndexPaths takes paths and so can
    // reach other sections. Both do nothing until the tables exist.
    tableViews_[kMultiSelectTable]->reloadSections(fnd::IndexSet(0), animation);
}

void TQKNewDataGridView::reloadMultiSelectedRowsAtIndexPaths(const std::vector<fnd::IndexPath>& paths,
                                                             ui::TableViewRowAnimation animation) {
    if (tableViews_.empty()) return;
    tableViews_[kMultiSelectTable]->reloadRows(paths, animation);
}

fnd::Rect TQKNewDataGridView::rectForRowAtIndexPath(const fnd::IndexPath& path) const {
    if (tableViews_.size() < 4) return {};
    const auto& locked = tableViews_[kLockedTable];
    // The locked table is used if it currently has a cell for the row, otherwise the paged one.
    // Either will do, because only y and height come from the table, while x and width span the
    // whole grid. A row at y 88 in an unscrolled table placed at 44 gives y 132.
    const auto& table = locked->cellForRow(path) ? locked : tableViews_[kPagedTable];
    const auto rect = table->convertRectTo(table->rectForRow(path), this);
    return fnd::Rect{0, rect.origin.y, bounds().size.width, rect.size.height};
}

// ---- Scrolling ----------------------------------------------------------------------

void TQKNewDataGridView::didScroll(ui::ScrollView& scrollView) { synchronizeScrolling(scrollView); }

void TQKNewDataGridView::synchronizeScrolling(ui::ScrollView& scrolled) {
    // Setting an offset on another table can call didScroll for that table in turn. The flag ends
    // such nested calls at once; without it the tables could keep triggering each other.
    if (synchronizingScroll_) return;
    synchronizingScroll_ = true;
    const auto offset = scrolled.contentOffset();
    for (const auto& table : tableViews_)
        if (table.get() != &scrolled) table->setContentOffset(offset, false);
    synchronizingScroll_ = false;
    if (refreshView_) {
        auto f = refreshView_->frame();
        // Keeps the refresh view moving with the rows: at offset 0 it sits at -10, and pulled down
        // to an offset of -60 it sits at 50.
        f.origin.y = -10.0 - offset.y;
        refreshView_->setFrame(f);
    }
}

// ---- Pull to refresh ----------------------------------------------------------------

void TQKNewDataGridView::addPullToRefresh(const std::shared_ptr<ui::TableView>& table) {
    auto content = std::make_shared<TQKPullToRefreshEventView>(fnd::Rect{});
    // The grid passes itself on as a weak pointer, both here and to attach, since it holds the
    // controls in pullRefreshViews_ and strong pointers back could form a cycle.
    content->setDelegate(std::weak_ptr<TQKPullToRefreshEventViewDelegate>(
        std::static_pointer_cast<TQKPullToRefreshEventViewDelegate>(self())));
    auto control = std::make_shared<ui::PullToRefresh>(content);
    control->attach(*table, std::weak_ptr<ui::PullToRefreshDelegate>(
                                std::static_pointer_cast<ui::PullToRefreshDelegate>(self())));
    // Calling this in table order puts the control for table i in slot i, and calling it again for
    // that table replaces its control. An index past the end appends.
    const std::size_t index = indexOfTable(table.get());
    if (index < pullRefreshViews_.size())
        pullRefreshViews_[index] = control;
    else
        pullRefreshViews_.push_back(control);
}

bool TQKNewDataGridView::shouldStartLoading(ui::PullToRefresh&) {
    auto d = delegate();
    // A host that does not name the option allows the refresh. refreshEventViewDidChangeState asks
    // the same question, so the message and the behaviour agree.
    if (!d || !(d->implements() & TQKNewDataGridViewDelegate::ShouldPullToRefresh)) return true;
    return d->dataGridViewShouldPullToRefresh(*this);
}

void TQKNewDataGridView::didStartLoading(ui::PullToRefresh&) {
    auto d = delegate();
    if (d && (d->implements() & TQKNewDataGridViewDelegate::DidPullToRefresh)) d->dataGridViewDidPullToRefresh(*this);
}

void TQKNewDataGridView::refreshEventViewDidChangeState(ui::View&, int state) {
    if (!refreshView_) return;
    auto d = delegate();
    // If the host refuses a refresh, the message is cleared and the state is ignored, so no prompt
    // invites a pull that would not start.
    if (d && (d->implements() & TQKNewDataGridViewDelegate::ShouldPullToRefresh) &&
        !d->dataGridViewShouldPullToRefresh(*this)) {
        refreshView_->setMessage("");
        return;
    }
    // States 2 and 3 start and stop the progress display, 1 asks for release, and any other value
    // shows the pull prompt.
    switch (state) {
        case 3: refreshView_->stopProgress(); break;
        case 2: refreshView_->startProgress(); break;
        case 1: refreshView_->setMessage("Release To Refresh"); break;
        default: refreshView_->setMessage("Pull To Refresh ↓"); break;
    }
}

void TQKNewDataGridView::startLoading() {
    // This only shows progress; the host's dataGridViewDidPullToRefresh is called from
    // didStartLoading, not from here.
    if (refreshView_) refreshView_->startProgress();
}

void TQKNewDataGridView::finishLoading() {
    // The pull may have begun on any of the tables, so the controls are all told to finish. The
    // progress in refreshView_ is not stopped here but in refreshEventViewDidChangeState, when
    // state 3 arrives.
    for (const auto& control : pullRefreshViews_) control->finishLoading();
}

}  // namespace tq
