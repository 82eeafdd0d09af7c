/*
 * Binds cells to index paths on top of the ordinary reuse pool. nonReusableCellWithIdentifier
 * looks in cellsByIndex_ first, and only on a miss dequeues a cell and records it there. The
 * reverse lookup and allCells read the same map, so they know a cell once it has been requested.
 */
#include "uikit/TQKCollectionView.h"

namespace tq {

TQKCollectionView::TQKCollectionView(const fnd::Rect& frame) : ui::KeyboardAvoidingCollectionView(frame) {
    tqkSetup();
}

void TQKCollectionView::tqkSetup() {
    cellsByIndex_.clear();
}

std::string TQKCollectionView::keyForIndexPath(const fnd::IndexPath& path) {
    return std::to_string(static_cast<long>(path.section())) + std::to_string(static_cast<long>(path.item()));
}

// Compares addresses over the whole map, as the map is keyed by path and not by cell.
bool TQKCollectionView::holds(const ui::CollectionViewCell& cell) const {
    for (const auto& [path, held] : cellsByIndex_)
        if (held.get() == &cell) return true;
    return false;
}

std::shared_ptr<ui::CollectionViewCell> TQKCollectionView::nonReusableCellWithIdentifier(
    const std::string& identifier, const fnd::IndexPath& path) {
    std::shared_ptr<ui::CollectionViewCell> cell;
    if (auto it = cellsByIndex_.find(path); it != cellsByIndex_.end()) {
        cell = it->second;
    } else {
        // Held cells that scrolled away sit in the reuse pool too; taking
        // them out here keeps each index path its own cell.
        do {
            cell = dequeue(identifier, path);
        } while (cell && holds(*cell));
        // A null from dequeue also ends the loop above; nothing is recorded, so a later request
        // tries again.
        if (!cell) return nullptr;
        cellsByIndex_.insert({path, cell});
    }
    cell->setFrame(layoutAttributes(path));
    return cell;
}

std::optional<std::string> TQKCollectionView::keyForNonReusableCell(
    const ui::CollectionViewCell& cell) const {
    for (const auto& [path, held] : cellsByIndex_)
        if (held.get() == &cell) return keyForIndexPath(path);
    return std::nullopt;
}

std::vector<std::shared_ptr<ui::CollectionViewCell>> TQKCollectionView::allCells() const {
    std::vector<std::shared_ptr<ui::CollectionViewCell>> cells;
    cells.reserve(cellsByIndex_.size());
    for (const auto& [path, cell] : cellsByIndex_) cells.push_back(cell);
    return cells;
}

}  // namespace tq
