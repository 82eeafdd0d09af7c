#pragma once
// Draws layer and view trees into a gfx context, and whole view trees into
// PNG files.
//
// Order for each layer: background (rounded by the corner radius), contents
// image, its own drawing (a view's drawRect), sublayers, then for a view its
// subviews, and the border last on top. masksToBounds (a view's
// clipsToBounds) clips what follows the background to the rounded bounds.
// Hidden layers and views, and views with alpha below 0.01, are skipped;
// opacities multiply down the tree. A view wholly outside the area being
// drawn (the clip) is not drawn, nor its tree when it clips to its bounds;
// the views below one that does not clip are still visited, since they may
// reach into the area.
#include <optional>
#include <string>

#include "foundation/Geometry.h"

namespace gfx {
class Context;
class Image;
}  // namespace gfx

namespace ui {

class Layer;
class View;

class Renderer {
  public:
    // Draws a layer with the context's origin at its superlayer's origin.
    static void render(Layer& layer, gfx::Context& context, double opacity);
    // Draws the view's tree with the context's origin at the view's top left
    // corner (its own frame origin is not applied), laying it out first.
    static void renderView(View& view, gfx::Context& context);
    // The view's tree as an image of its bounds' size at a scale.
    static gfx::Image imageOf(View& view, double scale = 1.0);
    // Writes the view's tree as a PNG; false when the file cannot be written.
    static bool writePng(View& view, const std::string& path, double scale = 1.0);

  private:
    // Translations of skipped layers not yet made on the context, innermost
    // first.
    struct Owed {
        fnd::Point by;
        const Owed* outer;
    };
    // Draws a layer; `clip` is the drawn area in its superlayer's
    // coordinates (none when the context cannot tell).
    static void draw(Layer& layer, gfx::Context& context, double opacity, const std::optional<fnd::Rect>& clip,
                     const Owed* owed);
    static void pay(gfx::Context& context, const Owed* owed);
    static void renderLayerContent(Layer& layer, gfx::Context& context, double opacity);
};

}  // namespace ui
