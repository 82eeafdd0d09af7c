/*
 * Lays out, draws and hit-tests a trail of crumbs without a subview for each. Adding a crumb
 * stores a small dictionary and requests a drawing. drawRect then walks the crumbs with a running
 * x, painting each one and pushing its extent to buttonRanges_, and tap() searches those extents
 * for the index it reports. Changing the order or number of ranges pushed would therefore make
 * taps report the wrong crumb.
 */
#include "uikit/TQKBreadcrumsView.h"

#include <cfloat>
#include <cmath>

#include "foundation/Bundle.h"
#include "foundation/Text.h"
#include "graphics/TextMeasurer.h"
#include "uikit/TQKCoreGraphicsEffects.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

constexpr double kCrumbSpace = 10;

std::optional<gfx::Image> crumbImageNamed(const std::string& name) {
    auto bundle = fnd::Bundle::main();
    if (!bundle || name.empty()) return std::nullopt;
    return gfx::Image::named(name, *bundle);
}

}  // namespace

TQKBreadcrumsView::TQKBreadcrumsView() { setup(); }

TQKBreadcrumsView::TQKBreadcrumsView(const fnd::Rect& frame) : ui::View(frame) { setup(); }

void TQKBreadcrumsView::setup() {
    breadcrums_.clear();
    buttonRanges_.clear();
    // A style key without a value leaves the member's default font or colour in place.
    if (auto font = TQKStyleManager::fontForKey("BreadcrumbFont")) font_ = *font;
    if (auto color = TQKStyleManager::colorForKey("BreadCrumbInactiveFontColor")) textColor_ = *color;
    if (auto color = TQKStyleManager::colorForKey("BreadCrumbActiveFontColor")) selectedTextColor_ = *color;
    arrowImage_ = crumbImageNamed("breadcrumb-arrow");
    borderColor_ = gfx::Color::white(1.0 / 3.0);
    tapRecognizer_ = std::make_shared<ui::TapGesture>();
    // The view owns its recognizer, so the handler never outlives the view.
    tapRecognizer_->addHandler([this](ui::GestureRecognizer& recognizer) { tap(recognizer); });
    addGestureRecognizer(tapRecognizer_);
}

void TQKBreadcrumsView::addBreadcrumbText(const std::optional<std::string>& text,
                                          const std::optional<std::string>& imageName) {
    // A missing text is refused, but an empty one still makes a crumb with its spacing and arrow.
    if (!text) return;
    fnd::Dictionary record{{kTextKey, fnd::Value(*text)}};
    if (imageName) record[kImageNameKey] = fnd::Value(*imageName);
    breadcrums_.push_back(std::move(record));
    setNeedsDisplay();
}

void TQKBreadcrumsView::addBreadcrumbTextForItemType(const std::optional<std::string>& text,
                                                     const std::string& itemType) {
    // An item type of "Book" gives "breadcrumb-itemIcons-book"; drawRect adds the state suffix
    // later.
    addBreadcrumbText(text, "breadcrumb-itemIcons-" + fnd::text::lowercase(itemType));
}

void TQKBreadcrumsView::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    ui::View::drawRect(context, rect);
    TQKCoreGraphicsEffects::fillRect(rect, context, backgroundColor().value_or(gfx::Color::rgba(0, 0, 0, 0)));

    const double height = bounds().height();
    const fnd::Size arrowSize = arrowImage_ ? arrowImage_->size() : fnd::Size();
    const double arrowY = height / 2 - arrowSize.height / 2;
    // The extents are rebuilt from nothing in each drawing, one per crumb, so an index here is
    // also an index into breadcrums_.
    buttonRanges_.clear();
    double x = 0;
    const auto measurer = gfx::TextMeasurer::shared();
    for (std::size_t i = 0; i < breadcrums_.size(); ++i) {
        const bool current = i + 1 == breadcrums_.size();
        const fnd::Dictionary& record = breadcrums_[i];
        const double start = x;
        double textX = start + kCrumbSpace;

        std::optional<gfx::Image> icon;
        if (auto name = record.find(kImageNameKey); name != record.end() && name->second.isString()) {
            const std::string base = name->second.stringValue();
            // The icon made for the state is preferred, then the plain base name; if neither
            // loads, the text moves left into the icon's place.
            icon = crumbImageNamed(base + (current ? "-current" : "-past"));
            if (!icon) icon = crumbImageNamed(base);
        }
        if (icon) {
            const fnd::Size size = icon->size();
            context.drawImage(*icon, fnd::Rect(textX, height / 2 - size.height / 2, size.width, size.height));
            textX += size.width + kCrumbSpace;
        }

        const auto textValue = record.find(kTextKey);
        const std::string text = textValue != record.end() ? textValue->second.stringValue() : std::string();
        const fnd::Size measured = measurer->size(text, font_, fnd::Size{FLT_MAX, height});
        // The box is the text plus 10 points, rounded, and the arrow starts 10 points before its
        // end. For a first crumb without an icon and a text 43.4 wide, the box is 53, textX is 10
        // and the arrow starts at 53; an 8-point arrow ends the crumb at 61, where the next
        // begins.
        const double boxWidth = std::round(measured.width + kCrumbSpace);
        const double arrowX = textX + boxWidth - kCrumbSpace;
        if (arrowImage_) context.drawImage(*arrowImage_, fnd::Rect(arrowX, arrowY, arrowSize.width, arrowSize.height));
        // The box stays wider than the measured text even after rounding down, which leaves word
        // wrap no cause to break the line.
        TQKCoreGraphicsEffects::drawText(text, context, fnd::Rect(textX, 0, boxWidth, height), font_,
                                         gfx::LineBreakMode::WordWrap, gfx::TextAlignment::Left,
                                         current ? selectedTextColor_ : textColor_);
        const double end = arrowX + arrowSize.width;
        // Start and length are cut to whole points separately, so 61.5 and 50.7 become 61 and 50.
        // The clamp to zero matters because converting a negative double to an unsigned integer is
        // undefined.
        buttonRanges_.push_back(fnd::Range(static_cast<std::uint64_t>(std::max(0.0, std::trunc(start))),
                                           static_cast<std::uint64_t>(std::max(0.0, std::trunc(end - start)))));
        x = end;
    }

    // Unless full width is asked for, the line stops 3 points into the last arrow: a trail ending
    // at 122 with an 8-point arrow gives 117, and the bottom line runs 5 further, to 122.
    const double lineEnd = borderFullWidth_ ? bounds().width() : x - arrowSize.width + 3;
    if (borderSides_ == 1) {
        TQKCoreGraphicsEffects::drawLineOnContext(context, fnd::Point{0, 0}, fnd::Point{lineEnd, 0},
                                                  gfx::Color::white(0), 1);
    } else if (borderSides_ == 2) {
        TQKCoreGraphicsEffects::drawLineOnContext(context, fnd::Point{0, height}, fnd::Point{lineEnd + 5, height},
                                                  borderColor_, 3);
    }
    contentSize_ = fnd::Size{x, height};
}

void TQKBreadcrumsView::tap(ui::GestureRecognizer& recognizer) {
    const fnd::Point location = recognizer.location(this);
    for (std::size_t i = 0; i < buttonRanges_.size(); ++i) {
        const fnd::Range& range = buttonRanges_[i];
        // Each crumb is tappable over the full height of the view, its icon, spacing and arrow
        // included.
        const fnd::Rect area(static_cast<double>(range.location), 0, static_cast<double>(range.length),
                             bounds().height());
        if (!area.contains(location)) continue;
        auto delegate = tqkDelegate_.lock();
        if (delegate && delegate->implementsDidTapButtonAtIndex())
            delegate->breadCrumbsViewDidTapButtonAtIndex(*this, i);
        // The first match ends the search, with or without a delegate, so one tap reports at most
        // one crumb.
        return;
    }
}

}  // namespace tq
