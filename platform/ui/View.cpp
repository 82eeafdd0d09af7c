/*
 * Keeps the view tree's geometry, ownership, layout marks and touch lookup consistent with one
 * another. Setters store the new value, mirror it to the layer and leave marks that run up through
 * the superviews; layoutPass later follows those marks down and clears them. Tree changes go
 * through attach and detachFromSuperview, which also keep the watcher counts of the ancestors
 * right, while reordering siblings only rearranges subviews_. Window-dependent work, such as
 * scheduling a pass or changing the first responder, finds its window by climbing the superviews,
 * so it does nothing in a tree without one.
 */
#include "ui/View.h"

#include <algorithm>

#include "ui/Animator.h"
#include "ui/GestureRecognizer.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/Window.h"

namespace ui {

View::View() : View(fnd::Rect()) {}

View::View(const fnd::Rect& frame) : layer_(std::make_shared<Layer>()) {
    layer_->view_ = this;
    bounds_ = fnd::Rect({0, 0}, frame.size);
    // Position is stored as a centre and the frame is derived from it: a frame at (10, 20) sized
    // 100 x 50 gives centre (60, 45), and frame() subtracts half the size to get (10, 20) back.
    center_ = {frame.midX(), frame.midY()};
    layer_->setBounds(bounds_);
    layer_->setPosition(center_);
}

View::~View() {
    // The layer, subviews and recognizers are shared and may outlive this view, so their plain
    // pointers back to it are cleared.
    layer_->view_ = nullptr;
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& r : recognizers_) r->setView(nullptr);
}

// --- geometry

fnd::Rect View::frame() const {
    const fnd::Size s = bounds_.size;
    return fnd::Rect(center_.x - s.width / 2, center_.y - s.height / 2, s.width, s.height);
}

void View::setFrame(const fnd::Rect& frame) {
    // Told before any field changes, while the view still holds its old geometry.
    if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Frame);
    const fnd::Point center{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    if (!(center == center_)) markMoved();
    center_ = center;
    layer_->setPosition(center_);
    setBoundsSize(frame.size);
}

void View::setBounds(const fnd::Rect& bounds) {
    if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Frame);
    // A new bounds origin (a scroll) shifts the subviews on screen but leaves their frames alone,
    // so it counts as a move and not as a reason to lay out.
    if (!(bounds.origin == bounds_.origin)) markMoved();
    bounds_.origin = bounds.origin;
    layer_->setBounds(bounds_);
    setBoundsSize(bounds.size);
}

void View::setCenter(fnd::Point center) {
    if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Frame);
    if (!(center == center_)) markMoved();
    center_ = center;
    layer_->setPosition(center);
}

void View::setBoundsSize(fnd::Size size) {
    const fnd::Size old = bounds_.size;
    bounds_.size = size;
    layer_->setBounds(bounds_);
    // An unchanged size stops here, so setting the same frame again neither resizes subviews nor
    // asks for layout.
    if (old == size) return;
    markMoved();
    if (autoresizesSubviews_) {
        for (auto& s : subviews_) {
            // Views that opted out of mask translation are left for their constraints to place.
            if (s->autoresizingMask_ == AutoresizingNone || !s->translatesMask_) continue;
            // setFrame on a subview comes back into setBoundsSize for it, so one resize cascades
            // down the subtree before this call returns.
            s->setFrame(autoresizedFrame(s->frame(), s->autoresizingMask_, old, size));
        }
    }
    setNeedsLayout();
    boundsSizeChanged();
}

namespace {
// A point in `v`'s coordinates in the coordinates of the tree's root.
fnd::Point toRoot(const View* v, fnd::Point p) {
    // Stops at the root without applying the root's own frame; a null view leaves the point as it
    // is, already in root coordinates. For a frame origin of (10, 20) and a bounds origin of (0,
    // 5), the point (3, 7) becomes (13, 22).
    for (; v && v->superview(); v = v->superview()) {
        const fnd::Rect f = v->frame();
        p = {p.x - v->bounds().origin.x + f.origin.x, p.y - v->bounds().origin.y + f.origin.y};
    }
    return p;
}
fnd::Point fromRoot(const View* v, fnd::Point p) {
    std::vector<const View*> chain;
    for (; v && v->superview(); v = v->superview()) chain.push_back(v);
    // Undoes toRoot step by step, so the chain collected from the view upwards is walked from the
    // root down. With the same origins, (13, 22) goes back to (3, 7).
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const fnd::Rect f = (*it)->frame();
        p = {p.x - f.origin.x + (*it)->bounds().origin.x, p.y - f.origin.y + (*it)->bounds().origin.y};
    }
    return p;
}
}  // namespace

fnd::Point View::convertPointTo(fnd::Point point, const View* view) const {
    return fromRoot(view, toRoot(this, point));
}
fnd::Point View::convertPointFrom(fnd::Point point, const View* view) const {
    return fromRoot(this, toRoot(view, point));
}
fnd::Rect View::convertRectTo(const fnd::Rect& rect, const View* view) const {
    // Converting the origin is enough, because the steps between views only translate and the size
    // stays the same.
    return fnd::Rect(convertPointTo(rect.origin, view), rect.size);
}
fnd::Rect View::convertRectFrom(const fnd::Rect& rect, const View* view) const {
    return fnd::Rect(convertPointFrom(rect.origin, view), rect.size);
}

// --- the tree

void View::attach(std::shared_ptr<View> view, std::size_t index) {
    // Refusing an ancestor keeps the tree free of cycles, on which the upward loops would never
    // end.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const auto from = std::size_t(it - subviews_.begin());
        subviews_.erase(it);
        // The caller's index counts the view in its old place, so erasing it shifts later slots
        // down by one. In [A, B, C], moving A to index 3 leaves [B, C] and inserts at 2, giving
        // [B, C, A].
        if (index > from) --index;
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        return;
    }
    view->willMoveToSuperview(this);
    view->detachFromSuperview();
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = this;
    // Each ancestor counts the watchers below it, so the whole subtree's count is added all the
    // way up; detachFromSuperview subtracts the same amount.
    if (view->watchersInSubtree_ != 0)
        for (View* v = this; v; v = v->superview_) v->watchersInSubtree_ += view->watchersInSubtree_;
    view->didMoveToSuperview();
    didAddSubview(view.get());
    setNeedsLayout();
    view->markMoved();
}

void View::addSubview(std::shared_ptr<View> view) {
    attach(std::move(view), subviews_.size());
}

void View::insertSubviewAt(std::shared_ptr<View> view, std::size_t index) {
    attach(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    // An unknown sibling puts the view in front of all others; insertSubviewBelow puts it behind
    // them all instead.
    attach(std::move(view),
           it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    attach(std::move(view), it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin()));
}

void View::bringSubviewToFront(const View* view) {
    if (!subviews_.empty() && subviews_.back().get() == view) return;  // already in front
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    // Holds the view across the erase, which drops the list's own reference.
    auto held = *it;
    subviews_.erase(it);
    subviews_.push_back(held);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto held = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), held);
}

void View::detachFromSuperview() {
    View* super = superview_;
    if (!super) return;
    // Must happen while superview_ is still set, since the window is found by climbing through it.
    if (isFirstResponder()) resignFirstResponder();
    super->willRemoveSubview(this);
    // A constraint may be held by any common ancestor, so the whole chain above is searched as
    // well as the view itself.
    for (View* v = super; v; v = v->superview_) v->dropConstraintsMentioning(this);
    dropConstraintsMentioning(this);
    auto held = shared_from_this();
    auto& list = super->subviews_;
    list.erase(std::remove(list.begin(), list.end(), held), list.end());
    superview_ = nullptr;
    if (watchersInSubtree_ != 0)
        for (View* v = super; v; v = v->superview_) v->watchersInSubtree_ -= watchersInSubtree_;
}

void View::removeFromSuperview() {
    if (!superview_) return;
    willMoveToSuperview(nullptr);
    // The superview may hold the last reference; this one keeps the view alive until
    // didMoveToSuperview has returned.
    auto held = shared_from_this();
    detachFromSuperview();
    didMoveToSuperview();
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

Window* View::window() const {
    // Climbs until an override answers; a tree whose root has none yields null.
    return superview_ ? superview_->window() : nullptr;
}

View* View::viewWithTag(int tag) {
    // Tags start at 0, so a search for 0 finds the first view that was never tagged, often this
    // one.
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// --- appearance

void View::setAlpha(double alpha) {
    if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::Alpha);
    // Out-of-range values are pulled in: 1.5 is stored as 1.
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

std::optional<gfx::Color> View::backgroundColor() const {
    return layer_->backgroundColor();
}
void View::setBackgroundColor(std::optional<gfx::Color> color) {
    if (Animator::isCapturing()) Animator::willChange(*this, Animator::Property::BackgroundColor);
    layer_->setBackgroundColor(color);
}
bool View::clipsToBounds() const {
    return layer_->masksToBounds();
}
void View::setClipsToBounds(bool clips) {
    layer_->setMasksToBounds(clips);
}

gfx::Color View::tintColor() const {
    if (tintColor_) return *tintColor_;
    return superview_ ? superview_->tintColor() : gfx::Color::systemBlue();
}

// --- layout

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    if (!constraint) return;
    constraints_.push_back(std::move(constraint));
    setNeedsLayout();
}

void View::removeConstraint(const LayoutConstraint* constraint) {
    std::erase_if(constraints_, [&](auto& c) { return c.get() == constraint; });
}

void View::dropConstraintsMentioning(const View* view) {
    std::erase_if(constraints_, [&](auto& c) { return c->mentions(view); });
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Marks every superview so that a pass starting at the root can find its way down to this
    // view.
    for (View* v = this; v; v = v->superview_) v->subtreeNeedsLayout_ = true;
    if (Window* w = window()) w->scheduleLayoutPass();
}

void View::markMoved() {
    // A view with no subviews that does not watch has nobody to tell, so its moves cost no pass.
    if (subviews_.empty() && !watchesVisibleArea_) return;
    moved_ = true;
    for (View* v = this; v; v = v->superview_) v->subtreeNeedsLayout_ = true;
    if (Window* w = window()) w->scheduleLayoutPass();
}

void View::setWatchesVisibleArea(bool watches) {
    // Repeating the current setting must not count this view twice in its ancestors.
    if (watches == watchesVisibleArea_) return;
    watchesVisibleArea_ = watches;
    for (View* v = this; v; v = v->superview_) v->watchersInSubtree_ += watches ? 1 : -1;
}

void View::layoutIfNeeded() {
    // An ancestor that moved (a scroll) changed what this subtree shows too,
    // though its own marks say nothing.
    bool ancestorMoved = false;
    // The ancestor's mark is only read here, so its own later pass still tells its other subviews.
    for (const View* v = superview_; v && !ancestorMoved; v = v->superview_) ancestorMoved = v->moved_;
    layoutPass(ancestorMoved);
}

void View::layoutPass(bool ancestorMoved) {
    const bool moved = ancestorMoved || moved_;
    // Two reasons to go on: a mark somewhere in this subtree, or a move with at least one watcher
    // here to hear of it.
    if (!subtreeNeedsLayout_ && (!moved || watchersInSubtree_ == 0)) return;
    // Cleared first: a mark made during the pass below sets it again.
    subtreeNeedsLayout_ = false;
    moved_ = false;
    if (needsLayout_) {
        // Cleared before the work, so a setNeedsLayout made inside layoutSubviews survives for the
        // next pass.
        needsLayout_ = false;
        LayoutConstraint::solve(*this);
        layoutSubviews();
    } else if (moved && watchesVisibleArea_) {
        visibleAreaChanged();
    }
    // Subviews may be removed by a layout pass; walk a copy.
    auto subviews = subviews_;
    // Passes the move on, so watchers at any depth hear of it even though only the moved view
    // carried the mark.
    for (auto& s : subviews) s->layoutPass(moved);
}

fnd::Size View::sizeThatFits(fnd::Size) const {
    return bounds_.size;
}

void View::sizeToFit() {
    const fnd::Size s = sizeThatFits({bounds_.width(), bounds_.height()});
    const fnd::Rect f = frame();
    // Keeps the frame's origin, so the centre shifts when the size changes.
    setFrame(fnd::Rect(f.origin, s));
}

void View::drawRect(gfx::Context&, const fnd::Rect&) {}

// --- touches

bool View::pointInside(fnd::Point point) const {
    return bounds_.contains(point);
}

View* View::hitTest(fnd::Point point) {
    // A point outside the bounds ends the search here, so a subview that sticks out cannot be hit
    // there, even if it is drawn.
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_ || !pointInside(point)) return nullptr;
    // Later subviews lie in front, so the list is searched from the back. Each point is moved into
    // the subview's coordinates, and a subview that declines lets the one behind it try.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        const fnd::Rect f = s->frame();
        const fnd::Point local{point.x - f.origin.x + s->bounds_.origin.x,
                               point.y - f.origin.y + s->bounds_.origin.y};
        if (View* hit = s->hitTest(local)) return hit;
    }
    return this;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time, so it leaves its old view before joining this
    // one.
    if (View* old = recognizer->view(); old && old != this) old->removeGestureRecognizer(recognizer.get());
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->setView(this);
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->setView(nullptr);
    // The erase may destroy the recognizer, so its view pointer is cleared before this.
    recognizers_.erase(it);
}

// --- responder chain

Responder* View::next() const {
    if (nextOverride_) return nextOverride_;
    return superview_;
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

bool View::becomeFirstResponder() {
    Window* w = window();
    if (!w || !canBecomeFirstResponder()) return false;
    return w->setFirstResponder(this);
}

bool View::resignFirstResponder() {
    Window* w = window();
    // Nothing to give up counts as success; only a first responder that declines gives false.
    if (!w || w->firstResponder() != this) return true;
    if (!canResignFirstResponder()) return false;
    w->clearFirstResponder();
    return true;
}

bool View::endEditing(bool force) {
    Window* w = window();
    if (!w) return false;
    // The first responder need not be a view; the cast then gives null and nothing is resigned.
    auto* current = dynamic_cast<View*>(w->firstResponder());
    if (!current || !current->isDescendantOf(this)) return false;
    if (current->resignFirstResponder()) return true;
    if (!force) return false;
    // Force skips canResignFirstResponder and clears the window's record directly.
    w->clearFirstResponder();
    return true;
}

}  // namespace ui
