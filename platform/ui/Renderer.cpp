#include "ui/Renderer.h"

#include <cairo.h>

#include <optional>
#include <utility>

#include "graphics/CairoContext.h"
#include "graphics/Context.h"
#include "graphics/ImageContext.h"
#include "ui/Layer.h"
#include "ui/ShapeLayer.h"
#include "ui/View.h"

namespace ui {
namespace {

gfx::Path outline(const fnd::Rect& b, double radius) {
    return radius > 0 ? gfx::Path::roundedRect(b, radius) : gfx::Path::rect(b);
}

// The rectangle, in the current user space, outside which nothing drawn
// shows; none when the context cannot tell.
std::optional<fnd::Rect> rendererClipBounds(gfx::Context& context) {
    auto* cairoContext = dynamic_cast<gfx::CairoContext*>(&context);
    if (!cairoContext || !cairoContext->cairo()) return std::nullopt;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cairoContext->cairo(), &x0, &y0, &x1, &y1);
    return fnd::Rect(x0, y0, x1 - x0, y1 - y0);
}

// Whether the rectangle lies outside the clip by more than a point: far
// enough that the exact test the drawing makes (in the context's own
// arithmetic) finds it outside too.
bool clearlyOutside(const fnd::Rect& r, const fnd::Rect& clip) {
    constexpr double kMargin = 1;
    return r.maxX() < clip.minX() - kMargin || r.minX() > clip.maxX() + kMargin ||
           r.maxY() < clip.minY() - kMargin || r.minY() > clip.maxY() + kMargin;
}

}  // namespace

void Renderer::render(Layer& layer, gfx::Context& context, double opacity) {
    draw(layer, context, opacity, rendererClipBounds(context), nullptr);
}

void Renderer::draw(Layer& layer, gfx::Context& context, double opacity, const std::optional<fnd::Rect>& clip,
                    const Owed* owed) {
    if (View* v = layer.owningView()) {
        if (v->isHidden() || v->alpha() < 0.01) return;
        opacity *= v->alpha();
    }
    if (layer.isHidden() || layer.opacity() <= 0) return;
    opacity *= layer.opacity();

    const fnd::Rect frame = layer.frame();
    const fnd::Rect b = layer.bounds();
    const fnd::Point shift{frame.origin.x - b.origin.x, frame.origin.y - b.origin.y};
    View* view = layer.owningView();
    if (view && clip && !layer.mask() && !b.isEmpty() && clearlyOutside(fnd::Rect(frame.origin, b.size), *clip)) {
        // A view wholly outside the clip draws nothing of its own (see
        // renderLayerContent). Clipping to its bounds, nothing of its tree
        // shows either; else only what lies below it may, which is visited
        // without touching the context: its translation is owed to the
        // first layer that draws.
        view->clearNeedsDisplay();
        if (layer.masksToBounds()) return;
        const Owed inner{shift, owed};
        const std::optional<fnd::Rect> below = clip->offsetBy(-shift.x, -shift.y);
        for (auto& sub : layer.sublayers()) draw(*sub, context, opacity, below, &inner);
        for (auto& sub : view->subviews()) draw(sub->layer(), context, opacity, below, &inner);
        return;
    }

    context.save();
    pay(context, owed);
    context.translate(shift.x, shift.y);
    if (auto& mask = layer.mask()) {
        // A shape mask shows through its path; any other mask through its
        // rounded bounds.
        const fnd::Rect mf = mask->frame().offsetBy(b.origin.x, b.origin.y);
        auto* shape = dynamic_cast<const ShapeLayer*>(mask.get());
        if (shape && !shape->path().isEmpty()) {
            context.translate(mf.minX() - mask->bounds().minX(), mf.minY() - mask->bounds().minY());
            context.clipToPath(shape->path());
            context.translate(-(mf.minX() - mask->bounds().minX()), -(mf.minY() - mask->bounds().minY()));
        } else {
            context.clipToPath(outline(mf, mask->cornerRadius()));
        }
    }
    renderLayerContent(layer, context, opacity);
    context.restore();
}

void Renderer::pay(gfx::Context& context, const Owed* owed) {
    if (!owed) return;
    // The outermost first, as the skipped layers would have translated.
    pay(context, owed->outer);
    context.translate(owed->by.x, owed->by.y);
}

void Renderer::renderLayerContent(Layer& layer, gfx::Context& context, double opacity) {
    const fnd::Rect b = layer.bounds();
    const double radius = layer.cornerRadius();
    // The background, the contents, the border and a view's own drawing all
    // lie inside the bounds (a view's drawing as on the platform, where it
    // fills the view's backing store): a layer wholly outside the clip (a row
    // far below a picture of the screen) shows none of them, and drawing them
    // (laying out a label's text) would be spent for nothing. Sublayers and
    // subviews may reach outside, so they are still visited.
    const auto clip = rendererClipBounds(context);
    const bool shows = !clip || b.isEmpty() || clip->intersects(b);
    context.setAlpha(opacity);
    if (auto bg = layer.backgroundColor(); shows && bg && bg->alpha() > 0) {
        context.setFillColor(*bg);
        context.addPath(outline(b, radius));
        context.fillPath();
    }
    context.save();
    if (layer.masksToBounds()) context.clipToPath(outline(b, radius));
    if (auto& image = layer.contents(); shows && image && !image->isEmpty()) context.drawImage(*image, b);
    context.save();
    if (View* v = layer.owningView()) {
        if (shows) v->drawRect(context, b);
        v->clearNeedsDisplay();
    } else {
        layer.drawInContext(context);
    }
    context.restore();
    for (auto& sub : layer.sublayers()) draw(*sub, context, opacity, clip, nullptr);
    if (View* v = layer.owningView()) {
        for (auto& sub : v->subviews()) draw(sub->layer(), context, opacity, clip, nullptr);
    }
    context.restore();
    if (shows && layer.borderWidth() > 0 && layer.borderColor().alpha() > 0) {
        context.setAlpha(opacity);
        const double w = layer.borderWidth();
        context.setStrokeColor(layer.borderColor());
        context.setLineWidth(w);
        // The border lies inside the bounds.
        context.addPath(outline(b.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2)));
        context.strokePath();
    }
}

void Renderer::renderView(View& view, gfx::Context& context) {
    view.layoutIfNeeded();
    const fnd::Rect f = view.frame();
    context.save();
    context.translate(-f.origin.x, -f.origin.y);
    render(view.layer(), context, 1.0);
    context.restore();
}

gfx::Image Renderer::imageOf(View& view, double scale) {
    gfx::ImageContext ctx(view.bounds().size, false, scale);
    renderView(view, ctx);
    return std::move(ctx).takeImage();
}

bool Renderer::writePng(View& view, const std::string& path, double scale) {
    gfx::ImageContext ctx(view.bounds().size, false, scale);
    renderView(view, ctx);
    ctx.flush();
    return ctx.writePng(path);
}

}  // namespace ui
