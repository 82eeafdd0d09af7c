/*
 * Keeps cells only for the items inside the bounds and moves them between visible_ and pool_ as
 * that set changes. reloadData() caches the counts from the data source, prepareLayout() turns
 * counts and sizes into item frames, and updateVisible() compares the items in the bounds with
 * visible_, pooling cells that left and asking the data source for the new ones. A change of
 * offset runs just that last step while layoutValid_ holds; a new delegate or bounds size clears
 * the flag. Selection is kept by path in selected_, apart from the cells, so it outlives
 * recycling.
 */
#include "ui/CollectionView.h"

#include <algorithm>

#include "foundation/Console.h"

namespace ui {

CollectionView::CollectionView(const fnd::Rect& frame) : ScrollView(frame) {}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    // The delegate is kept twice: here for questions about items, and in the base class as a plain
    // scroll delegate.
    delegate_ = d;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
    invalidateLayout();
}

void CollectionView::invalidateLayout() {
    layoutValid_ = false;
    setNeedsLayout();
}

int CollectionView::numberOfItems(int section) const {
    return section >= 0 && section < int(counts_.size()) ? counts_[std::size_t(section)] : 0;
}

void CollectionView::prepareLayout() {
    auto dg = delegate_.lock();
    std::function<fnd::Size(const fnd::IndexPath&)> size;
    if (dg && (dg->implements() & CollectionViewDelegate::SizeForItem))
        size = [this, dg](const fnd::IndexPath& p) { return dg->sizeForItem(*this, p); };
    layout_.prepare(bounds().size, counts_, size);
    setContentSize(layout_.contentSize());
    layoutValid_ = true;
}

void CollectionView::reloadData() {
    // Cells go to the pool before the counts change, because visible_ is keyed by the old paths.
    recycleAll();
    counts_.clear();
    if (auto ds = dataSource_.lock()) {
        const int sections = (ds->implements() & CollectionViewDataSource::NumberOfSections)
                                 ? std::max(0, ds->numberOfSections(*this))
                                 : 1;
        for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfItems(*this, s)));
    }
    // Paths past the new end lose their selection; the others stay selected, whichever item now
    // sits there.
    std::erase_if(selected_,
                  [&](const fnd::IndexPath& p) { return int(p.item()) >= numberOfItems(int(p.section())); });
    invalidateLayout();
}

// Counts are not asked again, so this suits items whose content changed, not added or removed
// ones. Paths with no visible cell are skipped.
void CollectionView::reloadItems(const std::vector<fnd::IndexPath>& paths) {
    for (auto& p : paths) {
        auto it = visible_.find(p);
        if (it == visible_.end()) continue;
        auto cell = it->second;
        visible_.erase(it);
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    updateVisible();
}

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeue(const std::string& identifier,
                                                            const fnd::IndexPath& path) {
    auto it = factories_.find(identifier);
    if (it == factories_.end() || !it->second) {
        fnd::Console::standardError("CollectionView: no cell registered for identifier \"" + identifier +
                                    "\" at " + path.description());
        return nullptr;
    }
    // The pool is searched by the requested identifier but filled under the cell's own
    // reuseIdentifier(), so a factory must make cells that report the identifier it is registered
    // for, or they are not found here again.
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto cell = it->second();
    if (cell) {
        ++cellsMade_;
        cell->awake();
    }
    return cell;
}

// The pointer is borrowed from visible_: a scroll or reload can pool the cell and give it to
// another item.
CollectionViewCell* CollectionView::cellForItem(const fnd::IndexPath& path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<fnd::IndexPath> CollectionView::visibleItems() const {
    std::vector<fnd::IndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

void CollectionView::recycleAll() {
    for (auto& [p, c] : visible_) {
        c->removeFromSuperview();
        pool_[c->reuseIdentifier()].push_back(c);
    }
    visible_.clear();
}

void CollectionView::updateVisible() {
    if (!layoutValid_) prepareLayout();
    auto ds = dataSource_.lock();
    const auto wanted = ds ? layout_.itemsIn(bounds()) : std::vector<fnd::IndexPath>{};
    // Collected first, since erasing from visible_ inside the loop would invalidate its iterator.
    // The binary search needs itemsIn() to return the paths in ascending order.
    std::vector<fnd::IndexPath> gone;
    for (auto& [p, c] : visible_)
        if (!std::binary_search(wanted.begin(), wanted.end(), p)) gone.push_back(p);
    for (auto& p : gone) {
        auto cell = visible_[p];
        visible_.erase(p);
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    for (auto& p : wanted) {
        if (visible_.count(p)) continue;
        auto cell = ds->cellForItem(*this, p);
        // Nothing is recorded for a null cell, so the item is asked for again at the next update.
        if (!cell) continue;
        cell->setFrame(layout_.layoutAttributes(p));
        cell->setSelected(selected_.count(p) > 0);
        addSubview(cell);
        visible_[p] = cell;
    }
}

void CollectionView::layoutSubviews() {
    if (!layoutValid_) {
        prepareLayout();
        // Cells already on show need their new frames here, as updateVisible() places only the
        // cells it adds.
        for (auto& [p, c] : visible_) c->setFrame(layout_.layoutAttributes(p));
    }
    updateVisible();
}

void CollectionView::selectItem(const std::optional<fnd::IndexPath>& path, bool animated, unsigned position) {
    if (!path) return;
    selected_.insert(*path);
    if (auto* c = cellForItem(*path)) c->setSelected(true);
    if (position != CollectionScrollNone) scrollToItem(*path, position, animated);
}

void CollectionView::deselectItem(const fnd::IndexPath& path, bool) {
    selected_.erase(path);
    if (auto* c = cellForItem(path)) c->setSelected(false);
}

std::vector<fnd::IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return {selected_.begin(), selected_.end()};
}

void CollectionView::scrollToItem(const fnd::IndexPath& path, unsigned position, bool animated) {
    if (!layoutValid_) prepareLayout();
    const fnd::Rect r = layout_.layoutAttributes(path);
    const fnd::Rect b = bounds();
    fnd::Point o = contentOffset();
    // Flags for the two axes combine; on one axis the later test wins. For an item at y 300, 50
    // high, in bounds 200 high, top gives 300, centred 225 and bottom 150, before clamping.
    if (position & CollectionScrollTop) o.y = r.minY();
    if (position & CollectionScrollCenteredVertically) o.y = r.midY() - b.height() / 2;
    if (position & CollectionScrollBottom) o.y = r.maxY() - b.height();
    if (position & CollectionScrollLeft) o.x = r.minX();
    if (position & CollectionScrollCenteredHorizontally) o.x = r.midX() - b.width() / 2;
    if (position & CollectionScrollRight) o.x = r.maxX() - b.width();
    if (position == CollectionScrollNone) {
        scrollRectToVisible(r, animated);
        return;
    }
    setContentOffset(clampedOffset(o), animated);
}

void CollectionView::tapItem(const fnd::IndexPath& path) {
    if (int(path.item()) >= numberOfItems(int(path.section()))) return;
    auto dg = delegate_.lock();
    // Zero bits without a delegate also keep the dg calls below from running on null.
    const std::uint64_t bits = dg ? dg->implements() : 0;
    if ((bits & CollectionViewDelegate::ShouldSelect) && !dg->shouldSelect(*this, path)) return;
    // One selection at a time, as a tap replaces the previous one.
    for (auto p : indexPathsForSelectedItems())
        if (p != path) deselectItem(p, false);
    // Tapping an item that is already selected keeps it selected and still reports
    // didSelectItem().
    selectItem(path, false, CollectionScrollNone);
    if (bits & CollectionViewDelegate::DidSelectItem) dg->didSelectItem(*this, path);
}

}  // namespace ui
