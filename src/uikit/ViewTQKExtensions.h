#pragma once
// Effects and look-ups the kit's screens apply to their views. Effects that
// are applied again and again carry a marker by which the next call finds
// and replaces what the previous one added: the blurred background is a
// toolbar tagged 78911, the gradient a layer named "gradient", the side
// borders layers named "TQKBorder". Effects keep the geometry of the moment
// they were made.
//
// Side mask of the borders: 1 top, 2 bottom, 4 right, 8 left, 16 all four.
// (TQKLayerEffects reads 4 as left and 8 as right.)
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Image.h"
#include "ui/Button.h"
#include "ui/CollectionView.h"
#include "ui/CollectionViewCell.h"
#include "ui/ShapeLayer.h"
#include "ui/TableViewCell.h"
#include "ui/View.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class ViewTQKExtensions {
public:
    static constexpr int kBlurredBackgroundTag = 78911;
    static constexpr const char* kGradientLayerName = "gradient";
    static constexpr const char* kBorderLayerName = "TQKBorder";

    // ---- Finding views
    // Not hidden and alpha exactly 1.
    static bool isVisible(const ui::View& view);
    // The first direct subview of the class, or null.
    template <class T>
    static std::shared_ptr<T> findChildViewOfClass(const ui::View& view) {
        for (const auto& sub : view.subviews())
            if (auto match = std::dynamic_pointer_cast<T>(sub)) return match;
        return nullptr;
    }
    // The view itself or one of its first five ancestors of the class, or null.
    template <class T>
    static T* findParentViewOfClass(ui::View& view) {
        ui::View* candidate = &view;
        for (int level = 0; candidate; ++level) {
            if (auto* match = dynamic_cast<T*>(candidate)) return match;
            if (level >= 5) return nullptr;
            candidate = candidate->superview();
        }
        return nullptr;
    }

    // The first direct subview that is a button.
    static std::shared_ptr<ui::Button> button(const ui::View& view) { return findChildViewOfClass<ui::Button>(view); }
    // The view or one of its first five ancestors of the kind, or null.
    static ui::TableViewCell* cell(ui::View& view) { return findParentViewOfClass<ui::TableViewCell>(view); }
    static ui::CollectionViewCell* collectionViewCell(ui::View& view) {
        return findParentViewOfClass<ui::CollectionViewCell>(view);
    }
    static ui::CollectionView* collectionView(ui::View& view) { return findParentViewOfClass<ui::CollectionView>(view); }

    // ---- Backgrounds, borders and shadows
    // A translucent toolbar behind the content (replacing an earlier one
    // anywhere in the subtree); blur itself is not drawn.
    static void setLightBlurredTransparentBackground(ui::View& view,
                                                     const std::optional<gfx::Color>& tint = std::nullopt);
    static void setDarkBlurredTransparentBackground(ui::View& view,
                                                    const std::optional<gfx::Color>& tint = std::nullopt);
    // A gradient layer at index 0 (top to bottom); a later call only changes
    // its colours.
    static void setGradientBackgroundWithColors(ui::View& view, const std::vector<gfx::Color>& colors);
    static void removeBorders(ui::View& view);
    // Replaces the side borders. The offset moves the top and bottom lines
    // down and the side lines right; the width offset shortens only the
    // bottom line, half at each end.
    static void setBorderWidth(ui::View& view, float width, const gfx::Color& color, unsigned sides,
                               float offset = 0, float widthOffset = 0);
    static void setInnerShadowWithColor(ui::View& view, const gfx::Color& color, float height, std::int32_t sides);
    static void setInnerShadowWithHeight(ui::View& view, float height, std::int32_t sides);
    // Masks the view to the rounded shape; answers the layer that draws the
    // border line (added to the view's layer).
    static std::shared_ptr<ui::ShapeLayer> maskByRoundingCorners(ui::View& view, unsigned corners, float radius,
                                                                 float borderWidth, const gfx::Color& borderColor);

    // ---- Interfaces ("nibs")
    // The interface's first top-level view, built with the owner; none for
    // no interface.
    static std::shared_ptr<ui::View> viewFromNib(const ui::InterfaceRegistry::Interface* nib,
                                                 ui::Responder* owner = nullptr);
    // The first direct subview of the class inside the interface's container
    // (the first subview of its top-level view); none when the interface has
    // no top-level view, no first subview or no such subview.
    template <class T>
    static std::shared_ptr<T> subviewOfClass(const ui::InterfaceRegistry::Interface* nib) {
        auto top = viewFromNib(nib);
        if (!top || top->subviews().empty()) return nullptr;
        return findChildViewOfClass<T>(*top->subviews().front());
    }
    // The same with an interface of that name in the framework bundle.
    template <class T>
    static std::shared_ptr<T> subviewOfClass(const std::string& nibName) {
        return subviewOfClass<T>(frameworkInterface(nibName));
    }
    static const ui::InterfaceRegistry::Interface* frameworkInterface(const std::string& name);
    // Registers an interface built in code with the framework bundle, unless
    // one of that name is there already.
    static void addFrameworkInterface(const std::string& name, ui::InterfaceRegistry::Builder builder);

    // ---- Controllers up the responder chain
    // The first view controller up the responder chain, or none.
    static ui::ViewController* traverseResponderChainForUIViewController(const ui::View& view);
    static ui::ViewController* firstAvailableUIViewController(const ui::View& view) {
        return traverseResponderChainForUIViewController(view);
    }

    // ---- Rendering and sweeps
    // The view's current look, rendered at its bounds size at scale 1 and
    // scaled to the size.
    static gfx::Image renderToImageSize(ui::View& view, fnd::Size size);
    // Sweeps a diagonal band of the colour once across the view, from beyond
    // its bottom-right corner to beyond its top-left one, and calls the block
    // with true when the sweep has ended. Each call adds its own band, which
    // removes itself at the end.
    static void animateGlitterWithDuration(ui::View& view, float duration, std::int64_t scale,
                                           std::int64_t strength, float separation, const gfx::Color& color,
                                           std::function<void(bool)> completion = {});
    // The locations of the band's n colours: 0.5 + separation x (i + 1 - n / 2).
    static std::vector<float> glitterLocations(std::size_t count, float separation);

    // ---- Constraints
    // Stops translating the mask and, with a superview, pins all four edges
    // to it.
    static void pinParentFull(ui::View& view);

    // ---- Frames
    static void setFrameOrigin(ui::View& view, fnd::Point origin);
    static void setFrameSize(ui::View& view, fnd::Size size);

private:
    static void setBlurredBackground(ui::View& view, const std::optional<gfx::Color>& tint, bool dark);
};

}  // namespace tq
