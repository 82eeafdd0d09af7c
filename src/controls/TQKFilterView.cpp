/*
 * Shows a filter as lines of text in a single label that fills the banner. The constructor builds
 * the label once; each loadQueryFilter composes the whole text anew and replaces the old one, so
 * repeated loads do not pile up. The item type is not used by this version of the banner, only
 * offered to overrides.
 */
#include "controls/TQKFilterView.h"

#include <algorithm>

#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Autoresizing.h"

namespace tq {

namespace {
constexpr double kFilterBannerInset = 10;
}

TQKFilterView::TQKFilterView(const fnd::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::white(0.93));
    // A frame 320 wide gives a label of 300; one only 12 wide would give -8, which the maximum
    // turns into 0.
    label_ = std::make_shared<ui::Label>(fnd::Rect(kFilterBannerInset, 0,
                                                   std::max(0.0, frame.size.width - 2 * kFilterBannerInset),
                                                   frame.size.height));
    label_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    label_->setNumberOfLines(0);
    addSubview(label_);
}

void TQKFilterView::loadQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string&,
                                    const std::optional<std::string>& title, const fnd::Array& keyValues) {
    std::string text;
    // The break goes in front of a line, and only when text is already there, so the result
    // neither starts nor ends with an empty line.
    const auto addLine = [&text](const std::string& line) {
        if (!text.empty()) text += "\n";
        text += line;
    };
    if (title && !title->empty()) addLine(*title);
    if (queryFilter) {
        for (const auto& filter : queryFilter->allFilters())
            if (filter) addLine(filter->field() + ": " + filter->value().stringValue());
    }
    for (const auto& entry : keyValues) {
        if (!entry.isDictionary()) continue;
        addLine(entry["key"].stringValue() + ": " + entry["value"].stringValue());
    }
    label_->setText(text);
}

}  // namespace tq
