#pragma once
// Places the items of a collection in lines: along the width for vertical
// scrolling (along the height for horizontal), section after section.
//
// Each section starts after the previous one, inside its section inset.
// Items go into a line while they fit with the minimum inter-item spacing.
// A full line (one followed by another line of the same section) is
// justified: its first item at the start, its last at the end, the spare room
// shared evenly between items. The last line of a section, and a line of one
// item, keep the minimum spacing from the start. Items are centred across
// their line, whose thickness is its largest item; lines are minimumLineSpacing
// apart.
#include <functional>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/IndexPath.h"

namespace ui {

enum class ScrollDirection { Vertical = 0, Horizontal = 1 };

class FlowLayout {
  public:
    ScrollDirection scrollDirection = ScrollDirection::Vertical;
    fnd::Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    fnd::EdgeInsets sectionInset;

    // Items per section, and the size of each (null: itemSize for all).
    void prepare(fnd::Size bounds, const std::vector<int>& itemsPerSection,
                 const std::function<fnd::Size(const fnd::IndexPath&)>& sizeForItem);
    // The frame of an item; an empty rectangle for one not laid out.
    fnd::Rect layoutAttributes(const fnd::IndexPath& path) const;
    fnd::Size contentSize() const { return contentSize_; }
    // Every laid-out item whose frame meets the rectangle, in index order.
    std::vector<fnd::IndexPath> itemsIn(const fnd::Rect& rect) const;

  private:
    std::vector<std::vector<fnd::Rect>> frames_;
    fnd::Size contentSize_;
};

}  // namespace ui
