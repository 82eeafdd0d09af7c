#pragma once
// A scrolling grid of items placed by a flow layout. Cells are made lazily,
// only for items inside the visible bounds (so a data source is not asked
// about items nobody sees), and go back to the reuse pool when they leave.
// Optional data source and delegate methods are asked only when the object's
// implements() has their bit.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "ui/CollectionViewCell.h"
#include "ui/FlowLayout.h"
#include "ui/ScrollView.h"

namespace ui {

class CollectionView;

enum CollectionViewScrollPosition : unsigned {
    CollectionScrollNone = 0,
    CollectionScrollTop = 1,
    CollectionScrollCenteredVertically = 2,
    CollectionScrollBottom = 4,
    CollectionScrollLeft = 8,
    CollectionScrollCenteredHorizontally = 16,
    CollectionScrollRight = 32,
};

class CollectionViewDataSource {
  public:
    enum Optional : std::uint64_t { NumberOfSections = 1 };
    virtual ~CollectionViewDataSource() = default;
    virtual std::uint64_t implements() const { return 0; }
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItems(CollectionView& view, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& view,
                                                            const fnd::IndexPath& path) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
  public:
    enum Optional : std::uint64_t { SizeForItem = 1, ShouldSelect = 2, DidSelectItem = 4 };
    virtual std::uint64_t implements() const { return 0; }
    virtual fnd::Size sizeForItem(CollectionView&, const fnd::IndexPath&) { return {50, 50}; }
    virtual bool shouldSelect(CollectionView&, const fnd::IndexPath&) { return true; }
    virtual void didSelectItem(CollectionView&, const fnd::IndexPath&) {}
};

class CollectionView : public ScrollView {
  public:
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;

    explicit CollectionView(const fnd::Rect& frame);

    FlowLayout& layout() { return layout_; }
    // Lays the items out again at the next layout pass.
    void invalidateLayout();
    fnd::Rect layoutAttributes(const fnd::IndexPath& path) const { return layout_.layoutAttributes(path); }

    void setDataSource(std::weak_ptr<CollectionViewDataSource> ds) {
        dataSource_ = std::move(ds), reloadData();
    }
    void setDelegate(std::weak_ptr<CollectionViewDelegate> d);

    void reloadData();
    void reloadItems(const std::vector<fnd::IndexPath>& paths);
    int numberOfSections() const { return int(counts_.size()); }
    int numberOfItems(int section) const;

    void registerCell(const std::string& identifier, CellFactory factory);
    // Requires registration: none (and an error on the console) otherwise.
    std::shared_ptr<CollectionViewCell> dequeue(const std::string& identifier, const fnd::IndexPath& path);
    // None when the item is not visible.
    CollectionViewCell* cellForItem(const fnd::IndexPath& path) const;
    std::vector<fnd::IndexPath> visibleItems() const;
    std::size_t cellsMadeForTesting() const { return cellsMade_; }

    void selectItem(const std::optional<fnd::IndexPath>& path, bool animated, unsigned position);
    void deselectItem(const fnd::IndexPath& path, bool animated);
    std::vector<fnd::IndexPath> indexPathsForSelectedItems() const;
    void scrollToItem(const fnd::IndexPath& path, unsigned position, bool animated);

    // --- test hook: shouldSelect, select, didSelectItem.
    void tapItem(const fnd::IndexPath& path);

    void layoutSubviews() override;

  protected:
    void offsetChanged() override { updateVisible(); }
    void boundsSizeChanged() override { invalidateLayout(); }

  private:
    void prepareLayout();
    void updateVisible();
    void recycleAll();

    FlowLayout layout_;
    bool layoutValid_ = false;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::vector<int> counts_;
    std::map<fnd::IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::set<fnd::IndexPath> selected_;
    std::size_t cellsMade_ = 0;
};

}  // namespace ui
