/*
 * Keeps a list of titles and one selected index, and derives the segments' geometry from the
 * current bounds whenever it draws or tests a touch. Hit testing and drawing both divide the width
 * by the number of titles, so the two divisions have to stay the same. A selection made by touch
 * sends value changed, while one set from code does not.
 */
#include "ui/SegmentedControl.h"

#include <algorithm>

#include "graphics/Context.h"
#include "ui/Appearance.h"
#include "ui/Touch.h"

namespace ui {

SegmentedControl::SegmentedControl() : Control(fnd::Rect(0, 0, 0, 29)) {
    const auto& look = Appearance::shared();
    if (look.segmentedTint) setTintColor(*look.segmentedTint);
    gfx::TextAttributes normal;
    if (look.segmentedTitle.font) normal.font = *look.segmentedTitle.font;
    if (look.segmentedTitle.color) normal.foregroundColor = *look.segmentedTitle.color;
    // This entry has to exist from the start: titleTextAttributes falls back to it and
    // dereferences the result unchecked.
    attributes_[ControlStateNormal] = normal;
}

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : SegmentedControl() {
    titles_ = titles;
    // Starts at 70 wide per title, so three titles give 210 x 29.
    setFrame(fnd::Rect(0, 0, 70.0 * double(titles.size()), 29));
}

void SegmentedControl::insertSegment(const std::string& title, std::size_t index, bool) {
    index = std::min(index, titles_.size());
    titles_.insert(titles_.begin() + std::ptrdiff_t(index), title);
    // Keeps the same segment selected when one goes in at or before it: with 1 selected, inserting
    // at 0 or 1 makes it 2, inserting at 2 leaves it.
    if (selected_ != kNoSegment && std::size_t(selected_) >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    selected_ = kNoSegment;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() ? titles_[std::size_t(index)] : std::string();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
    setNeedsDisplay();
}

const gfx::TextAttributes& SegmentedControl::titleTextAttributes(unsigned state) const {
    auto it = attributes_.find(state);
    // The fallback is for the whole set: a state with its own entry inherits no font or colour
    // from normal.
    if (it == attributes_.end()) it = attributes_.find(ControlStateNormal);
    return it->second;
}

void SegmentedControl::setTitleTextAttributes(const gfx::TextAttributes& attributes, unsigned state) {
    attributes_[state] = attributes;
}

int SegmentedControl::segmentAt(fnd::Point point) const {
    // The empty check also keeps the division below from dividing by zero.
    if (titles_.empty() || !pointInside(point)) return kNoSegment;
    const double w = bounds().width() / double(titles_.size());
    // With three segments in a width of 210, x = 150 gives 150 / 70, so segment 2. The clamp keeps
    // a point on the far edge, where the quotient reaches 3, in the last segment.
    return std::clamp(int((point.x - bounds().minX()) / w), 0, numberOfSegments() - 1);
}

void SegmentedControl::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    const int segment = isEnabled() && isHighlighted() && !touches.empty()
                            ? segmentAt(touches.front()->location(this))
                            : kNoSegment;
    if (segment != kNoSegment && segment != selected_) {
        // Stored before the actions go out, so a handler reading the index gets the new one.
        selected_ = segment;
        sendActions(ControlEventValueChanged);
    }
    Control::touchesEnded(touches, event);
}

void SegmentedControl::drawRect(gfx::Context& context, const fnd::Rect&) {
    if (titles_.empty()) return;
    const fnd::Rect b = bounds();
    const double w = b.width() / double(titles_.size());
    const gfx::Color tint = tintColor();
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        const fnd::Rect seg(b.minX() + w * double(i), b.minY(), w, b.height());
        const bool on = int(i) == selected_;
        if (on) {
            context.setFillColor(tint);
            context.fillRect(seg);
        }
        gfx::TextAttributes a = titleTextAttributes(on ? ControlStateSelected : ControlStateNormal);
        const gfx::Font font = a.font.value_or(gfx::Font::system(13));
        // Without a colour of its own, a title is white on the filled segment and tinted on the
        // others.
        const gfx::Color colour = a.foregroundColor.value_or(on ? gfx::Color::white(1) : tint);
        context.drawText(titles_[i], seg.insetBy(2, (b.height() - font.lineHeight()) / 2), font, colour,
                         gfx::LineBreakMode::TruncateTail, gfx::TextAlignment::Center);
    }
    context.setStrokeColor(tint);
    context.setLineWidth(1);
    // A stroke is centred on its path, so half a point of inset keeps the 1-wide outline inside
    // the bounds.
    context.strokeRect(b.insetBy(0.5, 0.5));
}

}  // namespace ui
