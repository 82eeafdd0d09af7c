/*
 * Lays bar button items in a row and draws those that have no custom view. setItems() releases the
 * old items, adopts the new ones and lays out at once; layoutSubviews() gives each item its bar
 * and frame, which drawRect() relies on to know where and whether to draw. The style, tint and
 * background image setters all pass through barColor(), so the order in which they are called does
 * not matter.
 */
#include "ui/controllers/Toolbar.h"

#include "graphics/Context.h"
#include "graphics/TextMeasurer.h"
#include "ui/controllers/BarButtonItem.h"

namespace ui {

namespace {
const gfx::Color kDefaultToolbarColor = gfx::Color::white(0.97);
const gfx::Color kBlackToolbarColor = gfx::Color::white(0.08, 0.85);
constexpr double kTitleMargin = 8;  // each side of a titled item

// Save and Done read in bold, as on the platform.
gfx::Font toolbarItemFont(const BarButtonItem& item) {
    const bool bold = item.style() == BarButtonItemStyle::Done || item.systemItem() == SystemItem::Save ||
                      item.systemItem() == SystemItem::Done;
    return bold ? gfx::Font::boldSystem(17) : gfx::Font::system(17);
}
}  // namespace

Toolbar::Toolbar() : Toolbar(fnd::Rect(0, 0, 320, kHeight)) {}

Toolbar::Toolbar(const fnd::Rect& frame) : View(frame) {
    setBackgroundColor(kDefaultToolbarColor);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
    // Old items are released before the new ones are added, so an item in both lists ends up
    // attached, with its custom view back in the bar.
    for (auto& old : items_) {
        if (old->customView()) old->customView()->removeFromSuperview();
        old->placeInBar(nullptr, fnd::Rect());
    }
    items_ = std::move(items);
    lastAnimated_ = animated;
    for (auto& item : items_)
        if (item->customView()) addSubview(item->customView());
    setNeedsLayout();
    // Laid out now rather than later, so item frames are valid as soon as setItems() returns.
    layoutIfNeeded();
}

void Toolbar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    setBackgroundColor(barColor());
}

void Toolbar::setBarTintColor(std::optional<gfx::Color> color) {
    barTint_ = color;
    setBackgroundColor(barColor());
}

gfx::Color Toolbar::barColor() const {
    // A background image takes the place of the bar's own colour; an empty
    // one leaves the bar see-through.
    if (backgrounds_.count({BarPosition::Any, BarMetrics::Default})) return gfx::Color::white(0, 0);
    if (barTint_) return *barTint_;
    return barStyle_ == BarStyle::Black ? kBlackToolbarColor : kDefaultToolbarColor;
}

std::optional<gfx::Image> Toolbar::backgroundImage(BarPosition position, BarMetrics metrics) const {
    auto it = backgrounds_.find({position, metrics});
    if (it == backgrounds_.end()) return std::nullopt;
    return it->second;
}

void Toolbar::setBackgroundImage(std::optional<gfx::Image> image, BarPosition position, BarMetrics metrics) {
    // An empty image is stored, not erased: its mere presence makes barColor() see-through.
    if (image)
        backgrounds_[{position, metrics}] = std::move(*image);
    else
        backgrounds_.erase({position, metrics});
    setBackgroundColor(barColor());
    setNeedsDisplay();
}

std::optional<gfx::Image> Toolbar::shadowImage(BarPosition position) const {
    auto it = shadows_.find(position);
    if (it == shadows_.end()) return std::nullopt;
    return it->second;
}

void Toolbar::setShadowImage(std::optional<gfx::Image> image, BarPosition position) {
    if (image)
        shadows_[position] = std::move(*image);
    else
        shadows_.erase(position);
}

void Toolbar::layoutSubviews() {
    // An explicit width wins over everything else. A title measuring 50 takes 50 + 16 = 66 points,
    // while one measuring 20 would take 36 and is widened to 44.
    auto fixedWidth = [](const BarButtonItem& item) {
        if (item.width() > 0) return item.width();
        if (item.systemItem() == SystemItem::FixedSpace) return 0.0;
        if (item.customView()) return item.customView()->frame().size.width;
        const std::string title = item.shownTitle();
        if (!title.empty())
            return std::max(kItemWidth,
                            gfx::TextMeasurer::shared()->width(title, toolbarItemFont(item)) + 2 * kTitleMargin);
        return kItemWidth;
    };
    // The first pass adds up the fixed widths, the second places the items. In a 320-point bar
    // holding a 44-point item, a flexible space and a 100-point item, used is 144, the space gets
    // 176, and the three start at 0, 44 and 220.
    double used = 0;
    int flexible = 0;
    for (auto& item : items_) {
        if (item->systemItem() == SystemItem::FlexibleSpace)
            ++flexible;
        else
            used += fixedWidth(*item);
    }
    // When fixed items overflow the bar, flexible spaces shrink to 0 and the row runs past the
    // right edge.
    const double share = flexible ? std::max(0.0, bounds().size.width - used) / flexible : 0;
    double x = 0;
    for (auto& item : items_) {
        const double w = item->systemItem() == SystemItem::FlexibleSpace ? share : fixedWidth(*item);
        const fnd::Rect frame(x, 0, w, bounds().size.height);
        item->placeInBar(this, frame);
        if (item->customView()) {
            // The custom view keeps its own height and is centred: 30 points high in a 44-point
            // bar gives y = 7.
            const double h = item->customView()->frame().size.height;
            item->customView()->setFrame(fnd::Rect(x, (bounds().size.height - h) / 2, w, h));
        }
        x += w;
    }
}

void Toolbar::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    View::drawRect(context, rect);
    // Drawn before the items, so titles and images lie on top of it.
    if (const auto background = backgroundImage(BarPosition::Any, BarMetrics::Default);
        background && !background->isEmpty())
        context.drawImage(*background, bounds());
    for (const auto& item : items_) {
        // An item since placed in another bar has that bar's frame, so it is skipped here.
        if (item->customView() || item->isSpace() || item->barView() != this) continue;
        gfx::Color color = item->tintColor().value_or(tintColor());
        if (!item->isEnabled()) color = color.withAlpha(0.35);
        const fnd::Rect frame = item->frame();
        if (const std::string title = item->shownTitle(); !title.empty()) {
            const gfx::Font font = toolbarItemFont(*item);
            const double height = font.lineHeight();
            context.drawText(title, fnd::Rect(frame.minX(), frame.minY() + (frame.height() - height) / 2,
                                              frame.width(), height),
                             font, color, gfx::LineBreakMode::TruncateTail, gfx::TextAlignment::Center);
        } else if (const auto& image = item->image(); image && !image->isEmpty()) {
            const fnd::Size size = image->size();
            context.drawImage(*image, fnd::Rect(frame.midX() - size.width / 2, frame.midY() - size.height / 2,
                                                size.width, size.height));
        }
    }
}

}  // namespace ui
