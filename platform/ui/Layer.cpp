/*
 * Implements the layer tree, the geometry derived from the anchor point, the table of running
 * animations, and the drawing of gradient and shape layers. A superlayer holds its sublayers by
 * shared_ptr while each sublayer points back with a raw pointer, so insertion, removal and
 * destruction must keep the two sides in step. Rendering is passed to Renderer, and drawInContext
 * is the hook that subclasses fill in.
 */
#include "ui/Layer.h"

#include <algorithm>

#include "graphics/Context.h"
#include "ui/GradientLayer.h"
#include "ui/Renderer.h"
#include "ui/ShapeLayer.h"

namespace ui {

Layer::~Layer() {
    // Sublayers held elsewhere can outlive this layer, and their raw back pointer would otherwise
    // dangle.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

fnd::Rect Layer::frame() const {
    // With anchor (0.5, 0.5), position (50, 50) and size 20 by 10, the origin is (40, 45).
    return fnd::Rect(position_.x - anchorPoint_.x * bounds_.size.width,
                     position_.y - anchorPoint_.y * bounds_.size.height, bounds_.size.width,
                     bounds_.size.height);
}

void Layer::setFrame(const fnd::Rect& frame) {
    // Only the size of the bounds changes; their origin is kept. The position is chosen so that
    // frame() gives back the same rectangle.
    bounds_.size = frame.size;
    position_ = {frame.origin.x + anchorPoint_.x * frame.size.width,
                 frame.origin.y + anchorPoint_.y * frame.size.height};
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // Refuses an ancestor of this layer: the cycle would keep its layers alive through their own
    // shared_ptrs and make this upward walk endless.
    for (Layer* l = this; l; l = l->superlayer_)
        if (l == layer.get()) return;
    if (layer->superlayer_) {
        if (layer->superlayer_ == this) {
            auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
            const auto from = std::size_t(it - sublayers_.begin());
            sublayers_.erase(it);
            // Erasing shifts later entries down by one. In [A, B, C], moving A to index 2 leaves
            // [B, C] and index 1, giving [B, A, C], so A still lands before C.
            if (index > from) --index;
        } else {
            layer->removeFromSuperlayer();
        }
    }
    sublayers_.insert(sublayers_.begin() + std::min(index, sublayers_.size()), layer);
    layer->superlayer_ = this;
}

void Layer::removeFromSuperlayer() {
    Layer* super = superlayer_;
    if (!super) return;
    // The superlayer may hold the last reference; this one keeps the layer alive until superlayer_
    // has been cleared.
    auto held = shared_from_this();
    std::erase(super->sublayers_, held);
    superlayer_ = nullptr;
}

Layer* Layer::sublayerNamed(const std::string& name) const {
    for (auto& s : sublayers_)
        if (s->name_ == name) return s.get();
    return nullptr;
}

void Layer::drawInContext(gfx::Context&) {}

const LayerAnimation* Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [k, a] : animations_) keys.push_back(k);
    return keys;
}

void Layer::setAnimation(const std::string& key, const LayerAnimation& animation) {
    animations_[key] = animation;
    // Removing an animation leaves its count in place, so a number is not reused when the key is
    // set again.
    ++generations_[key];
}

std::uint64_t Layer::animationGeneration(const std::string& key) const {
    auto it = generations_.find(key);
    return it == generations_.end() ? 0 : it->second;
}

void Layer::renderInContext(gfx::Context& context) {
    Renderer::render(*this, context, 1.0);
}

void GradientLayer::drawInContext(gfx::Context& context) {
    if (colors_.empty()) return;
    const fnd::Rect b = bounds();
    context.save();
    context.clipToRect(b);
    // Start and end are fractions of the bounds: (0.5, 1) in bounds 100 by 40 at the origin is the
    // point (50, 40).
    context.drawLinearGradient(gfx::Gradient(colors_, locations_),
                               {b.minX() + start_.x * b.width(), b.minY() + start_.y * b.height()},
                               {b.minX() + end_.x * b.width(), b.minY() + end_.y * b.height()});
    context.restore();
}

void ShapeLayer::drawInContext(gfx::Context& context) {
    if (path_.isEmpty()) return;
    if (fill_ && fill_->alpha() > 0) {
        context.setFillColor(*fill_);
        context.addPath(path_);
        context.fillPath();
    }
    if (stroke_ && lineWidth_ > 0) {
        context.setStrokeColor(*stroke_);
        context.setLineWidth(lineWidth_);
        context.setLineCap(static_cast<gfx::LineCap>(lineCap_));
        context.setLineDash(0, dash_);
        context.addPath(path_);
        context.strokePath();
        // No save and restore surrounds this drawing, so the dash is cleared here to keep it from
        // affecting later strokes.
        context.setLineDash(0, {});
    }
}

}  // namespace ui
