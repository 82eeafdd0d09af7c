/*
 * Computes a frame for every item in one pass and keeps the frames by section and item for later
 * queries. The pass gathers items into a line until the next would not fit, places that line, then
 * moves a cursor along the scrolling direction. Calling prepare() again replaces all frames, and
 * the queries only read what the last call stored.
 */
#include "ui/FlowLayout.h"

#include <algorithm>

namespace ui {

void FlowLayout::prepare(fnd::Size bounds, const std::vector<int>& itemsPerSection,
                         const std::function<fnd::Size(const fnd::IndexPath&)>& sizeForItem) {
    const bool vertical = scrollDirection == ScrollDirection::Vertical;
    // Work in (across, along) terms: "across" runs along a line, "along" is
    // the scrolling direction.
    auto across = [&](fnd::Size s) { return vertical ? s.width : s.height; };
    auto along = [&](fnd::Size s) { return vertical ? s.height : s.width; };
    const double acrossStart = vertical ? sectionInset.left : sectionInset.top;
    const double acrossEndInset = vertical ? sectionInset.right : sectionInset.bottom;
    const double alongStartInset = vertical ? sectionInset.top : sectionInset.left;
    const double alongEndInset = vertical ? sectionInset.bottom : sectionInset.right;
    // Insets larger than the bounds leave a room of 0 rather than a negative one.
    const double room = std::max(0.0, across(bounds) - acrossStart - acrossEndInset);

    frames_.assign(itemsPerSection.size(), {});
    double cursor = 0;  // along
    for (std::size_t s = 0; s < itemsPerSection.size(); ++s) {
        const int count = std::max(0, itemsPerSection[s]);
        std::vector<fnd::Size> sizes;
        for (int i = 0; i < count; ++i)
            sizes.push_back(sizeForItem ? sizeForItem(fnd::IndexPath::forItem(std::uint64_t(i), s))
                                        : itemSize);
        auto& frames = frames_[s];
        frames.assign(sizes.size(), fnd::Rect());
        // Both insets are added even for a section without items, so an empty section still takes
        // up space.
        cursor += alongStartInset;
        std::size_t i = 0;
        bool firstLine = true;
        while (i < sizes.size()) {
            // Gather a line.
            std::size_t end = i;
            double used = 0;
            while (end < sizes.size()) {
                const double add = across(sizes[end]) + (end > i ? minimumInteritemSpacing : 0);
                // The first item is taken whatever its size, so an item wider than the room gets a
                // line of its own and the outer loop moves on.
                if (end > i && used + add > room) break;
                used += add;
                ++end;
            }
            double thickness = 0;
            for (std::size_t k = i; k < end; ++k) thickness = std::max(thickness, along(sizes[k]));
            if (!firstLine) cursor += minimumLineSpacing;
            const std::size_t n = end - i;
            // Items left over mean that another line follows. Needing two items also keeps n - 1
            // below from being zero.
            const bool justified = end < sizes.size() && n > 1;
            double widths = 0;
            for (std::size_t k = i; k < end; ++k) widths += across(sizes[k]);
            // With a room of 320, items 50 wide and a spacing of 10, five items use 290 and a
            // sixth would need 350. A full line then has gaps of (320 - 250) / 4 = 17.5.
            const double gap = justified ? (room - widths) / double(n - 1) : minimumInteritemSpacing;
            double a = acrossStart;
            for (std::size_t k = i; k < end; ++k) {
                const double off = cursor + (thickness - along(sizes[k])) / 2;
                frames[k] = vertical ? fnd::Rect(a, off, sizes[k].width, sizes[k].height)
                                     : fnd::Rect(off, a, sizes[k].width, sizes[k].height);
                a += across(sizes[k]) + gap;
            }
            cursor += thickness;
            firstLine = false;
            i = end;
        }
        cursor += alongEndInset;
    }
    // Across the lines the content is as large as the bounds, even when an oversized item sticks
    // out.
    contentSize_ = vertical ? fnd::Size{bounds.width, cursor} : fnd::Size{cursor, bounds.height};
}

fnd::Rect FlowLayout::layoutAttributes(const fnd::IndexPath& path) const {
    if (path.section() >= frames_.size() || path.item() >= frames_[path.section()].size()) return {};
    return frames_[path.section()][path.item()];
}

std::vector<fnd::IndexPath> FlowLayout::itemsIn(const fnd::Rect& rect) const {
    std::vector<fnd::IndexPath> out;
    for (std::size_t s = 0; s < frames_.size(); ++s)
        for (std::size_t i = 0; i < frames_[s].size(); ++i)
            if (frames_[s][i].intersects(rect)) out.push_back(fnd::IndexPath::forItem(i, s));
    return out;
}

}  // namespace ui
