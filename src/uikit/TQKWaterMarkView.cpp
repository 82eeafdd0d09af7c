/*
 * Shows a title and a message, switching between fixed pairs of texts. The labels exist from
 * construction, so the texts can change at any time, while adding and styling them waits for the
 * first layout. Later layouts only place them.
 */
#include "uikit/TQKWaterMarkView.h"

#include "uikit/TQKStyleManager.h"

namespace tq {

TQKWaterMarkView::TQKWaterMarkView() {
    setup();
}

TQKWaterMarkView::TQKWaterMarkView(const fnd::Rect& frame) : ui::View(frame) {
    setup();
}

void TQKWaterMarkView::setup() {
    titleLabel_ = std::make_shared<ui::Label>();
    messageLabel_ = std::make_shared<ui::Label>();
    // The labels must exist before this call, which writes to both.
    offline();
}

void TQKWaterMarkView::offline() {
    titleLabel_->setText("You are offline");
    messageLabel_->setText("Connect to the Internet to view this Data Grid");
}

void TQKWaterMarkView::reportNotDefined() {
    titleLabel_->setText("Report not defined");
    messageLabel_->setText("Please contact Report Manager");
}

// Runs once, replacing any alignment or colour set on the labels earlier. A font the style lacks
// leaves the label's own.
void TQKWaterMarkView::initialLayout() {
    addSubview(titleLabel_);
    addSubview(messageLabel_);
    const gfx::Color darkGrey = gfx::Color::white(1.0 / 3.0);
    for (const auto& label : {titleLabel_, messageLabel_}) {
        label->setTextAlignment(gfx::TextAlignment::Center);
        label->setTextColor(darkGrey);
    }
    if (auto font = TQKStyleManager::fontForKey("WatermarkTitleFont")) titleLabel_->setFont(*font);
    if (auto font = TQKStyleManager::fontForKey("WatermarkMessageFont")) messageLabel_->setFont(*font);
    hasDoneInitialLayout_ = true;
}

void TQKWaterMarkView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (!hasDoneInitialLayout_) initialLayout();
    const double width = bounds().size.width;
    // 115 is half of 50 + 180, which centres the pair: in a view 500 high the title starts at 135
    // and the message spans 185 to 365.
    const float y = float(bounds().size.height) * 0.5f - 115.0f;
    titleLabel_->setFrame(fnd::Rect(0, y, width, 50));
    messageLabel_->setFrame(fnd::Rect(0, double(y) + 50, width, 180));
}

}  // namespace tq
