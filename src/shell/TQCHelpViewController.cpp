/*
 * Draws rings, arrows and texts from a layout looked up by id in a stored definition. The
 * constructor and viewWillAppear fetch that definition; setCurrentLayout and viewWillAppear then
 * call update, which removes the old elements and adds the new ones. Every element ends up in
 * addImage, addAttributedText or addText, which both add the view and record it in views_, the
 * list that clear works from. Static helpers read the number pairs and place each text beside its
 * arrow.
 */
#include "shell/TQCHelpViewController.h"

#include <algorithm>
#include <cstdlib>

#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMDefinition.h"
#include "foundation/Bundle.h"
#include "foundation/Text.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "shell/TQCHelpManager.h"
#include "store/TQMDataManager.h"
#include "ui/Autoresizing.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "uikit/AttributedStringTQKExtensions.h"
#include "uikit/TQKTouchView.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

std::optional<gfx::Image> mainBundleHelpImage(const std::string& name) {
    auto bundle = fnd::Bundle::main();
    return bundle ? gfx::Image::named(name, *bundle) : std::nullopt;
}

float pairEntry(const fnd::Value& entry) {
    if (entry.isString()) return static_cast<float>(fnd::strtodC(entry.string().c_str()));
    return entry.floatValue();
}

std::string helpText(const std::string& key) {
    // The current localization first, then the main bundle, then the key itself.
    if (auto bundle = TQKLocalizationTool::currentBundle()) {
        // A single space marks a miss: when it comes back, the key has no entry here and the main
        // bundle is tried next. The key would not do as the marker, because a text may equal its
        // key.
        std::string text = bundle->localizedString(key, " ");
        if (text != " ") return text;
    }
    if (auto bundle = fnd::Bundle::main()) return bundle->localizedString(key, key);
    return key;
}

}  // namespace

TQCHelpViewController::TQCHelpViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      circleStandardImage_(mainBundleHelpImage("Cart-Tooltips-circle.png")),
      circleSmallImage_(mainBundleHelpImage("Cart-Tooltips-Circle-Small2")) {
    // Only the part inside the insets stretches, so the drawn edge keeps its look while one
    // picture rings areas of many sizes.
    if (circleStandardImage_) circleStandardImage_ = circleStandardImage_->resizable({43, 55, 31, 58});
    if (circleSmallImage_) circleSmallImage_ = circleSmallImage_->resizable({23, 23, 20, 22});
    readDefinition();
    registerInterface();
}

void TQCHelpViewController::readDefinition() {
    auto store = TQMDataManager::sharedInstance();
    definition_ = store ? store->definitionOfType("helpDef", "help") : nullptr;
}

void TQCHelpViewController::registerInterface() {
    // The owner is handed in each time the interface is built. With an owner of another class the
    // views are still made, but no outlets are set.
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 1024, 768});
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        // Clear, so it reports touches without fading in over the screen.
        auto touchView = std::make_shared<TQKTouchView>(root->bounds());
        touchView->setBackgroundColor(gfx::Color::named("clear"));
        touchView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        const fnd::Size size = root->bounds().size;
        // On the 768-point root the footer starts at 768 - 60 = 708. The flexible top margin keeps
        // it on the bottom edge when the height changes.
        auto footer = std::make_shared<ui::Label>(fnd::Rect{0, size.height - kFooterHeight, size.width, kFooterHeight});
        footer->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        footer->setTextAlignment(gfx::TextAlignment::Center);
        root->addSubview(touchView);
        root->addSubview(footer);
        if (auto* screen = dynamic_cast<TQCHelpViewController*>(owner)) {
            screen->setTouchView(touchView);
            screen->setFooterLabel(footer);
        }
        return root;
    });
}

void TQCHelpViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A touch anywhere on the screen dismisses the help.
    if (touchView_)
        touchView_->setTouchBeganBlock([](TQKTouchView&) { TQCHelpManager::sharedInstance().closeAnimate(true); });
    if (!footerLabel_) return;
    footerLabel_->setFont(gfx::Font::namedOrSystem("Marker Felt", 42));
    auto bundle = TQKLocalizationTool::currentBundle();
    footerLabel_->setText(bundle ? bundle->localizedString("Tap to dismiss", "") : std::string("Tap to dismiss"));
}

void TQCHelpViewController::viewWillAppear(bool) {
    // The store may have changed since the constructor ran. This has to come before update, which
    // draws from definition_.
    readDefinition();
    didChangeLayout_ = true;
    update();
}

void TQCHelpViewController::setCurrentLayout(const std::optional<std::string>& layoutId) {
    if (layoutId != currentLayout_) didChangeLayout_ = true;
    currentLayout_ = layoutId;
    update();
}

// Takes away only what the add methods recorded, so the touch view and the footer stay in place.
void TQCHelpViewController::clear() {
    for (const auto& element : views_)
        if (element) element->removeFromSuperview();
    views_.clear();
}

// Returns the first entry whose layoutId is a string equal to the id. Without a definition or a
// match the result is an empty value, which update rejects because it is not a dictionary.
fnd::Value TQCHelpViewController::layoutForId(const std::string& layoutId) const {
    if (!definition_) return {};
    const fnd::Value layouts = definition_->valueForKey("layouts");
    for (const auto& layout : layouts.array())
        if (layout["layoutId"].isString() && layout["layoutId"].string() == layoutId) return layout;
    return {};
}

void TQCHelpViewController::update() {
    // Called for its effect alone: the view is loaded before any element is added to it.
    view();
    // Setting the same id again draws once, not on top of what is there.
    clear();
    didChangeLayout_ = false;
    if (!currentLayout_) {
        addCircleWithFrame({200, 0, 200, 42});
        addArrowOfType("NW", {300, 42});
        addText("Main Views", {460, 115}, gfx::TextAlignment::Center, 32);
        const auto arrow = mainBundleHelpImage("Cart-Tooltips-Arrow-NE.png");
        addImage(arrow, {180, 310, arrow ? arrow->size().width : 0, arrow ? arrow->size().height : 0});
        addText("This is a test!", {250, 270}, gfx::TextAlignment::Center, 32);
        return;
    }
    const fnd::Value layout = layoutForId(*currentLayout_);
    if (!layout.isDictionary()) return;
    for (const auto& element : layout["helpElements"].array()) {
        // A pair that is not an array of two reads as zeros, so a bad arrowPoint puts the arrow at
        // the origin, while a bad circleSize leaves the ring out.
        const fnd::Point arrowPoint = pointFromArray(element["arrowPoint"]);
        const std::string arrowType = element["arrowDirection"].stringValue();
        addCircleWithFrame(circleFrameFromElement(element));
        addArrowOfTypeWithText(arrowType, arrowPoint,
                               attributedStringFromHtml(helpText(element["helpKey"].stringValue())));
    }
}

// Takes exactly two entries, x then y, each a number or a string: ["200", 42] gives {200, 42}, and
// [200] gives {0, 0}.
fnd::Point TQCHelpViewController::pointFromArray(const fnd::Value& pair) {
    if (!pair.isArray() || pair.count() != 2) return {0, 0};
    return {pairEntry(pair[0]), pairEntry(pair[1])};
}

fnd::Size TQCHelpViewController::sizeFromArray(const fnd::Value& pair) {
    if (!pair.isArray() || pair.count() != 2) return {0, 0};
    return {pairEntry(pair[0]), pairEntry(pair[1])};
}

fnd::Rect TQCHelpViewController::circleFrameFromElement(const fnd::Value& element) {
    const fnd::Point origin = pointFromArray(element["circlePoint"]);
    const fnd::Size size = sizeFromArray(element["circleSize"]);
    return {origin.x, origin.y, size.width, size.height};
}

// NE and SE texts end left of the arrow point; NW and SW texts start 83 points right of it. For an
// arrow at y 200, a text 60 high has half 30, so below is 200 + 50 - 30 = 220 and above is 200 -
// 30 = 170. At 140 high, half is 70: below stops at 200, and above is 200 - 115 = 85, which leaves
// the last 25 points under the arrow's y.
fnd::Point TQCHelpViewController::pointForTextArrowOfType(const std::string& type, fnd::Point arrow, fnd::Size text) {
    const std::string kind = fnd::text::uppercase(type);
    const float half = static_cast<float>(text.height / 2);
    const double below = arrow.y + 50 - std::min<double>(half, 50);
    const double above = half <= 50 ? arrow.y - half : arrow.y - (text.height - 25);
    if (kind == "NE") return {arrow.x - text.width, below};
    if (kind == "NW") return {arrow.x + 83, below};
    if (kind == "SE") return {arrow.x - (text.width + 5), above};
    if (kind == "SW") return {arrow.x + 83, above};
    // Any other type puts the text at the point itself; addArrowOfType draws no arrow for it, so
    // the text stands alone.
    return arrow;
}

std::optional<gfx::AttributedString> TQCHelpViewController::attributedStringFromHtml(const std::string& html) {
    // The text goes in as it is, so tags in a help text take effect. Size and colour are set here
    // because addAttributedText gives its label neither.
    const std::string body = "<body style='font-size:32px; color: white; font-family: \"Marker Felt\", \"Comic Sans\" "
                             "sans-serif;'>" +
                             html + "</body>";
    return AttributedStringTQKExtensions::attributedStringFromHtml(body);
}

void TQCHelpViewController::addCircleWithFrame(const fnd::Rect& frame) {
    if (frame.size.width == 0 || frame.size.height == 0) return;
    const fnd::Size standard = circleStandardImage_ ? circleStandardImage_->size() : fnd::Size{0, 0};
    // One side below the standard picture's size is enough to choose the small one, so a wide but
    // low ring uses it too.
    const bool small = frame.size.width < standard.width || frame.size.height < standard.height;
    addImage(small ? circleSmallImage_ : circleStandardImage_, frame);
}

void TQCHelpViewController::addArrowOfType(const std::string& type, fnd::Point point) {
    const std::string kind = fnd::text::uppercase(type);
    if (kind != "NE" && kind != "NW" && kind != "SE" && kind != "SW") return;
    const auto image = mainBundleHelpImage("Cart-Tooltips-Arrow-" + kind);
    const fnd::Size size = image ? image->size() : fnd::Size{0, 0};
    addImage(image, {point.x, point.y, size.width, size.height});
}

void TQCHelpViewController::addArrowOfTypeWithText(const std::string& type, fnd::Point point,
                                                   const std::optional<gfx::AttributedString>& text) {
    fnd::Size size{0, 0};
    if (text) {
        // This throwaway label measures the way addAttributedText does, with no line limit and a
        // zero size to fit. The two must stay alike, or the origin worked out here will not suit
        // the label drawn.
        ui::Label measure;
        measure.setNumberOfLines(0);
        measure.setAttributedText(text);
        size = measure.sizeThatFits({0, 0});
    }
    const fnd::Point origin = pointForTextArrowOfType(type, point, size);
    addArrowOfType(type, point);
    addAttributedText(text, origin);
}

void TQCHelpViewController::addImage(const std::optional<gfx::Image>& image, const fnd::Rect& frame) {
    auto imageView = std::make_shared<ui::ImageView>(frame);
    imageView->setImage(image);
    view()->addSubview(imageView);
    views_.push_back(imageView);
}

void TQCHelpViewController::addAttributedText(const std::optional<gfx::AttributedString>& text, fnd::Point point) {
    if (!text) return;
    auto label = std::make_shared<ui::Label>();
    label->setNumberOfLines(0);
    label->setAttributedText(text);
    label->setBackgroundColor(gfx::Color::white(0, 0));
    const fnd::Size size = label->sizeThatFits({0, 0});
    label->setFrame({point.x, point.y, size.width, size.height});
    view()->addSubview(label);
    views_.push_back(label);
}

void TQCHelpViewController::addText(const std::string& text, fnd::Point point, gfx::TextAlignment alignment,
                                    double size) {
    auto label = std::make_shared<ui::Label>();
    label->setNumberOfLines(0);
    label->setTextAlignment(alignment);
    label->setFont(gfx::Font::namedOrSystem("Marker Felt", size));
    label->setTextColor(gfx::Color::white(1));
    label->setBackgroundColor(gfx::Color::white(0, 0));
    label->setText(text);
    // Measured after font and text are set, since both decide the size. The point is the label's
    // top left corner; centring only arranges lines inside it, so the frame of "Main Views" starts
    // at x 460.
    const fnd::Size measured = label->sizeThatFits({999, 999});
    label->setFrame({point.x, point.y, measured.width, measured.height});
    view()->addSubview(label);
    views_.push_back(label);
}

}  // namespace tq
