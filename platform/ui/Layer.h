#pragma once
// A layer: a rectangle with a background, border, rounded corners, shadow
// settings, an optional image and sublayers; it draws into a gfx context.
//
// Every view has one layer that carries the view's background and border;
// that layer's geometry follows the view (set geometry through the view).
// Extra sublayers added to a view's layer draw above the view's own content
// and below its subviews. Layers are held by shared_ptr; a superlayer owns its
// sublayers.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Image.h"
#include "graphics/Path.h"
#include "ui/LayerAnimation.h"

namespace gfx {
class Context;
}

namespace ui {

class View;

class Layer : public std::enable_shared_from_this<Layer> {
  public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // --- identity and geometry
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // Frame in the superlayer's coordinates, derived from bounds, position
    // and anchor point.
    fnd::Rect frame() const;
    void setFrame(const fnd::Rect& frame);
    const fnd::Rect& bounds() const { return bounds_; }
    void setBounds(const fnd::Rect& bounds) { bounds_ = bounds; }
    fnd::Point position() const { return position_; }
    void setPosition(fnd::Point position) { position_ = position; }
    fnd::Point anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(fnd::Point anchor) { anchorPoint_ = anchor; }

    // --- look
    std::optional<gfx::Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<gfx::Color> c) { backgroundColor_ = c; }
    gfx::Color borderColor() const { return borderColor_; }
    void setBorderColor(const gfx::Color& c) { borderColor_ = c; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; }
    // Only where the mask layer draws does this layer show (its frame is
    // taken in this layer's coordinates).
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    // Shadow settings are kept for callers to read; shadows are not drawn.
    gfx::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const gfx::Color& c) { shadowColor_ = c; }
    fnd::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(fnd::Size s) { shadowOffset_ = s; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    const std::optional<gfx::Path>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<gfx::Path> p) { shadowPath_ = std::move(p); }
    // An image stretched over the bounds.
    const std::optional<gfx::Image>& contents() const { return contents_; }
    void setContents(std::optional<gfx::Image> image) { contents_ = std::move(image); }

    // --- sublayers
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void removeFromSuperlayer();
    // The first sublayer (direct) with the name; none when there is none.
    Layer* sublayerNamed(const std::string& name) const;

    // --- drawing
    // The layer's own content between its background and its sublayers; the
    // default draws nothing.
    virtual void drawInContext(gfx::Context& context);
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the layer and its sublayers (or, for a view's layer, the view and
    // its subviews) with the context's origin at the superlayer's origin.
    void renderInContext(gfx::Context& context);

    // --- animations (added with ui::addAnimation)
    const LayerAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key) { animations_.erase(key); }
    void removeAllAnimations() { animations_.clear(); }
    void setAnimation(const std::string& key, const LayerAnimation& animation);
    // Counts the animations set under a key, so a late removal can tell
    // whether it still concerns the one it was made for.
    std::uint64_t animationGeneration(const std::string& key) const;

    // The view this layer belongs to, if any.
    View* owningView() const { return view_; }

  private:
    friend class View;
    friend class Renderer;
    View* view_ = nullptr;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::string name_;
    fnd::Rect bounds_;
    fnd::Point position_;
    fnd::Point anchorPoint_{0.5, 0.5};
    std::optional<gfx::Color> backgroundColor_;
    gfx::Color borderColor_ = gfx::Color::white(0);
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    bool masksToBounds_ = false;
    std::shared_ptr<Layer> mask_;
    double opacity_ = 1;
    bool hidden_ = false;
    gfx::Color shadowColor_ = gfx::Color::white(0);
    fnd::Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    double shadowOpacity_ = 0;
    std::optional<gfx::Path> shadowPath_;
    std::optional<gfx::Image> contents_;
    bool needsDisplay_ = false;
    std::map<std::string, LayerAnimation> animations_;
    std::map<std::string, std::uint64_t> generations_;
};

}  // namespace ui
