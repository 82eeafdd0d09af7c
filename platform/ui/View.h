#pragma once
// A rectangle in the retained view tree: geometry, an ordered list of
// subviews, appearance flags, the layout pass, drawing and hit-testing.
//
// Rules a caller keeps:
// - Views are held by shared_ptr; a superview owns its subviews, a subview
//   knows its superview only by pointer (cleared when it is removed or the
//   superview goes away).
// - Changing the size of the frame or bounds resizes subviews by their
//   autoresizing masks at once and marks the view for layout. layoutSubviews
//   runs only in layoutIfNeeded, once per setNeedsLayout; reading geometry
//   never lays out.
// - Moving a view that has subviews (its frame or bounds origin, its size,
//   or adding it to a superview) marks it as moved: the next layout pass
//   walks its subtree and tells each view that watches its visible area and
//   was not laid out anyway through visibleAreaChanged (subtrees with no
//   such view and no layout mark are not walked). A view that shows only what its
//   clipping ancestors let through (a table keeps cells only for the rows
//   that can be seen) learns there that what can be seen changed. The mark
//   goes down the tree in the pass rather than through a list of watchers
//   kept by each scroll view, so no registry has to follow views moving
//   between trees, and a view nested at any depth (a table in a cell of a
//   table in a scroll view) hears of any ancestor moving; the walk costs
//   no more than drawing the same subtree once.
// - Appearance that belongs to the layer (background colour, borders, corner
//   radius) lives on layer(); backgroundColor here forwards to it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "ui/Autoresizing.h"
#include "ui/Responder.h"

namespace gfx {
class Context;
}

namespace ui {

class Layer;
class Window;
class GestureRecognizer;
class LayoutConstraint;

enum class ContentMode { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Redraw = 3, Center = 4 };

class View : public Responder, public std::enable_shared_from_this<View> {
  public:
    View();
    explicit View(const fnd::Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- geometry
    fnd::Rect frame() const;
    virtual void setFrame(const fnd::Rect& frame);
    const fnd::Rect& bounds() const { return bounds_; }
    virtual void setBounds(const fnd::Rect& bounds);
    fnd::Point center() const { return center_; }
    void setCenter(fnd::Point center);
    // Between this view's coordinates and another view's in the same tree
    // (none: the tree's root coordinates).
    fnd::Point convertPointTo(fnd::Point point, const View* view) const;
    fnd::Point convertPointFrom(fnd::Point point, const View* view) const;
    fnd::Rect convertRectTo(const fnd::Rect& rect, const View* view) const;
    fnd::Rect convertRectFrom(const fnd::Rect& rect, const View* view) const;

    // --- the tree
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adding a view that has another superview moves it; adding it to its own
    // superview brings it to the front. A view cannot be added into itself or
    // its own subtree (ignored).
    void addSubview(std::shared_ptr<View> view);
    void insertSubviewAt(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    // Also drops the constraints that mention this view.
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;
    virtual Window* window() const;
    // Hooks around changes of the tree.
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }

    // --- identity
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Depth first, this view before its subviews.
    View* viewWithTag(int tag);
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    std::uint64_t accessibilityTraits() const { return accessibilityTraits_; }
    void setAccessibilityTraits(std::uint64_t traits) { accessibilityTraits_ = traits; }

    // --- appearance
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    std::optional<gfx::Color> backgroundColor() const;
    void setBackgroundColor(std::optional<gfx::Color> color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    // Inherited from the superview when not set; system blue at the root.
    gfx::Color tintColor() const;
    void setTintColor(std::optional<gfx::Color> color) { tintColor_ = color; }
    const fnd::EdgeInsets& layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(const fnd::EdgeInsets& margins) { layoutMargins_ = margins; }
    bool preservesSuperviewLayoutMargins() const { return preservesSuperviewLayoutMargins_; }
    void setPreservesSuperviewLayoutMargins(bool v) { preservesSuperviewLayoutMargins_ = v; }
    Layer& layer() const { return *layer_; }

    // --- layout
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool v) { translatesMask_ = v; }
    // Constraints held by this view (the common ancestor of their items).
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(std::shared_ptr<LayoutConstraint> constraint);
    void removeConstraint(const LayoutConstraint* constraint);

    // Marks the view; a view in a window also gets a layout pass of its
    // window queued on the main queue (one per turn, whatever the marks).
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view if marked, then its subviews, top-down: constraints
    // held here are solved first, then layoutSubviews runs. A tree with no
    // mark in it since its last pass is not walked at all (a mark reaches up
    // to every superview, so a clean view answers at once).
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // In a layout pass, for a view not laid out in it, when this view or an
    // ancestor moved or was resized since the last pass (so the part of it
    // that its clipping ancestors let be seen may have changed).
    // Only views that watch the visible area (setWatchesVisibleArea) hear it.
    virtual void visibleAreaChanged() {}
    // The size the view would like within `size`; the default keeps its own.
    virtual fnd::Size sizeThatFits(fnd::Size size) const;
    void sizeToFit();

    // --- drawing
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the view's own content in its bounds' coordinates. The default
    // draws nothing (background and border come from the layer).
    virtual void drawRect(gfx::Context& context, const fnd::Rect& rect);
    // Used by the renderer once drawRect ran.
    void clearNeedsDisplay() { needsDisplay_ = false; }

    // --- touches
    // The deepest visible, interactive subview at the point (this view's
    // coordinates), front to back; none outside, or when hidden, nearly
    // transparent or not interactive.
    virtual View* hitTest(fnd::Point point);
    virtual bool pointInside(fnd::Point point) const;
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // --- responder chain
    Responder* next() const override;
    // Set by the owner of a root view (a controller) to step into the chain
    // between the view and its superview.
    void setNextResponderOverride(Responder* responder) { nextOverride_ = responder; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    // Resigns the first responder inside this view's subtree; with force it
    // resigns even when the responder declines. Answers whether it did.
    bool endEditing(bool force);

  protected:
    // Called when the bounds size changed (after the subviews were resized).
    virtual void boundsSizeChanged() {}
    // Only a view that asked for it hears visibleAreaChanged; a view with no
    // subviews is marked as moved only then too.
    void setWatchesVisibleArea(bool watches);

  private:
    void markMoved();
    void layoutPass(bool ancestorMoved);
    void setBoundsSize(fnd::Size size);
    void attach(std::shared_ptr<View> view, std::size_t index);
    void detachFromSuperview();
    void dropConstraintsMentioning(const View* view);

    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    fnd::Rect bounds_;
    fnd::Point center_;
    int tag_ = 0;
    std::string accessibilityLabel_;
    std::string accessibilityIdentifier_;
    std::uint64_t accessibilityTraits_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    std::optional<gfx::Color> tintColor_;
    fnd::EdgeInsets layoutMargins_{8, 8, 8, 8};
    bool preservesSuperviewLayoutMargins_ = false;
    bool autoresizesSubviews_ = true;
    unsigned autoresizingMask_ = AutoresizingNone;
    bool translatesMask_ = true;
    bool needsLayout_ = true;
    // This view or one below it is marked for layout.
    bool subtreeNeedsLayout_ = true;
    // This view moved or was resized since the last layout pass.
    bool moved_ = false;
    bool watchesVisibleArea_ = false;
    // Views in this subtree (this one included) that watch the visible area:
    // a pass that only carries a move skips a subtree with none, so a scroll
    // walks the views that listen, not every label in every cell.
    int watchersInSubtree_ = 0;
    bool needsDisplay_ = true;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    Responder* nextOverride_ = nullptr;
    std::shared_ptr<Layer> layer_;  // shared so layer animations can hold it weakly
};

}  // namespace ui
