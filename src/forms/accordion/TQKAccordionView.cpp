/*
 * Stacks sections in a scroll view and draws their title bars. A layout pass collects the records
 * from the data source, drops the subviews they no longer need, then places bars and content views
 * along a running y that ends as the content height. A tap goes from a bar's recognizer through
 * titlePressed to the accordion, which finds the bar in its index cache and hands the index to the
 * delegate.
 */
#include "forms/accordion/TQKAccordionView.h"

#include <algorithm>
#include <mutex>

#include "foundation/Bundle.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TapGesture.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

struct AccordionArrows {
    std::optional<gfx::Image> up, down, right;
};

std::once_flag accordionArrowsOnce;
AccordionArrows& accordionArrows() {
    static AccordionArrows arrows;
    return arrows;
}

void loadAccordionArrows() {
    // A return without a bundle also counts as the one run, so the arrows then stay empty and are
    // not looked up again.
    std::call_once(accordionArrowsOnce, [] {
        auto bundle = fnd::Bundle::main();
        auto& arrows = accordionArrows();
        if (!bundle) return;
        arrows.up = gfx::Image::named("Collapse-48x48", *bundle);
        arrows.down = gfx::Image::named("Expand-48x48", *bundle);
        arrows.right = gfx::Image::named("Navigate-48x48", *bundle);
    });
}

}  // namespace

TQKAccordionTitleView::TQKAccordionTitleView(const fnd::Rect& frame)
    : ui::View(frame),
      headerTapRec_(std::make_shared<ui::TapGesture>()),
      titleLabel_(std::make_shared<ui::Label>(fnd::Rect{})),
      accessoryImageView_(std::make_shared<ui::ImageView>(fnd::Rect{})),
      bottomBorderView_(std::make_shared<ui::View>(fnd::Rect{})) {
    // Holds a bare this: a shared pointer would close a cycle from bar to recognizer to handler
    // and keep the bar alive.
    headerTapRec_->addHandler([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureState::Ended) titlePressed();
    });
    addGestureRecognizer(headerTapRec_);
    setBackgroundColor(gfx::Color::white(1));
}

void TQKAccordionTitleView::layoutSubviews() {
    ui::View::layoutSubviews();
    const double width = bounds().width();
    // The title takes what the arrow leaves: at width 320 a 24-point arrow starts at 266 and the
    // title runs from 25, 241 wide; without an arrow it is 265 wide.
    double x = width - 30;
    if (const auto& image = accessoryImageView_->image()) {
        x -= image->size().width;
        accessoryImageView_->setFrame({x, 10, image->size().width, image->size().height});
    }
    titleLabel_->setFrame({paddingLeft, 0, x - paddingLeft, bounds().height()});
    if (titleLabel_->superview() != this) addSubview(titleLabel_);
    if (accessoryImageView_->superview() != this) addSubview(accessoryImageView_);
    bottomBorderView_->setFrame({20, 0, width - 40, borderHeight});
    bottomBorderView_->setBackgroundColor(borderColor);
    if (bottomBorderView_->superview() != this) addSubview(bottomBorderView_);
    TQKStyleManager::fontAndColorForKey(kTitleFontKey, [&](std::optional<gfx::Font> font, std::optional<gfx::Color> color) {
        titleLabel_->setFont(font.value_or(gfx::Font::system(17)));
        titleLabel_->setTextColor(color.value_or(gfx::Color::white(0)));
    });
}

void TQKAccordionTitleView::titlePressed() {
    if (auto target = titleDataSource_.lock()) target->didPressTitle(*this);
}

TQKAccordionView::TQKAccordionView(std::weak_ptr<TQKAccordionViewDataSource> aDataSource)
    : ui::ScrollView(fnd::Rect{}), dataSource_(std::move(aDataSource)) {}

const std::optional<gfx::Image>& TQKAccordionView::upArrowImage() { return accordionArrows().up; }
const std::optional<gfx::Image>& TQKAccordionView::downArrowImage() { return accordionArrows().down; }
const std::optional<gfx::Image>& TQKAccordionView::rightArrowImage() { return accordionArrows().right; }

// Bars are created on first use and stay cached when the list shrinks. The accordion must already
// be owned by a shared pointer, as shared_from_this needs one.
std::shared_ptr<TQKAccordionTitleView> TQKAccordionView::titleView(std::int64_t index) {
    auto& bar = titleViewsByIndex_[index];
    if (!bar) bar = std::make_shared<TQKAccordionTitleView>(fnd::Rect{});
    bar->setTitleDataSource(std::static_pointer_cast<TQKAccordionView>(shared_from_this()));
    return bar;
}

double TQKAccordionView::layoutView(const std::shared_ptr<ui::View>& view, const fnd::Rect& frame) {
    view->setFrame(frame);
    if (view->superview() != this) addSubview(view);
    return frame.height();
}

void TQKAccordionView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    auto source = dataSource_.lock();
    if (!source) return;
    const std::int64_t count = source->numberOfSections();
    const double boundsHeight = bounds().height();
    // Holds the records for the whole pass, which keeps the views behind the bare pointers in kept
    // alive. A null record keeps its place, so positions still match section indexes.
    std::vector<std::shared_ptr<TQKAccordionSectionConfig>> records;
    std::vector<ui::View*> kept;
    for (std::int64_t i = 0; i < count; ++i) {
        auto record = source->configForSection(i);
        records.push_back(record);
        if (record && record->view) kept.push_back(record->view.get());
    }
    // Bars this pass shows stay attached and are moved to the front when
    // placed: taking them out and adding them again would mark the view for
    // another layout pass, and the next pass would do the same for ever.
    for (auto& [index, bar] : titleViewsByIndex_) {
        // The count test must come first: a bar left from a longer list has an index past the end
        // of records.
        const bool used = index < count && records[static_cast<std::size_t>(index)] &&
                          records[static_cast<std::size_t>(index)]->type != TQKAccordionSectionTypeFixed;
        if (used) {
            kept.push_back(bar.get());
        } else {
            bar->removeFromSuperview();
        }
        const fnd::Rect f = bar->frame();
        bar->setFrame({0, boundsHeight, f.width(), f.height()});
    }
    const auto current = subviews();
    for (const auto& sub : current)
        if (std::find(kept.begin(), kept.end(), sub.get()) == kept.end()) sub->removeFromSuperview();

    // Two collapsable sections, the first open with a 200-point view: bars at 0 and 244, views at
    // 44 and 288, content height 288.
    double y = 0;
    const double width = bounds().width();
    if (count > 0) loadAccordionArrows();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        if (!record) continue;
        if (record->type != TQKAccordionSectionTypeFixed) {
            auto bar = titleView(static_cast<std::int64_t>(i));
            bar->setFrame({0, y, width, kTitleHeight});
            addSubview(bar);
            bar->titleLabel()->setText(record->title.value_or(""));
            if (record->type == TQKAccordionSectionTypeNavigation)
                bar->accessoryImageView()->setImage(rightArrowImage());
            else
                bar->accessoryImageView()->setImage(record->expanded ? upArrowImage() : downArrowImage());
            // The bar places its title by the arrow's width, so it has to be laid out again after
            // the image changes, even when its frame stays the same.
            bar->setNeedsLayout();
            bar->layoutIfNeeded();
            y += kTitleHeight;
        }
        if (record->view) {
            // An open section uses the height its view has now, and a closed one is set to 0.
            // Whoever reopens a section must therefore give its view a height again before the
            // pass.
            const double height = record->expanded ? record->view->frame().height() : 0;
            y += layoutView(record->view, {0, y, width, height});
        }
    }
    setContentSize({width, y});
}

void TQKAccordionView::didPressTitle(TQKAccordionTitleView& titleView) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    for (const auto& [index, bar] : titleViewsByIndex_)
        if (bar.get() == &titleView) {
            // Returns right after the call, so the loop does not go on over a map that the
            // delegate may have changed.
            delegate->didPressTitle(index);
            return;
        }
}

}  // namespace tq
