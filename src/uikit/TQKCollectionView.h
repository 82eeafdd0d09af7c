#pragma once
// A collection view for screens whose cells hold state that must survive
// scrolling (the sections of a form): besides ordinary reusable cells it
// hands out kept cells, one per index path, made on first request and
// handed out again for that index path for as long as the view lives;
// reloading does not drop them. Every request re-applies the current
// layout's frame.
//
// The cell key text is the section and the row written one after the other
// ("%li%li": section 2, row 5 gives "25"); callers that key sizes by it
// compute the same text. Two index paths can share a key text (1, 11 and
// 11, 1 both give "111"), so cells are held by the index path itself, and
// each index path gets its own cell.
//
// The reuse identifier must be registered before a kept cell is asked for.
// Main thread only.
#include <tsl/ordered_map.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "ui/CollectionViewCell.h"
#include "ui/KeyboardAvoidingCollectionView.h"

namespace tq {

class TQKCollectionView : public ui::KeyboardAvoidingCollectionView {
  public:
    using CellsByIndex =
        tsl::ordered_map<fnd::IndexPath, std::shared_ptr<ui::CollectionViewCell>, fnd::IndexPathHash>;

    explicit TQKCollectionView(const fnd::Rect& frame);

    // The held cells by index path, in first-request order.
    const CellsByIndex& cellsByIndex() const { return cellsByIndex_; }
    // The held cells, in first-request order.
    std::vector<std::shared_ptr<ui::CollectionViewCell>> allCells() const;

    static std::string keyForIndexPath(const fnd::IndexPath& path);
    // The cell held for the index path, made from the registered identifier
    // on first request; none when the identifier is not registered.
    std::shared_ptr<ui::CollectionViewCell> nonReusableCellWithIdentifier(const std::string& identifier,
                                                                          const fnd::IndexPath& path);
    // The key text of the index path the cell is held under; none for a cell
    // that is not held.
    std::optional<std::string> keyForNonReusableCell(const ui::CollectionViewCell& cell) const;

  protected:
    void tqkSetup();

  private:
    bool holds(const ui::CollectionViewCell& cell) const;

    CellsByIndex cellsByIndex_;
};

}  // namespace tq
