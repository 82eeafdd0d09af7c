// The header strip (column titles with sort arrows, group titles, the
// multi-select header and its toggle) and the footer strip of the grid view.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "grid/TQKNewDataGridView.h"
#include "ui/Label.h"

namespace tq {

namespace {
// The columns a strip draws: the page (all of them when the range does not
// fit), at most kMaxDrawnColumns.
TQKNewDataGridView::Configs gridHeaderPage(const TQKNewDataGridView::Configs& configs, fnd::Range range) {
    // With 20 configs and a range of location 5 and length 4, from is 5 and to is 9, so positions
    // 5 to 8 are drawn. A range that ends past the list leaves from at 0 and to at the full count,
    // before the cap applies. The check also keeps the iterators below inside the vector.
    std::size_t from = 0;
    std::size_t to = configs.size();
    if (range.end() <= configs.size()) from = range.location, to = range.end();
    to = std::min(to, from + TQKNewDataGridView::kMaxDrawnColumns);
    return TQKNewDataGridView::Configs(configs.begin() + static_cast<long>(from),
                                       configs.begin() + static_cast<long>(to));
}

// The subviews of a strip of kind T with a column's tag, by tag, from one
// pass over the strip (the first of each tag).
template <typename T>
std::unordered_map<int, std::shared_ptr<T>> gridColumnViews(const ui::View& strip) {
    std::unordered_map<int, std::shared_ptr<T>> found;
    for (const auto& sub : strip.subviews()) {
        const int tag = sub->tag();
        // Tags outside the column span are skipped, so other views in the strip are not taken for
        // a column.
        if (tag < TQKNewDataGridView::kTextTag ||
            tag >= TQKNewDataGridView::kTextTag + static_cast<int>(TQKNewDataGridView::kMaxDrawnColumns))
            continue;
        // emplace leaves an existing entry alone, so the later of two views with one tag is not
        // found here. The callers then leave it out of their keep set and remove it as stale.
        if (auto typed = std::dynamic_pointer_cast<T>(sub)) found.emplace(tag, typed);
    }
    return found;
}

// Layout runs repeatedly over the same views, so a child that is already in this parent is left as
// it is.
void gridHeaderAttach(ui::View& parent, const std::shared_ptr<ui::View>& child) {
    if (child->superview() != &parent) parent.addSubview(child);
}
}  // namespace

// Places the blocks from left to right with x as the running left edge: room for the multi-select
// header if it is visible, then the locked block, then the paged one. With a multi-select width of
// 40 and a locked width of 120, the paged block starts at 160. Nothing is laid out until the
// parent and at least four header views exist.
void TQKNewDataGridView::layoutHeaderViews() {
    if (!headerParentView_ || headerViews_.size() < 4) return;
    const float width = static_cast<float>(bounds().size.width);
    const float top = headerView_ ? static_cast<float>(headerView_->frame().size.height) : 0.0f;
    headerParentView_->setFrame(fnd::Rect{0, top, width, 44});
    float x = isMultiSelectVisible_ ? multiSelectWidth_ : 0.0f;
    for (std::size_t table : {kLockedTable, kPagedTable}) {
        const auto& header = headerViews_[table];
        header->setBackgroundColor(headerBackgroundColor_);
        const Configs configs = configsForTable(table);
        // An empty block is skipped without moving x, so the next block starts where it would have
        // been.
        if (configs.empty()) continue;
        const Configs page = gridHeaderPage(configs, visibleColumnRange_);
        // The paged block is as wide as its current page, the locked block as its whole list.
        // layoutHeadersInView cuts the list to the page itself, so it is handed the full configs.
        const float w = widthForColumnConfigs(table == kPagedTable ? page : configs, 2000);
        header->setFrame(fnd::Rect{x, 0, w, 44});
        gridHeaderAttach(*headerParentView_, header);
        layoutHeadersInView(header, configs);
        x += w;
    }
    const auto& multiHeader = headerViews_[kMultiSelectTable];
    multiHeader->setBackgroundColor(headerBackgroundColor_);
    // When hidden, the header lies one full width to the left, so its right edge is at 0, where
    // the column blocks then start.
    multiHeader->setFrame(fnd::Rect{isMultiSelectVisible_ ? 0.0f : -multiSelectWidth_, 0, multiSelectWidth_, 44});
    gridHeaderAttach(*headerParentView_, multiHeader);
    auto d = delegate();
    if (d && (d->implements() & TQKNewDataGridViewDelegate::MultiSelectHeaderButton)) {
        // The host is asked on each layout pass. If it returns the same button again,
        // gridHeaderAttach finds it in place and the header keeps one subview.
        if (auto button = d->multiSelectHeaderButtonFordataGridView(*this)) {
            button->setFrame(multiHeader->bounds());
            gridHeaderAttach(*multiHeader, button);
        }
    }
    if (!multiSelectToggleButton_) {
        multiSelectToggleButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        multiSelectToggleButton_->setFrame(fnd::Rect{0, 0, 50, headerParentView_->frame().size.height});
        multiSelectToggleButton_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Bottom);
        headerParentView_->addSubview(multiSelectToggleButton_);
        // The grid holds the button and the button holds its handler, so a strong pointer here
        // would form a cycle and keep the grid alive. shared_from_this also requires that the grid
        // is owned by a shared_ptr before its first layout.
        std::weak_ptr<TQKNewDataGridView> weak = std::static_pointer_cast<TQKNewDataGridView>(shared_from_this());
        multiSelectToggleButton_->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto grid = weak.lock()) grid->setIsMultiSelectVisible(!grid->isMultiSelectVisible());
        });
    }
    // The toggle shares its left edge with the first column block. It therefore moves when the
    // multi-select column opens or closes, and is brought to the front so that the block's header
    // does not cover it.
    multiSelectToggleButton_->setFrame(fnd::Rect{isMultiSelectVisible_ ? multiSelectWidth_ : 0.0f, 0, 50,
                                                 headerParentView_->frame().size.height});
    multiSelectToggleButton_->setHidden(!isMultiSelectEnabled_);
    headerParentView_->bringSubviewToFront(multiSelectToggleButton_.get());
}

// Draws one strip in place: group titles are made anew, column buttons are found again by tag, and
// whatever did not enter the keep set is removed at the end. Calling it again with the same
// configs therefore does not pile up views.
void TQKNewDataGridView::layoutHeadersInView(const std::shared_ptr<ui::View>& view, const Configs& allConfigs) {
    const float h = headerViewHeight_;
    const bool paged = headerViews_.size() > kPagedTable && view == headerViews_[kPagedTable];
    const Configs configs = gridHeaderPage(allConfigs, paged ? visibleColumnRange_ : fnd::Range{0, allConfigs.size()});

    // Each group's frame, from one pass (as frameForSuperColumn gives it).
    std::map<std::string, fnd::Rect> groupFrames;
    {
        float left = 0;
        for (const auto& config : configs) {
            if (config->superColumnLabel()) {
                // try_emplace fixes the left edge at the group's first column; later columns add
                // only width. Widths of 50 without a group, then 60 and 70 in one group, give a
                // frame at x 50 with width 130.
                auto frame = groupFrames.try_emplace(*config->superColumnLabel(),
                                                     fnd::Rect{left, 0, 0, headerViewHeight_ / 2.0f})
                                 .first;
                frame->second.size.width += config->width();
            }
            left += config->width();
        }
    }

    std::unordered_set<const ui::View*> keep;
    std::optional<std::string> previous;
    bool hasPrevious = false;
    bool madeGroup = false;
    for (const auto& config : configs) {
        // Neighbouring columns with the same group label share one title, so the labels A, A, B
        // give two titles.
        if (hasPrevious && config->superColumnLabel() && previous == config->superColumnLabel()) continue;
        hasPrevious = true;
        previous = config->superColumnLabel();
        // An empty group label gets no title and by itself does not halve the button height.
        if (!config->superColumnLabel() || config->superColumnLabel()->empty()) continue;
        auto title = std::make_shared<ui::Label>();
        title->setText(*config->superColumnLabel());
        title->setTextAlignment(gfx::TextAlignment::Center);
        title->setTextColor(headerTextColor_);
        title->setFont(headerFont_);
        view->addSubview(title);
        title->setFrame(groupFrames.at(*config->superColumnLabel()));
        keep.insert(title.get());
        madeGroup = true;
    }
    // A single group title moves the buttons of all columns to the lower half, including columns
    // without a group. With h at 44, y and height are both 22.
    const float y = madeGroup ? h / 2.0f : 0.0f;
    const float height = madeGroup ? h / 2.0f : h;

    auto d = delegate();
    const bool tappable = !sortingDisabled_ && d && (d->implements() & TQKNewDataGridViewDelegate::HeaderWasTapped);
    std::weak_ptr<TQKNewDataGridView> weak = std::static_pointer_cast<TQKNewDataGridView>(shared_from_this());
    const auto buttons = gridColumnViews<ui::Button>(*view);
    float x = 0;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const auto& config = configs[i];
        // The tag is the position on the page, not the host's column number, so after a page
        // change a button may serve another column. Its handler, frame, title and colours are
        // therefore set again on each pass.
        const int tag = kTextTag + static_cast<int>(i);
        const auto found = buttons.find(tag);
        std::shared_ptr<ui::Button> button = found == buttons.end() ? nullptr : found->second;
        if (!button) {
            button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
            button->setTag(tag);
            button->titleLabel().setNumberOfLines(2);
        }
        // Without this, a reused button would keep the handler of the last pass and one tap would
        // reach headerTapped more than once.
        button->removeHandlers(ui::ControlEventTouchUpInside);
        ui::View* parent = view.get();
        std::weak_ptr<TQKDataGridColumnConfig> weakConfig = config;
        button->addHandler(ui::ControlEventTouchUpInside, [weak, weakConfig, parent](ui::Control&) {
            auto grid = weak.lock();
            auto tapped = weakConfig.lock();
            if (grid && tapped) grid->headerTapped(tapped, parent);
        });
        button->setFrame(fnd::Rect{x, y, config->width(), height});
        x += config->width();
        if (!button->superview()) view->addSubview(button);
        std::string title = config->labelText();
        const bool sortable = tappable && !config->sortDisabled();
        if (sortable) {
            std::string arrow;
            // An arrow needs a column with a label that equals the sorted one; a column without a
            // label shows none. On other sortable columns the arrow stays empty, which also clears
            // an old one from a reused button.
            if (columnSort_ && columnSort_->label() == config->label() && config->label())
                arrow = columnSort_->ascending() ? "↓" : "↑";
            title += arrow;
        }
        button->setUserInteractionEnabled(sortable);
        button->setTitle(title, ui::ControlStateNormal);
        button->titleLabel().setFont(headerFont_);
        button->setTitleColor(headerTextColor_, ui::ControlStateNormal);
        button->setTitleColor(headerHighlightTextColor_, ui::ControlStateHighlighted);
        button->titleLabel().setTextAlignment(gfx::TextAlignment::Center);
        keep.insert(button.get());
    }
    // Stale views are collected first so that the subview list does not change while it is being
    // walked.
    std::vector<ui::View*> stale;
    for (const auto& sub : view->subviews())
        if (!keep.count(sub.get())) stale.push_back(sub.get());
    for (auto* sub : stale) sub->removeFromSuperview();
}

// x adds up the widths before the first member and then stops; width adds up the members. A label
// that no config carries gives a zero width at the right end of the columns.
fnd::Rect TQKNewDataGridView::frameForSuperColumn(const std::string& superColumnLabel, const Configs& configs) const {
    float x = 0;
    float width = 0;
    bool seen = false;
    for (const auto& config : configs) {
        const bool member = config->superColumnLabel() == superColumnLabel;
        if (member) seen = true, width += config->width();
        if (!seen) x += config->width();
    }
    return fnd::Rect{x, 0, width, headerViewHeight_ / 2.0f};
}

// Checks the sort conditions again, since they may have changed after the button was laid out. The
// host is asked before any state changes, so a refusal leaves the sort as it was.
void TQKNewDataGridView::headerTapped(const ConfigPtr& config, ui::View*) {
    auto d = delegate();
    if (!d || !(d->implements() & TQKNewDataGridViewDelegate::HeaderWasTapped) || sortingDisabled_) return;
    if (!config || config->sortDisabled()) return;
    if (!d->dataGridViewHeaderWasTapped(*this, config)) return;
    if (!columnSort_) columnSort_ = std::make_shared<TQKColumnSort>();
    // If "price" is sorted ascending, a tap on it makes it descending, and a tap on "name" then
    // sorts by "name" ascending.
    if (columnSort_->label() == config->label()) {
        columnSort_->setAscending(!columnSort_->ascending());
    } else {
        columnSort_->setLabel(config->label());
        columnSort_->setAscending(true);
    }
}

void TQKNewDataGridView::layoutFooterViews() {
    if (!footerParentView_ || footerViews_.size() < 4) return;
    footerParentView_->setBackgroundColor(footerBackgroundColor_);
    const float width = static_cast<float>(bounds().size.width);
    const float height = static_cast<float>(bounds().size.height);
    if (showsFooter()) {
        // With a grid height of 600 and a footer height of 44, a shown footer starts at 556. A
        // hidden one is placed at 600, just below the bottom edge, and its columns are not laid
        // out.
        footerParentView_->setFrame(fnd::Rect{0, height - footerViewHeight_, width, footerViewHeight_});
        float x = isMultiSelectVisible_ ? multiSelectWidth_ : 0.0f;
        for (std::size_t table : {kLockedTable, kPagedTable}) {
            const Configs configs = configsForTable(table);
            if (configs.empty()) continue;
            const auto& footer = footerViews_[table];
            footer->setBackgroundColor(footerBackgroundColor_);
            // The limit passed is the width still free to the right of x: 320 minus a locked block
            // of 120 leaves 200 for the paged one.
            const float w = widthForColumnConfigs(configs, width - x);
            footer->setFrame(fnd::Rect{x, 0, w, 44});
            gridHeaderAttach(*footerParentView_, footer);
            layoutFooterColumnsInView(footer, configs);
            x += w;
        }
    } else {
        footerParentView_->setFrame(fnd::Rect{0, height, width, footerViewHeight_});
    }
    const auto& multiFooter = footerViews_[kMultiSelectTable];
    multiFooter->setBackgroundColor(headerBackgroundColor_);
    multiFooter->setFrame(fnd::Rect{isMultiSelectVisible_ ? 0.0f : -multiSelectWidth_, 0, multiSelectWidth_, 44});
    gridHeaderAttach(*footerParentView_, multiFooter);
}

// Works like layoutHeadersInView: labels are reused by their position on the page, and those left
// over from a wider page are removed.
void TQKNewDataGridView::layoutFooterColumnsInView(const std::shared_ptr<ui::View>& view,
                                                   const Configs& allConfigs) {
    const bool paged = footerViews_.size() > kPagedTable && view == footerViews_[kPagedTable];
    const Configs configs = gridHeaderPage(allConfigs, paged ? visibleColumnRange_ : fnd::Range{0, allConfigs.size()});
    auto d = delegate();
    const bool answers = d && (d->implements() & TQKNewDataGridViewDelegate::ValueFooterColumn);
    const auto labels = gridColumnViews<ui::Label>(*view);
    std::unordered_set<const ui::View*> keep;
    float x = 0;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const int tag = kTextTag + static_cast<int>(i);
        const auto found = labels.find(tag);
        std::shared_ptr<ui::Label> label = found == labels.end() ? nullptr : found->second;
        if (!label) {
            label = std::make_shared<ui::Label>();
            label->setTag(tag);
        }
        label->setFrame(fnd::Rect{x, 0, configs[i]->width(), footerViewHeight_});
        x += configs[i]->width();
        if (!label->superview()) view->addSubview(label);
        label->setTextColor(footerTextColor_);
        label->setTextAlignment(static_cast<gfx::TextAlignment>(footerTextAlignment_));
        // originalIndexOf turns the page position into the column number the host knows. A missing
        // value becomes empty text, so a reused label does not go on showing another column's
        // footer.
        if (answers)
            label->setText(d->dataGridViewValueFooterColumn(*this, originalIndexOf(configs[i])).value_or(""));
        keep.insert(label.get());
    }
    std::vector<ui::View*> stale;
    for (const auto& sub : view->subviews())
        if (!keep.count(sub.get())) stale.push_back(sub.get());
    for (auto* sub : stale) sub->removeFromSuperview();
}

}  // namespace tq
