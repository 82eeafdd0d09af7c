/*
 * Keeps a row of keyed buttons and lays them out from left to right with one optional highlight.
 * The add methods each build and size a button, then pass it to install, which files it under its
 * key and puts it in the bar. Sizes are fixed at that moment: layoutSubviews reads the frame's
 * size and changes only the position. Every layout pass first returns all buttons to their normal
 * look and then dresses the highlighted one, so moving the highlight needs no memory of the
 * earlier key.
 */
#include "uikit/TQCHorizontalButtonBarView.h"

#include <algorithm>

#include "core/StringHelpers.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "graphics/TextMeasurer.h"
#include "uikit/ImageTQKExtensions.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

std::optional<gfx::Image> barImageNamed(const std::optional<std::string>& name) {
    auto bundle = fnd::Bundle::main();
    // An absent or empty name means a button without an image, so no lookup is made for it.
    if (!bundle || !name || name->empty()) return std::nullopt;
    return gfx::Image::named(*name, *bundle);
}

}  // namespace

gfx::Color TQCHorizontalButtonBarView::highlightTitleColor() {
    return gfx::Color::rgba(248 / 255.0, 153 / 255.0, 60 / 255.0, 1);
}

TQCHorizontalButtonBarView::TQCHorizontalButtonBarView() { setup(); }

TQCHorizontalButtonBarView::TQCHorizontalButtonBarView(const fnd::Rect& frame) : ui::View(frame) { setup(); }

// The tokens were registered by the bar's owner through observers(), but their lifetime ends with
// the bar, so they are unregistered here.
TQCHorizontalButtonBarView::~TQCHorizontalButtonBarView() {
    fnd::NotificationCenter::defaultCenter().removeObservers(observers_);
}

void TQCHorizontalButtonBarView::setup() {
    observers_.clear();
    buttonKeys_.clear();
    buttonViewsByKey_.clear();
    imageViewsByKey_.clear();
    titleFont_ = TQKStyleManager::fontForKey("headerButtonFont");
    setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0));
}

std::shared_ptr<TQCButton> TQCHorizontalButtonBarView::buttonForKey(const std::string& key) const {
    const auto found = buttonViewsByKey_.find(key);
    return found == buttonViewsByKey_.end() ? nullptr : found->second;
}

// Shared last step of the add methods. The button must arrive with its final size, and its normal
// image must be the one passed here, since layout puts the image stored under the key back on the
// button.
void TQCHorizontalButtonBarView::install(const std::shared_ptr<TQCButton>& button,
                                         const std::optional<gfx::Image>& image, TouchHandler handler,
                                         const std::string& key) {
    // A known key keeps its place: adding "a", "b" and then "a" again leaves the order "a", "b",
    // with the new button in the first position.
    if (std::find(buttonKeys_.begin(), buttonKeys_.end(), key) == buttonKeys_.end()) buttonKeys_.push_back(key);
    if (auto found = buttonViewsByKey_.find(key); found != buttonViewsByKey_.end()) {
        // The old button has to leave the view tree before its entry goes; otherwise it would stay
        // visible with no key leading to it.
        found->second->removeFromSuperview();
        buttonViewsByKey_.erase(found);
    }
    // A replacement without an image must not show the earlier button's image.
    if (image)
        imageViewsByKey_[key] = *image;
    else
        imageViewsByKey_.erase(key);
    if (handler) {
        // The handler is moved into the closure, so the button carries it from here on. The cast
        // gives the handler the button type it expects, and a sender of another type is ignored.
        button->addHandler(ui::ControlEventTouchUpInside, [handler = std::move(handler)](ui::Control& sender) {
            if (auto* tapped = dynamic_cast<TQCButton*>(&sender)) handler(*tapped);
        });
    }
    buttonViewsByKey_[key] = button;
    addSubview(button);
}

void TQCHorizontalButtonBarView::addButtonWithImageTitle(const std::optional<std::string>& imageName,
                                                         const std::optional<std::string>& title,
                                                         TouchHandler handler, const std::string& key) {
    if (!title) return;
    const auto image = barImageNamed(imageName);
    // The suffix is added only when a name is present, because dereferencing an empty optional is
    // undefined.
    const auto selected = imageName ? barImageNamed(*imageName + "-Selected") : std::nullopt;
    auto button = std::make_shared<TQCButton>();
    button->setForcedFont(TQKStyleManager::fontForKey("finderViewButtonFont"));
    button->setImage(image);
    button->setImage(selected, ui::ControlStateSelected);
    button->setImage(selected, ui::ControlStateHighlighted);
    button->setTitle(*title);
    button->setTitleColor(highlightTitleColor(), ui::ControlStateHighlighted);
    button->setTitleColor(highlightTitleColor(), ui::ControlStateSelected);
    // Opposite insets of 5 move the image and the title apart, leaving a gap between them.
    button->setImageEdgeInsets(fnd::EdgeInsets{0, -5, 0, 0});
    button->setTitleEdgeInsets(fnd::EdgeInsets{0, 5, 0, 0});
    button->setAccessibilityLabel("button" + camelCaseFromNaturalLanguage(*title, true));
    // Must follow the image, title and font, which decide the size that layout will later use
    // unchanged.
    button->sizeToFit();
    install(button, image, std::move(handler), key);
}

void TQCHorizontalButtonBarView::addButtonWithImage(const std::optional<gfx::Image>& image, TouchHandler handler,
                                                    const std::string& key) {
    if (!image) return;
    const gfx::Image highlighted = ImageTQKExtensions::addTintColor(*image, gfx::Color::white(0.5), 0.5);
    auto button = std::make_shared<TQCButton>(fnd::Rect(fnd::Point{0, 0}, image->size()));
    button->setImage(image);
    button->setImage(highlighted, ui::ControlStateHighlighted);
    install(button, image, std::move(handler), key);
}

void TQCHorizontalButtonBarView::addButtonWithTitle(const std::optional<std::string>& title, TouchHandler handler,
                                                    const std::string& key) {
    if (!title) return;
    auto button = std::make_shared<TQCButton>(fnd::Rect());
    button->setTitle(*title);
    const gfx::Font font = button->forcedFont().value_or(button->titleLabel().font());
    // The width limit of 9999 leaves the title practically unbounded, while the height limit is
    // the bar's height at the time of adding. A later change of the bar's height does not measure
    // the title again.
    const fnd::Size measured = gfx::TextMeasurer::shared()->size(*title, font, fnd::Size{9999, bounds().height()});
    button->setFrame(fnd::Rect(fnd::Point{0, 0}, measured));
    install(button, std::nullopt, std::move(handler), key);
}

void TQCHorizontalButtonBarView::layoutSubviews() {
    ui::View::layoutSubviews();
    const double height = bounds().height();
    double x = kMargin;
    for (const auto& key : buttonKeys_) {
        auto button = buttonForKey(key);
        if (!button) continue;
        const auto image = imageViewsByKey_.find(key);
        // Undoes an earlier highlight, which overwrites the normal image further down. Without
        // this, a button that lost the highlight would keep its highlighted image.
        button->setImage(image == imageViewsByKey_.end() ? std::nullopt : std::optional<gfx::Image>(image->second));
        button->setTitleColor(gfx::Color::white(1));
        const fnd::Size size = button->frame().size;
        // Centred vertically and spaced by the margin: in a bar 44 high, buttons of 40 by 30 and
        // 60 by 30 land at x 10 and 60, both at y 7.
        button->setFrame(fnd::Rect(x, height / 2 - size.height / 2, size.width, size.height));
        // Runs on every pass, so a button hidden by its owner shows again after the next layout.
        button->setHidden(false);
        x += size.width + kMargin;
    }

    if (highlightedKey_ && !highlightedKey_->empty()) {
        // Made on first need and then reused while a highlight is set; changing the key only moves
        // it.
        if (!underlineView_) {
            auto underline = barImageNamed(std::string(kUnderlineImageName));
            if (underline) underline = underline->resizable(fnd::EdgeInsets{1, 2, 2, 1});
            underlineView_ = std::make_shared<ui::ImageView>(underline);
            underlineView_->setContentMode(ui::ContentMode::ScaleToFill);
            addSubview(underlineView_);
        }
        if (auto button = buttonForKey(*highlightedKey_)) {
            // Only the normal state's look is replaced, so the button looks highlighted without
            // being in the highlighted or selected state.
            button->setImage(button->image(ui::ControlStateHighlighted));
            button->setTitleColor(highlightTitleColor());
            const double lineHeight = underlineView_->image() ? underlineView_->image()->size().height : 0;
            const fnd::Rect frame = button->frame();
            underlineView_->setFrame(fnd::Rect(frame.origin.x, height + 1 - lineHeight, frame.width(), lineHeight));
        }
    } else if (underlineView_) {
        underlineView_->removeFromSuperview();
        underlineView_.reset();
    }
}

}  // namespace tq
